#pragma once
// Where the second a fix names began, and how sure that is. Every byte the
// port delivers comes here on arrival, whichever intake reads it or none: the
// burst tracking finds where each burst began, the steady phase evens out a
// start that wobbles, and while the PC clock itself is right the receiver's
// own delay is measured. The fix the time intake takes decides which second
// it is. This is the one place that answers "when did the named second
// begin": from the receiver's pulse on DCD while its edges come steadily and
// agree with the bursts (core::PulseNumbering), else from the burst phase and
// the receiver's delay.
#include "core/burst.h"
#include "core/clock.h"
#include "core/pulse.h"
#include "core/receiver_delay.h"
#include "core/time_sentence.h"
#include "core/units.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace core {

// The PC's clocks read together: the monotonic clock the bytes are stamped
// with, UTC, whether the kernel says UTC is synchronised, and whether the
// PC's time daemon is fed from this program (then "synchronised" means only
// that it follows this program's own seconds).
struct PcClockReading {
    std::int64_t monotonicNs = 0;
    std::int64_t utcNs = 0;
    bool synchronised = false;
    bool feedsTimeDaemon = false;
};

class ReceiverTiming {
public:
    // A fix older than this is no longer the present GPS time.
    static constexpr std::int64_t kFixCurrentNs = 5 * kNsPerSecond;
    // Bursts seen after a quiet gap before their phase is trusted. Old
    // sentences that waited in a buffer come as one block without gaps, so a
    // fix from among them is never one; the port also drops what waited at the open.
    static constexpr std::size_t kSettleBursts = 1;
    // No quiet gap for this long: the receiver sends more than its line
    // carries, sentences queue, and a burst starts wherever the last ended.
    static constexpr std::int64_t kFullLineNs = 10 * kNsPerSecond;
    // The PC's UTC clock moved this far against the monotonic clock since the
    // fix (a sleep, or the clock was set): the fix is not carried on to now.
    static constexpr std::int64_t kClocksApartNs = kNsPerSecond;

    // How far the second of a fix can be trusted.
    enum class Trust {
        Settling,  // too few bursts seen after a quiet gap yet, or the fix's own burst was not one
        Steady,    // its burst start and the steady phase agree
        Uncertain, // the line is full: the start is where the named time changed
    };

    // Why the receiver delay is or is not being measured now.
    enum class Measurement {
        Off,               // a delay is set, or no fix has come since the connect
        Measuring,         // samples() of kMinimum so far
        PcNotSynchronised, // the PC clock is not known to be right
        FeedsTimeDaemon,   // the PC clock follows this program's own feed: it would measure itself
        NoFix,             // the receiver names no current second
        LineFull,          // no clean burst start to measure
    };

    // `readPcClock` is asked when a burst may be measured.
    explicit ReceiverTiming(std::function<PcClockReading()> readPcClock);

    // A new connection, another line speed, another way of stamping bytes:
    // nothing seen before nowNs belongs to what follows.
    void watchFrom(std::int64_t nowNs);
    // The port closed: the fix and the measurement go too.
    void forget(std::int64_t nowNs);
    void arrived(char byte, std::int64_t stampNs);

    void fixTaken(const TimeReading& reading, std::int64_t sentenceStartNs);
    void noFix();
    bool fixCurrent(std::int64_t nowNs) const;
    bool lineFull(std::int64_t nowNs) const;

    // The delay: one given for the run wins, then one stored for the receiver.
    void useStored(ReceiverDelay stored);
    void useForRun(std::optional<int> ms);
    ReceiverDelay delayInUse() const;
    // A delay measured since the last call, to keep for this receiver.
    std::optional<ReceiverDelay> takeMeasured();
    Measurement measurement(std::int64_t nowNs) const;
    std::size_t measuredSamples() const { return measurement_.size(); }

    Trust trust(const TimeReading& reading, std::int64_t nowNs) const;
    // How well the start of a second is known while it is not trusted, at
    // least a second: on a full line how far its bursts have fallen behind the
    // last clean one (they wait in the receiver's buffer), otherwise the
    // spread of the phase.
    std::int64_t uncertaintyNs() const;

    // Whole-second jumps of the named time against the phase, each confirmed
    // by the burst after it (leap seconds learnt, a sleep): the phase starts
    // again from them and the measurement drops its samples. How many so far
    // and by how many seconds the last one moved the named time.
    int wholeSecondJumps() const { return jumps_; }
    int lastJumpSeconds() const { return lastJumpSeconds_; }

