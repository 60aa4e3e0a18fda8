// clock_bench: how close "PC - Uhr stellen " puts the clock to the true instant.
//
// The real window, serial port, timers and zone source run against nmea-replay
// paced at 4800 baud; only the clock setter records instead of setting. Each
// written instant is compared with the true one: the time of the sentence the
// fresh fix took, plus the time from the simulator's first byte of that sentence
// to the call of the clock setter, both on CLOCK_MONOTONIC. A further column
// compares with the PC's clock at the write, which is what the simulator sends.
//
// One window serves all clicks. A successful write starts Timer2, whose end
// would disconnect and end the program; the bench instead lets the window go on
// as after any time intake (Timer2 off, Timer1 started afresh), so the polling,
// the position intake and the port keep their real rhythm between clicks.
#include "core/clock.h"
#include "core/time_sentence.h"
#include "platform/clock_setter.h"
#include "platform/serial_byte_port.h"
#include "platform/zone_source.h"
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
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kClicks = 20;
constexpr std::uint32_t kDefaultSeed = 4800;
constexpr std::int64_t kSecondNs = 1'000'000'000;
// Between a write and the next click at least this long; with the click's
// random place in its second and the wait for the fix, clicks come 1.5 to 4 s apart.
constexpr std::int64_t kMinGapNs = 800'000'000;

struct Write {
    std::int64_t utcMs = 0;
    std::int64_t monotonicNs = 0; // when the clock setter was called
    std::int64_t realtimeNs = 0;  // the PC's clock then, which the simulator sends as GPS time
    ui::TimeFix fix;              // what the fresh fix took
};

