// The receiver's second in the window: where the written instant counts from,
// the receiver delay per receiver (set in the window, given for the run,
// measured), the status line below the design area, and bad input.
#include "fakes.h"
#include "ui/design.h"
#include "ui/keeping_control.h"

#include <QAction>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>

#include <random>
#include <set>

using fakes::Rig;
using platform::DelaySource;
using platform::ReceiverDelay;

namespace {

constexpr std::int64_t kMsNs = 1'000'000;
constexpr std::int64_t kSecondNs = 1'000'000'000;
// GPS time when the manual clock reads its start (1 s): 2024-06-15 12:00:00 UTC.
constexpr std::int64_t kGps0Ms = 1'718'452'800'000;
constexpr std::int64_t kMono0Ns = 1'000'000'000;
const QString kKey = QStringLiteral("/dev/fake3");

enum class Kind { GGA, GSA, GSV, RMC, VTG, ZDA };

// Sentences that go out together, this long after the burst began.
struct Piece {
    int atMs;
    std::vector<Kind> sentences;
};
using Layout = std::vector<Piece>;

// As a SiRF receiver at 4800 baud: GGA, GSA and three GSV, then the RMC, whose
// "$" comes 627 ms after the GGA's.
const Layout kGgaFirst = {{0, {Kind::GGA}}, {150, {Kind::GSA, Kind::GSV, Kind::GSV, Kind::GSV}}, {627, {Kind::RMC}}};
const Layout kRmcOnly = {{0, {Kind::RMC}}};
const Layout kVtgFirst = {{0, {Kind::VTG}}, {30, {Kind::RMC}}, {200, {Kind::GGA}}};
const Layout kGsaFirst = {{0, {Kind::GSA}}, {115, {Kind::GGA}}, {700, {Kind::RMC}}};
// A line kept busy from the GGA to the RMC, whose "$" comes 240 ms after the GGA's.
const Layout kBusyLine = {{0, {Kind::GGA}},   {40, {Kind::GSA}},  {80, {Kind::GSV}},
                          {120, {Kind::GSV}}, {160, {Kind::GSV}}, {240, {Kind::RMC}}};
// A timing receiver without RMC: GGA first, its ZDA (date and time) later.
const Layout kZdaNoRmc = {{0, {Kind::GGA}}, {150, {Kind::GSA, Kind::GSV, Kind::GSV}}, {520, {Kind::ZDA}}};
// Ten times a second at 115200 baud: each fix's GGA and RMC.
const Layout kTenHz = {{0, {Kind::GGA}}, {6, {Kind::RMC}}};
const Layout* const kLayouts[] = {&kGgaFirst, &kRmcOnly, &kVtgFirst, &kGsaFirst, &kZdaNoRmc};

// A receiver on the fake port whose clock is GPS time: the burst naming second
// S starts `delayMs` (give or take `jitterMs`) after S. With `periodMs` below a
// second it sends that often, each burst naming its own instant.
class Receiver {
public:
    Receiver(Rig& rig, const Layout& layout, int delayMs, int jitterMs = 0, unsigned seed = 1)
        : rig_(rig)
        , layout_(layout)
        , delayMs_(delayMs)
        , random_(seed)
        , wobble_(-jitterMs, jitterMs)
    { }

    static std::int64_t gpsAt(std::int64_t monotonicNs) { return kGps0Ms + (monotonicNs - kMono0Ns) / kMsNs; }
    std::int64_t gpsNow() const { return gpsAt(rig_.clock.nowNs()); }

    // The bursts of the next `count` periods (seconds); the clock stops at the start of the period after.
    void run(int count)
    {
        for (int i = 0; i < count; ++i, ++second_) {
            const std::int64_t secondNs = kMono0Ns + second_ * periodMs * kMsNs;
            const std::int64_t startNs = secondNs + (delayMs_ + wobble_(random_)) * kMsNs;
            if (pulse && second_ * periodMs % 1000 == 0 && !pulseMissing.count(second_)) {
                // Its edge and the edge that ends it, both stamped as the reader would.
                advanceTo(secondNs);
                const std::int64_t edgeNs = secondNs + pulseLateNs;
                pulse->change(edgeNs, rig_.wallOffsetMs * kMsNs + edgeNs, true);
                pulse->change(edgeNs + 100 * kMsNs, rig_.wallOffsetMs * kMsNs + edgeNs + 100 * kMsNs, false);
            }
            if (!skipped.count(second_)) {
                for (const Piece& piece : layout_) {
                    advanceTo(startNs + piece.atMs * kMsNs);
                    QByteArray bytes;
                    for (const Kind kind : piece.sentences)
                        bytes += sentence(kind, kGps0Ms + second_ * periodMs);
                    rig_.port.deliver(bytes);
                }
            }
            advanceTo(secondNs + periodMs * kMsNs);
        }
    }

    char status = 'A';
    bool namesTime = true;
    int periodMs = 1000;
    std::set<std::int64_t> skipped; // seconds without a burst
    // The receiver's pulse, 100 ms at each second, its edge seen this late; none in the seconds missing.
    fakes::FakePulse* pulse = nullptr;
    std::int64_t pulseLateNs = 37'000;
    std::set<std::int64_t> pulseMissing;

private:
    void advanceTo(std::int64_t ns)
    {
        if (ns > rig_.clock.nowNs())
            rig_.clock.advanceMs((ns - rig_.clock.nowNs()) / kMsNs);
    }

