#pragma once
// The pieces of the Linux clock setter, for choosing the way and for tests.
#include "platform/clock_setter.h"

#include <QString>

#include <functional>
#include <memory>

namespace platform {

// Long enough for the user to type a password into the desktop's dialog.
inline constexpr int kTimedateTimeoutMs = 2 * 60 * 1000;

// Whether this process may set the clock itself: CAP_SYS_TIME in its effective set.
bool holdsClockCapability();

// Decides per call: clock_settime while holdsCapability() says so, otherwise
// SetTime(usec_utc, relative = false, interactive = true) of
// org.freedesktop.timedate1 on the system bus (DBUS_SYSTEM_BUS_ADDRESS when set),
// waiting at most timeoutMs for the answer.
std::unique_ptr<ClockSetter> makeLinuxClockSetter(std::function<bool()> holdsCapability, int timeoutMs);

// The German reason for a refusal from the system bus.
QString reasonForBusError(const QString& name, const QString& message);

} // namespace platform
