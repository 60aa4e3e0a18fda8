#pragma once
// Which instant a sentence names. A receiver sends its burst of sentences some
// time after the second they describe, and the time sentence the intake takes
// often comes last in it; the second belongs to the start of the burst. This
// follows every byte the port delivers, finds where each burst begins, keeps
// the steady phase of those beginnings over the last bursts, and measures the
// receiver's own delay against a PC clock that is known to be right.
#include "core/sentence.h"
#include "core/units.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

namespace core {

// The UTC time of day a sentence names, in ms since midnight: the time field of
// RMC, GGA, GLL, ZDA and GNS of any talker, hhmmss with or without decimals
// (those beyond the third are cut). Nothing for any other sentence, for an
// empty or malformed time field, and for a sentence whose stated checksum does
// not match.
std::optional<std::int64_t> namedTimeOfDayMs(std::string_view sentence);

// GSA and GSV of any talker: they describe the satellites and never start a burst.
bool isSatelliteSentence(std::string_view sentence);

struct Burst {
    std::int64_t startNs = 0;     // monotonic time of the burst's first byte
    std::int64_t timeOfDayMs = 0; // the UTC time of day it names
    // Whether its start was seen after a quiet gap; otherwise (a full line,
    // sentences queued back to back) it is where the named time changed.
    bool afterGap = true;
    // The same burst: where it began and which second it names.
    friend bool operator==(const Burst& a, const Burst& b)
    {
        return a.startNs == b.startNs && a.timeOfDayMs == b.timeOfDayMs;
    }
};

// Finds the bursts in the byte stream. A burst starts at the first byte of the
// first sentence that names its time, or, when the first sentence after a
// quiet gap names no time, at that sentence's first byte; a GSA or GSV never
// starts one. A sentence that names the time of the current burst belongs to
// it, wherever it comes.
class BurstTracker {
public:
    // Silence on the line that separates two bursts. Inside a burst the bytes
    // follow each other at the line's pace; receivers leave at least this much
    // between bursts unless their line is full, and then every burst starts at
    // its first time sentence anyway.
    static constexpr std::int64_t kQuietGapNs = 50 * kNsPerMs;
    // Bursts kept for looking up where one began: at 10 Hz, more than six seconds.
    static constexpr std::size_t kHistory = 64;

    // Every byte the port delivers, in order, with the monotonic time it
    // arrived. Returns the burst whose time the sentence this byte completed
    // named first. Stamps that go backwards count as no gap.
    std::optional<Burst> feed(char byte, std::int64_t arrivalNs);

    // Where the recent burst naming this time of day began.
    std::optional<Burst> burstNaming(std::int64_t timeOfDayMs) const;

    // A new connection, another line speed: nothing before `nowNs` belongs to
    // what follows. A burst already going on then began unseen; it is not
    // reported, so that no sentence from its middle passes for its start.
    void watchFrom(std::int64_t nowNs);

    // The last byte that followed a quiet gap (or the watch's start): a line
    // without one for long is full.
    std::int64_t lastGapNs() const { return lastGapNs_; }

private:
    SentenceAssembler assembler_;
    std::optional<std::int64_t> lastByteNs_;
    // Whether the first byte watched came after a quiet gap, so that its burst began in view.
    std::optional<bool> firstByteAfterGap_;
    bool gapBeforeSentence_ = true;          // whether a quiet gap came before the "$" of the sentence being assembled
    std::optional<std::int64_t> runStartNs_; // the first byte after the last quiet gap, while no burst has taken it
    std::optional<std::int64_t> currentTimeMs_;
    std::deque<Burst> history_;
    std::int64_t lastGapNs_ = 0;
    bool gapSinceBurst_ = false; // a quiet gap came after the last burst was found
};

// The steady phase of the bursts on the monotonic clock: each burst gives one
// sample (its start minus the time it names); the estimate is the mean of the
// middle half of the recent samples that lie within half a second of their
// median. Samples after a gap or a receiver restart that disagree with the
// median are left out until they are the majority, so the phase follows a real
// change within half a window.
class BurstPhase {
public:
    // At 1 Hz half a minute: with a burst start that wobbles by +-20 ms the
    // estimate stays within a few ms.
    static constexpr std::size_t kWindow = 30;
    static constexpr std::int64_t kOutlierNs = kNsPerSecond / 2;

    void add(const Burst& burst);
    void reset();
    std::size_t size() const { return samples_.size(); }

    // The start of the burst naming `timeOfDayMs` as the steady phase puts it,
    // given where that burst was seen to start. The fix decides which second it
    // is; the phase only moves it by less than half a second. Without samples,
    // or when the phase is further off than that, the observed start.
    std::int64_t steadyStartNs(std::int64_t timeOfDayMs, std::int64_t observedStartNs) const;
    // Whether a burst seen to start at observedStartNs lies within half a second of the phase.
    bool agrees(std::int64_t timeOfDayMs, std::int64_t observedStartNs) const;

    // The estimated offset (burst start minus named time of day, ns) or
    // nothing without samples. The named time of day wraps at midnight; samples
    // are kept on one continuous scale.
    std::optional<std::int64_t> offsetNs() const;

    // A burst whose named time moved against the phase by a whole number of
    // seconds (within kJumpToleranceNs): by how many (-2: it names a time 2 s
    // earlier than the phase expects). A receiver that has learnt its leap
    // seconds does that, and so does the PC clock after a sleep, when the
    // monotonic clock stood still. Nothing for a burst that agrees, one off by
    // a fraction, or without samples.
    static constexpr std::int64_t kJumpToleranceNs = 100 * kNsPerMs;
    std::optional<int> jumpSeconds(const Burst& burst) const;

    // How far apart the samples lie (the latest start minus the earliest): how
    // well the start of a second is known.
    std::int64_t spreadNs() const;
    // How much later against its named time the latest burst started than
    // `earlier` did: on a full line, how far the queued bursts have fallen
    // behind the last clean one. 0 without samples.
    std::int64_t lagBehindNs(const Burst& earlier) const;

private:
    std::deque<std::int64_t> samples_;
};

// The receiver's own delay, measured while the PC clock is known to be right:
// each burst gives its start on the PC's UTC clock minus the time it names.
// Samples a burst cannot give are rejected: one before its second (a receiver
// whose UTC is a second ahead until its almanac has come gives about -950 ms)
// or a second or more after it. The result is the median of the last kMinimum
// samples, once their middle half agrees within kAgreeNs of it.
class DelayMeasurement {
public:
    static constexpr std::size_t kMinimum = 60;
    // A burst cannot start before its second; this much is the PC clock's own noise.
    static constexpr std::int64_t kEarliestNs = -20 * kNsPerMs;
    static constexpr std::int64_t kLatestNs = kNsPerSecond;
    static constexpr std::int64_t kAgreeNs = 10 * kNsPerMs;

    // `startUtcNs`: the burst's start read on the (synchronised) PC clock, ns
    // since midnight or since 1970. False when the sample is rejected.
    bool add(std::int64_t startUtcNs, std::int64_t timeOfDayMs);
    void reset() { samples_.clear(); }
    std::size_t size() const { return samples_.size(); }
    // The median in ms, once the last kMinimum samples agree.
    std::optional<std::int64_t> delayMs() const;

private:
    std::deque<std::int64_t> samples_;
};

// From the second a sentence names to nowNs, in ms: the receiver's delay plus
// the monotonic time since the burst naming it began. The named instant plus
// this is GPS time now.
std::int64_t sinceNamedSecondMs(std::int64_t burstStartNs, std::int64_t nowNs, std::int64_t receiverDelayMs);

} // namespace core