    QByteArray sentence(Kind kind, std::int64_t gpsMs) const
    {
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(gpsMs, QTimeZone::utc());
        const QByteArray time = namesTime ? at.toString(QStringLiteral("hhmmss.zzz")).toLatin1() : QByteArray();
        const QByteArray date = namesTime ? at.toString(QStringLiteral("ddMMyy")).toLatin1() : QByteArray();
        switch (kind) {
        case Kind::GGA:
            return fakes::sentence("GPGGA," + time + ",4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,");
        case Kind::GSA:
            return fakes::sentence("GPGSA,A,3,17,28,06,01,30,20,26,13,,,,,1.8,1.1,1.5");
        case Kind::GSV:
            return fakes::sentence("GPGSV,3,1,11,02,67,282,42,05,45,104,40,10,22,043,35,12,15,316,31");
        case Kind::RMC:
            return fakes::sentence("GPRMC," + time + ',' + status + ",4807.0380,N,01131.0000,E,0.02,31.66," + date
                                   + ",,,A");
        case Kind::VTG:
            return fakes::sentence("GPVTG,31.66,T,,M,0.02,N,0.04,K,A");
        case Kind::ZDA:
            return fakes::sentence(
                "GPZDA," + time + ','
                + (namesTime ? at.toString(QStringLiteral("dd,MM,yyyy")).toLatin1() : QByteArray(",,")) + ",00,00");
        }
        return {};
    }

    Rig& rig_;
    Layout layout_;
    int delayMs_;
    std::int64_t second_ = 0;
    std::mt19937 random_;
    std::uniform_int_distribution<int> wobble_;
};

// "Verbinden" pressed `ms` after the clock's start, wherever the receiver's bursts stand then.
class PlugIn {
public:
    PlugIn(Rig& rig, int ms)
        : timer_(rig.clock)
    {
        rig.clock.add(&timer_);
        timer_.setInterval(ms);
        QObject::connect(&timer_, &ui::PollTimer::timeout, &timer_, [this, &rig] {
            timer_.stop();
            rig.connectPort();
        });
        timer_.start();
    }

private:
    fakes::FakeTimer timer_;
};

// Written minus true, for each write so far.
std::vector<std::int64_t> writeErrors(const Rig& rig)
{
    std::vector<std::int64_t> errors;
    for (std::size_t i = 0; i < rig.clockSetter.written.size(); ++i)
        errors.push_back(rig.clockSetter.written[i] - Receiver::gpsAt(rig.clockSetter.calledAtNs[i]));
    return errors;
}

QAction* delayAction(ui::TForm1& f)
{
    for (QAction* a : f.actions()) {
        if (a->text() == QStringLiteral("Empfängerverzögerung ..."))
            return a;
    }
    return nullptr;
}

QString delayText(const ReceiverDelay& d)
{
    return d.source == DelaySource::None
               ? QStringLiteral(" · Verzögerung: keine")
               : QStringLiteral(" · Verzögerung %1 ms, %2").arg(d.ms).arg(platform::sourceText(d.source));
}

// The status line's tooltip without the line itself, which a wide font
// (Wine's) pushes past the window's edge and so into the tooltip first.
QString tipsBeyondTheLine(const QLabel* line)
{
    const QString tips = line->toolTip();
    return tips.startsWith(line->text() + QLatin1Char('\n')) ? tips.mid(line->text().size() + 1) : tips;
}

} // namespace

class ReceiverSecondTest : public QObject {
    Q_OBJECT
private slots:
    void writtenInstantCountsFromTheBurstStart_data();
    void writtenInstantCountsFromTheBurstStart();
    void burstAlreadyGoingOnAtTheConnectCountsForNothing_data();
    void burstAlreadyGoingOnAtTheConnectCountsForNothing();
    void statusLineTellsHowFarThePcClockIs();
    void statusLineShowsNoOffsetBeforeTheSecondSettles();
    void statusLineSitsBelowTheDesignArea();
    void storedDelayIsReadBackPerReceiver();
    void delayGivenForTheRunWinsAndIsNeverStored();
    void delaySetInTheContextMenu();
    void delayMeasuredWhileThePcClockIsSynchronised_data();
    void delayMeasuredWhileThePcClockIsSynchronised();
    void badInputBreaksNothing();
    void receiverThatStopsNamingTheTimeIsNeverWritten();
    void writtenInstantCountsFromThePulse_data();
    void writtenInstantCountsFromThePulse();
    void statusLineSaysHowThePulseServes();
    void keepingMarksThePulsesSeconds();
    void tenTimesASecondTheNewestFixIsShownAndWritten();
    void tenTimesASecondWithoutFixTheWatchdogStillWaitsTwoMinutes();
};

