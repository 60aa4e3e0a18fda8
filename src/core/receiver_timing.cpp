#include "core/receiver_timing.h"

#include <algorithm>
#include <utility>

namespace core {

ReceiverTiming::ReceiverTiming(std::function<PcClockReading()> readPcClock)
    : readPcClock_(std::move(readPcClock))
{ }

void ReceiverTiming::watchFrom(std::int64_t nowNs)
{
    tracker_.watchFrom(nowNs);
    phase_.reset();
    measurement_.reset();
    pulse_.reset();
    fullLinePhase_ = false;
    pendingJump_.reset();
    lastClean_.reset();
    watchingSinceNs_ = nowNs;
    lastStampNs_ = nowNs;
}

void ReceiverTiming::forget(std::int64_t nowNs)
{
    watchFrom(nowNs);
    fix_.reset();
    fixLost_ = false;
    fixClocksNs_.reset();
    measured_.reset();
}

bool ReceiverTiming::lineFull(std::int64_t nowNs) const
{
    const std::int64_t now = std::max(nowNs, lastStampNs_);
    // Only while bytes keep coming: a silent line is no full one.
    return now - lastStampNs_ < kNsPerSecond && now - tracker_.lastGapNs() > kFullLineNs;
}

void ReceiverTiming::arrived(char byte, std::int64_t stampNs)
{
    lastStampNs_ = std::max(lastStampNs_, stampNs);
    const auto burst = tracker_.feed(byte, stampNs);
    if (!burst)
        return;
    if (burst->afterGap) {
        // A quiet gap again: what the full line gave is no phase for a clean line.
        if (std::exchange(fullLinePhase_, false)) {
            phase_.reset();
            pendingJump_.reset();
        }
        if (const auto jump = phase_.jumpSeconds(*burst)) {
            if (!pendingJump_ || pendingJump_->seconds != *jump) {
                // One burst alone may be a stray: it waits for the next.
                pendingJump_ = PendingJump{*burst, *jump};
                return;
            }
            // The receiver's time moved by whole seconds and stays there: the
            // phase starts again from the jump, and samples from before it
            // measure nothing.
            phase_.reset();
            phase_.add(pendingJump_->burst);
            measurement_.reset();
            pendingJump_.reset();
            ++jumps_;
            lastJumpSeconds_ = *jump;
        } else {
            pendingJump_.reset();
        }
        phase_.add(*burst);
        pulse_.burst(*burst);
        lastClean_ = *burst;
        measure(*burst);
    } else if (lineFull(stampNs)) {
        if (!std::exchange(fullLinePhase_, true))
            phase_.reset();
        phase_.add(*burst);
    }
}

void ReceiverTiming::measure(const Burst& burst)
{
    // A delay the user typed in stays; one given for the run wins but does not stop measuring.
    if (stored_.source == DelaySource::Configured || !readPcClock_)
        return;
    const PcClockReading pc = readPcClock_();
    // Only a receiver with a fix names the true second, and only a right PC
    // clock tells how late it sends it; one that follows this program's own
    // seconds would give back the delay in use.
    if (!fixCurrent(pc.monotonicNs) || !pc.synchronised || pc.feedsTimeDaemon)
        return;
    // The burst's second is placed nearest the PC clock, as the date rule
    // places the fix's: not where the rule finds the fix far from it.
    const auto gps = presentGps(pc.monotonicNs, nearestMs(pc.utcNs));
    if (!gps || gps->farFromPcClock)
        return;
    measurement_.add(pc.utcNs - (pc.monotonicNs - burst.startNs), burst.timeOfDayMs);
    const auto delayMs = measurement_.delayMs();
    if (!delayMs)
        return;
    measurement_.reset();
    const ReceiverDelay measured{
        static_cast<int>(std::clamp<std::int64_t>(*delayMs, kMinReceiverDelayMs, kMaxReceiverDelayMs)),
        DelaySource::Measured};
    if (measured == stored_)
        return;
    stored_ = measured;
    measured_ = measured;
}

void ReceiverTiming::fixTaken(const TimeReading& reading, std::int64_t sentenceStartNs)
{
    fix_ = Fix{reading, sentenceStartNs};
    fixLost_ = false;
    fixClocksNs_.reset();
    if (readPcClock_) {
        const PcClockReading pc = readPcClock_();
        fixClocksNs_ = pc.utcNs - pc.monotonicNs;
    }
}

void ReceiverTiming::noFix()
{
    fixLost_ = true;
}

bool ReceiverTiming::fixCurrent(std::int64_t nowNs) const
{
    return fix_ && !fixLost_ && nowNs - fix_->sentenceStartNs < kFixCurrentNs;
}

void ReceiverTiming::useStored(ReceiverDelay stored)
{
    stored_ = stored;
    measurement_.reset();
}

void ReceiverTiming::useForRun(std::optional<int> ms)
{
    forRun_ = ms;
}

ReceiverDelay ReceiverTiming::delayInUse() const
{
    if (forRun_)
        return {*forRun_, DelaySource::Configured};
    return stored_;
}

std::optional<ReceiverDelay> ReceiverTiming::takeMeasured()
{
    return std::exchange(measured_, std::nullopt);
}

ReceiverTiming::Measurement ReceiverTiming::measurement(std::int64_t nowNs) const
{
    if (stored_.source == DelaySource::Configured || !fix_)
        return Measurement::Off;
    if (!fixCurrent(nowNs))
        return Measurement::NoFix;
    if (lineFull(nowNs))
        return Measurement::LineFull;
    const PcClockReading pc = readPcClock_ ? readPcClock_() : PcClockReading{};
    if (pc.feedsTimeDaemon)
        return Measurement::FeedsTimeDaemon;
    if (!pc.synchronised)
        return Measurement::PcNotSynchronised;
    return Measurement::Measuring;
}

std::optional<std::int64_t> ReceiverTiming::observedBurstStartNs(const TimeReading& reading) const
{
    const auto burst = tracker_.burstNaming(timeOfDayMs(reading));
    if (!burst)
        return std::nullopt;
    return burst->startNs;
}

std::int64_t ReceiverTiming::burstStartNs(const TimeReading& reading, std::int64_t sentenceStartNs) const
{
    // A burst begins before its sentences; one seen later is another's.
    const std::int64_t observed = std::min(observedBurstStartNs(reading).value_or(sentenceStartNs), sentenceStartNs);
    return phase_.steadyStartNs(timeOfDayMs(reading), observed);
}

ReceiverTiming::Trust ReceiverTiming::trust(const TimeReading& reading, std::int64_t nowNs) const
{
    if (fullLinePhase_ && lineFull(nowNs))
        return Trust::Uncertain;
    const auto burst = tracker_.burstNaming(timeOfDayMs(reading));
    if (!burst || !burst->afterGap || phase_.size() < kSettleBursts)
        return Trust::Settling;
    // The fix's own burst must agree with the phase: one that does not is old
    // data or a receiver that has just restarted.
    return phase_.agrees(burst->timeOfDayMs, burst->startNs) ? Trust::Steady : Trust::Settling;
}

void ReceiverTiming::pulseEdge(const PulseEdge& edge)
{
    pulse_.edge(edge);
}

void ReceiverTiming::usePulseBridge(const PulseBridge& bridge)
{
    bridge_ = bridge;
    pulse_.setBridgeDelayNs(bridge.reportingDelayNs);
}

std::optional<std::int64_t> ReceiverTiming::knownDelayNs() const
{
    const ReceiverDelay delay = delayInUse();
    if (delay.source == DelaySource::None)
        return std::nullopt;
    return msToNs(delay.ms);
}

PulseStatus ReceiverTiming::pulseStatus(std::int64_t nowNs) const
{
    return pulse_.status(nowNs, knownDelayNs());
}

ReceiverTiming::SecondStart ReceiverTiming::namedSecondStart(const TimeReading& reading, std::int64_t sentenceStartNs,
                                                             std::int64_t nowNs) const
{
    if (const auto burst = tracker_.burstNaming(timeOfDayMs(reading))) {
        if (const auto edge = pulse_.secondStart(*burst, nowNs, knownDelayNs())) {
            // The edge began the whole second; a fast receiver names a part of it.
            const std::int64_t fractionNs = msToNs(fractionMs(burst->timeOfDayMs));
            return {edge->monotonicNs + fractionNs, edge->utcNs + fractionNs, true};
        }
    }
    return {burstStartNs(reading, sentenceStartNs) - msToNs(delayInUse().ms), std::nullopt, false};
}

std::int64_t ReceiverTiming::sinceNamedSecondNs(const TimeReading& reading, std::int64_t sentenceStartNs,
                                                std::int64_t nowNs) const
{
    return nowNs - namedSecondStart(reading, sentenceStartNs, nowNs).monotonicNs;
}

std::int64_t ReceiverTiming::uncertaintyNs() const
{
    if (fullLinePhase_ && lastClean_)
        return std::max(kNsPerSecond, phase_.lagBehindNs(*lastClean_));
    return std::max(kNsPerSecond, phase_.spreadNs());
}

std::int64_t ReceiverTiming::sinceNamedSecondMs(const TimeReading& reading, std::int64_t sentenceStartNs,
                                                std::int64_t nowNs) const
{
    const SecondStart start = namedSecondStart(reading, sentenceStartNs, nowNs);
    if (start.pulse)
        return nearestMs(nowNs - start.monotonicNs);
    return core::sinceNamedSecondMs(burstStartNs(reading, sentenceStartNs), nowNs, delayInUse().ms);
}

std::optional<GpsInstant> ReceiverTiming::gpsNow(const TimeReading& reading, std::int64_t sentenceStartNs,
                                                 std::int64_t nowNs, std::int64_t pcUtcMs, const DateRule& rule) const
{
    return gpsInstant(reading, sinceNamedSecondMs(reading, sentenceStartNs, nowNs), pcUtcMs, rule);
}

std::optional<GpsInstant> ReceiverTiming::presentGps(std::int64_t nowNs, std::int64_t pcUtcMs) const
{
    // Before a burst since the watch began has set the phase, the start of the
    // fix's burst is only a guess (after a connect in mid-burst, its RMC's own
    // "$"): nothing rather than a wrong instant.
    if (!fixCurrent(nowNs) || phase_.size() < kSettleBursts)
        return std::nullopt;
    // The monotonic clock stands still while the PC sleeps: a fix from before
    // would be carried on as if no time had passed.
    if (fixClocksNs_) {
        const std::int64_t apart = msToNs(pcUtcMs) - nowNs - *fixClocksNs_;
        if (apart > kClocksApartNs || -apart > kClocksApartNs)
            return std::nullopt;
    }
    return gpsNow(fix_->reading, fix_->sentenceStartNs, nowNs, pcUtcMs, rule_);
}

std::optional<std::int64_t> ReceiverTiming::pcMinusGpsNs(std::int64_t nowNs, std::int64_t pcUtcMs) const
{
    const auto gps = presentGps(nowNs, pcUtcMs);
    if (!gps)
        return std::nullopt;
    // At the pulse's edge both clocks were read at once: the offset then, to the µs.
    if (const auto edgeUtcNs = namedSecondStart(fix_->reading, fix_->sentenceStartNs, nowNs).pcUtcNs)
        return *edgeUtcNs - msToNs(gps->namedUtcMs);
    return msToNs(pcUtcMs - gps->utcMs);
}

} // namespace core
