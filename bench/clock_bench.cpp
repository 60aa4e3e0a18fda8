// clock_bench: how close "PC - Uhr stellen " puts the clock to the true instant.
//
// The real window, serial port, timers and zone source run against nmea-replay
// paced at 4800 baud, its receiver locked to this machine's CLOCK_REALTIME and
// starting each burst 250 ms after its second, give or take 20 ms; the window
// is told that delay. Only the clock setter records instead of setting. The
// truth is CLOCK_REALTIME at the moment the clock setter is called. Besides the
// instant written, two other anchors are measured against it: the time
// sentence's own "$" plus the time elapsed (the old way), and the burst's
// observed start plus the receiver delay without the steady phase.
//
// --delivery hands the simulator's bytes over as a UART, a USB serial bridge or
// a USB receiver would (the window's port is the real one and finds out how it
// is fed). --waiting-data plays a receiver that sent while no one listened: the
// device stays closed 5 s, then "Verbinden" and one click at the first time
// shown, which may have to wait for a burst seen after a quiet gap; five times,
// reconnecting each time.
//
// --pulse adds the receiver's pulse on DCD: an edge at every true second of
// CLOCK_REALTIME, give or take 20 µs, 100 ms long, stamped on both clocks the
// moment a thread of its own wakes for it, as the Linux reader stamps a DCD
// change the driver wakes it for; it reaches the window as a real pulse
// source's edges do, queued from that thread.
//
// One window serves all clicks. A successful write starts Timer2, whose end
// would disconnect and end the program; the bench instead lets the window go on
// as after any time intake (Timer2 off, Timer1 started afresh), so the polling,
// the position intake and the port keep their real rhythm between clicks.
#include "core/burst.h"
#include "core/clock.h"
#include "core/time_sentence.h"
#include "platform/clock_setter.h"
#include "platform/pulse_source.h"
#include "platform/serial_byte_port.h"
#include "platform/zone_source.h"
#include "ui/clock_setting.h"
#include "ui/form.h"
#include "ui/system_collaborators.h"

#include "support/clocks.h"
#include "support/files.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QEventLoop>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/prctl.h>
#include <time.h>

namespace {

constexpr int kClicks = 20;
constexpr std::uint32_t kDefaultSeed = 4800;
constexpr std::int64_t kSecondNs = 1'000'000'000;
// The receiver the simulator plays, and the delay the window is told.
constexpr int kDelayMs = 250;
constexpr int kJitterMs = 20;
// --pulse: how far each edge lies from its true second, at most.
constexpr std::int64_t kPulseJitterNs = 20'000;
// Between a write and the next click at least this long; with the click's
// random place in its second and the wait for the fix, clicks come 1.5 to 4 s apart.
constexpr std::int64_t kMinGapNs = 800'000'000;
// --waiting-data: connects, each after the device was closed this long while the simulator sent on.
constexpr int kConnects = 5;
constexpr int kClosedMs = 5000;

// Where the second of the last fix was taken to begin, each way.
struct Anchor {
    core::TimeReading reading;
    std::int64_t sentenceStartNs = 0;            // the sentence's own "$"
    std::optional<std::int64_t> observedStartNs; // its burst's first byte, if seen
};

std::optional<Anchor> lastFixAnchor(const core::ReceiverTiming& timing)
{
    const auto& fix = timing.lastFix();
    if (!fix)
        return std::nullopt;
    return Anchor{fix->reading, fix->sentenceStartNs, timing.observedBurstStartNs(fix->reading)};
}

struct Write {
    std::int64_t utcNs = 0;
    std::int64_t monotonicNs = 0; // when the clock setter was called
    std::int64_t realtimeNs = 0;  // the PC's clock then: the truth, the simulator's receiver is locked to it
    std::optional<Anchor> anchor; // where the fresh fix's second was taken to begin
    std::size_t phaseSamples = 0;
    bool pulse = false; // the second began at the pulse's edge
};

// Records the instant the window asks for, carried on to the moment of the call.
class RecordingClockSetter : public platform::ClockSetter {
public:
    void setUtcThen(platform::ClockTarget target, std::function<void(platform::ClockResult)> done) override
    {
        const std::int64_t now = support::monotonicNs();
        writes.push_back({target.utcNsAt(now), now, support::realtimeNs(), {}});
        if (onWrite)
            onWrite(writes.back());
        done(platform::ClockResult::success());
    }
    std::vector<Write> writes;
    std::function<void(Write&)> onWrite;
};

// The receiver's pulse on DCD, simulated against CLOCK_REALTIME.
class SimulatedPulse : public platform::PulseSource {
public:
    explicit SimulatedPulse(std::uint32_t seed)
        : thread_([this, seed] { run(seed); })
    { }
    ~SimulatedPulse() override
    {
        stopping_ = true;
        thread_.join();
    }
    core::PulseLine line() const override { return core::PulseLine::Watched; }

private:
    static void sleepUntilRealtime(std::int64_t ns)
    {
        const timespec at{static_cast<time_t>(ns / kSecondNs), static_cast<long>(ns % kSecondNs)};
        while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr) != 0) { }
    }
    void run(std::uint32_t seed)
    {
        // Woken as by the driver, not by a timer that may lag 50 µs by default.
        prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
        std::mt19937 random(seed);
        std::uniform_int_distribution<std::int64_t> jitter(-kPulseJitterNs, kPulseJitterNs);
        std::int64_t second = support::realtimeNs() / kSecondNs + 1;
        while (!stopping_) {
            for (const bool asserted : {true, false}) {
                sleepUntilRealtime(second * kSecondNs + (asserted ? jitter(random) : 100'000'000));
                const std::int64_t monotonic = support::monotonicNs();
                const std::int64_t utc = support::realtimeNs();
                QMetaObject::invokeMethod(
                    this, [this, e = core::PulseEdge{monotonic, utc, asserted, 1, 0}] { emit edge(e); },
                    Qt::QueuedConnection);
            }
            ++second;
        }
    }
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Runs the event loop until a condition holds or time is up. The window's
// events are handled by this loop exactly as by the program's own.
class Waiter {
public:
    bool until(const std::function<bool()>& done, int timeoutMs)
    {
        if (done())
            return true;
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        deadline.start(timeoutMs);
        check_ = [&] {
            if (done())
                loop.quit();
        };
        loop.exec();
        check_ = nullptr;
        return done();
    }
    // Something the condition may depend on has changed.
    void poke() const
    {
        if (check_)
            check_();
    }

private:
    std::function<void()> check_;
};