void ReceiverSecondTest::writtenInstantCountsFromTheBurstStart_data()
{
    QTest::addColumn<int>("layout"); // of kLayouts
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("jitterMs");
    QTest::addColumn<int>("configuredMs"); // the receiver delay set for the receiver; 0: none
    QTest::addColumn<bool>("secondsSkipped");
    QTest::addColumn<int>("errorMs");     // written minus true; with a wobble, the median over ten runs
    QTest::addColumn<int>("toleranceMs"); // with a wobble, for the median; the worst run is within 10 ms

    QTest::newRow("RMC 627 ms after the GGA: counted from the GGA") << 0 << 250 << 0 << 250 << false << 0 << 0;
    QTest::newRow("no receiver delay set: behind by that delay alone") << 0 << 250 << 0 << 0 << false << -250 << 0;
    QTest::newRow("RMC only") << 1 << 480 << 0 << 480 << false << 0 << 0;
    QTest::newRow("first sentence names no time: from the first byte after the gap")
        << 2 << 100 << 0 << 100 << false << 0 << 0;
    QTest::newRow("a GSA never starts a burst: from the GGA") << 3 << 100 << 0 << 100 << false << -115 << 0;
    QTest::newRow("no RMC: the ZDA names the second, counted from the GGA") << 4 << 250 << 0 << 250 << false << 0 << 0;
    QTest::newRow("seconds skipped") << 0 << 250 << 0 << 250 << true << 0 << 0;
    // Ten runs, each with its own wobble: each burst start alone would be up to 20 ms off.
    QTest::newRow("a wobbling receiver, 250 +-20 ms") << 0 << 250 << 20 << 250 << false << 0 << 3;
}

void ReceiverSecondTest::writtenInstantCountsFromTheBurstStart()
{
    QFETCH(int, layout);
    QFETCH(int, delayMs);
    QFETCH(int, jitterMs);
    QFETCH(int, configuredMs);
    QFETCH(bool, secondsSkipped);
    QFETCH(int, errorMs);
    QFETCH(int, toleranceMs);

    std::vector<std::int64_t> errors;
    for (unsigned seed = 1; seed <= (jitterMs > 0 ? 10u : 1u); ++seed) {
        Rig rig;
        if (configuredMs != 0)
            rig.delayStore.save(kKey, {configuredMs, DelaySource::Configured});
        rig.connectPort();
        Receiver receiver(rig, *kLayouts[layout], delayMs, jitterMs, seed);
        if (secondsSkipped)
            receiver.skipped = {3, 7, 8, 12};
        receiver.run(jitterMs > 0 ? 30 : 12);
        rig.form->Button3->click();
        receiver.run(2);
        const auto written = writeErrors(rig);
        QCOMPARE(written.size(), std::size_t(1));
        errors.push_back(written[0] - errorMs);
    }
    std::vector<std::int64_t> magnitudes;
    for (const std::int64_t e : errors)
        magnitudes.push_back(std::abs(e));
    std::sort(magnitudes.begin(), magnitudes.end());
    QStringList shown;
    for (const std::int64_t e : errors)
        shown << QString::number(e);
    QVERIFY2(magnitudes[magnitudes.size() / 2] <= toleranceMs, qPrintable(shown.join(QLatin1Char(' '))));
    QVERIFY2(magnitudes.back() <= std::max(toleranceMs, 10), qPrintable(shown.join(QLatin1Char(' '))));
}

void ReceiverSecondTest::burstAlreadyGoingOnAtTheConnectCountsForNothing_data()
{
    QTest::addColumn<int>("connectMs"); // after the second, the burst beginning at 250 ms
    QTest::addColumn<int>("errorMs");   // written minus true

    QTest::newRow("connected before the burst") << 100 << 0;
    // Its first bytes are lost: the RMC 240 ms into it would pass for its start.
    QTest::newRow("connected in the middle of the burst, clicked at once") << 350 << 0;
}

void ReceiverSecondTest::burstAlreadyGoingOnAtTheConnectCountsForNothing()
{
    QFETCH(int, connectMs);
    QFETCH(int, errorMs);

    Rig rig;
    rig.delayStore.save(kKey, {250, DelaySource::Configured});
    Receiver receiver(rig, kBusyLine, 250);
    const PlugIn plugIn(rig, connectMs);
    receiver.run(1);
    QVERIFY(!rig.form->Button3->isHidden());
    rig.form->Button3->click();
    receiver.run(2);
    QCOMPARE(writeErrors(rig), std::vector<std::int64_t>{errorMs});
}

// Connected in the middle of a burst: its RMC's "$" would pass for the burst
// start, 240 ms late. The status line waits for a settled second rather than
// show that; every offset it shows is the PC clock's true one (here 0).
void ReceiverSecondTest::statusLineShowsNoOffsetBeforeTheSecondSettles()
{
    Rig rig;
    rig.delayStore.save(kKey, {250, DelaySource::Configured});
    Receiver receiver(rig, kBusyLine, 250);
    rig.setWallNow(receiver.gpsNow());
    const PlugIn plugIn(rig, 350);
    receiver.run(4);
    const QRegularExpression offset(QStringLiteral("^Label8\\tPC-Uhr zu GPS: ([+-]\\d+),(\\d{3}) s"));
    QStringList shown;
    for (const QString& line : rig.traced) {
        const QRegularExpressionMatch m = offset.match(line);
        if (m.hasMatch())
            shown << m.captured(1) + QLatin1Char(',') + m.captured(2);
    }
    QVERIFY2(!shown.isEmpty(), "the offset is shown once the second has settled");
    for (const QString& text : shown)
        QVERIFY2(text == QStringLiteral("+0,000") || text == QStringLiteral("-0,000"), qPrintable(shown.join(' ')));
}

