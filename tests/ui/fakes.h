#pragma once
// Stand-ins for the window's collaborators, all driven by one manual clock, so
// every interleaving of ticks, bytes and clicks is reproducible without sleeping.
#include "../sentences.h"
#include "platform/byte_port.h"
#include "platform/clock_setter.h"
#include "platform/pulse_source.h"
#include "platform/receiver_delay.h"
#include "platform/zone_source.h"
#include "ui/collaborators.h"
#include "ui/form.h"

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QPalette>
#include <QPushButton>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimeZone>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace fakes {

// The zone a test names. Qt 6.4's Windows backend knows some zones only by
// their older name; a zone it does not know at all would silently be UTC and
// the test would check nothing, so that ends the test run.
inline QTimeZone zoneNamed(const char* id)
{
    static const std::pair<const char*, const char*> kOlderNames[] = {{"Asia/Kolkata", "Asia/Calcutta"}};
    QTimeZone zone(id);
    for (const auto& [newer, older] : kOlderNames) {
        if (!zone.isValid() && qstrcmp(id, newer) == 0)
            zone = QTimeZone(older);
    }
    if (!zone.isValid())
        qFatal("time zone %s unknown here", id);
    return zone;
}

inline QByteArray withRightChecksum(const QByteArray& text)
{
    return QByteArray::fromStdString(testdata::withRightChecksum(text.toStdString()));
}

// "$" + body + "*" + its checksum + CR LF.
inline QByteArray sentence(const QByteArray& body)
{
    return QByteArray::fromStdString(testdata::sentence(body.toStdString()));
}

// Lets the event loop run what waits in it (work queued for after the current
// handler), as it would between two events of a real run.
inline void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// A dark desktop's palette, as a dark theme hands it to Qt.
inline QPalette darkDesktopPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(53, 53, 53));
    dark.setColor(QPalette::WindowText, QColor(238, 238, 238));
    dark.setColor(QPalette::Base, QColor(42, 42, 42));
    dark.setColor(QPalette::AlternateBase, QColor(66, 66, 66));
    dark.setColor(QPalette::Text, QColor(238, 238, 238));
    dark.setColor(QPalette::Button, QColor(53, 53, 53));
    dark.setColor(QPalette::ButtonText, QColor(238, 238, 238));
    dark.setColor(QPalette::Light, QColor(80, 80, 80));
    dark.setColor(QPalette::Midlight, QColor(66, 66, 66));
    dark.setColor(QPalette::Mid, QColor(40, 40, 40));
    dark.setColor(QPalette::Dark, QColor(30, 30, 30));
    dark.setColor(QPalette::Shadow, QColor(20, 20, 20));
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    dark.setColor(QPalette::PlaceholderText, QColor(127, 127, 127));
    return dark;
}

// With SATTAKT_PICTURE_DIR set: `window` as shown, once in the desktop's
// palette and once in a dark one, as NAME.png and NAME-dark.png, for a look
// (at twice the scale with QT_SCALE_FACTOR=2).
inline void savePictures(QWidget& window, const QString& name)
{
    const QString dir = qEnvironmentVariable("SATTAKT_PICTURE_DIR");
    if (dir.isEmpty())
        return;
    window.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    const QPalette desktop = QApplication::palette();
    QApplication::setPalette(darkDesktopPalette());
    QCoreApplication::processEvents();
    window.grab().save(dir + QLatin1Char('/') + name + QStringLiteral("-dark.png"));
    QApplication::setPalette(desktop);
}

class ManualClock;

class FakeTimer : public ui::PollTimer {
    Q_OBJECT
public:
    explicit FakeTimer(ManualClock& clock)
        : clock_(clock)
    { }
    ~FakeTimer() override;
    void setInterval(int ms) override { interval_ = ms; }
    int interval() const override { return interval_; }
    void start() override;
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }
    std::int64_t dueNs() const { return dueNs_; }
    void fire()
    {
        dueNs_ += std::int64_t{interval_} * 1'000'000;
        emit timeout();
    }

private:
    ManualClock& clock_;
    int interval_ = 0;
    bool active_ = false;
    std::int64_t dueNs_ = 0;
};

class ManualClock {
public:
    std::int64_t nowNs() const { return nowNs_; }