// What the simulator sent: per burst, the CLOCK_REALTIME instant its start
// stands for and the CLOCK_MONOTONIC time its first byte went out.
struct SentBurst {
    std::int64_t realNs = 0;
    std::int64_t firstByteNs = 0;
    std::int64_t dueNs = 0; // CLOCK_MONOTONIC when its first byte began on the line
};

std::vector<SentBurst> readTrace(const QString& path)
{
    std::vector<SentBurst> bursts;
    const std::string trace = support::readFile(path.toStdString()).value_or(std::string());
    std::istringstream in(trace);
    std::string line;
    bool firstLine = false;
    while (std::getline(in, line)) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        const std::int64_t mono = std::stoll(line.substr(0, tab));
        if (line.compare(tab + 1, 6, "burst ") == 0) {
            bursts.push_back({std::stoll(line.substr(tab + 7)), 0, mono});
            firstLine = true;
        } else if (firstLine) {
            bursts.back().firstByteNs = mono;
            firstLine = false;
        }
    }
    return bursts;
}

struct Click {
    std::int64_t realtimeNs = 0;
    std::int64_t monotonicNs = 0;
    ui::TForm1::Intake intakeAtClick = ui::TForm1::Intake::None;
};

const char* intakeName(ui::TForm1::Intake intake)
{
    switch (intake) {
    case ui::TForm1::Intake::None:
        return "none";
    case ui::TForm1::Intake::Time:
        return "time";
    case ui::TForm1::Intake::Position:
        return "position";
    }
    return "?";
}