void ReceiverSecondTest::statusLineTellsHowFarThePcClockIs()
{
    Rig rig;
    auto& f = *rig.form;
    const QString delay = QStringLiteral(" · Verzögerung 250 ms, eingestellt");
    rig.delayStore.save(kKey, {250, DelaySource::Configured});
    QVERIFY(f.Label8->text().isEmpty());
    rig.connectPort();
    QCOMPARE(f.Label8->text(), QStringLiteral("PC-Uhr: noch keine GPS-Zeit") + delay);

    Receiver receiver(rig, kGgaFirst, 250);
    rig.setWallNow(receiver.gpsNow() + 412); // the PC clock runs 412 ms ahead
    receiver.run(3);
    QCOMPARE(f.Label8->text(), QStringLiteral("PC-Uhr zu GPS: +0,412 s") + delay);
    rig.setWallNow(receiver.gpsNow() - 3'725'004);
    receiver.run(2);
    QCOMPARE(f.Label8->text(), QStringLiteral("PC-Uhr zu GPS: -1:02 h") + delay);
    rig.setWallNow(receiver.gpsNow() + 412);

    // A receiver that stops naming the time, or has no fix: it says so, and comes back with the time.
    receiver.namesTime = false;
    receiver.run(6);
    QCOMPARE(f.Label8->text(), QStringLiteral("PC-Uhr: keine GPS-Zeit") + delay);
    receiver.namesTime = true;
    receiver.run(2);
    QCOMPARE(f.Label8->text(), QStringLiteral("PC-Uhr zu GPS: +0,412 s") + delay);
    receiver.status = 'V';
    receiver.run(2);
    QCOMPARE(f.Label8->text(), QStringLiteral("PC-Uhr: keine GPS-Zeit") + delay);
    receiver.status = 'A';
    receiver.run(2);
    QCOMPARE(f.Label8->text(), QStringLiteral("PC-Uhr zu GPS: +0,412 s") + delay);

    // Changes are traced, at most once a second.
    const qsizetype traced = rig.traced.filter(QStringLiteral("Label8\t")).size();
    QVERIFY2(traced >= 6 && traced <= 20, qPrintable(QString::number(traced)));

    // Set: the correction stays on show until the end.
    f.Button3->click();
    receiver.run(1);
    QCOMPARE(rig.clockSetter.written.size(), std::size_t(1));
    QCOMPARE(f.Label8->text(), QStringLiteral("PC-Uhr gestellt, Korrektur -0,412 s"));
    QCOMPARE(rig.traced.last(), QStringLiteral("Label8\tPC-Uhr gestellt, Korrektur -0,412 s"));
    receiver.run(2);
    QCOMPARE(rig.terminations, 1);
    QCOMPARE(f.Label8->text(), QStringLiteral("PC-Uhr gestellt, Korrektur -0,412 s"));
}

void ReceiverSecondTest::statusLineSitsBelowTheDesignArea()
{
    Rig rig;
    auto& f = *rig.form;
    const QSize design(368 - 8, 271 - 8 - 19);
    QCOMPARE(f.size(), design + QSize(0, f.Label8->height()));
    QCOMPARE(f.Label8->geometry(), QRect(4, design.height(), design.width() - 8, f.Label8->height()));
    QVERIFY(f.Label8->height() >= f.Label8->fontMetrics().height());
    QCOMPARE(f.Label8->parentWidget(), &f);
    // No design control moves.
    for (const ui::design::Control& c : ui::design::controls()) {
        if (c.parent.isEmpty())
            continue;
        auto* w = f.findChild<QWidget*>(c.name);
        QVERIFY2(w && w->pos() == c.geometry.topLeft(), qPrintable(c.name));
    }
    QVERIFY(!f.Label8->accessibleName().isEmpty());

    // Disconnected, it is empty; so after a lost port.
    rig.connectPort();
    QVERIFY(!f.Label8->text().isEmpty());
    f.Button2->show();
    f.Button2->click();
    QVERIFY(f.Label8->text().isEmpty());
    rig.connectPort();
    rig.port.unplug();
    QVERIFY(f.Label8->text().isEmpty());
    // Cleared before the time, so the port's own texts still come last.
    QCOMPARE(rig.traced.last(), QStringLiteral("Label2\tCom 3: Verbindung verloren"));
    QVERIFY(rig.traced.lastIndexOf(QStringLiteral("Label8\t"))
            < rig.traced.lastIndexOf(QStringLiteral("Label3\t- - : - - ")));
}