    // Moves time forward, firing every timer that falls due on the way, in order.
    void advanceMs(std::int64_t ms)
    {
        const std::int64_t end = nowNs_ + ms * 1'000'000;
        for (;;) {
            FakeTimer* next = nullptr;
            for (FakeTimer* t : timers_) {
                if (t->isActive() && t->dueNs() <= end && (!next || t->dueNs() < next->dueNs()))
                    next = t;
            }
            if (!next)
                break;
            nowNs_ = std::max(nowNs_, next->dueNs());
            next->fire();
            settle();
        }
        nowNs_ = end;
    }

    void add(FakeTimer* t) { timers_.push_back(t); }
    void remove(FakeTimer* t) { std::erase(timers_, t); }

private:
    std::int64_t nowNs_ = 1'000'000'000;
    std::vector<FakeTimer*> timers_;
};

inline FakeTimer::~FakeTimer()
{
    clock_.remove(this);
}

inline void FakeTimer::start()
{
    active_ = true;
    dueNs_ = clock_.nowNs() + std::int64_t{interval_} * 1'000'000;
}

class FakePort : public platform::BytePort {
    Q_OBJECT
public:
    explicit FakePort(ManualClock& clock)
        : clock_(clock)
    { }

    platform::PortOpenResult open(const QString& device) override
    {
        openedDevices << device;
        if (!openSucceeds)
            return whyNot;
        open_ = true;
        baud_ = 4800;
        return {};
    }
    void setBaudRate(int baud) override
    {
        baud_ = baud;
        pending_.clear();
        taken_ = 0;
    }
    int baudRate() const override { return baud_; }
    void close() override
    {
        open_ = false;
        pending_.clear();
        taken_ = 0;
    }
    bool isOpen() const override { return open_; }
    bool takeByte(char& byte, std::int64_t& arrivalNs) override
    {
        if (!open_ || taken_ >= pending_.size())
            return false;
        byte = pending_[taken_].first;
        arrivalNs = pending_[taken_].second;
        ++taken_;
        ++bytesRead;
        return true;
    }
    std::int64_t lastArrivalNs() const override { return lastArrivalNs_; }

    // Bytes arrive now, as one chunk; each is seen on arrival.
    void deliver(const QByteArray& bytes) { deliverStamped(bytes, clock_.nowNs()); }
    // The same with a stamp of the test's choosing, say one before the last.
    void deliverStamped(const QByteArray& bytes, std::int64_t stampNs)
    {
        if (!open_)
            return;
        for (const char b : bytes) {
            pending_.emplace_back(b, stampNs);
            arrived(b, stampNs);
        }
        lastArrivalNs_ = clock_.nowNs();
        emit bytesArrived();
        settle();
    }
    // What a receiver talking at `receiverBaud` sends: readable only at the same speed.
    void deliverFromReceiver(const QByteArray& bytes)
    {
        if (baud_ == receiverBaud) {
            deliver(bytes);
            return;
        }
        QByteArray noise(bytes.size(), '\0');
        for (qsizetype i = 0; i < bytes.size(); ++i)
            noise[i] = static_cast<char>(0x80 | ((bytes[i] * 7 + i) & 0x7F)); // no "$", no line feed
        deliver(noise);
    }
    std::size_t waiting() const { return pending_.size() - taken_; }
    void unplug() { emit lost(); }

    bool openSucceeds = true;
    platform::PortOpenResult whyNot{platform::PortProblem::NoPermission, {}};
    int receiverBaud = 4800;
    QStringList openedDevices;
    std::size_t bytesRead = 0;

private:
    ManualClock& clock_;
    bool open_ = false;
    int baud_ = 4800;
    std::vector<std::pair<char, std::int64_t>> pending_;
    std::size_t taken_ = 0;
    std::int64_t lastArrivalNs_ = 0;
};

// The receiver's pulse on DCD as a test gives it: each change seen when the
// test says, with the stamps it chooses, delivered at once.
class FakePulse : public platform::PulseSource {
    Q_OBJECT
public:
    core::PulseLine line() const override { return line_; }
    core::PulseBridge bridge() const override { return bridge_; }
    void setLine(core::PulseLine line)
    {
        line_ = line;
        emit lineChanged();
        settle();
    }
    void change(std::int64_t monotonicNs, std::int64_t utcNs, bool asserted)
    {
        emit edge(core::PulseEdge{monotonicNs, utcNs, asserted, 1, 0});
    }

