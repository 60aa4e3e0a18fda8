// Setting the PC clock from the window: what is written, when the program ends,
// and what happens when the system refuses.
#include "fakes.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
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
    const std::int64_t gps0 = rig.wallOffsetMs;
    std::int64_t pcBehindMs = 0;

    std::int64_t gpsNowMs() const { return gps0 + rig.clock.nowNs() / 1'000'000; }
    // On to the next second and its RMC.
    void second()
    {
        rig.clock.advanceMs(1000 - rig.clock.nowNs() / 1'000'000 % 1000);
        rig.wallOffsetMs = gps0 - pcBehindMs;
        rig.port.deliver(rmc(QDateTime::fromMSecsSinceEpoch(gpsNowMs(), Qt::UTC)
                                 .toString(QStringLiteral("hhmmss.zzz"))
                                 .toLatin1()
                                 .constData(),
                             "150624"));
    }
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
    void sentenceWithoutARealDateIsNotWritten();
    void refusalBoxLetsReadingGoOn_data();
    void refusalBoxLetsReadingGoOn();
    void answerDuringATimeIntakeEndsItUnshown();
    void oneSettingAtATime_data();
    void oneSettingAtATime();
    void askedBeforeATimeFarFromThePcClock_data();
    void askedBeforeATimeFarFromThePcClock();
    void keptClockIsCorrectedInTheSlotsOnly();
    void timeServiceIsHeldOffWhileKept_data();
    void timeServiceIsHeldOffWhileKept();
    void keepingMenuSetsTheThresholdAndSwitchesTheTimeDaemon();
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
    QTest::newRow("east, PC still before midnight, time only: the PC keeps its date")
        << "Europe/Berlin" << false << false << "2024-06-15T21:59:50.000Z" << QByteArray("220005.000")
        << QByteArray("150624") << "00:00"
        << "2024-06-14T22:00:05.300Z";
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
                                                      << "2024-06-14T18:30:05.300Z";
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

void SetClockTest::sentenceWithoutARealDateIsNotWritten()
{
    Rig rig;
    auto& f = *rig.form;
    showFirstFix(rig, rmc("120000.000", "150624"));
    f.Button3->click();
    rig.port.deliver(rmc("120001.000", "000000"));
    QVERIFY(rig.clockSetter.written.empty());
    QCOMPARE(rig.messages,
             QStringList{QStringLiteral("Die PC-Uhr konnte nicht gestellt werden!\n  Ungültige Uhrzeit")});
    QVERIFY(f.Timer1->isActive());
}

void SetClockTest::refusalBoxLetsReadingGoOn_data()
{
    QTest::addColumn<bool>("systemRefuses");
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<QString>("message");
    QTest::newRow("the system refuses at once")
        << true << QByteArray("150624")
        << QStringLiteral("Die PC-Uhr konnte nicht gestellt werden!\n  Keine Berechtigung\n\n")
               + platform::wayOnFor(platform::ClockResult::Refusal::NoPermission);
    QTest::newRow("no real date") << false << QByteArray("000000")
                                  << "Die PC-Uhr konnte nicht gestellt werden!\n  Ungültige Uhrzeit";
}

void SetClockTest::refusalBoxLetsReadingGoOn()
{
    QFETCH(bool, systemRefuses);
    QFETCH(QByteArray, date);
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
    rig.port.deliver(rmc("120001.000", date.constData()));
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

    const QString rollover = QStringLiteral("Die GPS-Zeit weicht um mehr als einen Tag von der PC-Uhr ab.\n\n"
                                            "GPS-Zeit: 30.10.2004 12:00:01\nPC-Uhr: 15.06.2024 12:00:00\n"
                                            "(beide in der Zeitzone des PCs: Etc/UTC)\n\n"
                                            "PC-Uhr trotzdem auf die GPS-Zeit stellen?");
    // 1024 weeks before 15 June 2024; the answer comes 5 s later, and so does the time written.
    QTest::newRow("week-number rollover, Ja")
        << true << true << "2024-06-15T12:00:00.000Z" << QByteArray("301004") << rollover << "2004-10-30T12:00:06.000Z";
    QTest::newRow("week-number rollover, Nein")
        << true << false << "2024-06-15T12:00:00.000Z" << QByteArray("301004") << rollover << QString();
    QTest::newRow("PC a day and a minute behind")
        << true << true << "2024-06-14T11:59:00.000Z" << QByteArray("150624")
        << QStringLiteral("Die GPS-Zeit weicht um mehr als einen Tag von der PC-Uhr ab.\n\n"
                          "GPS-Zeit: 15.06.2024 12:00:01\nPC-Uhr: 14.06.2024 11:59:00\n"
                          "(beide in der Zeitzone des PCs: Etc/UTC)\n\n"
                          "PC-Uhr trotzdem auf die GPS-Zeit stellen?")
        << "2024-06-15T12:00:06.000Z";
    QTest::newRow("PC hours behind: no question") << true << false << "2024-06-15T07:00:00.000Z" << QByteArray("150624")
                                                  << QString() << "2024-06-15T12:00:01.000Z";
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
    if (!question.isEmpty())
        QCOMPARE(shownWhileAsked, QStringLiteral("12:05")); // reading went on meanwhile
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

void SetClockTest::timeServiceIsHeldOffWhileKept_data()
{
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("refused");
    QTest::addRow("yes: held off while kept, let go when keeping ends") << true << false;
    QTest::addRow("no: left alone") << false << false;
    QTest::addRow("yes, but the service refuses: said why") << true << true;
}

// Where the PC's own time service would set a kept clock back (Windows'
// w32time), the first setting while keeping offers once to hold it off; it is
// let go when keeping ends.
void SetClockTest::timeServiceIsHeldOffWhileKept()
{
    QFETCH(bool, yes);
    QFETCH(bool, refused);
    Rig rig("Etc/UTC", std::nullopt, true);
    auto& f = *rig.form;
    rig.clockSetter.timeServiceSynchronises = true;
    if (refused)
        rig.clockSetter.pauseAnswer =
            platform::ClockResult::refused(platform::kReasonNotInGroup, platform::ClockResult::Refusal::NotInGroup);
    rig.answer = yes;
    ReceiverOnTheSecond receiver{rig};
    receiver.connectAndSetTheClock();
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