// Records the instant the window asks for, carried on to the moment of the call.
class RecordingClockSetter : public platform::ClockSetter {
public:
    void setUtcThen(platform::ClockTarget target, std::function<void(platform::ClockResult)> done) override
    {
        const std::int64_t now = support::monotonicNs();
        writes.push_back({target.utcMsAt(now), now, support::realtimeNs(), {}});
        if (onWrite)
            onWrite(writes.back());
        done(platform::ClockResult::success());
    }
    std::vector<Write> writes;
    std::function<void(Write&)> onWrite;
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

struct TraceLine {
    std::int64_t ns = 0;
    std::string text;
};

// The lines the simulator sent; its "burst" lines are left out.
std::vector<TraceLine> readTrace(const QString& path)
{
    std::vector<TraceLine> lines;
    const std::string trace = support::readFile(path.toStdString()).value_or(std::string());
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos || line.compare(tab + 1, 6, "burst ") == 0)
            continue;
        lines.push_back({std::stoll(line.substr(0, tab)), line.substr(tab + 1)});
    }
    return lines;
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
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--seed") && i + 1 < args.size()) {
            bool ok = false;
            seed = args[++i].toUInt(&ok);
            if (!ok)
                return fail("--seed needs a number");
        } else {
            std::fputs("usage: clock_bench [--seed N]\n"
                       "Clicks \"PC - Uhr stellen \" 20 times against nmea-replay at 4800 baud and\n"
                       "prints how far each written instant is from the true one.\n",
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
    replay.start(QStringLiteral(SATTAKT_NMEA_REPLAY),
                 {QStringLiteral("--scenario"), QStringLiteral("fix"), QStringLiteral("--trace"), tracePath});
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
    platform::SerialBytePort port(ui::steadyNowNs);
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

    ui::TForm1 form(std::move(c));
    clockSetter.onWrite = [&](Write& write) {
        write.fix = form.timeFix();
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

    form.Button1->click();
    if (!form.link().connected)
        return finish("the window cannot open the simulator's device");
    static const QRegularExpression shownTime(QStringLiteral("^\\d\\d:\\d\\d$"));
    if (!waiter.until([&] { return broken() || shownTime.match(form.Label3->text()).hasMatch(); }, 6000) || broken())
        return finish("the window shows no time");
    form.CheckBox1->setChecked(true);

    std::mt19937 random(seed);
    std::uniform_int_distribution<std::int64_t> offsetInSecond(0, kSecondNs - 1);
    std::vector<Click> clicks;
    for (int i = 0; i < kClicks; ++i) {
        // The next click: a random place in a second, some time after the last write.
        const std::int64_t offset = offsetInSecond(random);
        const std::int64_t now = support::realtimeNs();
        std::int64_t at = (now + kMinGapNs) / kSecondNs * kSecondNs + offset;
        if (at < now + kMinGapNs)
            at += kSecondNs;
        const auto before = clockSetter.writes.size();
        QTimer::singleShot(static_cast<int>((at - now + 500'000) / 1'000'000), Qt::PreciseTimer, &form, [&] {
            if (form.Button3->isHidden())
                return;
            clicks.push_back({support::realtimeNs(), support::monotonicNs(), form.activeIntake()});
            form.Button3->click();
        });
        if (!waiter.until([&] { return broken() || clockSetter.writes.size() > before; }, 5000) || broken())
            return finish("a click wrote nothing");
        if (clicks.size() != clockSetter.writes.size() || !form.Timer2->isActive())
            return finish("a click was not taken as one write");
        // Go on as after any time intake instead of ending 1.5 s later.
        form.Timer2->stop();
        form.Timer1->start();
    }
    form.close();
    stopReplay();

    const std::vector<TraceLine> trace = readTrace(tracePath);
    std::vector<double> errors;
    std::vector<double> oldErrors;
    std::vector<double> pcErrors;
    std::printf("seed %u, device %s, zone %s\n", seed, qPrintable(device), QTimeZone::systemTimeZoneId().constData());
    std::printf("  #  click at  intake   sentence taken        $ stamp-sent  waited   written       error  old rule  "
                "vs PC clock\n");
    for (std::size_t i = 0; i < clockSetter.writes.size(); ++i) {
        const Write& w = clockSetter.writes[i];
        const Click& click = clicks[i];
        // The sentence the fresh fix took: the last time sentence sent before the
        // write whose seconds, fraction and date are those the window took (its
        // hour and minute are shifted to the PC's zone). The run is shorter than a
        // minute, so no other sentence shares them.
        const TraceLine* sent = nullptr;
        core::TimeReading reading;
        for (const TraceLine& line : trace) {
            if (line.ns > w.monotonicNs)
                break;
            const core::TimeReading r = core::readTimeSentence(line.text + "\r\n");
            if (r.kind == core::TimeReading::Kind::Fix && r.second == w.fix.second && r.millisecond == w.fix.millisecond
                && r.day == w.fix.day && r.month == w.fix.month && r.year == w.fix.year) {
                sent = &line;
                reading = r;
            }
        }
        if (!sent) {
            std::fprintf(stderr, "clock_bench: write %zu: its sentence is not in the simulator's trace\n", i + 1);
            return 1;
        }
        const std::int64_t sentenceMs = core::sentenceUtcMs(reading);
        const double trueMs = static_cast<double>(sentenceMs) + static_cast<double>(w.monotonicNs - sent->ns) / 1e6;
        const double error = static_cast<double>(w.utcMs) - trueMs;
        const double oldError = static_cast<double>(sentenceMs / 1000 * 1000) - trueMs;
        errors.push_back(std::abs(error));
        oldErrors.push_back(std::abs(oldError));
        const double pcError = static_cast<double>(w.utcMs) - static_cast<double>(w.realtimeNs) / 1e6;
        pcErrors.push_back(std::abs(pcError));
        const std::int64_t clickMsInSecond = click.realtimeNs % kSecondNs / 1'000'000;
        std::printf("%3zu  .%03lld s   %-8s RMC %02d%02d%02d.%03d %02d%02d%02d  %+7.2f ms  %5lld ms  %s  %+6.1f ms  "
                    "%+7.1f ms  %+7.1f ms\n",
                    i + 1, static_cast<long long>(clickMsInSecond), intakeName(click.intakeAtClick), reading.hour,
                    reading.minute, reading.second, reading.millisecond, reading.day, reading.month, reading.year % 100,
                    static_cast<double>(w.fix.sentenceStartNs - sent->ns) / 1e6,
                    static_cast<long long>((w.monotonicNs - click.monotonicNs) / 1'000'000),
                    qPrintable(utcText(w.utcMs)), error, oldError, pcError);
    }
    // Not the measure asked for, but what a user would see: the simulator sends the
    // PC's own clock as GPS time, and starts a second's burst when that second begins.
    std::printf("against the simulator's clock ms: median %.1f max %.1f\n", median(pcErrors), maximum(pcErrors));
    std::printf("old rule clock error ms: median %.1f max %.1f\n", median(oldErrors), maximum(oldErrors));
    std::printf("clock error ms: median %.1f max %.1f\n", median(errors), maximum(errors));
    return 0;
}
