// Setting the PC clock from the window: what is written, when the program ends,
// and what happens when the system refuses.
#include "fakes.h"
#include "ui/keeping_control.h"
#include "ui/offset_history_window.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QTime>

using fakes::Rig;
using Intake = ui::TForm1::Intake;

namespace {

QByteArray rmc(const char* time, const char* date, char status = 'A')
{
    return fakes::sentence(QByteArray("GPRMC,") + time + ',' + status + ",4807.0380,N,01131.0000,E,0.02,31.66," + date
                           + ",,,A");
}

std::int64_t utc(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

QString iso(std::int64_t ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

// A receiver whose bursts start on GPS's second, GPS being the PC clock at the
// rig's start; the PC clock runs `pcBehindMs` behind it.
struct ReceiverOnTheSecond {
    Rig& rig;
    std::int64_t gps0 = rig.wallOffsetMs;
    std::int64_t pcBehindMs = 0;
    // It names GPS time plus this (whole seconds: leap seconds not learnt yet),
    // on a date this many weeks back (a week-number rollover) and days ahead.
    std::int64_t namesAheadMs = 0;
    int weeksBack = 0;
    int daysAhead = 0;
    char status = 'A'; // 'V': no fix

    std::int64_t gpsNowMs() const { return gps0 + rig.clock.nowNs() / 1'000'000; }
    // On to the next second and its RMC.
    void second()
    {
        rig.clock.advanceMs(1000 - rig.clock.nowNs() / 1'000'000 % 1000);
        rig.wallOffsetMs = gps0 - pcBehindMs;
        const QDateTime named = QDateTime::fromMSecsSinceEpoch(gpsNowMs() + namesAheadMs, Qt::UTC);
        rig.port.deliver(
            rmc(named.toString(QStringLiteral("hhmmss.zzz")).toLatin1().constData(),
                named.addDays(daysAhead - 7 * weeksBack).toString(QStringLiteral("ddMMyy")).toLatin1().constData(),
                status));
    }
    void seconds(int n)
    {
        for (int i = 0; i < n; ++i)
            second();
    }
    // The PC sleeps: its UTC clock and the receiver go on, the monotonic clock stands still.
    void sleep(std::int64_t ms) { gps0 += ms; }
    // Connected and the clock set once, as with keeping on it stays open afterwards.
    void connectAndSetTheClock()
    {
        rig.connectPort();
        for (int i = 0; i < 4; ++i)
            second();
        rig.form->Button3->click();
        for (int i = 0; i < 3; ++i)
            second();
    }
};

// Written minus the receiver's true time at each call.
std::vector<std::int64_t> writeErrors(const ReceiverOnTheSecond& receiver)
{
    std::vector<std::int64_t> errors;
    for (std::size_t i = 0; i < receiver.rig.clockSetter.written.size(); ++i)
        errors.push_back(receiver.rig.clockSetter.written[i]
                         - (receiver.gps0 + receiver.rig.clockSetter.calledAtNs[i] / 1'000'000));
    return errors;
}

QByteArray gga(const QDateTime& at)
{
    return fakes::sentence("GPGGA," + at.toString(QStringLiteral("hhmmss.zzz")).toLatin1()
                           + ",4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,");
}

QByteArray rmcAt(const QDateTime& at)
{
    return rmc(at.toString(QStringLiteral("hhmmss.zzz")).toLatin1().constData(),
               at.toString(QStringLiteral("ddMMyy")).toLatin1().constData());
}

// A receiver whose second the timing cannot trust, sentence by sentence.
struct UntrustedReceiver {
    Rig& rig;
    bool fullLine = true;
    std::int64_t gps0 = rig.wallOffsetMs;
    int burst = 0;
    int sentence = 0;

    void run(std::int64_t ms)
    {
        const std::int64_t end = rig.clock.nowNs() / 1'000'000 + ms;
        while (rig.clock.nowNs() / 1'000'000 < end) {
            if (fullLine) {
                // More than the line carries: 35 sentences 40 ms apart, 1.4 s
                // a burst, so the line is never quiet and each burst goes out later.
                rig.clock.advanceMs(40);
                const QDateTime at = QDateTime::fromMSecsSinceEpoch(gps0 + burst * 1000LL, Qt::UTC);
                rig.port.deliver(sentence == 0   ? rmcAt(at)
                                 : sentence == 1 ? gga(at)
                                                 : fakes::sentence("GPGSV,9,1,33,02,67,282,42,05,45,104,40"));
                if (++sentence == 35) {
                    sentence = 0;
                    ++burst;
                }
            } else {
                // Its RMC names the second before its GGA: the fix's second begins nowhere seen.
                rig.clock.advanceMs(1000 - rig.clock.nowNs() / 1'000'000 % 1000);
                const QDateTime at = QDateTime::fromMSecsSinceEpoch(gps0 + rig.clock.nowNs() / 1'000'000, Qt::UTC);
                rig.port.deliver(gga(at));
                rig.clock.advanceMs(100);
                rig.port.deliver(rmcAt(at.addSecs(-1)));
            }
        }
    }
};

// Connected, a first fix shown, the next time tick 500 ms away.
void showFirstFix(Rig& rig, const QByteArray& sentence)
{
    rig.connectPort();
    rig.port.deliver(sentence);
    rig.clock.advanceMs(500);
    QVERIFY(!rig.form->Button3->isHidden());
}

} // namespace

class SetClockTest : public QObject {
    Q_OBJECT
private slots:
    void writesTheRightInstant_data();
    void writesTheRightInstant();
    void nothingIsWrittenWhenTheWatchdogFiresMeanwhile();
    void refusalIsShownAndTheProgramGoesOn();
    void secondClickWhileTimer2Runs();
    void answerThatTakesAWhileKeepsTheWindowPolling();
    void sentenceWithoutARealTimeIsNotWritten();
    void refusalBoxLetsReadingGoOn_data();
    void refusalBoxLetsReadingGoOn();
    void answerDuringATimeIntakeEndsItUnshown();
    void oneSettingAtATime_data();
    void oneSettingAtATime();
    void askedBeforeATimeFarFromThePcClock_data();
    void askedBeforeATimeFarFromThePcClock();
    void keptClockIsCorrectedInTheSlotsOnly();
    void everyReaderShowsTheOneKeepingState();
    void anUntrustedSecondIsNeverKeptFrom_data();
    void anUntrustedSecondIsNeverKeptFrom();
    void timeServiceIsHeldOffWhileKept_data();
    void timeServiceIsHeldOffWhileKept();
    void keepingMenuSetsTheThresholdAndSwitchesTheTimeDaemon();
    void everyInstantTakesTheDateRule_data();
    void everyInstantTakesTheDateRule();
    void untrustedSecondIsAskedAboutFirst_data();
    void untrustedSecondIsAskedAboutFirst();
    void questionAcrossASleepWritesThePresent_data();
    void questionAcrossASleepWritesThePresent();
    void wholeSecondJumps_data();
    void wholeSecondJumps();
    void slotDuringAClickIsSkipped();
    void pausedSettingThatFailsSaysSynchronisationStayedOff();
    void startingWithTheDesktopNamesThePortToConnect_data();
    void startingWithTheDesktopNamesThePortToConnect();
};

void SetClockTest::writesTheRightInstant_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<bool>("withDate");
    QTest::addColumn<bool>("utcShown");
    QTest::addColumn<QString>("pcClock"); // the PC's clock at the click, UTC
    QTest::addColumn<QByteArray>("time"); // of the sentence, UTC
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<QString>("label3");
    QTest::addColumn<QString>("written"); // UTC

    // The sentence's fraction and the 300 ms since its first byte arrived are both written.
    QTest::newRow("Berlin summer, date, local shown") << "Europe/Berlin" << true << false << "2024-06-15T12:35:10.000Z"
                                                      << QByteArray("123519.250") << QByteArray("150624") << "14:35"
                                                      << "2024-06-15T12:35:19.550Z";
    QTest::newRow("Berlin summer, date, UTC shown: the same instant")
        << "Europe/Berlin" << true << true << "2024-06-15T12:35:10.000Z" << QByteArray("123519.250")
        << QByteArray("150624") << "12:35"
        << "2024-06-15T12:35:19.550Z";
    QTest::newRow("Berlin summer, time only, UTC shown: the same instant")
        << "Europe/Berlin" << false << true << "2024-06-15T12:35:10.000Z" << QByteArray("123519.250")
        << QByteArray("150624") << "12:35"
        << "2024-06-15T12:35:19.550Z";
    QTest::newRow("east, after local midnight, date: the instant as a whole")
        << "Europe/Berlin" << true << false << "2024-06-15T22:29:00.000Z" << QByteArray("223005.000")
        << QByteArray("150624") << "00:30"
        << "2024-06-15T22:30:05.300Z";
    // The PC still before local midnight, GPS past it: the instant, not a day back.
    QTest::newRow("east, PC still before midnight, time only: the instant")
        << "Europe/Berlin" << false << false << "2024-06-15T21:59:50.000Z" << QByteArray("220005.000")
        << QByteArray("150624") << "00:00"
        << "2024-06-15T22:00:05.300Z";
    QTest::newRow("west, local evening, date") << "America/New_York" << true << false << "2024-06-16T00:59:50.000Z"
                                               << QByteArray("010000.000") << QByteArray("160624") << "21:00"
                                               << "2024-06-16T01:00:00.300Z";
    QTest::newRow("west, local evening, time only")
        << "America/New_York" << false << false << "2024-06-16T00:59:50.000Z" << QByteArray("010000.000")
        << QByteArray("160624") << "21:00"
        << "2024-06-16T01:00:00.300Z";
    QTest::newRow("time only, receiver without a date yet")
        << "Europe/Berlin" << false << false << "2024-06-15T12:35:10.000Z" << QByteArray("123519.250")
        << QByteArray("000000") << "14:35"
        << "2024-06-15T12:35:19.550Z";
    QTest::newRow("India, half-hour zone, time only") << "Asia/Kolkata" << false << false << "2024-06-15T18:29:55.000Z"
                                                      << QByteArray("183005.000") << QByteArray("150624") << "00:00"
                                                      << "2024-06-15T18:30:05.300Z";
    QTest::newRow("Datum, receiver without a date yet: its time of day on the PC's day")
        << "Europe/Berlin" << true << false << "2024-06-15T12:35:10.000Z" << QByteArray("123519.250")
        << QByteArray("000000") << "14:35"
        << "2024-06-15T12:35:19.550Z";
    QTest::newRow("Datum, week-number rollover: moved forward 1024 weeks")
        << "Europe/Berlin" << true << false << "2024-06-15T12:35:10.000Z" << QByteArray("123519.250")
        << QByteArray("301004") << "14:35"
        << "2024-06-15T12:35:19.550Z";
}

void SetClockTest::writesTheRightInstant()
{
    QFETCH(QString, zone);
    QFETCH(bool, withDate);
    QFETCH(bool, utcShown);
    QFETCH(QString, pcClock);
    QFETCH(QByteArray, time);
    QFETCH(QByteArray, date);
    QFETCH(QString, label3);
    QFETCH(QString, written);

    Rig rig(zone.toLatin1().constData());
    auto& f = *rig.form;
    f.CheckBox1->setChecked(withDate);
    (utcShown ? f.RadioButton1 : f.RadioButton2)->setChecked(true);
    showFirstFix(rig, rmc("120000.000", "150624"));

    rig.port.deliver(rmc(time.constData(), date.constData()));
    rig.clock.advanceMs(300);
    rig.setWallNow(utc(pcClock.toLatin1().constData()));
    f.Button3->click();
    QCOMPARE(f.Label3->text(), label3);
    // The fix keeps the sentence's UTC time; only the label shows it in the zone.
    QCOMPARE(f.timeFix().hour, time.left(2).toInt());
    QCOMPARE(f.timeFix().minute, time.mid(2, 2).toInt());
    QCOMPARE(rig.clockSetter.written.size(), std::size_t(1));
    QCOMPARE(iso(rig.clockSetter.written[0]), written);

    // Polling stops; the program ends 1.5 s later without a message.
    QVERIFY(!f.Timer1->isActive());
    QVERIFY(f.Timer2->isActive());
    rig.clock.advanceMs(1499);
    QCOMPARE(rig.terminations, 0);
    rig.clock.advanceMs(1);
    QCOMPARE(rig.terminations, 1);
    QVERIFY(!rig.port.isOpen());
    QVERIFY(rig.messages.isEmpty());
}

void SetClockTest::nothingIsWrittenWhenTheWatchdogFiresMeanwhile()
{
    Rig rig;
    auto& f = *rig.form;
    showFirstFix(rig, rmc("120000.000", "150624"));
    f.Button3->click();
    QByteArray noFix;
    for (int i = 0; i < 120; ++i)
        noFix += rmc("120001.000", "150624", 'V');
    rig.port.deliver(noFix + rmc("120002.000", "150624"));
    QCOMPARE(rig.messages, QStringList{QStringLiteral("Schlechter Empfang, Standort ändern!")});
    QVERIFY(rig.clockSetter.written.empty());
    QVERIFY(!f.Timer2->isActive());
    QCOMPARE(rig.terminations, 1);
}

void SetClockTest::refusalIsShownAndTheProgramGoesOn()
{
    Rig rig("Europe/Berlin");
    auto& f = *rig.form;
    rig.clockSetter.answer = platform::ClockResult::refused(QStringLiteral("Keine Berechtigung"));
    showFirstFix(rig, rmc("120000.000", "150624"));
    f.Button3->click();
    rig.port.deliver(rmc("120001.000", "150624"));
    QCOMPARE(rig.messages,
             QStringList{QStringLiteral("Die PC-Uhr konnte nicht gestellt werden!\n  Keine Berechtigung\n\n")
                         + platform::wayOnFor(platform::ClockResult::Refusal::NoPermission)});
    QCOMPARE(rig.terminations, 0);
    QVERIFY(f.Timer1->isActive());
    QVERIFY(!f.Timer2->isActive());
    QVERIFY(rig.port.isOpen());

    // Polling goes on, and the user can try again (the receiver's seconds go as the PC's).
    rig.clock.advanceMs(500);
    rig.port.deliver(rmc("120001.500", "150624"));
    QCOMPARE(f.Label3->text(), QStringLiteral("14:00"));
    rig.clockSetter.answer = platform::ClockResult::success();
    f.Button3->click();
    rig.clock.advanceMs(500);
    rig.port.deliver(rmc("120002.000", "150624"));
    QCOMPARE(rig.clockSetter.written.size(), std::size_t(2));
    QVERIFY(f.Timer2->isActive());
}

void SetClockTest::secondClickWhileTimer2Runs()
{
    Rig rig;
    auto& f = *rig.form;
    showFirstFix(rig, rmc("120000.000", "150624"));
    f.Button3->click();
    // The receiver keeps its second: each sentence a whole second after the last.
    rig.clock.advanceMs(500);
    rig.port.deliver(rmc("120001.000", "150624"));
    QCOMPARE(rig.clockSetter.written.size(), std::size_t(1));
    rig.clock.advanceMs(1000);
    f.Button3->click();       // another fresh fix, waiting for its sentence
    rig.clock.advanceMs(800); // Timer2's tick comes meanwhile and waits
    QCOMPARE(rig.terminations, 0);
    rig.clock.advanceMs(200);
    rig.port.deliver(rmc("120003.000", "150624"));
    QCOMPARE(rig.clockSetter.written.size(), std::size_t(2));
    QCOMPARE(iso(rig.clockSetter.written[1]), QStringLiteral("2024-06-15T12:00:03.000Z"));
    // The close still comes at Timer2's first tick, right after the second setting.
    QCOMPARE(rig.terminations, 1);
}

void SetClockTest::answerThatTakesAWhileKeepsTheWindowPolling()
{
    Rig rig("Europe/Berlin");
    auto& f = *rig.form;
    rig.clockSetter.deferred = true;
    showFirstFix(rig, rmc("120000.000", "150624"));
    f.Button3->click();
    rig.port.deliver(rmc("120001.000", "150624"));
    QCOMPARE(rig.clockSetter.written.size(), std::size_t(1));
    // While the system asks for the password, the time goes on.
    rig.clock.advanceMs(500);
    rig.port.deliver(rmc("120502.000", "150624"));
    QCOMPARE(f.Label3->text(), QStringLiteral("14:05"));
    rig.clockSetter.pending(platform::ClockResult::success());
    QVERIFY(!f.Timer1->isActive());
    QVERIFY(f.Timer2->isActive());
    rig.clock.advanceMs(1500);
    QCOMPARE(rig.terminations, 1);
}

void SetClockTest::sentenceWithoutARealTimeIsNotWritten()
{
    Rig rig;
    auto& f = *rig.form;
    showFirstFix(rig, rmc("120000.000", "150624"));
    f.Button3->click();
    rig.port.deliver(rmc("250001.000", "150624"));
    QVERIFY(rig.clockSetter.written.empty());
    QCOMPARE(rig.messages,
             QStringList{QStringLiteral("Die PC-Uhr konnte nicht gestellt werden!\n  Ungültige Uhrzeit")});
    QVERIFY(f.Timer1->isActive());
}

void SetClockTest::refusalBoxLetsReadingGoOn_data()
{
    QTest::addColumn<bool>("systemRefuses");
    QTest::addColumn<QByteArray>("time");
    QTest::addColumn<QString>("message");
    QTest::newRow("the system refuses at once")
        << true << QByteArray("120001.000")
        << QStringLiteral("Die PC-Uhr konnte nicht gestellt werden!\n  Keine Berechtigung\n\n")
               + platform::wayOnFor(platform::ClockResult::Refusal::NoPermission);
    QTest::newRow("no real time") << false << QByteArray("250001.000")
                                  << "Die PC-Uhr konnte nicht gestellt werden!\n  Ungültige Uhrzeit";
}

void SetClockTest::refusalBoxLetsReadingGoOn()
{
    QFETCH(bool, systemRefuses);
    QFETCH(QByteArray, time);
    QFETCH(QString, message);
    Rig rig;
    auto& f = *rig.form;
    if (systemRefuses)
        rig.clockSetter.answer = platform::ClockResult::refused(QStringLiteral("Keine Berechtigung"));
    showFirstFix(rig, rmc("120000.000", "150624"));
    QString shownWhileUp;
    rig.whileMessageShown = [&] {
        rig.port.deliver(rmc("120502.000", "150624"));
        rig.clock.advanceMs(500);
        shownWhileUp = f.Label3->text();
    };
    f.Button3->click();
    rig.port.deliver(rmc(time.constData(), "150624"));
    QCOMPARE(rig.messages, QStringList{message});
    // The time read while the box was up is the receiver's latest, not one held back.
    QCOMPARE(shownWhileUp, QStringLiteral("12:05"));
    QCOMPARE(f.Label2->text(), QStringLiteral("Com 3 verbunden"));
    QCOMPARE(rig.port.waiting(), std::size_t(0));
}

void SetClockTest::answerDuringATimeIntakeEndsItUnshown()
{
    Rig rig;
    auto& f = *rig.form;
    rig.clockSetter.deferred = true;
    showFirstFix(rig, rmc("120000.000", "150624"));
    f.Button3->click();
    rig.port.deliver(rmc("120001.000", "150624"));
    QCOMPARE(rig.clockSetter.written.size(), std::size_t(1));
    rig.clock.advanceMs(500);
    QCOMPARE(f.activeIntake(), Intake::Time); // polling goes on while the system asks
    rig.clockSetter.pending(platform::ClockResult::success());
    // Set: the time written stays, whatever the intake that was reading would have shown.
    rig.port.deliver(rmc("120502.000", "150624"));
    QCOMPARE(f.Label3->text(), QStringLiteral("12:00"));
    QVERIFY(!f.Timer1->isActive());
    rig.clock.advanceMs(1000);
    rig.port.deliver(rmc("120503.000", "150624"));
    QVERIFY(!f.Timer1->isActive());
    QCOMPARE(f.Label3->text(), QStringLiteral("12:00"));
    QCOMPARE(f.activeIntake(), Intake::None);
    rig.clock.advanceMs(500);
    QCOMPARE(rig.terminations, 1);
}

void SetClockTest::oneSettingAtATime_data()
{
    QTest::addColumn<bool>("systemAsksFirst"); // else it refuses at once
    QTest::newRow("the system asks for the password") << true;
    QTest::newRow("the system refuses at once") << false;
}

void SetClockTest::oneSettingAtATime()
{
    QFETCH(bool, systemAsksFirst);
    Rig rig;
    auto& f = *rig.form;
    rig.clockSetter.deferred = systemAsksFirst;
    rig.clockSetter.answer = platform::ClockResult::refused(QStringLiteral("Keine Berechtigung"));
    showFirstFix(rig, rmc("120000.000", "150624"));
    rig.clock.advanceMs(500);
    QCOMPARE(f.activeIntake(), Intake::Time); // the clicks wait behind it
    f.Button3->click();
    f.Button3->click();
    rig.whileMessageShown = [&] { f.Button3->click(); };
    // The clicks' fresh fix is a burst that begins after a quiet gap, in step with the one before.
    rig.port.deliver(rmc("120001.000", "150624"));
    rig.clock.advanceMs(1000);
    // Its RMC comes twice, for two talkers: the second waits for the next intake.
    rig.port.deliver(rmc("120002.000", "150624") + rmc("120002.000", "150624"));
    if (systemAsksFirst) {
        for (int i = 0; i < 4; ++i) {
            f.Button3->click();
            rig.port.deliver(rmc("120004.000", "150624"));
            rig.clock.advanceMs(500);
        }
        QVERIFY(rig.messages.isEmpty());
        QCOMPARE(rig.clockSetter.written.size(), std::size_t(1));
        rig.clockSetter.pending(rig.clockSetter.answer);
        fakes::settle();
    }
    QCOMPARE(rig.clockSetter.written.size(), std::size_t(1));
    QCOMPARE(rig.messages.size(), 1);

    // Answered: the next click is a request of its own.
    rig.whileMessageShown = nullptr;
    f.Button3->click();
    rig.clock.advanceMs(500);
    // In step with the bursts before: the receiver's seconds go as the PC's (120001 came at 2 s).
    const std::int64_t namedMs = rig.clock.nowNs() / 1'000'000 - 1000;
    rig.port.deliver(rmc(QTime::fromMSecsSinceStartOfDay(int(12 * 3'600'000 + namedMs))
                             .toString(QStringLiteral("hhmmss.zzz"))
                             .toLatin1()
                             .constData(),
                         "150624"));
    QCOMPARE(rig.clockSetter.written.size(), std::size_t(2));
}

void SetClockTest::askedBeforeATimeFarFromThePcClock_data()
{
    QTest::addColumn<bool>("withDate");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("pcClock"); // UTC, at the click
    QTest::addColumn<QByteArray>("date"); // of the sentence, 12:00:01 UTC
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("written"); // UTC; empty: nothing

    const auto farOff = [](const char* gps, const char* pc) {
        return QStringLiteral("Die GPS-Zeit weicht um mehr als 12 Stunden von der PC-Uhr ab.\n\n"
                              "GPS-Zeit: %1\nPC-Uhr: %2\n(beide in der Zeitzone des PCs: Etc/UTC)\n\n"
                              "PC-Uhr trotzdem auf die GPS-Zeit stellen?")
            .arg(QLatin1String(gps), QLatin1String(pc));
    };
    // The answer comes 5 s later; the time written is that of the fix after it.
    QTest::newRow("receiver a day ahead, Ja")
        << true << true << "2024-06-15T12:00:00.000Z" << QByteArray("160624")
        << farOff("16.06.2024 12:00:01", "15.06.2024 12:00:00") << "2024-06-16T12:00:06.000Z";
    QTest::newRow("receiver a day ahead, Nein") << true << false << "2024-06-15T12:00:00.000Z" << QByteArray("160624")
                                                << farOff("16.06.2024 12:00:01", "15.06.2024 12:00:00") << QString();
    QTest::newRow("PC a day and a minute behind")
        << true << true << "2024-06-14T11:59:00.000Z" << QByteArray("150624")
        << farOff("15.06.2024 12:00:01", "14.06.2024 11:59:00") << "2024-06-15T12:00:06.000Z";
    QTest::newRow("PC 13 hours behind") << true << true << "2024-06-14T23:00:00.000Z" << QByteArray("150624")
                                        << farOff("15.06.2024 12:00:01", "14.06.2024 23:00:00")
                                        << "2024-06-15T12:00:06.000Z";
    QTest::newRow("PC hours behind: no question") << true << false << "2024-06-15T07:00:00.000Z" << QByteArray("150624")
                                                  << QString() << "2024-06-15T12:00:01.000Z";
    // 1024 weeks before 15 June 2024, older than the program: moved forward, nothing to ask.
    QTest::newRow("week-number rollover: no question")
        << true << false << "2024-06-15T12:00:00.000Z" << QByteArray("301004") << QString()
        << "2024-06-15T12:00:01.000Z";
    QTest::newRow("time only: the PC keeps its date, no question")
        << false << false << "2024-06-15T12:00:00.000Z" << QByteArray("301004") << QString()
        << "2024-06-15T12:00:01.000Z";
}

void SetClockTest::askedBeforeATimeFarFromThePcClock()
{
    QFETCH(bool, withDate);
    QFETCH(bool, answer);
    QFETCH(QString, pcClock);
    QFETCH(QByteArray, date);
    QFETCH(QString, question);
    QFETCH(QString, written);
    Rig rig;
    auto& f = *rig.form;
    f.CheckBox1->setChecked(withDate);
    rig.answer = answer;
    showFirstFix(rig, rmc("115959.000", "150624"));
    QString shownWhileAsked;
    rig.whileAsking = [&] {
        rig.port.deliver(rmc("120502.000", "150624"));
        rig.clock.advanceMs(5000);
        shownWhileAsked = f.Label3->text();
        f.Button3->click(); // no second request while the first is open
    };
    rig.setWallNow(utc(pcClock.toLatin1().constData()));
    f.Button3->click();
    rig.port.deliver(rmc("120001.000", date.constData()));
    QCOMPARE(rig.questions, question.isEmpty() ? QStringList() : QStringList{question});
    if (!question.isEmpty()) {
        QCOMPARE(shownWhileAsked, QStringLiteral("12:05")); // reading went on meanwhile
        // Nothing is carried across the question: the fix after the answer is written.
        QVERIFY(rig.clockSetter.written.empty());
        if (!written.isEmpty())
            rig.port.deliver(rmc("120006.000", date.constData()));
    }
    if (written.isEmpty()) {
        QVERIFY(rig.clockSetter.written.empty());
        // "Nein" leaves the clock alone; the program goes on, and so do its clicks.
        QVERIFY(rig.messages.isEmpty());
        rig.clock.advanceMs(3000);
        QCOMPARE(rig.terminations, 0);
        rig.port.deliver(rmc("120610.000", "150624"));
        QCOMPARE(f.Label3->text(), QStringLiteral("12:06"));
        rig.port.deliver(rmc("120611.000", date.constData()));
        QCOMPARE(rig.questions.size(), 1); // the click while asked was no request
        rig.whileAsking = nullptr;
        f.Button3->click();
        for (int second = 12; second < 20 && rig.questions.size() < 2; ++second) {
            rig.port.deliver(
                rmc(QByteArray("1206" + QByteArray::number(second) + ".000").constData(), date.constData()));
            rig.clock.advanceMs(1000);
        }
        QCOMPARE(rig.questions.size(), 2);
        // One question per request: the click while asked left none behind.
        for (int second = 20; second < 25; ++second) {
            rig.port.deliver(
                rmc(QByteArray("1206" + QByteArray::number(second) + ".000").constData(), date.constData()));
            rig.clock.advanceMs(1000);
        }
        QCOMPARE(rig.questions.size(), 2);
        return;
    }
    QCOMPARE(rig.clockSetter.written.size(), std::size_t(1));
    QCOMPARE(iso(rig.clockSetter.written[0]), written);
    QVERIFY(f.Timer2->isActive());
    rig.port.deliver(rmc("120507.000", date.constData()));
    rig.clock.advanceMs(500);
    QCOMPARE(rig.clockSetter.written.size(), std::size_t(1));
    QCOMPARE(rig.questions.size(), question.isEmpty() ? 0 : 1);
}

// With keeping on: the first setting leaves the program open; a PC clock that
// drifts 60 ms from GPS gets one correction of that size, in second 14, 29, 44
// or 59 of the minute; under the threshold nothing; 2 s is asked about.
void SetClockTest::keptClockIsCorrectedInTheSlotsOnly()
{
    Rig rig("Etc/UTC", std::nullopt, true);
    auto& f = *rig.form;
    ReceiverOnTheSecond receiver{rig};
    receiver.connectAndSetTheClock();
    QCOMPARE(rig.clockSetter.written.size(), std::size_t(1));
    rig.clock.advanceMs(3000);
    QVERIFY2(!f.Timer2->isActive() && rig.terminations == 0, "keeping: the program stays open");

    // Under the threshold: a minute without a correction.
    receiver.pcBehindMs = 10;
    for (int i = 0; i < 60; ++i)
        receiver.second();
    QCOMPARE(rig.clockSetter.written.size(), std::size_t(1));

    // 60 ms behind: one correction of about +60 ms, in one of the pauses of the minute.
    receiver.pcBehindMs = 60;
    for (int i = 0; i < 20 && rig.clockSetter.written.size() < 2; ++i)
        receiver.second();
    QCOMPARE(rig.clockSetter.written.size(), std::size_t(2));
    const std::int64_t calledAt = rig.clockSetter.calledAtNs[1];
    const std::int64_t pcAtCall = receiver.gps0 - receiver.pcBehindMs + calledAt / 1'000'000;
    QVERIFY2(std::abs(rig.clockSetter.written[1] - pcAtCall - 60) <= 10,
             qPrintable(QString::number(rig.clockSetter.written[1] - pcAtCall)));
    const std::int64_t secondOfMinute = pcAtCall / 1000 % 60;
    QVERIFY2(secondOfMinute == 14 || secondOfMinute == 29 || secondOfMinute == 44 || secondOfMinute == 59,
             qPrintable(QString::number(secondOfMinute)));
    // The clock took it.
    receiver.pcBehindMs = 0;
    for (int i = 0; i < 20; ++i)
        receiver.second();
    QCOMPARE(rig.clockSetter.written.size(), std::size_t(2));
    QVERIFY2(f.Label8->text().contains(QStringLiteral("nachgeführt 1x, zuletzt +0,060 s um ")),
             qPrintable(f.Label8->text()));

    // 2 s off: asked, and with "Nein" not written.
    rig.answer = false;
    receiver.pcBehindMs = 2000;
    for (int i = 0; i < 20 && rig.questions.isEmpty(); ++i)
        receiver.second();
    QCOMPARE(rig.questions.size(), 1);
    for (int i = 0; i < 30; ++i)
        receiver.second();
    QCOMPARE(rig.clockSetter.written.size(), std::size_t(2));
}

namespace {

// What every reader of keeping's state shows at one moment.
struct KeepingReaders {
    QString line;      // the status line (cut with "…" where the font is wide: the whole, from its tooltip)
    QString tray;      // the tray's light and the tooltip's first line: "green sattakt: ..."
    bool trayShown;    // the tray icon is asked for
    bool closesToTray; // the window's close would hide it rather than end the program
    QString verlauf;   // "Verlauf": how keeping stands, and its band ("±20 ms"; "-": none)