    core::PulseBridge bridge_;

private:
    core::PulseLine line_ = core::PulseLine::None;
};

// Records the present instant the window asks the clock to read; answers at
// once, or when told.
class RecordingClockSetter : public platform::ClockSetter {
public:
    explicit RecordingClockSetter(ManualClock& clock)
        : clock_(clock)
    { }
    void setUtcThen(platform::ClockTarget target, std::function<void(platform::ClockResult)> done) override
    {
        if (automaticSync) {
            // As timedated: nothing written while automatic synchronisation is on.
            done(platform::ClockResult::refused(platform::kReasonAutomaticSync,
                                                platform::ClockResult::Refusal::AutomaticSync));
            return;
        }
        written.push_back(target.utcMsAt(clock_.nowNs()));
        writtenNs.push_back(target.utcNsAt(clock_.nowNs()));
        calledAtNs.push_back(clock_.nowNs());
        if (deferred)
            pending = std::move(done);
        else
            done(answer);
    }
    bool canPauseAutomaticSync() const override { return true; }
    void setUtcPausingSyncThen(platform::ClockTarget target, std::function<void(platform::ClockResult)> done) override
    {
        const bool was = std::exchange(automaticSync, false);
        setUtcThen(target, std::move(done));
        automaticSync = was;
    }

    // The PC's own time service (Windows' w32time): whether it would set the
    // kept clock back, and how often it was held off and let go.
    bool canPauseTimeServiceWhileKeeping() const override { return timeServiceSynchronises && !timeServicePaused; }
    void pauseTimeServiceWhileKeeping(std::function<void(platform::ClockResult)> done) override
    {
        ++timeServicePauses;
        timeServicePaused = pauseAnswer.ok;
        done(pauseAnswer);
    }
    void resumeTimeService() override
    {
        if (timeServicePaused)
            ++timeServiceResumes;
        timeServicePaused = false;
    }

    std::vector<std::int64_t> written;
    std::vector<std::int64_t> writtenNs;  // the same to the ns
    std::vector<std::int64_t> calledAtNs; // the manual clock at each call
    platform::ClockResult answer = platform::ClockResult::success();
    bool deferred = false;
    std::function<void(platform::ClockResult)> pending;
    // Refuses as timedated does while automatic synchronisation is on, until a setting pauses it.
    bool automaticSync = false;
    bool timeServiceSynchronises = false;
    bool timeServicePaused = false;
    int timeServicePauses = 0;
    int timeServiceResumes = 0;
    platform::ClockResult pauseAnswer = platform::ClockResult::success();

private:
    ManualClock& clock_;
};

// A window with fakes around it.
struct Rig {
    ManualClock clock;
    FakePort port{clock};
    // No pulse until a test gives one.
    FakePulse pulse;
    QStringList messages;
    // Whether the port was still open when each message was shown.
    std::vector<bool> portOpenAtMessage;
    // Runs while a message box is up.
    std::function<void()> whileMessageShown;
    // The questions asked, the answer each gets, and what runs while one is up.
    QStringList questions;
    bool answer = true;
    std::function<void()> whileAsking;
    int terminations = 0;
    RecordingClockSetter clockSetter{clock};
    // The receiver delays kept, in a file of the test's own.
    QTemporaryDir settingsDir;
    QSettings settings{settingsDir.filePath(QStringLiteral("sattakt.ini")), QSettings::IniFormat};
    platform::ReceiverDelayStore delayStore{settings};
    bool pcSynchronised = false;
    // The delay typed into the dialog (nothing: cancelled), and the texts it showed.
    std::optional<int> delayAnswer;
    QStringList delayQuestions;
    std::function<void()> whileAskingDelay;
    // Keeping's threshold typed into its dialog (nothing: cancelled), and those remembered.
    std::optional<int> thresholdAnswer;
    std::vector<int> rememberedThresholds;
    // The time daemon's feed: whether it is on, and why switching it on fails (empty: it does not),
    // and each sample it was given: GPS time and the PC clock at one moment.
    bool daemonFed = false;
    QString daemonRefusal;
    std::vector<std::pair<std::int64_t, std::int64_t>> daemonSamples;
    // Beside each sample: whether the receiver's pulse marked it.
    std::vector<bool> daemonPulses;
    // Starting with the desktop: whether the entry is there, and each switch (on, port).
    bool startsWithDesktop = false;
    std::vector<std::pair<bool, int>> desktopSwitches;
    // Each visible change, as the end-to-end trace has it.
    QStringList traced;
    std::unique_ptr<platform::ZoneSource> zone;
    // The PC's clock: UTC ms at the manual clock's zero.
    std::int64_t wallOffsetMs = 1'718'454'000'000; // 2024-06-15 12:20 UTC
    std::unique_ptr<ui::TForm1> form;

