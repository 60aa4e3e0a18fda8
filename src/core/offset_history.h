#pragma once
// The PC clock's offset from GPS over the last hour, and the corrections made
// in it, for the "Verlauf" window. Memory stays bounded whatever the caller
// feeds: what is older than an hour goes, and so do the oldest entries beyond
// a fixed count.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace core {

struct OffsetSample {
    std::int64_t atNs = 0;     // the caller's monotonic clock
    std::int64_t offsetNs = 0; // the PC clock minus GPS
    bool pulse = false;        // its second began at the receiver's pulse
    friend bool operator==(const OffsetSample&, const OffsetSample&) = default;
};

struct CorrectionMark {
    std::int64_t atNs = 0;
    std::int64_t correctionNs = 0; // GPS minus the PC clock, as written
    friend bool operator==(const CorrectionMark&, const CorrectionMark&) = default;
};

class OffsetHistory {
public:
    static constexpr std::int64_t kSpanNs = 3'600'000'000'000;
    // One a second for the hour; one correction per quarter minute.
    static constexpr std::size_t kMaxSamples = 3600;
    static constexpr std::size_t kMaxCorrections = 240;

    // Times never go back; an entry earlier than the last is taken as at the last.
    void addOffset(std::int64_t atNs, std::int64_t offsetNs, bool pulse = false);
    void addCorrection(std::int64_t atNs, std::int64_t correctionNs);
    void clear();

    const std::deque<OffsetSample>& offsets() const { return offsets_; }
    const std::deque<CorrectionMark>& corrections() const { return corrections_; }
    std::optional<std::int64_t> lastOffsetNs() const;
    // The offset farthest from zero, with its sign.
    std::optional<std::int64_t> largestOffsetNs() const;
    // The newest time seen, of either kind.
    std::int64_t latestNs() const { return latestNs_; }

private:
    std::int64_t clamped(std::int64_t atNs);
    void forgetBefore(std::int64_t cutNs);

    std::deque<OffsetSample> offsets_;
    std::deque<CorrectionMark> corrections_;
    std::int64_t latestNs_ = INT64_MIN;
};

} // namespace core