    static KeepingReaders of(Rig& rig)
    {
        const ui::KeepingControl& k = rig.form->keeping();
        static const char* const lights[] = {"grey", "red", "yellow", "green"};
        QString verlauf = QStringLiteral("(no Verlauf window)");
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* history = qobject_cast<ui::OffsetHistoryWindow*>(w))
                verlauf = history->keeping() + QLatin1Char('|')
                          + (history->thresholdMs() > 0 ? QStringLiteral("±%1 ms").arg(history->thresholdMs())
                                                        : QStringLiteral("-"));
        }
        QString line = rig.form->Label8->text();
        const QString firstTip = rig.form->Label8->toolTip().section(QLatin1Char('\n'), 0, 0);
        if (line.endsWith(QStringLiteral("…"))) {
            if (firstTip.startsWith(line.chopped(1)))
                line = firstTip;
        } else if (QFontMetrics(rig.form->Label8->font()).horizontalAdvance(line) > rig.form->Label8->width()
                   && firstTip != line) {
            // Past the window's edge, the line must be in its tooltip whole.
            line.prepend(QStringLiteral("(cut, not in the tooltip) "));
        }
        return {line,
                QLatin1String(lights[static_cast<int>(k.tray().light())]) + QLatin1Char(' ')
                    + k.tray().toolTip().section(QLatin1Char('\n'), 0, 0),
                k.tray().shown(), k.closesToTray(), verlauf};
    }
    QString text() const
    {
        return QStringLiteral("line \"%1\", tray \"%2\"%3%4, Verlauf \"%5\"")
            .arg(line, tray, trayShown ? QString() : QStringLiteral(" (hidden)"),
                 closesToTray ? QStringLiteral(", close hides") : QStringLiteral(", close ends"), verlauf);
    }
};

} // namespace

