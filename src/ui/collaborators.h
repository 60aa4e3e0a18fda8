#pragma once
// What the window is given from outside: production passes the real port,
// timers and clocks; tests pass fakes driven by a manual clock.
#include <QIcon>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/receiver_delay.h"

namespace platform {
class BytePort;
class ClockSetter;
class PulseSource;
class ZoneSource;
} // namespace platform

namespace ui {

class PollTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PollTimer() override = default;
    virtual void setInterval(int ms) = 0;
    virtual int interval() const = 0;
    // Starting a running timer restarts its interval, as QTimer does.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

signals:
    void timeout();
};

// The modal message box: returns when the user has confirmed it.
using MessageBox = std::function<void(const QString& text)>;
// A modal question with the answers "Ja" and "Nein": true for "Ja".
using Question = std::function<bool(const QString& text)>;

struct Collaborators {
    platform::BytePort* port = nullptr;
    // Optional: the receiver's pulse on the port's DCD line.
    platform::PulseSource* pulse = nullptr;
    std::function<std::unique_ptr<PollTimer>()> makeTimer;
    std::function<std::int64_t()> monotonicNs;
    // The PC's clock (UTC, ms since 1970) and zone, and what sets the clock.
    std::function<std::int64_t()> wallUtcMs;
    platform::ZoneSource* zone = nullptr;
    platform::ClockSetter* clockSetter = nullptr;
    MessageBox message;
    // Asks before the PC clock takes a time far from its own; without it the clock keeps its time.
    Question ask;
    // Ends the message loop and so the program.
    std::function<void()> terminate;
    // Which device a port number opens; (number, typed text) -> device.
    std::function<QString(int, const QString&)> deviceForPort;
    // Optional: the port field's tooltip, which port number opens which device here now.
    std::function<QString()> portListing;
    // Optional: each visible change as one line, for end-to-end tests.
    std::function<void(const QString&)> trace;
    // The day the program was built (days since 1970): a receiver's date
    // before it is a GPS week-number rollover (core::DateRule). 0: not known.
    std::int64_t builtDay = 0;

    // The receiver's delay. All optional: without a store nothing is kept, without
    // the check the PC clock never counts as synchronised, without the key
    // function a receiver is named by its device.
    platform::ReceiverDelayStore* delayStore = nullptr;
    // Given for this run (command line): wins over what is stored and is never stored.
    std::optional<int> receiverDelayForRun;
    // Whether the PC clock itself is right, so the receiver's delay can be measured.
    std::function<bool()> pcClockSynchronised;
    // What names the receiver on a device (USB serial number, else its USB
    // socket, else the device); without it a receiver is named by its device.
    std::function<platform::ReceiverIdentity(const QString& device)> receiverIdentity;
    // Asks for the receiver's delay in ms, starting from `currentMs`; nothing when cancelled.
    std::function<std::optional<int>(const QString& text, int currentMs)> askReceiverDelay;

    // Keeping the clock while the program stays open. All optional.
    // Whether keeping is on at the start (the command line, else the stored choice).
    bool keepClock = false;
    // Keeping begins without a first click (started with the desktop): the
    // first correction is bounded like every later one, a larger one is asked about.
    bool keepFromStart = false;
    int keepThresholdMs = 20;
    // Remembers the menu's choice for the next start.
    std::function<void(bool on)> rememberKeeping;
    // Asks for the threshold in ms, starting from `currentMs`; nothing when
    // cancelled. Without it the menu offers no threshold.
    std::function<std::optional<int>(const QString& text, int currentMs)> askKeepThreshold;
    // Remembers the threshold chosen in the menu for the next start.
    std::function<void(int ms)> rememberKeepThreshold;
    // Where each trusted second goes besides: the PC's time daemon (GPS time
    // and the PC clock at one moment, ns since 1970, and whether the
    // receiver's pulse marked that moment).
    std::function<void(std::int64_t gpsUtcNs, std::int64_t pcUtcNs, bool pulse)> timeDaemonFeed;
    // The time daemon switched from the menu: the name of the way it is fed
    // ("SOCK", "SHM 2"), whether it is fed now, and switching it (empty answer
    // on success, else why not). Without the switch no menu item.
    QString timeDaemonWay = QStringLiteral("SOCK");
    std::function<bool()> timeDaemonFed;
    std::function<QString(bool on)> feedTimeDaemon;
    // Starting with the desktop: whether it does, and switching it (on: with
    // the port to connect; empty answer on success, else why not). Without
    // them no menu item.
    std::function<bool()> startsWithDesktop;
    std::function<QString(bool on, int portNumber)> startWithDesktop;
    // Optional: a warning about the PC's own time service (Windows: w32time set
    // to synchronise from the Internet), shown in the status line.
    std::function<std::optional<QString>()> timeServiceWarning;
    // The program's icon, for the tray.
    std::function<QIcon()> programIcon;
};

} // namespace ui
