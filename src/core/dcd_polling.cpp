#include "core/dcd_polling.h"

#include <algorithm>

namespace core {

std::optional<PulseEdge> DcdPolling::look(bool dcd, std::int64_t beforeNs, std::int64_t afterNs,
                                          std::int64_t utcAfterNs)
{
    std::optional<PulseEdge> edge;
    if (level_ && *level_ != dcd) {
        // The look before read the old level at some moment after it began,
        // this one the new level before it ended.
        const std::int64_t half = (afterNs - lastLookBeforeNs_) / 2;
        const std::int64_t at = lastLookBeforeNs_ + half;
        edge = PulseEdge{at, utcAfterNs - (afterNs - at), dcd, 1, half};
        lastEdgeNs_[dcd ? 1 : 0] = at;
    }
    level_ = dcd;
    lastLookBeforeNs_ = beforeNs;
    return edge;
}

std::int64_t DcdPolling::dueAfter(std::int64_t last, std::int64_t nowNs)
{
    const std::int64_t seconds =
        std::max<std::int64_t>(1, (nowNs - kWindowNs - last + kNsPerSecond - 1) / kNsPerSecond);
    return last + seconds * kNsPerSecond;
}

bool DcdPolling::following(std::int64_t nowNs) const
{
    return std::any_of(lastEdgeNs_.begin(), lastEdgeNs_.end(),
                       [nowNs](const auto& last) { return last && nowNs - *last < kIdleAfterNs; });
}

std::int64_t DcdPolling::pauseNs(std::int64_t nowNs) const
{
    if (!following(nowNs))
        return kIdleLookNs;
    std::int64_t pause = kLookNs;
    for (const auto& last : lastEdgeNs_) {
        if (!last)
            continue;
        const std::int64_t due = dueAfter(*last, nowNs);
        if (nowNs >= due - kWindowNs)
            return 0;
        // A pause ends late now and then: it must end before the window opens.
        pause = std::min(pause, due - kWindowNs - kOverrunNs - nowNs);
    }
    return std::max<std::int64_t>(pause, 0);
}

} // namespace core
