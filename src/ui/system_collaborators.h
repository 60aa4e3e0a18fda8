#pragma once
// The window's collaborators as the program runs them: real timers, the
// steady clock, the PC's clock and zone and whether it is synchronised, the
// port naming of this OS, what names a receiver, the day it was built. The caller adds the message
// box, the way to end and where receiver delays are kept.
#include "ui/collaborators.h"

namespace ui {

Collaborators systemCollaborators(platform::BytePort& port, platform::ZoneSource& zone,
                                  platform::ClockSetter& clockSetter);

} // namespace ui