    // The PC's clock reads `utcMs` now.
    void setWallNow(std::int64_t utcMs) { wallOffsetMs = utcMs - clock.nowNs() / 1'000'000; }

    // keepFromStart: keeping begins without a click, as when started with the desktop.
    explicit Rig(const char* zoneId = "Etc/UTC", std::optional<int> receiverDelayForRun = std::nullopt,
                 bool keepClock = false, bool keepFromStart = false)
        : zone(std::make_unique<platform::QtZoneSource>(zoneNamed(zoneId)))
    {
        ui::Collaborators c;
        c.port = &port;
        c.pulse = &pulse;
        c.makeTimer = [this] {
            auto t = std::make_unique<FakeTimer>(clock);
            clock.add(t.get());
            return std::unique_ptr<ui::PollTimer>(std::move(t));
        };
        c.monotonicNs = [this] { return clock.nowNs(); };
        c.wallUtcMs = [this] { return wallOffsetMs + clock.nowNs() / 1'000'000; };
        c.zone = zone.get();
        c.clockSetter = &clockSetter;
        c.message = [this](const QString& text) {
            messages << text;
            portOpenAtMessage.push_back(port.isOpen());
            if (whileMessageShown)
                whileMessageShown();
        };
        c.ask = [this](const QString& text) {
            questions << text;
            if (whileAsking)
                whileAsking();
            return answer;
        };
        c.terminate = [this] { ++terminations; };
        c.deviceForPort = [](int number, const QString&) { return QStringLiteral("/dev/fake%1").arg(number); };
        c.trace = [this](const QString& line) { traced << line; };
        // Built before every date the tests use, so a receiver date 1024 weeks back is moved forward.
        c.builtDay = core::daysFromCivil({2020, 1, 1});
        c.delayStore = &delayStore;
        c.receiverDelayForRun = receiverDelayForRun;
        c.keepClock = keepClock;
        c.keepFromStart = keepFromStart;
        c.pcClockSynchronised = [this] { return pcSynchronised; };
        c.askReceiverDelay = [this](const QString& text, int) {
            delayQuestions << text;
            if (whileAskingDelay)
                whileAskingDelay();
            return delayAnswer;
        };
        c.askKeepThreshold = [this](const QString&, int) { return thresholdAnswer; };
        c.rememberKeepThreshold = [this](int ms) { rememberedThresholds.push_back(ms); };
        c.timeDaemonFed = [this] { return daemonFed; };
        c.timeDaemonFeed = [this](std::int64_t gpsUtcNs, std::int64_t pcUtcNs, bool pulse) {
            if (daemonFed) {
                daemonSamples.emplace_back(gpsUtcNs, pcUtcNs);
                daemonPulses.push_back(pulse);
            }
        };
        c.feedTimeDaemon = [this](bool on) {
            if (on && !daemonRefusal.isEmpty())
                return daemonRefusal;
            daemonFed = on;
            return QString();
        };
        c.startsWithDesktop = [this] { return startsWithDesktop; };
        c.startWithDesktop = [this](bool on, int portNumber) {
            desktopSwitches.emplace_back(on, portNumber);
            startsWithDesktop = on;
            return QString();
        };
        form = std::make_unique<ui::TForm1>(std::move(c));
    }

    void connectPort() { form->Button1->click(); }
};

} // namespace fakes