void ReceiverSecondTest::storedDelayIsReadBackPerReceiver()
{
    Rig rig;
    auto& f = *rig.form;
    rig.delayStore.save(QStringLiteral("/dev/fake3"), {250, DelaySource::Measured});
    rig.delayStore.save(QStringLiteral("/dev/fake4"), {-40, DelaySource::Configured});
    // A hand-edited or damaged file.
    rig.settings.setValue(QStringLiteral("Empfaenger/_dev_fake6/ms"), QStringLiteral("viel"));
    rig.settings.setValue(QStringLiteral("Empfaenger/_dev_fake6/quelle"), QStringLiteral("eingestellt"));

    const struct {
        const char* port;
        ReceiverDelay delay;
    } receivers[] = {
        {"3", {250, DelaySource::Measured}},
        {"4", {-40, DelaySource::Configured}},
        {"5", {}},
        {"6", {}},
    };
    for (const auto& r : receivers) {
        f.Edit1->setText(QString::fromLatin1(r.port));
        rig.connectPort();
        QCOMPARE(f.Label8->text(), QStringLiteral("PC-Uhr: noch keine GPS-Zeit") + delayText(r.delay));
        QCOMPARE(f.timing().delayInUse(), r.delay);
        f.Button2->click();
    }

    // The delay in use is what the written instant carries.
    f.Edit1->setText(QStringLiteral("4"));
    rig.connectPort();
    Receiver receiver(rig, kGgaFirst, 250);
    receiver.run(3);
    f.Button3->click();
    receiver.run(2);
    QCOMPARE(writeErrors(rig), std::vector<std::int64_t>{-290});
}

void ReceiverSecondTest::delayGivenForTheRunWinsAndIsNeverStored()
{
    Rig rig("Etc/UTC", 100);
    auto& f = *rig.form;
    rig.delayStore.save(kKey, {250, DelaySource::Measured});
    rig.pcSynchronised = true;
    rig.connectPort();
    QCOMPARE(f.timing().delayInUse(), (ReceiverDelay{100, DelaySource::Configured}));
    Receiver receiver(rig, kGgaFirst, 100);
    rig.setWallNow(receiver.gpsNow());
    // A measurement in the meantime is kept for the receiver, but this run keeps its own.
    receiver.run(70);
    QCOMPARE(rig.delayStore.load(kKey), (ReceiverDelay{100, DelaySource::Measured}));
    QCOMPARE(f.Label8->text(), QStringLiteral("PC-Uhr zu GPS: +0,000 s · Verzögerung 100 ms, eingestellt"));
    f.Button3->click();
    receiver.run(2);
    QCOMPARE(writeErrors(rig), std::vector<std::int64_t>{0});
}

void ReceiverSecondTest::delaySetInTheContextMenu()
{
    Rig rig("Etc/UTC", 100);
    auto& f = *rig.form;
    QAction* action = delayAction(f);
    QVERIFY(action);
    QCOMPARE(f.contextMenuPolicy(), Qt::ActionsContextMenu);
    // No receiver, nothing to set it for.
    QVERIFY(!action->isEnabled());
    action->trigger();
    QVERIFY(rig.delayQuestions.isEmpty());

    rig.connectPort();
    QVERIFY(action->isEnabled());
    rig.delayAnswer = 480;
    action->trigger();
    QCOMPARE(rig.delayQuestions.size(), 1);
    QVERIFY(rig.delayQuestions[0].contains(kKey));
    // What the user sets counts at once, also over the value given for the run.
    QCOMPARE(rig.delayStore.load(kKey), (ReceiverDelay{480, DelaySource::Configured}));
    QCOMPARE(f.Label8->text(), QStringLiteral("PC-Uhr: noch keine GPS-Zeit · Verzögerung 480 ms, eingestellt"));

    rig.delayAnswer = std::nullopt; // cancelled
    action->trigger();
    QCOMPARE(rig.delayStore.load(kKey), (ReceiverDelay{480, DelaySource::Configured}));

    rig.delayAnswer = 0; // none: measured again when the PC clock is synchronised
    action->trigger();
    QCOMPARE(rig.delayStore.load(kKey), ReceiverDelay{});
    QCOMPARE(f.Label8->text(), QStringLiteral("PC-Uhr: noch keine GPS-Zeit · Verzögerung: keine"));

    // The receiver goes while the dialog is up: nothing is stored for it.
    rig.delayAnswer = 200;
    rig.whileAskingDelay = [&] { rig.port.unplug(); };
    action->trigger();
    QCOMPARE(rig.delayStore.load(kKey), ReceiverDelay{});
    QVERIFY(!action->isEnabled());
    QVERIFY(f.Label8->text().isEmpty());

    // Read back at the next connect.
    rig.whileAskingDelay = nullptr;
    rig.connectPort();
    action->trigger();
    f.Button2->click();
    rig.connectPort();
    QCOMPARE(f.timing().delayInUse(), (ReceiverDelay{200, DelaySource::Configured}));
}

