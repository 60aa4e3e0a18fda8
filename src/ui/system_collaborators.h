#pragma once
// The window's collaborators as the program runs them: real timers, the
// steady clock, the PC's clock and zone, the port naming of this OS. The
// caller adds the message box and the way to end.
#include "ui/collaborators.h"

#include <cstdint>

namespace ui {

// Monotonic nanoseconds; on Linux CLOCK_MONOTONIC.
std::int64_t steadyNowNs();

Collaborators systemCollaborators(platform::BytePort& port, platform::ZoneSource& zone,
                                  platform::ClockSetter& clockSetter);

} // namespace ui