    // Which date an instant gets (core::DateRule): the "Datum" choice and the build day.
    void useDateRule(const DateRule& rule) { rule_ = rule; }
    const DateRule& dateRule() const { return rule_; }
    // Where the burst of a taken time sentence began (monotonic ns): its
    // observed start steadied over the last bursts; the sentence's own "$"
    // when no burst naming its time was seen.
    std::int64_t burstStartNs(const TimeReading& reading, std::int64_t sentenceStartNs) const;
    std::optional<std::int64_t> observedBurstStartNs(const TimeReading& reading) const;
    // The receiver's pulse: each edge of the DCD line, and the USB bridge it came through.
    void pulseEdge(const PulseEdge& edge);
    void usePulseBridge(const PulseBridge& bridge);
    const PulseBridge& pulseBridge() const { return bridge_; }
    PulseStatus pulseStatus(std::int64_t nowNs) const;

    // Where the instant a taken time sentence names began: at its second's
    // pulse edge (and the part of that second it names, at 10 Hz) while the
    // pulse serves, else at its burst's steady start less the receiver's delay.
    struct SecondStart {
        std::int64_t monotonicNs = 0;
        // The PC's UTC clock at that moment, where the edge was stamped with it.
        std::optional<std::int64_t> pcUtcNs;
        bool pulse = false;
    };
    SecondStart namedSecondStart(const TimeReading& reading, std::int64_t sentenceStartNs, std::int64_t nowNs) const;
    // GPS time now is the named instant plus this: the time since that second began.
    std::int64_t sinceNamedSecondNs(const TimeReading& reading, std::int64_t sentenceStartNs, std::int64_t nowNs) const;
    // The same to the nearest ms.
    std::int64_t sinceNamedSecondMs(const TimeReading& reading, std::int64_t sentenceStartNs, std::int64_t nowNs) const;
    // GPS time now from a taken time sentence, by `rule`: the one place that
    // decides the instant, for the click and everything else.
    std::optional<GpsInstant> gpsNow(const TimeReading& reading, std::int64_t sentenceStartNs, std::int64_t nowNs,
                                     std::int64_t pcUtcMs, const DateRule& rule) const;
    // The same from the last fix by the rule in use, while the fix is current,
    // the phase holds a burst seen since the watch began and the PC's clocks
    // have not moved apart since the fix (pcUtcMs is the PC clock at nowNs).
    std::optional<GpsInstant> presentGps(std::int64_t nowNs, std::int64_t pcUtcMs) const;
    // The PC clock minus that GPS time; at the pulse's edge while the pulse serves.
    std::optional<std::int64_t> pcMinusGpsNs(std::int64_t nowNs, std::int64_t pcUtcMs) const;

    struct Fix {
        TimeReading reading;
        std::int64_t sentenceStartNs = 0;
    };
    const std::optional<Fix>& lastFix() const { return fix_; }
    std::size_t phaseSamples() const { return phase_.size(); }

private:
    void measure(const Burst& burst);
    // The delay in use for numbering the pulse's edges, when one is known.
    std::optional<std::int64_t> knownDelayNs() const;

    std::function<PcClockReading()> readPcClock_;
    BurstTracker tracker_;
    BurstPhase phase_;
    DelayMeasurement measurement_;
    PulseNumbering pulse_;
    PulseBridge bridge_;
    std::int64_t watchingSinceNs_ = 0;
    std::int64_t lastStampNs_ = 0;
    // The phase holds the starts of a full line, not clean ones.
    bool fullLinePhase_ = false;
    std::optional<Fix> fix_;
    bool fixLost_ = false;
    // The PC's UTC minus monotonic clock when the fix was taken.
    std::optional<std::int64_t> fixClocksNs_;
    // A clean burst whose named time jumped, waiting for the next to confirm it.
    struct PendingJump {
        Burst burst;
        int seconds = 0;
    };
    std::optional<PendingJump> pendingJump_;
    // The last burst seen after a quiet gap since the watch began.
    std::optional<Burst> lastClean_;
    int jumps_ = 0;
    int lastJumpSeconds_ = 0;
    DateRule rule_;
    ReceiverDelay stored_;
    std::optional<int> forRun_;
    std::optional<ReceiverDelay> measured_;
};

} // namespace core