void ReceiverSecondTest::delayMeasuredWhileThePcClockIsSynchronised_data()
{
    QTest::addColumn<int>("storedMs");
    QTest::addColumn<int>("storedSource"); // DelaySource
    QTest::addColumn<bool>("synchronised");
    QTest::addColumn<bool>("fed"); // the PC's time daemon follows this program's feed
    QTest::addColumn<char>("status");
    QTest::addColumn<int>("afterMs");
    QTest::addColumn<int>("afterSource");
    const int none = int(DelaySource::None);
    const int measured = int(DelaySource::Measured);
    const int configured = int(DelaySource::Configured);

    QTest::newRow("nothing stored: measured and stored") << 0 << none << true << false << 'A' << 250 << measured;
    QTest::newRow("an earlier measurement gives way") << 100 << measured << true << false << 'A' << 250 << measured;
    QTest::newRow("the user's value stays") << 480 << configured << true << false << 'A' << 480 << configured;
    QTest::newRow("PC clock not synchronised: nothing measured") << 0 << none << false << false << 'A' << 0 << none;
    QTest::newRow("no fix: the receiver's second is not the true one")
        << 100 << measured << true << false << 'V' << 100 << measured;
    // Synchronised to sattakt's own seconds: it would measure the delay it uses.
    QTest::newRow("the PC follows the time daemon's feed: nothing measured")
        << 0 << none << true << true << 'A' << 0 << none;
}

void ReceiverSecondTest::delayMeasuredWhileThePcClockIsSynchronised()
{
    QFETCH(int, storedMs);
    QFETCH(int, storedSource);
    QFETCH(bool, synchronised);
    QFETCH(bool, fed);
    QFETCH(char, status);
    QFETCH(int, afterMs);
    QFETCH(int, afterSource);

    Rig rig;
    auto& f = *rig.form;
    const ReceiverDelay stored{storedMs, DelaySource(storedSource)};
    const ReceiverDelay after{afterMs, DelaySource(afterSource)};
    rig.delayStore.save(kKey, stored);
    rig.pcSynchronised = synchronised;
    rig.daemonFed = fed;
    rig.connectPort();
    Receiver receiver(rig, kGgaFirst, 250);
    receiver.status = status;
    rig.setWallNow(receiver.gpsNow());
    receiver.run(20);
    if (stored.source == DelaySource::None && synchronised && !fed)
        QVERIFY2(
            f.Label8->text().contains(QRegularExpression(QStringLiteral("Verzögerung: wird eingemessen 1\\d/60$"))),
            qPrintable(f.Label8->text()));
    QCOMPARE(rig.delayStore.load(kKey), stored);
    receiver.run(50);
    QCOMPARE(rig.delayStore.load(kKey), after);
    QCOMPARE(f.timing().delayInUse(), after);
    if (status == 'A')
        QVERIFY2(f.Label8->text().endsWith(delayText(after)
                                           + (after.source != DelaySource::None ? QString()
                                              : fed                             ? QStringLiteral(", PC folgt sattakt")
                                              : !synchronised                   ? QStringLiteral(", PC nicht synchron")
                                                                                : QString())),
                 qPrintable(f.Label8->text()));
}

