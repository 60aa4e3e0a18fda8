#include "core/burst.h"

#include "core/clock.h"
#include "core/nmea_fields.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace core {

namespace {

// `value` moved by whole days to lie within half a day of `reference`.
std::int64_t nearDay(std::int64_t value, std::int64_t reference)
{
    std::int64_t d = (value - reference) % kNsPerDay;
    if (d > kNsPerDay / 2)
        d -= kNsPerDay;
    else if (d <= -kNsPerDay / 2)
        d += kNsPerDay;
    return reference + d;
}

} // namespace

std::optional<std::int64_t> namedTimeOfDayMs(std::string_view sentence)
{
    const SentenceKind* kind = kindOfSentence(sentence);
    if (!kind || !kind->namesBurst || !checksumAllows(sentence))
        return std::nullopt;
    const auto field = sentenceField(sentence, kind->timeField);
    return field ? fieldTimeOfDayMs(*field) : std::nullopt;
}

bool isSatelliteSentence(std::string_view sentence)
{
    const SentenceKind* kind = kindOfSentence(sentence);
    return kind && kind->satellites;
}

std::optional<Burst> BurstTracker::feed(char byte, std::int64_t arrivalNs)
{
    const bool gap = !lastByteNs_ || arrivalNs - *lastByteNs_ >= kQuietGapNs;
    if (gap) {
        lastGapNs_ = arrivalNs;
        gapSinceBurst_ = true;
    }
    lastByteNs_ = std::max(arrivalNs, lastByteNs_.value_or(arrivalNs));
    if (!firstByteAfterGap_)
        firstByteAfterGap_ = gap;
    // A "$" after a quiet gap begins a sentence even when the one before lost its
    // line end: that fragment is left behind, not joined to the next burst's start.
    if (byte == '$' && gap && assembler_.collecting())
        assembler_.reset();
    if (byte == '$' && !assembler_.collecting())
        gapBeforeSentence_ = gap;
    else if (gap)
        runStartNs_.reset(); // a quiet gap inside noise or a sentence: what came before is no burst start
    if (!assembler_.feed(byte, arrivalNs))
        return std::nullopt;

    const std::string& sentence = assembler_.sentence();
    const std::int64_t start = assembler_.startNs();
    if (gapBeforeSentence_) {
        runStartNs_.reset();
        if (!isSatelliteSentence(sentence))
            runStartNs_ = start;
    }
    gapBeforeSentence_ = false;
    const auto time = namedTimeOfDayMs(sentence);
    if (!time)
        return std::nullopt;
    // Whatever this sentence names, the run's start is spoken for from here on.
    const std::optional<std::int64_t> runStart = std::exchange(runStartNs_, std::nullopt);
    if (currentTimeMs_ == time)
        return std::nullopt;
    // Known to start here only after a quiet gap before the first byte watched,
    // or once the named time has changed: the first burst seen otherwise may
    // have begun before the watch.
    const bool startSeen = *firstByteAfterGap_ || currentTimeMs_;
    currentTimeMs_ = time;
    const bool afterGap = std::exchange(gapSinceBurst_, false);
    if (!startSeen)
        return std::nullopt;
    const Burst burst{runStart.value_or(start), *time, afterGap};
    history_.push_back(burst);
    if (history_.size() > kHistory)
        history_.pop_front();
    return burst;
}

std::optional<Burst> BurstTracker::burstNaming(std::int64_t timeOfDayMs) const
{
    for (auto it = history_.rbegin(); it != history_.rend(); ++it) {
        if (it->timeOfDayMs == timeOfDayMs)
            return *it;
    }
    return std::nullopt;
}

void BurstTracker::watchFrom(std::int64_t nowNs)
{
    *this = BurstTracker();
    lastByteNs_ = nowNs;
    lastGapNs_ = nowNs;
}

void BurstPhase::add(const Burst& burst)
{
    std::int64_t sample = burst.startNs - burst.timeOfDayMs * kNsPerMs;
    // Across midnight the named time starts again from 0: keep one continuous scale.
    if (!samples_.empty())
        sample = nearDay(sample, samples_.back());
    samples_.push_back(sample);
    if (samples_.size() > kWindow)
        samples_.pop_front();
}

void BurstPhase::reset()
{
    samples_.clear();
}

