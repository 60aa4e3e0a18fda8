#pragma once
// When a reader that can only look at the DCD line should look, and which
// edges its looks show. On Windows the port belongs to QSerialPort, whose
// own WaitCommEvent is always pending on it; a port keeps one event mask and
// one pending wait, and opens for one handle only, so the pulse cannot have
// a WaitCommEvent of its own. Its reader asks GetCommModemStatus instead:
// every millisecond to find the edges, and without pause in a short window
// around each edge expected a whole second after the last of its kind, so
// that the edge that matters is known to within the few µs one look takes.
// A port where nothing changes is looked at rarely.
#include "core/pulse.h"
#include "core/units.h"

#include <array>
#include <cstdint>
#include <optional>

namespace core {

class DcdPolling {
public:
    // Between looks while an edge is followed: the PC's timer at 1 ms.
    static constexpr std::int64_t kLookNs = 1 * kNsPerMs;
    // No change for this long: the line has no pulse, and is looked at this often only.
    static constexpr std::int64_t kIdleAfterNs = 10 * kNsPerSecond;
    static constexpr std::int64_t kIdleLookNs = 20 * kNsPerMs;
    // Looked at without pause from this long before an expected edge to this long after.
    static constexpr std::int64_t kWindowNs = 1500 * kNsPerUs;
    // A pause of the PC's timer may last this much longer than asked.
    static constexpr std::int64_t kOverrunNs = 1500 * kNsPerUs;

    // One look at the line: its level, the monotonic clock right before and
    // right after, and UTC right after. The edge it shows, if the level
    // changed since the look before: in the middle of the span between the
    // two, with half that span as its uncertainty.
    std::optional<PulseEdge> look(bool dcd, std::int64_t beforeNs, std::int64_t afterNs, std::int64_t utcAfterNs);
    // How long to pause before the next look: 0 inside an expected edge's window.
    std::int64_t pauseNs(std::int64_t nowNs) const;
    // Whether edges are being followed, so the PC's timer must run at 1 ms.
    bool following(std::int64_t nowNs) const;

private:
    // The edge expected next after `last` of one kind: a whole number of seconds later.
    static std::int64_t dueAfter(std::int64_t last, std::int64_t nowNs);

    std::optional<bool> level_;
    std::int64_t lastLookBeforeNs_ = 0;
    // The last edge to each level (cleared, asserted).
    std::array<std::optional<std::int64_t>, 2> lastEdgeNs_;
};

} // namespace core
