#include "core/link_monitor.h"

#include "core/usable.h"

#include <algorithm>

namespace core {

void LinkMonitor::connected(std::int64_t nowNs)
{
    *this = LinkMonitor();
    connectedNs_ = nowNs;
    lastByteNs_ = nowNs;
    lastUsableNs_ = nowNs;
    lastTimeSentenceNs_ = nowNs;
}

std::optional<LinkMonitor::Status> LinkMonitor::bytesArrived(std::int64_t arrivalNs, std::int64_t nowNs)
{
    // Bytes from before the connect (another run of the port) end no silence of this one.
    lastByteNs_ = std::max(arrivalNs, connectedNs_);
    if (status_ != Status::Silent)
        return std::nullopt;
    return check(nowNs);
}

std::optional<int> LinkMonitor::byteRead(std::int64_t arrivalNs, bool closedSentence)
{
    if (!unusableSinceNs_)
        unusableSinceNs_ = arrivalNs;
    if (closedSentence || arrivalNs - *unusableSinceNs_ < kSpeedTrialNs)
        return std::nullopt;
    speedIndex_ = (speedIndex_ + 1) % kLineSpeeds.size();
    unusableSinceNs_.reset();
    return lineSpeed();
}

std::optional<LinkMonitor::Status> LinkMonitor::sentenceRead(std::string_view sentence, std::int64_t nowNs,
                                                             const TimeSources& sources)
{
    // The line speed stays with any sentence an intake can use; a receiver
    // without time sentences at the right speed is told apart by its status.
    const bool forTime = usableByTimeIntake(sentence, sources);
    if (!forTime && !usableByIntakes(sentence, sources))
        return std::nullopt;
    lastUsableNs_ = nowNs;
    if (forTime)
        lastTimeSentenceNs_ = nowNs;
    unusableSinceNs_.reset();
    if (status_ == Status::NoUsableData || (forTime && status_ == Status::NoTimeSentences))
        return check(nowNs);
    return std::nullopt;
}

std::optional<LinkMonitor::Status> LinkMonitor::check(std::int64_t nowNs)
{
    Status now = Status::Ok;
    if (nowNs - lastByteNs_ >= kSilenceNs)
        now = Status::Silent;
    else if (nowNs - lastUsableNs_ >= kNoUsableDataNs)
        now = Status::NoUsableData;
    else if (nowNs - lastTimeSentenceNs_ >= kNoUsableDataNs)
        now = Status::NoTimeSentences;
    if (now == status_)
        return std::nullopt;
    status_ = now;
    return now;
}

} // namespace core