// Keeping's one state, walked through every way in and out of each: at each
// step the status line, the tray (its light, its tooltip, whether it shows),
// the close and "Verlauf" all say the same.
void SetClockTest::everyReaderShowsTheOneKeepingState()
{
    Rig rig("Etc/UTC", std::nullopt, true);
    auto& f = *rig.form;
    // Where the PC's own time service would set the clock back, it is held
    // off while keeping, and let go the moment keeping ends.
    rig.clockSetter.timeServiceSynchronises = true;
    ReceiverOnTheSecond receiver{rig};
    const auto item = [&](const QString& text) {
        const QList<QAction*> all = f.actions();
        const auto found = std::find_if(all.begin(), all.end(), [&](QAction* a) { return a->text() == text; });
        return found == all.end() ? nullptr : *found;
    };
    QAction* keep = item(QStringLiteral("PC-Uhr laufend nachführen"));
    QVERIFY(keep && keep->isChecked());
    item(QStringLiteral("Verlauf ..."))->trigger();
    const auto runUntil = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 40 && !done(); ++i)
            receiver.second();
        QVERIFY(done());
    };
    KeepingReaders whileAsked{};
    rig.whileAsking = [&] { whileAsked = KeepingReaders::of(rig); };

    const QString awaiting = QStringLiteral("Nachführen beginnt, sobald die PC-Uhr gestellt ist");
    const QString stopped = QStringLiteral("Nachführen beendet: ") + platform::kReasonNoPermission;
    const QString held = QStringLiteral("Nachführen angehalten: Abweichung über 0,5 s");
    struct Step {
        const char* what;
        std::function<void()> act;
        const char* line; // a pattern for the status line
        QString tray;
        bool trayShown;
        bool closesToTray;
        QString verlauf;
    };
    const Step steps[] = {
        {"on, not connected: waiting for the first setting", [] {}, "^$", "grey sattakt: nicht verbunden", true, false,
         awaiting + ".|-"},
        {"connected, a fix: still waiting",
         [&] {
             receiver.seconds(4);
             rig.connectPort();
             receiver.seconds(4);
         },
         "^PC-Uhr zu GPS: \\+0,000 s · Verzögerung: keine", "grey sattakt: " + awaiting, true, false, awaiting + ".|-"},
        {"the clock set: keeping (the time service held off)",
         [&] {
             f.Button3->click();
             receiver.seconds(3);
         },
         "^PC zu GPS: \\+0,000 s · Nachführen an \\(Schwelle 20 ms\\) · Windows-Zeitdienst angehalten",
         "green sattakt: PC-Uhr wird nachgeführt", true, true, "|±20 ms"},
        {"60 ms off: corrected",
         [&] {
             receiver.pcBehindMs = 60;
             runUntil([&] { return rig.clockSetter.written.size() == 2; });
             receiver.pcBehindMs = 0;
             receiver.seconds(2);
         },
         "^PC zu GPS: \\+0,0\\d\\d s · nachgeführt 1x, zuletzt \\+0,060 s um 12:20:\\d\\d · Windows",
         "green sattakt: PC-Uhr wird nachgeführt", true, true, "|±20 ms"},
        {"2 s off: asked, held while asked and after Nein",
         [&] {
             rig.answer = false;
             receiver.pcBehindMs = 2000;
             runUntil([&] { return rig.questions.size() == 2; });
             receiver.seconds(20);
         },
         " · angehalten: Abweichung über 0,5 s", "yellow sattakt: " + held, true, true, held + ".|±20 ms"},
        {"back within a step: keeping",
         [&] {
             receiver.pcBehindMs = 0;
             receiver.seconds(2);
         },
         " · nachgeführt 1x, zuletzt \\+0,060 s um 12:20:\\d\\d · Windows", "green sattakt: PC-Uhr wird nachgeführt",
         true, true, "|±20 ms"},
        {"no fix: keeping, not green",
         [&] {
             receiver.status = 'V';
             receiver.seconds(5);
         },
         "^PC-Uhr: keine GPS-Zeit · nachgeführt 1x", "yellow sattakt: kein GPS-Empfang", true, true, "|±20 ms"},
        {"the fix back, the time daemon fed: said beside it",
         [&] {
             receiver.status = 'A';
             rig.daemonFed = true;
             receiver.seconds(4);
         },
         " · nachgeführt 1x", "green sattakt: PC-Uhr wird nachgeführt", true, true, "|±20 ms"},
        {"the receiver unplugged: keeping, red",
         [&] {
             rig.port.unplug();
             receiver.seconds(2);
         },
         "^$", "red sattakt: keine Daten vom Empfänger", true, true, "|±20 ms"},
        {"connected again",
         [&] {
             rig.connectPort();
             receiver.seconds(4);
         },
         " · nachgeführt 1x", "green sattakt: PC-Uhr wird nachgeführt", true, true, "|±20 ms"},
        {"a correction refused: stopped, with the reason",
         [&] {
             rig.clockSetter.answer = platform::ClockResult::refused(platform::kReasonNoPermission,
                                                                     platform::ClockResult::Refusal::NoPermission);
             receiver.pcBehindMs = 60;
             runUntil([&] { return !rig.messages.isEmpty(); });
             receiver.seconds(2);
         },
         "^Nachführen beendet: Keine Berechtigung$", "red sattakt: " + stopped, true, false, stopped + ".|-"},
        {"switched off: off, the usual line", [&] { keep->trigger(); },
         "^PC-Uhr zu GPS: -0,060 s · Verzögerung: keine, PC folgt sattakt$", "grey sattakt: Nachführen aus", false,
         false, "Nachführen aus.|-"},
        {"on again: keeping, as the clock was set in this run; the time service held off again unasked",
         [&] {
             rig.clockSetter.answer = platform::ClockResult::success();
             receiver.pcBehindMs = 0;
             keep->trigger();
             receiver.seconds(2);
         },
         " · nachgeführt 1x, zuletzt \\+0,060 s um 12:20:29 · Windows-Zeitdienst angehalten",
         "green sattakt: PC-Uhr wird nachgeführt", true, true, "|±20 ms"},
        {"the receiver unplugged while asked: Ja sets nothing",
         [&] {
             rig.answer = true;
             receiver.pcBehindMs = 2000;
             rig.whileAsking = [&] {
                 whileAsked = KeepingReaders::of(rig);
                 rig.port.unplug();
             };
             runUntil([&] { return rig.questions.size() == 3; });
             rig.whileAsking = [&] { whileAsked = KeepingReaders::of(rig); };
             receiver.seconds(2);
         },
         "^$", "red sattakt: keine Daten vom Empfänger", true, true, "|±20 ms"},
        {"another receiver, as far off: asked afresh, Nein",
         [&] {
             rig.answer = false;
             rig.connectPort();
             runUntil([&] { return rig.questions.size() == 4; });
             receiver.seconds(2);
         },
         " · angehalten: Abweichung über 0,5 s", "yellow sattakt: " + held, true, true, held + ".|±20 ms"},
        {"stopped again, then a click sets the clock: keeping afresh",
         [&] {
             receiver.pcBehindMs = 60;
             runUntil([&] { return rig.form->keeping().keeping().state() == core::ClockKeeper::State::Keeping; });
             rig.clockSetter.answer = platform::ClockResult::refused(platform::kReasonNoPermission,
                                                                     platform::ClockResult::Refusal::NoPermission);
             runUntil([&] { return rig.messages.size() == 2; });
             rig.clockSetter.answer = platform::ClockResult::success();
             f.Button3->click();
             receiver.seconds(3);
         },
         "^PC zu GPS: -0,060 s · nachgeführt 1x, zuletzt \\+0,060 s um 12:20:29 · Windows-Zeitdienst angehalten",
         "green sattakt: PC-Uhr wird nachgeführt", true, true, "|±20 ms"},
    };
    for (const Step& step : steps) {
        step.act();
        fakes::settle();
        const KeepingReaders shown = KeepingReaders::of(rig);
        const QString context = QStringLiteral("%1: %2").arg(QLatin1String(step.what), shown.text());
        QVERIFY2(QRegularExpression(QString::fromUtf8(step.line)).match(shown.line).hasMatch(), qPrintable(context));
        QVERIFY2(shown.tray == step.tray, qPrintable(context));
        QVERIFY2(shown.trayShown == step.trayShown, qPrintable(context));
        QVERIFY2(shown.closesToTray == step.closesToTray, qPrintable(context));
        QVERIFY2(shown.verlauf == step.verlauf, qPrintable(context));
        // While a question is up keeping is held, and every reader says so.
        if (step.verlauf.startsWith(held)) {
            QVERIFY2(whileAsked.tray == "yellow sattakt: " + held && whileAsked.closesToTray,
                     qPrintable(QStringLiteral("while asked: ") + whileAsked.text()));
        }
    }
    // One box for each stop, with what helps; the time service let go at each
    // stop and held off again, asked once.
    QCOMPARE(rig.messages.size(), 2);
    QVERIFY2(
        rig.messages[0].startsWith(QStringLiteral("Die PC-Uhr wird nicht mehr nachgeführt: Keine Berechtigung\n\n")),
        qPrintable(rig.messages[0]));
    QCOMPARE(rig.clockSetter.timeServicePauses, 3);
    QCOMPARE(rig.clockSetter.timeServiceResumes, 2);
    QCOMPARE(rig.questions.filter(QStringLiteral("Windows-Zeitdienst")).size(), 1);
    // Nothing was written from the unplugged receiver's question nor from the declined one.
    for (const std::int64_t error : writeErrors(receiver))
        QVERIFY2(std::abs(error) < 1000, qPrintable(QString::number(error)));
}