QString utcText(std::int64_t utcMs)
{
    return QDateTime::fromMSecsSinceEpoch(utcMs, QTimeZone::utc()).toString(QStringLiteral("hh:mm:ss.zzz"));
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double maximum(const std::vector<double>& values)
{
    return *std::max_element(values.begin(), values.end());
}

void printErrors(const char* what, const std::vector<double>& errors, const QString& run, int decimals = 1)
{
    std::vector<double> absolute;
    for (const double e : errors)
        absolute.push_back(std::abs(e));
    std::printf("%sclock error ms: median %.*f max %.*f (%s)\n", what, decimals, median(absolute), decimals,
                maximum(absolute), qPrintable(run));
}

int fail(const char* what)
{
    std::fprintf(stderr, "clock_bench: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    std::uint32_t seed = kDefaultSeed;
    QString delivery = QStringLiteral("uart");
    bool waitingData = false;
    bool pulse = false;
    const QStringList args = QCoreApplication::arguments();
    static const QStringList kDeliveries{QStringLiteral("uart"), QStringLiteral("bridge"),
                                         QStringLiteral("usb-sentence"), QStringLiteral("usb-burst")};
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--seed") && i + 1 < args.size()) {
            bool ok = false;
            seed = args[++i].toUInt(&ok);
            if (!ok)
                return fail("--seed needs a number");
        } else if (args[i] == QLatin1String("--delivery") && i + 1 < args.size()) {
            delivery = args[++i];
            if (!kDeliveries.contains(delivery))
                return fail("--delivery needs uart, bridge, usb-sentence or usb-burst");
        } else if (args[i] == QLatin1String("--waiting-data")) {
            waitingData = true;
        } else if (args[i] == QLatin1String("--pulse")) {
            pulse = true;
        } else {
            std::fputs(
                "usage: clock_bench [--seed N] [--delivery uart|bridge|usb-sentence|usb-burst] [--waiting-data]\n"
                "                   [--pulse]\n"
                "Clicks \"PC - Uhr stellen \" 20 times against nmea-replay at 4800 baud (a receiver\n"
                "250 ms late, give or take 20 ms; the seed also drives that wobble) and prints\n"
                "how far each written instant is from CLOCK_REALTIME at the write.\n"
                "  --delivery D    how the simulator hands its bytes over (default uart)\n"
                "  --waiting-data  the simulator sends while the device is closed; 5 times: wait 5 s,\n"
                "                  \"Verbinden\", one click at the first time shown, \"Tennen\"\n"
                "  --pulse         the receiver's pulse on DCD too, at each true second +-20 us\n",
                args[i] == QLatin1String("--help") ? stdout : stderr);
            return args[i] == QLatin1String("--help") ? 0 : 2;
        }
    }

    QTemporaryDir dir;
    if (!dir.isValid())
        return fail("no temporary directory");
    const QString tracePath = dir.filePath(QStringLiteral("replay.trace"));

    QProcess replay;
    replay.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList replayArgs{QStringLiteral("--scenario"), QStringLiteral("fix"),
                           QStringLiteral("--delay"),    QString::number(kDelayMs),
                           QStringLiteral("--jitter"),   QString::number(kJitterMs),
                           QStringLiteral("--seed"),     QString::number(seed),
                           QStringLiteral("--trace"),    tracePath,
                           QStringLiteral("--delivery"), delivery};
    if (waitingData)
        replayArgs << QStringLiteral("--keep-sending");
    replay.start(QStringLiteral(SATTAKT_NMEA_REPLAY), replayArgs);
    if (!replay.waitForStarted(5000))
        return fail("nmea-replay does not start");
    const auto stopReplay = [&replay] {
        replay.terminate();
        if (!replay.waitForFinished(3000))
            replay.kill();
    };
    if (!replay.canReadLine() && !replay.waitForReadyRead(5000)) {
        stopReplay();
        return fail("nmea-replay names no device");
    }
    const QString device = QString::fromLocal8Bit(replay.readLine()).trimmed();

    Waiter waiter;
    QStringList messages;
    int terminations = 0;
    RecordingClockSetter clockSetter;
    platform::SerialBytePort port(platform::steadyNowNs);
    platform::QtZoneSource zone;
    // Wired as the program is; only the clock setter records and the device is the simulator's.
    ui::Collaborators c = ui::systemCollaborators(port, zone, clockSetter);
    c.message = [&](const QString& text) {
        messages << text;
        waiter.poke();
    };
    c.terminate = [&] {
        ++terminations;
        waiter.poke();
    };
    c.deviceForPort = [device](int, const QString&) { return device; };
    c.trace = [&](const QString&) { waiter.poke(); };
    // The receiver's delay as a user who knows it sets it; no measurement meanwhile.
    c.receiverDelayForRun = kDelayMs;
    c.pcClockSynchronised = [] { return false; };
    std::optional<SimulatedPulse> simulatedPulse;
    if (pulse)
        c.pulse = &simulatedPulse.emplace(seed);

    ui::TForm1 form(std::move(c));
    clockSetter.onWrite = [&](Write& write) {
        write.anchor = lastFixAnchor(form.timing());
        write.phaseSamples = form.timing().phaseSamples();
        if (const auto& fix = form.timing().lastFix())
            write.pulse = form.timing().namedSecondStart(fix->reading, fix->sentenceStartNs, write.monotonicNs).pulse;
        waiter.poke();
    };
    form.show();

    const auto broken = [&] { return !messages.isEmpty() || terminations > 0 || form.ending(); };
    const auto finish = [&](const char* what) {
        form.close();
        stopReplay();
        if (!messages.isEmpty())
            std::fprintf(stderr, "clock_bench: the window says: %s\n", qPrintable(messages.join(QLatin1String(" / "))));
        return fail(what);
    };

    static const QRegularExpression shownTime(QStringLiteral("^\\d\\d:\\d\\d$"));
    const auto timeShown = [&] {
        return waiter.until([&] { return broken() || shownTime.match(form.Label3->text()).hasMatch(); }, 6000)
               && !broken();
    };
    // "Verbinden", then the first time shown, "Datum" checked; what went wrong, or nothing.
    const auto connectAndShowTime = [&]() -> const char* {
        form.Button1->click();
        if (!form.link().connected)
            return "the window cannot open the simulator's device";
        if (!timeShown())
            return "the window shows no time";
        form.CheckBox1->setChecked(true);
        return nullptr;
    };
    std::vector<Click> clicks;
    const auto click = [&] {
        clicks.push_back({support::realtimeNs(), support::monotonicNs(), form.activeIntake()});
        form.Button3->click();
    };
    // A click may wait a burst or so for one seen after a quiet gap.
    const auto written = [&](std::size_t before, int timeoutMs) {
        return waiter.until([&] { return broken() || clockSetter.writes.size() > before; }, timeoutMs) && !broken();
    };

    if (waitingData) {
        // A program started while the receiver has been talking for a while: its
        // sentences wait at the device, and the user clicks as soon as a time shows.
        for (int i = 0; i < kConnects; ++i) {
            waiter.until(broken, kClosedMs);
            if (broken())
                return finish("the window broke while the port was closed");
            if (const char* why = connectAndShowTime())
                return finish(why);
            if (form.Button3->isHidden())
                return finish("no clock button at the first time shown");
            // The window waits for a burst seen after a quiet gap, at most its settling time.
            const auto settleMs = static_cast<int>(ui::ClockSetting::kSettleWaitNs / 1'000'000);
            const auto before = clockSetter.writes.size();
            click();
            if (!written(before, settleMs + 3000))
                return finish("a click wrote nothing");
            if (clicks.size() != clockSetter.writes.size())
                return finish("a click was not taken as one write");
            form.Timer2->stop();
            form.Button2->click();
        }
    } else {
        if (const char* why = connectAndShowTime())
            return finish(why);
        // As a user who watches the window for half a minute first: the steady phase has its full window.
        if (!waiter.until([&] { return broken() || form.timing().phaseSamples() >= core::BurstPhase::kWindow; },
                          (core::BurstPhase::kWindow + 15) * 1000)
            || broken()) {
            std::fprintf(stderr, "clock_bench: %zu bursts in the phase, stamps %s\n", form.timing().phaseSamples(),
                         port.stampsOnArrival() ? "on arrival" : "back-dated");
            return finish("too few bursts seen");
        }

        std::mt19937 random(seed);
        std::uniform_int_distribution<std::int64_t> offsetInSecond(0, kSecondNs - 1);
        for (int i = 0; i < kClicks; ++i) {
            // The next click: a random place in a second, some time after the last write.
            const std::int64_t offset = offsetInSecond(random);
            const std::int64_t now = support::realtimeNs();
            std::int64_t at = (now + kMinGapNs) / kSecondNs * kSecondNs + offset;
            if (at < now + kMinGapNs)
                at += kSecondNs;
            const auto before = clockSetter.writes.size();
            QTimer::singleShot(static_cast<int>((at - now + 500'000) / 1'000'000), Qt::PreciseTimer, &form, [&] {
                if (!form.Button3->isHidden())
                    click();
            });
            if (!written(before, 8000))
                return finish("a click wrote nothing");
            if (clicks.size() != clockSetter.writes.size() || !form.Timer2->isActive())
                return finish("a click was not taken as one write");
            // Go on as after any time intake instead of ending 1.5 s later.
            form.Timer2->stop();
            form.Timer1->start();
        }
    }
    // How the port took the link at the end: a line it back-dates, or a link it stamps on arrival.
    const bool stampedOnArrival = port.stampsOnArrival();
    form.close();
    stopReplay();

    const std::vector<SentBurst> sent = readTrace(tracePath);
    std::vector<double> errors;
    std::vector<double> oldErrors;
    std::vector<double> burstErrors;
    std::printf("seed %u, delivery %s%s%s, device %s, zone %s, receiver %d +-%d ms, receiver delay set %d ms, "
                "stamps %s\n",
                seed, qPrintable(delivery), waitingData ? ", waiting data" : "", pulse ? ", pulse on DCD +-20 us" : "",
                qPrintable(device), QTimeZone::systemTimeZoneId().constData(), kDelayMs, kJitterMs, kDelayMs,
                stampedOnArrival ? "on arrival" : "back-dated at the line's pace");
    std::printf("  #  click at  intake   sentence taken      bursts  wobble  stamp-sent  stamp-line  waited   "
                "written       old anchor  burst start  full method   exact stamps  second from\n");
    for (std::size_t i = 0; i < clockSetter.writes.size(); ++i) {
        const Write& w = clockSetter.writes[i];
        const Click& click = clicks[i];
        if (!w.anchor) {
            std::fprintf(stderr, "clock_bench: write %zu: no fix behind it\n", i + 1);
            return 1;
        }
        const Anchor& a = *w.anchor;
        const double named = static_cast<double>(core::sentenceUtcMs(a.reading));
        const double truth = static_cast<double>(w.realtimeNs) / 1e6;
        const auto msSince = [&](std::int64_t ns) { return static_cast<double>(w.monotonicNs - ns) / 1e6; };
        const double oldAnchor = named + msSince(a.sentenceStartNs);
        const double burstStart = named + kDelayMs + msSince(a.observedStartNs.value_or(a.sentenceStartNs));
        errors.push_back(static_cast<double>(w.utcNs - w.realtimeNs) / 1e6);
        oldErrors.push_back(oldAnchor - truth);
        burstErrors.push_back(burstStart - truth);
        // The simulator's burst for that second: how far its start wobbled, and how late its first byte was stamped.
        const std::int64_t second = core::sentenceUtcMs(a.reading) / 1000;
        const SentBurst* burst = nullptr;
        for (const SentBurst& b : sent) {
            if (b.realNs / kSecondNs == second)
                burst = &b;
        }
        const double wobble =
            burst ? static_cast<double>(burst->realNs - second * kSecondNs) / 1e6 - kDelayMs : std::nan("");
        const double stampLate = burst && a.observedStartNs && burst->firstByteNs != 0
                                     ? static_cast<double>(*a.observedStartNs - burst->firstByteNs) / 1e6
                                     : std::nan("");
        const double stampLine =
            burst && a.observedStartNs ? static_cast<double>(*a.observedStartNs - burst->dueNs) / 1e6 : std::nan("");
        // The full method's error with every stamp exact: the steady phase's own
        // error, minus the middle-half mean of the last bursts' wobble.
        double exact = std::nan("");
        if (burst) {
            const auto end = sent.begin() + (burst - sent.data()) + 1;
            const auto begin =
                end - std::min<std::ptrdiff_t>(end - sent.begin(), static_cast<std::ptrdiff_t>(w.phaseSamples));
            std::vector<double> wobbles;
            for (auto b = begin; b != end; ++b)
                wobbles.push_back(static_cast<double>(b->realNs % kSecondNs) / 1e6 - kDelayMs);
            std::sort(wobbles.begin(), wobbles.end());
            const std::size_t quarter = wobbles.size() / 4;
            double sum = 0;
            for (std::size_t k = quarter; k < wobbles.size() - quarter; ++k)
                sum += wobbles[k];
            exact = -sum / static_cast<double>(wobbles.size() - 2 * quarter);
        }
        const std::int64_t clickMsInSecond = click.realtimeNs % kSecondNs / 1'000'000;
        std::printf("%3zu  .%03lld s   %-8s RMC %02d%02d%02d.%03d %02d%02d%02d  %3zu  %+6.1f ms  %+7.2f ms  %+7.2f ms  "
                    "%5lld ms  %s  %+7.1f ms  %+7.1f ms  %+8.3f ms   %+7.1f ms   %s\n",
                    i + 1, static_cast<long long>(clickMsInSecond), intakeName(click.intakeAtClick), a.reading.hour,
                    a.reading.minute, a.reading.second, a.reading.millisecond, a.reading.day, a.reading.month,
                    a.reading.year % 100, w.phaseSamples, wobble, stampLate, stampLine,
                    static_cast<long long>((w.monotonicNs - click.monotonicNs) / 1'000'000),
                    qPrintable(utcText(w.utcNs / 1'000'000)), oldErrors.back(), burstErrors.back(), errors.back(),
                    exact, w.pulse ? "pulse" : "burst");
    }
    const QString run = QStringLiteral("%1%2, %3 %4")
                            .arg(delivery, pulse ? QStringLiteral(" with the pulse") : QString())
                            .arg(clicks.size())
                            .arg(waitingData ? QStringLiteral("connects to waiting data") : QStringLiteral("clicks"));
    printErrors("old anchor (RMC \"$\" + elapsed) ", oldErrors, run);
    printErrors("burst start without the steady phase ", burstErrors, run);
    printErrors("", errors, run, pulse ? 3 : 1);
    return 0;
}