void ReceiverSecondTest::badInputBreaksNothing()
{
    Rig rig;
    auto& f = *rig.form;
    rig.delayStore.save(kKey, {250, DelaySource::Configured});
    rig.connectPort();
    Receiver receiver(rig, kGgaFirst, 250);
    receiver.run(5);
    // A burst that never closes: its GGA and then line noise without an end.
    rig.port.deliver(fakes::sentence("GPGGA,120005.000,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,").chopped(2)
                     + QByteArray(20'000, 'x'));
    rig.clock.advanceMs(400);
    // Stamps that go backwards: a whole second of them, three seconds back.
    rig.port.deliverStamped(fakes::sentence("GPRMC,120006.000,A,4807.0380,N,01131.0000,E,0.02,31.66,150624,,,A"),
                            rig.clock.nowNs() - 3 * kSecondNs);
    receiver.skipped = {5, 6};
    receiver.run(3);
    // The PC clock runs 20 min 1 s ahead, and the status line still knows it.
    QCOMPARE(f.Label8->text(), QStringLiteral("PC-Uhr zu GPS: +20:01 min · Verzögerung 250 ms, eingestellt"));
    // The clock is still set from a fresh fix, and right.
    receiver.run(3);
    f.Button3->click();
    receiver.run(2);
    QCOMPARE(writeErrors(rig), std::vector<std::int64_t>{0});

    // A new line speed: the bursts seen at the old one count no more.
    QVERIFY(f.timing().phaseSamples() > 0);
    Rig other;
    other.connectPort();
    Receiver noise(other, kGgaFirst, 250);
    noise.run(2);
    QVERIFY(other.form->timing().phaseSamples() > 0);
    other.port.receiverBaud = 9600;
    for (int i = 0; i < 8 && other.port.baudRate() == 4800; ++i) {
        other.port.deliverFromReceiver(QByteArray(500, 'x'));
        other.clock.advanceMs(1000);
    }
    QVERIFY(other.port.baudRate() != 4800);
    QCOMPARE(other.form->timing().phaseSamples(), std::size_t(0));
}

void ReceiverSecondTest::receiverThatStopsNamingTheTimeIsNeverWritten()
{
    Rig rig;
    auto& f = *rig.form;
    rig.connectPort();
    Receiver receiver(rig, kGgaFirst, 250);
    receiver.run(3);
    receiver.namesTime = false;
    f.Button3->click();
    receiver.run(10);
    QVERIFY(rig.clockSetter.written.empty());
    QCOMPARE(f.Label8->text(), QStringLiteral("PC-Uhr: keine GPS-Zeit · Verzögerung: keine"));
    // The click still waits for its fresh fix.
    receiver.namesTime = true;
    receiver.run(1);
    QCOMPARE(writeErrors(rig), std::vector<std::int64_t>{-250});
}

// Written minus true, to the µs.
std::vector<std::int64_t> writeErrorsUs(const Rig& rig)
{
    std::vector<std::int64_t> errors;
    for (std::size_t i = 0; i < rig.clockSetter.writtenNs.size(); ++i) {
        const std::int64_t truthNs = kGps0Ms * kMsNs + (rig.clockSetter.calledAtNs[i] - kMono0Ns);
        errors.push_back((rig.clockSetter.writtenNs[i] - truthNs) / 1000);
    }
    return errors;
}

void ReceiverSecondTest::writtenInstantCountsFromThePulse_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("jitterMs");
    QTest::addColumn<int>("configuredMs"); // the receiver delay set; 0: none
    QTest::addColumn<bool>("ftdi");        // through an FTDI bridge, which reports the edge 0.2 ms late
    QTest::addColumn<bool>("pulseStops");  // the pulse stops 4 s before the click
    QTest::addColumn<int>("errorUs");      // written minus true
    QTest::addColumn<int>("toleranceUs");

    // Each edge is seen 37 µs late; the window takes the second to begin then.
    QTest::newRow("no delay known") << 250 << 0 << 0 << false << false << -37 << 0;
    QTest::newRow("the delay set") << 250 << 0 << 250 << false << false << -37 << 0;
    QTest::newRow("a wobbling receiver, 250 +-20 ms") << 250 << 20 << 250 << false << false << -37 << 0;
    QTest::newRow("the bridge's delay taken off") << 250 << 0 << 0 << true << false << -37 << 0;
    // Without the pulse the burst serves again, as closely as it does.
    QTest::newRow("the pulse stopped") << 250 << 0 << 250 << false << true << 0 << 2000;
    QTest::newRow("a delay set that the pulse does not bear out")
        << 250 << 0 << 600 << false << false << 350'000 << 2000;
}

void ReceiverSecondTest::writtenInstantCountsFromThePulse()
{
    QFETCH(int, delayMs);
    QFETCH(int, jitterMs);
    QFETCH(int, configuredMs);
    QFETCH(bool, ftdi);
    QFETCH(bool, pulseStops);
    QFETCH(int, errorUs);
    QFETCH(int, toleranceUs);

    Rig rig;
    if (configuredMs != 0)
        rig.delayStore.save(kKey, {configuredMs, DelaySource::Configured});
    rig.pulse.setLine(core::PulseLine::Watched);
    if (ftdi)
        rig.pulse.bridge_ = {"FTDI", 200'000};
    rig.connectPort();
    Receiver receiver(rig, kGgaFirst, delayMs, jitterMs);
    receiver.pulse = &rig.pulse;
    if (ftdi)
        receiver.pulseLateNs += 200'000;
    if (pulseStops)
        receiver.pulseMissing = {8, 9, 10, 11, 12, 13, 14, 15};
    receiver.run(12);
    rig.form->Button3->click();
    receiver.run(2);
    const auto errors = writeErrorsUs(rig);
    QCOMPARE(errors.size(), std::size_t(1));
    QVERIFY2(std::abs(errors[0] - errorUs) <= toleranceUs, qPrintable(QString::number(errors[0])));
}

void ReceiverSecondTest::statusLineSaysHowThePulseServes()
{
    Rig rig;
    auto& f = *rig.form;
    rig.delayStore.save(kKey, {250, DelaySource::Configured});
    // A port whose driver reports no DCD: the line as ever, the tooltip says why there is no pulse.
    rig.pulse.setLine(core::PulseLine::NoDcd);
    rig.connectPort();
    Receiver receiver(rig, kGgaFirst, 250);
    rig.setWallNow(receiver.gpsNow());
    receiver.run(3);
    QCOMPARE(f.Label8->text(), QStringLiteral("PC-Uhr zu GPS: +0,000 s · Verzögerung 250 ms, eingestellt"));
    QCOMPARE(tipsBeyondTheLine(f.Label8), QStringLiteral("kein PPS (Treiber meldet DCD nicht)"));

    // A receiver with its pulse on DCD: checked for a few seconds, then it gives the second.
    rig.pulse.setLine(core::PulseLine::Watched);
    receiver.pulse = &rig.pulse;
    receiver.run(2);
    QCOMPARE(f.Label8->text(), QStringLiteral("PC-Uhr zu GPS: +0,000 s · PPS: wird geprüft"));
    receiver.run(4);
    QCOMPARE(f.Label8->text(), QStringLiteral("PC-Uhr zu GPS: +0,000 s · PPS: ja (DCD), Streuung 0,00 ms"));
    QCOMPARE(tipsBeyondTheLine(f.Label8), QStringLiteral("Verzögerung 250 ms, eingestellt\n"
                                                         "Der Sekundenbeginn kommt vom Puls des Empfängers an DCD "
                                                         "(Puls 100 ms, Sätze 250 ms danach)."));
    f.show();
    fakes::savePictures(f, QStringLiteral("sattakt-pps"));
    // The offset comes from the edge, both clocks read at once: the PC clock 3 ms ahead shows as such.
    rig.setWallNow(receiver.gpsNow() + 3);
    receiver.run(2);
    QCOMPARE(f.Label8->text(), QStringLiteral("PC-Uhr zu GPS: +0,003 s · PPS: ja (DCD), Streuung 0,00 ms"));

    // The pulse stops: said, and the burst serves again.
    receiver.pulseMissing = {11, 12, 13, 14, 15, 16};
    receiver.run(4);
    QCOMPARE(f.Label8->text(), QStringLiteral("PC-Uhr zu GPS: +0,003 s · PPS: nein (Puls fehlt)"));
    QVERIFY(f.Label8->toolTip().endsWith(QStringLiteral("Der Sekundenbeginn kommt aus dem Beginn der Sätze.")));
    QVERIFY(!f.timing().namedSecondStart(f.timing().lastFix()->reading, 0, rig.clock.nowNs()).pulse);
}

void ReceiverSecondTest::keepingMarksThePulsesSeconds()
{
    Rig rig("Etc/UTC", 250, true);
    rig.daemonFed = true;
    rig.pulse.setLine(core::PulseLine::Watched);
    rig.connectPort();
    Receiver receiver(rig, kGgaFirst, 250);
    rig.setWallNow(receiver.gpsNow() + 2); // the PC clock 2 ms ahead
    receiver.run(4);
    const std::size_t withoutPulse = rig.daemonSamples.size();
    receiver.pulse = &rig.pulse;
    receiver.run(10);
    QVERIFY(withoutPulse > 0);
    QVERIFY(rig.daemonSamples.size() > withoutPulse + 3);
    QCOMPARE(rig.daemonPulses.size(), rig.daemonSamples.size());
    for (std::size_t i = 0; i < rig.daemonPulses.size(); ++i)
        QVERIFY(!rig.daemonPulses[i] || i >= withoutPulse);
    // The pulse's samples: the PC clock at the edge against the named second, to the µs.
    QVERIFY(rig.daemonPulses.back());
    const auto& [gps, pc] = rig.daemonSamples.back();
    QCOMPARE(pc - gps, 2 * kMsNs + receiver.pulseLateNs);
    const auto& offsets = rig.form->keeping().keeping().history().offsets();
    QVERIFY(!offsets.empty());
    QVERIFY(!offsets.front().pulse);
    QVERIFY(offsets.back().pulse);
    QCOMPARE(offsets.back().offsetNs, 2 * kMsNs + receiver.pulseLateNs);
}

// Ten fixes a second: far more than the intakes take in their turns. What they
// pass over stays behind, never shown, and the clock gets the newest fix.
void ReceiverSecondTest::tenTimesASecondTheNewestFixIsShownAndWritten()
{
    Rig rig;
    auto& f = *rig.form;
    rig.delayStore.save(kKey, {20, DelaySource::Configured});
    rig.connectPort();
    Receiver receiver(rig, kTenHz, 20);
    receiver.periodMs = 100;
    receiver.run(595); // to 12:00:59.5
    QCOMPARE(f.Label3->text(), QStringLiteral("12:00"));
    receiver.run(10);
    QCOMPARE(f.Label3->text(), QStringLiteral("12:01"));
    // The fix is current: the status line shows how far the PC clock is.
    QVERIFY2(f.Label8->text().startsWith(QStringLiteral("PC-Uhr zu GPS: ")), qPrintable(f.Label8->text()));
    // What waits in the port is the newest half second at most, not a growing backlog.
    const std::size_t tenthBytes = 2 * 72;
    QVERIFY2(rig.port.waiting() <= 6 * tenthBytes, qPrintable(QString::number(rig.port.waiting())));
    f.Button3->click();
    receiver.run(5);
    QCOMPARE(writeErrors(rig), std::vector<std::int64_t>{0});

    // With its pulse: the newest tenth counts from its second's edge, to the µs.
    Rig withPulse;
    withPulse.delayStore.save(kKey, {20, DelaySource::Configured});
    withPulse.pulse.setLine(core::PulseLine::Watched);
    withPulse.connectPort();
    Receiver pulsed(withPulse, kTenHz, 20);
    pulsed.periodMs = 100;
    pulsed.pulse = &withPulse.pulse;
    pulsed.run(83);
    withPulse.form->Button3->click();
    pulsed.run(5);
    QCOMPARE(writeErrorsUs(withPulse), std::vector<std::int64_t>{-37});
}

// A cold receiver that names its time ten times a second: the watchdog counts
// its seconds, not its sentences, so it ends the program after two minutes as
// with any other receiver, not after 12 s.
void ReceiverSecondTest::tenTimesASecondWithoutFixTheWatchdogStillWaitsTwoMinutes()
{
    Rig rig;
    rig.connectPort();
    Receiver receiver(rig, kTenHz, 20);
    receiver.periodMs = 100;
    receiver.status = 'V';
    receiver.run(1000); // 100 s
    QVERIFY(rig.messages.isEmpty());
    QVERIFY(rig.form->link().connected);
    receiver.run(300);
    QCOMPARE(rig.messages, QStringList{QStringLiteral("Schlechter Empfang, Standort ändern!")});
}

QTEST_MAIN(ReceiverSecondTest)
#include "receiver_second_test.moc"
