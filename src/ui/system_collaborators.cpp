#include "ui/system_collaborators.h"

#include "platform/clock_sync.h"
#include "platform/port_naming.h"
#include "platform/receiver_delay.h"
#include "ui/qt_poll_timer.h"

#include <QDateTime>

#include <chrono>

namespace ui {

std::int64_t steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Collaborators systemCollaborators(platform::BytePort& port, platform::ZoneSource& zone,
                                  platform::ClockSetter& clockSetter)
{
    Collaborators c;
    c.port = &port;
    c.makeTimer = [] { return std::make_unique<QtPollTimer>(); };
    c.monotonicNs = steadyNowNs;
    c.wallUtcMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    c.zone = &zone;
    c.clockSetter = &clockSetter;
    c.deviceForPort = platform::deviceForPort;
    c.pcClockSynchronised = platform::pcClockSynchronised;
    c.receiverKey = platform::receiverKey;
    return c;
}

} // namespace ui
