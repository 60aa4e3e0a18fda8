#include "core/clock_keeper.h"

#include "core/clock_status.h"
#include "core/units.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace core {

namespace {

constexpr std::int64_t kNsPerQuarterMinute = 15 * kNsPerSecond;
// Enough for two quarter minutes of one sample a second; the oldest go.
constexpr std::size_t kMaxSamples = 32;

} // namespace

bool inCorrectionSlot(std::int64_t pcUtcNs)
{
    // 14, 29, 44 and 59 are the last second of each quarter minute.
    const std::int64_t second = floorDiv(pcUtcNs, kNsPerSecond);
    return second - floorDiv(second, 15) * 15 == 14;
}

ClockKeeper::ClockKeeper(int thresholdMs)
{
    setThresholdMs(thresholdMs);
}

void ClockKeeper::start()
{
    state_ = State::Watching;
    setNext_ = false;
    jumped_ = false;
    samples_.clear();
    stopReason_.clear();
}

void ClockKeeper::stop()
{
    state_ = State::Off;
    setNext_ = false;
    samples_.clear();
}

void ClockKeeper::setThresholdMs(int thresholdMs)
{
    thresholdMs_ = std::clamp(thresholdMs, kMinKeepThresholdMs, kMaxKeepThresholdMs);
}

std::int64_t ClockKeeper::thresholdNs() const
{
    return std::int64_t{thresholdMs_} * kNsPerMs;
}

KeepDecision ClockKeeper::feed(const KeepSample& sample)
{
    if (state_ != State::Watching && state_ != State::Holding)
        return {};
    if (sample.wholeSecondJump != 0) {
        // Offsets from before the jump belong to the receiver's old time.
        samples_.clear();
        jumped_ = true;
    }
    if (!sample.fixCurrent || !sample.secondTrusted) {
        // What was gathered before the fix went may belong to another receiver state.
        samples_.clear();
        return {};
    }
    if (setNext_) {
        // The user said yes to a large difference: written like the first setting.
        setNext_ = false;
        samples_.clear();
        state_ = State::Writing;
        return {KeepDecision::Action::Correct, -sample.offsetNs};
    }
    if (state_ == State::Holding) {
        if (std::llabs(sample.offsetNs) > kMaxKeepStepNs)
            return {};
        // Back within a step: the episode is over.
        state_ = State::Watching;
        samples_.clear();
    }
    if (samples_.size() == kMaxSamples)
        samples_.erase(samples_.begin());
    samples_.push_back(sample.offsetNs);

    const std::int64_t slot = floorDiv(sample.pcUtcNs, kNsPerQuarterMinute);
    if (!inCorrectionSlot(sample.pcUtcNs) || slot == lastSlot_)
        return {};
    if (samples_.size() < kKeepSamplesNeeded)
        return {};
    lastSlot_ = slot;
    const std::int64_t offset = median(samples_);
    samples_.clear();
    return decide(offset);
}

KeepDecision ClockKeeper::decide(std::int64_t offsetNs)
{
    const bool afterJump = std::exchange(jumped_, false);
    const std::int64_t magnitude = std::llabs(offsetNs);
    if (magnitude <= thresholdNs())
        return {};
    if (magnitude > kMaxKeepStepNs) {
        state_ = State::Asking;
        return {KeepDecision::Action::Ask, -offsetNs, afterJump};
    }
    state_ = State::Writing;
    return {KeepDecision::Action::Correct, -offsetNs};
}

void ClockKeeper::corrected(std::int64_t appliedNs, std::int64_t localMsOfDay)
{
    if (state_ != State::Writing)
        return;
    state_ = State::Watching;
    ++corrections_;
    lastCorrectionNs_ = appliedNs;
    lastCorrectionLocalMs_ = localMsOfDay;
    // Offsets measured before the step are stale.
    samples_.clear();
}

void ClockKeeper::refused(const std::string& reason)
{
    if (state_ != State::Writing)
        return;
    state_ = State::Stopped;
    samples_.clear();
    stopReason_ = reason;
}

void ClockKeeper::skipped()
{
    if (state_ != State::Writing)
        return;
    state_ = State::Watching;
    samples_.clear();
}

void ClockKeeper::answered(bool setAnyway)
{
    if (state_ != State::Asking)
        return;
    samples_.clear();
    if (setAnyway) {
        state_ = State::Watching;
        setNext_ = true;
    } else {
        state_ = State::Holding;
    }
}

std::string ClockKeeper::statusText() const
{
    std::string text;
    char buffer[96];
    if (corrections_ > 0) {
        const std::int64_t seconds = floorDiv(lastCorrectionLocalMs_, 1000);
        std::snprintf(buffer, sizeof buffer, "nachgeführt %dx, zuletzt %s um %02lld:%02lld:%02lld", corrections_,
                      spanText(lastCorrectionNs_).c_str(), static_cast<long long>(seconds / 3600 % 24),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
        text = buffer;
    } else if (keeping()) {
        std::snprintf(buffer, sizeof buffer, "Nachführen an (Schwelle %d ms)", thresholdMs_);
        text = buffer;
    }
    const auto append = [&text](const char* part) {
        if (!text.empty())
            text += " · ";
        text += part;
    };
    switch (state_) {
    case State::Asking:
    case State::Holding:
        append("angehalten: Abweichung über 0,5 s");
        break;
    case State::Stopped:
        append("Nachführen beendet");
        break;
    case State::Off:
    case State::Watching:
    case State::Writing:
        break;
    }
    return text;
}

std::string keepQuestionText(std::int64_t correctionNs)
{
    return "Die PC-Uhr weicht um " + spanText(-correctionNs)
           + " von der GPS-Zeit ab.\n"
             "So viel driftet eine PC-Uhr kaum; eher liefert der Empfänger eine falsche Zeit.\n"
             "PC-Uhr trotzdem um "
           + spanText(correctionNs) + " stellen?";
}

std::string keepJumpQuestionText(std::int64_t correctionNs)
{
    const std::int64_t seconds = roundHalfAwayFromZero(correctionNs, kNsPerSecond);
    char text[96];
    std::snprintf(text, sizeof text, "Der Empfänger hat seine Schaltsekunden gelernt: um %+lld s stellen?",
                  static_cast<long long>(seconds));
    return text;
}

std::string keepStoppedText(const std::string& reason)
{
    return "Die PC-Uhr wird nicht mehr nachgeführt: " + reason;
}

} // namespace core
