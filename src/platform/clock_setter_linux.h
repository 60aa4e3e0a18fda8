#pragma once
// The pieces of the Linux clock setter, for choosing the way and for tests.
#include "platform/bus_greeting_linux.h"
#include "platform/clock_setter.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <linux/rtc.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

namespace platform {

// No bound of our own once a call to timedate1 is sent: the desktop's password
// dialog decides how long it takes. libdbus waits for ever on INT_MAX; Qt's -1
// would be libdbus' default of 25 s.
inline constexpr int kNoCallTimeout = std::numeric_limits<int>::max();
// timedated refuses SetTime while its switching off of the NTP service is
// still going on; tried again this often, this far apart.
inline constexpr int kSyncOffRetries = 20;
inline constexpr int kSyncOffRetryMs = 250;
// On the way out: how long switching automatic synchronisation on again may take.
inline constexpr int kResumeSyncTimeoutMs = 10'000;

// A setting asked for while the previous one still waits for its answer.
inline const QString kReasonSettingPending = QStringLiteral("Die PC-Uhr wird bereits gestellt");

// Whether this process may set the clock itself: CAP_SYS_TIME in its effective set.
bool holdsClockCapability();

// The hardware clock (RTC): which device, and whether it keeps UTC or local
// time, as hwclock and timedated read it from /etc/adjtime.
struct HardwareClock {
    QStringList devices = {QStringLiteral("/dev/rtc0"), QStringLiteral("/dev/rtc")};
    QString adjtime = QStringLiteral("/etc/adjtime");
};

// Whether /etc/adjtime's content says the RTC keeps local time: its third line
// is "LOCAL". Anything else, a missing file included, means UTC.
bool rtcKeepsLocalTime(const QByteArray& adjtime);

// What RTC_SET_TIME is given for the second utcSeconds, with the zone offset
// in force then (0 for an RTC in UTC).
rtc_time rtcTimeFor(std::int64_t utcSeconds, long offsetSeconds);

// Writes utcNs to the hardware clock, in UTC or local time as `rtc.adjtime`
// says. Empty when done or when the PC has no hardware clock; otherwise the
// German note that it was not set.
QString setHardwareClock(std::int64_t utcNs, const HardwareClock& rtc);

struct LinuxClockOptions {
    // clock_settime while this says so, otherwise timedate1 on the system bus.
    std::function<bool()> holdsCapability = holdsClockCapability;
    // How long each call to timedate1 may take once sent (tests only).
    int callTimeoutMs = kNoCallTimeout;
    // How long the system bus has to answer before anything is asked of it.
    int greetingTimeoutMs = kBusGreetingTimeoutMs;
    // CLOCK_MONOTONIC and CLOCK_REALTIME in ns, read right before the write.
    std::function<std::int64_t()> monotonicNs;
    std::function<std::int64_t()> realtimeNs;
    // With CAP_SYS_TIME: sets CLOCK_REALTIME, 0 or the errno.
    std::function<int(std::int64_t utcNs)> setSystemClock;
    // With CAP_SYS_TIME: the hardware clock set after the system clock.
    HardwareClock hardwareClock;
};

// Decides per call. With CAP_SYS_TIME: clock_settime, then the hardware clock.
// Otherwise SetTime(delta µs, relative = true, interactive = true) of
// org.freedesktop.timedate1 on the system bus (DBUS_SYSTEM_BUS_ADDRESS when
// set), which sets the hardware clock itself. The bus must answer the
// authentication greeting within greetingTimeoutMs before anything is sent;
// the delta is taken right before sending, so timedated applies it to its own
// clock whenever the password is in. One setting at a time: another one asked
// for meanwhile is refused with kReasonSettingPending.
std::unique_ptr<ClockSetter> makeLinuxClockSetter(LinuxClockOptions options = {});

// The German refusal for an error from the system bus, reason bounded for the box.
ClockResult refusalForBusError(const QString& name, const QString& message);
QString reasonForBusError(const QString& name, const QString& message);

} // namespace platform