void SetClockTest::anUntrustedSecondIsNeverKeptFrom_data()
{
    QTest::addColumn<bool>("fullLine");
    QTest::addColumn<QString>("tray");
    QTest::newRow("a full line") << true << QStringLiteral("sattakt: Leitung voll: nicht nachgeführt");
    QTest::newRow("a second that never settles") << false << QStringLiteral("sattakt: GPS-Sekunde noch nicht sicher");
}

// Keeping from the start, a receiver whose second the timing cannot trust:
// nothing is corrected, and the tray says why rather than showing green.
void SetClockTest::anUntrustedSecondIsNeverKeptFrom()
{
    QFETCH(bool, fullLine);
    QFETCH(QString, tray);
    Rig rig("Etc/UTC", std::nullopt, true, true);
    UntrustedReceiver receiver{rig, fullLine};
    rig.connectPort();
    receiver.run(40'000);
    QVERIFY(rig.clockSetter.written.empty());
    QVERIFY(rig.questions.isEmpty());
    const ui::KeepingTray& shown = rig.form->keeping().tray();
    QCOMPARE(shown.light(), core::TrayLook::Light::Yellow);
    QCOMPARE(shown.toolTip().section(QLatin1Char('\n'), 0, 0), tray);
    QVERIFY(rig.form->keeping().closesToTray());
}

void SetClockTest::timeServiceIsHeldOffWhileKept_data()
{
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("fromStart");
    QTest::addRow("yes: held off while kept, let go when keeping ends") << true << false << false;
    QTest::addRow("no: left alone") << false << false << false;
    QTest::addRow("yes, but the service refuses: said why") << true << true << false;
    QTest::addRow("kept from the start (with the desktop): the first correction offers") << true << false << true;
}

// Where the PC's own time service would set a kept clock back (Windows'
// w32time), the first setting while keeping offers once to hold it off; it is
// let go when keeping ends.
void SetClockTest::timeServiceIsHeldOffWhileKept()
{
    QFETCH(bool, yes);
    QFETCH(bool, refused);
    QFETCH(bool, fromStart);
    Rig rig("Etc/UTC", std::nullopt, true, fromStart);
    auto& f = *rig.form;
    rig.clockSetter.timeServiceSynchronises = true;
    if (refused)
        rig.clockSetter.pauseAnswer =
            platform::ClockResult::refused(platform::kReasonNotInGroup, platform::ClockResult::Refusal::NotInGroup);
    rig.answer = yes;
    ReceiverOnTheSecond receiver{rig};
    if (fromStart) {
        receiver.pcBehindMs = 60;
        rig.connectPort();
        for (int i = 0; i < 40 && rig.clockSetter.written.empty(); ++i)
            receiver.second();
        receiver.pcBehindMs = 0;
        receiver.seconds(2);
    } else {
        receiver.connectAndSetTheClock();
    }
    fakes::settle();
    QCOMPARE(rig.clockSetter.written.size(), std::size_t(1));
    QCOMPARE(rig.questions.size(), 1);
    QVERIFY2(rig.questions[0].contains(QStringLiteral("Seine Synchronisation anhalten, solange sattakt die Uhr "
                                                      "nachführt?")),
             qPrintable(rig.questions[0]));
    QCOMPARE(rig.clockSetter.timeServicePauses, yes ? 1 : 0);
    const bool held = yes && !refused;
    QCOMPARE(f.Label8->text().contains(QStringLiteral("Windows-Zeitdienst angehalten, solange sattakt nachführt")),
             held);
    // Too long for the line behind the keeping text: its tooltip holds it whole.
    QCOMPARE(f.Label8->toolTip().contains(QStringLiteral("Windows-Zeitdienst angehalten, solange sattakt nachführt")),
             held);
    QCOMPARE(rig.messages, refused ? QStringList{QStringLiteral("Der Windows-Zeitdienst wurde nicht angehalten: ")
                                                 + platform::kReasonNotInGroup +
                                                 [] {
                                                     const QString wayOn =
                                                         platform::wayOnFor(platform::ClockResult::Refusal::NotInGroup);
                                                     return wayOn.isEmpty() ? QString()
                                                                            : QStringLiteral("\n\n") + wayOn;
                                                 }()}
                                   : QStringList());

    // Once a run: a second setting asks nothing.
    f.Button3->click();
    for (int i = 0; i < 20 && rig.clockSetter.written.size() < 2; ++i)
        receiver.second();
    fakes::settle();
    QCOMPARE(rig.clockSetter.written.size(), std::size_t(2));
    QCOMPARE(rig.questions.size(), 1);

    // Keeping switched off: the time service goes back to its servers.
    const QList<QAction*> all = f.actions();
    const auto keep = std::find_if(all.begin(), all.end(),
                                   [](QAction* a) { return a->text() == QStringLiteral("PC-Uhr laufend nachführen"); });
    QVERIFY(keep != all.end());
    (*keep)->trigger();
    QCOMPARE(rig.clockSetter.timeServiceResumes, held ? 1 : 0);
    QVERIFY(!rig.clockSetter.timeServicePaused);
    QVERIFY(!f.Label8->text().contains(QStringLiteral("Windows-Zeitdienst angehalten")));
}

// The menu's threshold counts at once and is remembered; the time daemon's
// item switches the feed and, when the feed cannot start, stays off and says why.
void SetClockTest::keepingMenuSetsTheThresholdAndSwitchesTheTimeDaemon()
{
    Rig rig("Etc/UTC", std::nullopt, true);
    auto& f = *rig.form;
    const auto item = [&](const QString& start) {
        const QList<QAction*> all = f.actions();
        const auto found =
            std::find_if(all.begin(), all.end(), [&](QAction* a) { return a->text().startsWith(start); });
        return found == all.end() ? nullptr : *found;
    };
    ReceiverOnTheSecond receiver{rig};
    receiver.connectAndSetTheClock();
    QCOMPARE(rig.clockSetter.written.size(), std::size_t(1));

    QAction* threshold = item(QStringLiteral("Nachführschwelle"));
    QVERIFY(threshold);
    // Cancelled: nothing changes.
    threshold->trigger();
    fakes::settle();
    QVERIFY(rig.rememberedThresholds.empty());
    rig.thresholdAnswer = 100;
    threshold->trigger();
    fakes::settle();
    QCOMPARE(rig.rememberedThresholds, std::vector<int>{100});
    // 60 ms is under the new threshold: a minute without a correction.
    receiver.pcBehindMs = 60;
    for (int i = 0; i < 60; ++i)
        receiver.second();
    QCOMPARE(rig.clockSetter.written.size(), std::size_t(1));
    QVERIFY2(f.Label8->text().contains(QStringLiteral("Schwelle 100 ms")), qPrintable(f.Label8->text()));

    QAction* daemon = item(QStringLiteral("GPS-Zeit an den Zeitdienst (SOCK)"));
    QVERIFY(daemon && daemon->isCheckable() && !daemon->isChecked());
    rig.daemonRefusal = QStringLiteral("Kein Zugriff auf den Zeitdienst-Speicher 2.");
    daemon->trigger();
    fakes::settle();
    QVERIFY(!daemon->isChecked() && !rig.daemonFed);
    QCOMPARE(rig.messages, QStringList{rig.daemonRefusal});
    rig.daemonRefusal.clear();
    daemon->trigger();
    QVERIFY(daemon->isChecked() && rig.daemonFed);
    daemon->trigger();
    QVERIFY(!daemon->isChecked() && !rig.daemonFed);
}

void SetClockTest::everyInstantTakesTheDateRule_data()
{
    QTest::addColumn<bool>("datum");
    QTest::addColumn<int>("weeksBack");
    QTest::addColumn<int>("daysAhead");
    QTest::addColumn<bool>("keptAndFed");
    QTest::addColumn<QString>("said"); // in the status line or its tooltip

    QTest::newRow("Datum, receiver right") << true << 0 << 0 << true << QString();
    QTest::newRow("no Datum, receiver right") << false << 0 << 0 << true << QString();
    QTest::newRow("Datum, 1024 weeks back: moved forward, and said")
        << true << 1024 << 0 << true << QStringLiteral("Datum des Empfängers um 1024 Wochen korrigiert");
    QTest::newRow("no Datum, 1024 weeks back") << false << 1024 << 0 << true << QString();
    QTest::newRow("Datum, 2048 weeks back")
        << true << 2048 << 0 << true << QStringLiteral("Datum des Empfängers um 2048 Wochen korrigiert");
    QTest::newRow("no Datum, 2048 weeks back") << false << 2048 << 0 << true << QString();
    QTest::newRow("Datum, receiver a day ahead: neither kept nor fed")
        << true << 0 << 1 << false << QStringLiteral("PC zu GPS: -1 Tag");
    QTest::newRow("no Datum, receiver a day ahead: its date unused") << false << 0 << 1 << true << QString();
}

// Keeping, the status line and the time daemon's sample all take the instant
// from the one date rule: started with the desktop (keeping without a click),
// the PC clock 60 ms behind, the time daemon fed.
void SetClockTest::everyInstantTakesTheDateRule()
{
    QFETCH(bool, datum);
    QFETCH(int, weeksBack);
    QFETCH(int, daysAhead);
    QFETCH(bool, keptAndFed);
    QFETCH(QString, said);
    Rig rig("Europe/Berlin", std::nullopt, true, true);
    auto& f = *rig.form;
    f.CheckBox1->setChecked(datum);
    rig.daemonFed = true;
    ReceiverOnTheSecond receiver{rig};
    receiver.pcBehindMs = 60;
    receiver.weeksBack = weeksBack;
    receiver.daysAhead = daysAhead;
    rig.connectPort();
    receiver.seconds(40);

    QVERIFY2(rig.questions.isEmpty(), qPrintable(rig.questions.join(QLatin1Char('|'))));
    QVERIFY2(rig.traced.filter(QStringLiteral("Jahre")).isEmpty(),
             qPrintable(rig.traced.filter(QStringLiteral("Jahre")).join(QLatin1Char('|'))));
    const QString shown = f.Label8->text() + QLatin1Char('\n') + f.Label8->toolTip();
    if (!said.isEmpty())
        QVERIFY2(shown.contains(said), qPrintable(shown));
    else
        QVERIFY2(!shown.contains(QStringLiteral("korrigiert")), qPrintable(shown));
    // The tray says the same: kept, or why not.
    QCOMPARE(f.keeping().tray().toolTip().section(QLatin1Char('\n'), 0, 0),
             keptAndFed ? QStringLiteral("sattakt: PC-Uhr wird nachgeführt")
                        : QStringLiteral("sattakt: GPS-Zeit über 12 Stunden entfernt: nicht nachgeführt"));
    if (!keptAndFed) {
        QVERIFY(rig.clockSetter.written.empty());
        QVERIFY(rig.daemonSamples.empty());
        return;
    }
    // Corrected by +60 ms in the pauses of the minute, each written within a second of the truth.
    QVERIFY(!rig.clockSetter.written.empty());
    for (const std::int64_t error : writeErrors(receiver))
        QVERIFY2(std::abs(error) < 1000, qPrintable(QString::number(error)));
    QVERIFY(rig.daemonSamples.size() > 30);
    for (const auto& [gps, pc] : rig.daemonSamples)
        QVERIFY2(std::abs(pc - gps + 60'000'000) <= 2'000'000, qPrintable(QString::number(pc - gps)));
}

void SetClockTest::untrustedSecondIsAskedAboutFirst_data()
{
    QTest::addColumn<bool>("fullLine");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("why");
    const QString full = QStringLiteral("Der Empfänger sendet mehr, als die Leitung in einer Sekunde trägt");
    const QString settling = QStringLiteral("Der Sekundentakt des Empfängers hat sich in 15 s nicht eingestellt");
    QTest::newRow("full line, Nein") << true << false << full;
    QTest::newRow("full line, Ja") << true << true << full;
    QTest::newRow("the settle wait ran out, Nein") << false << false << settling;
    QTest::newRow("the settle wait ran out, Ja") << false << true << settling;
}

// A click on a second the timing does not trust writes nothing unasked; the
// question says how well the second is known and what helps; "Nein" writes
// nothing, "Ja" writes from a fix taken after the answer.
void SetClockTest::untrustedSecondIsAskedAboutFirst()
{
    QFETCH(bool, fullLine);
    QFETCH(bool, answer);
    QFETCH(QString, why);
    Rig rig;
    auto& f = *rig.form;
    UntrustedReceiver receiver{rig, fullLine};
    rig.answer = answer;
    std::int64_t answeredAtNs = 0;
    rig.whileAsking = [&] { answeredAtNs = rig.clock.nowNs(); };
    rig.connectPort();
    receiver.run(12'000);
    if (fullLine)
        QVERIFY2(f.Label8->text().contains(QStringLiteral("Leitung voll")), qPrintable(f.Label8->text()));
    f.Button3->click();
    for (int i = 0; i < 40 && rig.questions.isEmpty(); ++i)
        receiver.run(500);
    QCOMPARE(rig.questions.size(), 1);
    const QString& question = rig.questions[0];
    QVERIFY2(question.startsWith(why + QStringLiteral(": die GPS-Sekunde ist nur auf etwa ")), qPrintable(question));
    QVERIFY2(question.contains(QStringLiteral(" s genau bekannt.")), qPrintable(question));
    QVERIFY2(question.contains(QStringLiteral("höhere Baudrate")) && question.contains(QStringLiteral("(GSV)")),
             qPrintable(question));
    QVERIFY(question.endsWith(QStringLiteral("PC-Uhr trotzdem stellen?")));
    receiver.run(4000);
    QCOMPARE(rig.questions.size(), 1);
    if (!answer) {
        QVERIFY(rig.clockSetter.written.empty());
        QVERIFY(rig.traced.contains(QStringLiteral("clock declined")));
        QCOMPARE(rig.terminations, 0);
        return;
    }
    QCOMPARE(rig.clockSetter.written.size(), std::size_t(1));
    QVERIFY(rig.clockSetter.calledAtNs[0] > answeredAtNs);
}

void SetClockTest::questionAcrossASleepWritesThePresent_data()
{
    QTest::addColumn<bool>("farOff"); // else the question to pause automatic synchronisation
    QTest::addColumn<bool>("unplugged");
    QTest::newRow("the PC a day behind: the far-off question") << true << false;
    QTest::newRow("automatic synchronisation on: the question to pause it") << false << false;
    QTest::newRow("the receiver unplugged meanwhile: nothing set, the next click counts") << true << true;
}

// While a question is up the laptop sleeps for 2 h: the monotonic clock stands
// still, the PC's UTC clock and the receiver go on. "Ja" afterwards writes the
// present, from a fix taken after the answer, not the instant carried across.
void SetClockTest::questionAcrossASleepWritesThePresent()
{
    QFETCH(bool, farOff);
    QFETCH(bool, unplugged);
    Rig rig;
    auto& f = *rig.form;
    ReceiverOnTheSecond receiver{rig};
    receiver.pcBehindMs = farOff ? 24 * 3'600'000 : 0;
    rig.clockSetter.automaticSync = !farOff;
    rig.connectPort();
    receiver.seconds(4);
    rig.whileAsking = [&] {
        receiver.sleep(2 * 3'600'000);
        receiver.seconds(3);
        if (unplugged)
            rig.port.unplug();
    };
    f.Button3->click();
    receiver.seconds(4);
    QCOMPARE(rig.questions.size(), 1);
    if (unplugged) {
        QVERIFY(rig.clockSetter.written.empty());
        rig.whileAsking = nullptr;
        rig.connectPort();
        receiver.seconds(3);
        f.Button3->click();
        receiver.seconds(3);
        QCOMPARE(rig.questions.size(), 2);
    }
    QCOMPARE(rig.clockSetter.written.size(), std::size_t(1));
    const auto errors = writeErrors(receiver);
    QVERIFY2(std::abs(errors[0]) <= 2, qPrintable(QString::number(errors[0])));
}

void SetClockTest::wholeSecondJumps_data()
{
    QTest::addColumn<bool>("sleep");   // else leap seconds learnt
    QTest::addColumn<bool>("keeping"); // else a click right after the jump
    QTest::addColumn<QStringList>("questions");
    QTest::newRow("leap seconds learnt: asked once")
        << false << true
        << QStringList{QStringLiteral("Der Empfänger hat seine Schaltsekunden gelernt: um -2 s stellen?")};
    QTest::newRow("a sleep: the PC clock went on with GPS, nothing asked") << true << true << QStringList();
    QTest::newRow("leap seconds learnt: a click waits for the settled second") << false << false << QStringList();
}

// The receiver's time jumps by whole seconds: after a cold start it learns its
// leap seconds (here it was 2 s ahead, and the PC with it), or the PC slept.
void SetClockTest::wholeSecondJumps()
{
    QFETCH(bool, sleep);
    QFETCH(bool, keeping);
    QFETCH(QStringList, questions);
    Rig rig("Etc/UTC", std::nullopt, keeping, keeping);
    auto& f = *rig.form;
    rig.answer = false;
    ReceiverOnTheSecond receiver{rig};
    receiver.namesAheadMs = 2000;
    receiver.pcBehindMs = -2000;
    rig.connectPort();
    receiver.seconds(20);
    QVERIFY(rig.clockSetter.written.empty());
    const std::int64_t jumpNs = rig.clock.nowNs() + 1'000'000'000;
    if (!keeping) {
        // Clicked just before the first burst after the jump.
        rig.clock.advanceMs(900);
        f.Button3->click();
    }
    if (sleep)
        receiver.sleep(2 * 3'600'000);
    else
        receiver.namesAheadMs = 0;
    receiver.seconds(keeping ? 60 : 3);
    QCOMPARE(rig.questions, questions);
    if (keeping) {
        QVERIFY(rig.clockSetter.written.empty());
        // "Nein" to the leap seconds holds keeping, and the line and the tray say so.
        const bool held = !questions.isEmpty();
        QCOMPARE(f.Label8->text().endsWith(QStringLiteral(" · angehalten: Abweichung über 0,5 s")), held);
        QCOMPARE(f.keeping().tray().toolTip().startsWith(
                     QStringLiteral("sattakt: Nachführen angehalten: Abweichung über 0,5 s")),
                 held);
        // Never a stale instant from before the sleep, shown or kept.
        QVERIFY2(rig.traced.filter(QStringLiteral(":00 h")).isEmpty(),
                 qPrintable(rig.traced.filter(QStringLiteral(":00 h")).join(QLatin1Char('|'))));
        return;
    }
    // Written from the second burst after the jump, the one that settles it, and right.
    QCOMPARE(rig.clockSetter.written.size(), std::size_t(1));
    QVERIFY2(rig.clockSetter.calledAtNs[0] >= jumpNs + 1'000'000'000
                 && rig.clockSetter.calledAtNs[0] < jumpNs + 2'000'000'000,
             qPrintable(QString::number((rig.clockSetter.calledAtNs[0] - jumpNs) / 1'000'000)));
    const auto errors = writeErrors(receiver);
    QVERIFY2(std::abs(errors[0]) <= 2, qPrintable(QString::number(errors[0])));
}

// A pause of the minute comes while a click waits for the password: keeping
// skips that slot and goes on, rather than ending.
void SetClockTest::slotDuringAClickIsSkipped()
{
    Rig rig("Etc/UTC", std::nullopt, true, true);
    auto& f = *rig.form;
    ReceiverOnTheSecond receiver{rig};
    receiver.pcBehindMs = 60;
    rig.connectPort();
    receiver.seconds(5); // 12:20:05 by the PC clock
    rig.clockSetter.deferred = true;
    f.Button3->click();
    receiver.seconds(15); // past the pause at 12:20:14
    QCOMPARE(rig.clockSetter.written.size(), std::size_t(1));
    rig.clockSetter.deferred = false;
    rig.clockSetter.pending(platform::ClockResult::success());
    receiver.seconds(15); // the next pause, at 12:20:29
    QVERIFY2(rig.messages.isEmpty(), qPrintable(rig.messages.join(QLatin1Char('|'))));
    QCOMPARE(rig.clockSetter.written.size(), std::size_t(2));
    QVERIFY2(f.Label8->text().contains(QStringLiteral("nachgeführt 1x")), qPrintable(f.Label8->text()));
}

// The bus goes away while a setting has synchronisation paused: the refusal's
// box also says that synchronisation stayed off and how to switch it on.
void SetClockTest::pausedSettingThatFailsSaysSynchronisationStayedOff()
{
    Rig rig;
    auto& f = *rig.form;
    rig.clockSetter.automaticSync = true;
    platform::ClockResult lost =
        platform::ClockResult::refused(platform::kReasonServiceLost, platform::ClockResult::Refusal::ServiceLost);
    lost.note = QStringLiteral("Die automatische Zeitsynchronisation ist ausgeschaltet geblieben (%1). "
                               "Einschalten mit: timedatectl set-ntp true")
                    .arg(platform::kReasonServiceLost);
    rig.clockSetter.answer = lost;
    ReceiverOnTheSecond receiver{rig};
    rig.connectPort();
    receiver.seconds(4);
    f.Button3->click();
    receiver.seconds(3);
    QCOMPARE(rig.questions.size(), 1);
    QCOMPARE(rig.messages.size(), 1);
    QVERIFY2(rig.messages[0].startsWith(QStringLiteral("Die PC-Uhr konnte nicht gestellt werden!\n  ")
                                        + platform::kReasonServiceLost),
             qPrintable(rig.messages[0]));
    QVERIFY2(rig.messages[0].endsWith(lost.note), qPrintable(rig.messages[0]));
}

// The autostart entry connects at login, so it needs a port: the connected
// one, else the number in the port field when the command line takes it;
// without one the item stays off and says what to do.
void SetClockTest::startingWithTheDesktopNamesThePortToConnect_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("connectFirst");
    QTest::addColumn<QString>("fieldAfterwards");
    QTest::addColumn<int>("port"); // 0: refused

    QTest::newRow("before a connect, as it stands") << "3" << false << QString() << 3;
    QTest::newRow("before a connect, typed") << "12" << false << QString() << 12;
    QTest::newRow("empty field") << "" << false << QString() << 0;
    QTest::newRow("port 0") << "0" << false << QString() << 0;
    QTest::newRow("no number") << "ab" << false << QString() << 0;
    QTest::newRow("connected, field changed since") << "5" << true << "7" << 5;
    QTest::newRow("connected, field emptied since") << "5" << true << "" << 5;
}

void SetClockTest::startingWithTheDesktopNamesThePortToConnect()
{
    QFETCH(QString, field);
    QFETCH(bool, connectFirst);
    QFETCH(QString, fieldAfterwards);
    QFETCH(int, port);
    Rig rig;
    auto& f = *rig.form;
    f.Edit1->setText(field);
    if (connectFirst) {
        rig.connectPort();
        QVERIFY(rig.port.isOpen());
        f.Edit1->setText(fieldAfterwards);
    }
    const QList<QAction*> all = f.actions();
    const auto found = std::find_if(all.begin(), all.end(),
                                    [](QAction* a) { return a->text() == QStringLiteral("Mit dem Desktop starten"); });
    QVERIFY(found != all.end());
    QAction* desktop = *found;
    QVERIFY(desktop->isCheckable() && !desktop->isChecked());

    desktop->trigger();
    fakes::settle();
    if (port == 0) {
        QVERIFY(!desktop->isChecked());
        QVERIFY(rig.desktopSwitches.empty());
        QCOMPARE(rig.messages.size(), 1);
        QVERIFY2(rig.messages.first().contains(QStringLiteral("im Feld „Com/USB - Port :“ seine Nummer (1 bis 99)")),
                 qPrintable(rig.messages.first()));
        return;
    }
    QVERIFY(desktop->isChecked());
    QVERIFY(rig.messages.isEmpty());
    QCOMPARE(rig.desktopSwitches, (std::vector<std::pair<bool, int>>{{true, port}}));
    desktop->trigger();
    QVERIFY(!desktop->isChecked());
    QCOMPARE(rig.desktopSwitches.back(), (std::pair<bool, int>{false, 0}));
}

QTEST_MAIN(SetClockTest)
#include "set_clock_test.moc"