std::optional<std::int64_t> BurstPhase::offsetNs() const
{
    if (samples_.empty())
        return std::nullopt;
    const std::int64_t middle = medianSample({samples_.begin(), samples_.end()});
    std::vector<std::int64_t> agreeing;
    for (const std::int64_t s : samples_) {
        if (s - middle <= kOutlierNs && middle - s <= kOutlierNs)
            agreeing.push_back(s);
    }
    std::sort(agreeing.begin(), agreeing.end());
    // The middle half: a wobbling start averages out, a stray one does not pull.
    const std::size_t quarter = agreeing.size() / 4;
    const auto first = agreeing.begin() + static_cast<std::ptrdiff_t>(quarter);
    const auto last = agreeing.end() - static_cast<std::ptrdiff_t>(quarter);
    const auto count = static_cast<std::int64_t>(last - first);
    // Relative to the median, so the sum cannot overflow.
    const std::int64_t sum = std::accumulate(first, last, std::int64_t{0},
                                             [&](std::int64_t acc, std::int64_t s) { return acc + (s - middle); });
    return middle + sum / count;
}

std::int64_t BurstPhase::steadyStartNs(std::int64_t timeOfDayMs, std::int64_t observedStartNs) const
{
    const auto offset = offsetNs();
    if (!offset)
        return observedStartNs;
    const std::int64_t steady = nearDay(timeOfDayMs * kNsPerMs + *offset, observedStartNs);
    return agrees(timeOfDayMs, observedStartNs) ? steady : observedStartNs;
}

bool BurstPhase::agrees(std::int64_t timeOfDayMs, std::int64_t observedStartNs) const
{
    const auto offset = offsetNs();
    if (!offset)
        return false;
    const std::int64_t off = nearDay(timeOfDayMs * kNsPerMs + *offset, observedStartNs) - observedStartNs;
    return off <= kOutlierNs && -off <= kOutlierNs;
}

std::optional<int> BurstPhase::jumpSeconds(const Burst& burst) const
{
    const auto offset = offsetNs();
    if (!offset)
        return std::nullopt;
    const std::int64_t off = nearDay(burst.startNs - burst.timeOfDayMs * kNsPerMs, *offset) - *offset;
    const std::int64_t seconds = roundHalfAwayFromZero(off, kNsPerSecond);
    const std::int64_t rest = off - seconds * kNsPerSecond;
    if (seconds == 0 || rest > kJumpToleranceNs || -rest > kJumpToleranceNs)
        return std::nullopt;
    // A start later against its named time means the named time moved back.
    return static_cast<int>(-seconds);
}

std::int64_t BurstPhase::spreadNs() const
{
    if (samples_.empty())
        return 0;
    const auto [low, high] = std::minmax_element(samples_.begin(), samples_.end());
    return *high - *low;
}

std::int64_t BurstPhase::lagBehindNs(const Burst& earlier) const
{
    if (samples_.empty())
        return 0;
    const std::int64_t reference = earlier.startNs - earlier.timeOfDayMs * kNsPerMs;
    return nearDay(samples_.back(), reference) - reference;
}

bool DelayMeasurement::add(std::int64_t startUtcNs, std::int64_t timeOfDayMs)
{
    const std::int64_t named = timeOfDayMs * kNsPerMs;
    const std::int64_t delay = nearDay(startUtcNs, named) - named;
    if (delay < kEarliestNs || delay >= kLatestNs)
        return false;
    samples_.push_back(delay);
    if (samples_.size() > kMinimum)
        samples_.pop_front();
    return true;
}

std::optional<std::int64_t> DelayMeasurement::delayMs() const
{
    if (samples_.size() < kMinimum)
        return std::nullopt;
    std::vector<std::int64_t> sorted(samples_.begin(), samples_.end());
    std::sort(sorted.begin(), sorted.end());
    const std::int64_t ns = medianSample(sorted);
    // The middle half: a receiver whose start jumps about, or a PC clock
    // stepped meanwhile, gives no delay worth keeping.
    const std::size_t quarter = sorted.size() / 4;
    if (ns - sorted[quarter] > kAgreeNs || sorted[sorted.size() - 1 - quarter] - ns > kAgreeNs)
        return std::nullopt;
    return roundHalfAwayFromZero(ns, kNsPerMs);
}

std::int64_t sinceNamedSecondMs(std::int64_t burstStartNs, std::int64_t nowNs, std::int64_t receiverDelayMs)
{
    return receiverDelayMs + nearestMs(nowNs - burstStartNs);
}

} // namespace core
