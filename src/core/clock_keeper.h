#pragma once
// Keeping the PC clock on GPS time while the program stays open: after the
// first setting the window feeds every measured offset here, and the keeper
// says when to correct, by how much, and when to ask instead.
//
// Corrections happen only in second 14, 29, 44 or 59 of the UTC minute by the
// PC clock: the pause at the end of an FT8 or FT4 cycle, so a step never cuts
// into a transmission or a decode. A difference of more than half a second
// after the first setting more likely means a receiver fault than a drifting
// PC, so it is asked about, once per episode, instead of written.
#include "core/units.h"

#include <cstdint>
#include <string>
#include <vector>

namespace core {

inline constexpr int kDefaultKeepThresholdMs = 20;
inline constexpr int kMinKeepThresholdMs = 1;
// Above the largest step nothing would ever be corrected without asking.
inline constexpr int kMaxKeepThresholdMs = 500;
// The largest step taken without asking.
inline constexpr std::int64_t kMaxKeepStepNs = kNsPerSecond / 2;
// Offsets needed between two decisions, so that one odd burst is never written.
inline constexpr std::size_t kKeepSamplesNeeded = 3;

// Whether the second of the UTC minute (by the PC clock at pcUtcNs) is one
// where a correction may be written: 14, 29, 44 or 59.
bool inCorrectionSlot(std::int64_t pcUtcNs);

// One comparison of the PC clock with GPS.
struct KeepSample {
    std::int64_t offsetNs = 0;  // the PC clock minus GPS time
    bool fixCurrent = false;    // the last fix is current (status A, recent)
    bool secondTrusted = false; // the steady phase says where the second begins
    std::int64_t pcUtcNs = 0;   // the PC clock (UTC) when the offset was measured
    // The receiver's named time moved by this many whole seconds since the
    // last sample (leap seconds learnt); 0: no jump.
    int wholeSecondJump = 0;
};

struct KeepDecision {
    enum class Action {
        Nothing,
        Correct, // step the PC clock by correctionNs (GPS minus PC)
        Ask,     // the difference is beyond a step: ask before writing it
    };
    Action action = Action::Nothing;
    std::int64_t correctionNs = 0;
    // Asked after the receiver's time jumped by whole seconds: its leap seconds.
    bool afterJump = false;
    friend bool operator==(const KeepDecision&, const KeepDecision&) = default;
};

class ClockKeeper {
public:
    // Keeping's one state: the status line, the tray, the window's close and
    // "Verlauf" all show this and nothing else.
    enum class State {
        Off,           // the option is off
        AwaitingFirst, // on; keeping begins when the clock is first set in this run
        Keeping,       // comparing, correcting when due
        Held,          // a large difference: asked about, or declined until it is back within a step
        Stopped,       // a correction was refused; keeping ended, stopReason() says why
    };

    explicit ClockKeeper(int thresholdMs = kDefaultKeepThresholdMs);

    // The option ("PC-Uhr laufend nachführen", --keep-clock). Switched on
    // after the clock was set in this run, keeping begins at once; switched
    // off, it ends, and so does a stop with its reason. Corrections so far
    // stay counted.
    void setEnabled(bool enabled);
    bool enabled() const { return enabled_; }
    // A setting of this run succeeded (or keeping begins without one, started
    // with the desktop): with the option on, keeping begins, afresh after a
    // stop or a hold.
    void settingDone();
    // The receiver went (its port lost, closed or switched): what was gathered
    // from it goes, a hold on its difference ends, and the answer to a
    // question about it sets nothing.
    void receiverGone();
    void setThresholdMs(int thresholdMs);
    int thresholdMs() const { return thresholdMs_; }

    // Each time an offset is known, and each second without one (no current
    // fix). Samples without a current fix or a trusted second are not taken,
    // and a missing fix drops those gathered, so a correction rests only on
    // what came since; so does a whole-second jump, and a difference beyond a
    // step after it is asked about as leap seconds learnt.
    KeepDecision feed(const KeepSample& sample);

    // The correction in flight was written: appliedNs (GPS minus PC) at the
    // local time localMsOfDay (ms since local midnight) for the status line.
    // Counted even when keeping ended meanwhile: the clock did move.
    void corrected(std::int64_t appliedNs, std::int64_t localMsOfDay);
    // The correction in flight was refused: keeping stops with the reason.
    void refused(const std::string& reason);
    // The correction in flight could not be written now (a click is being
    // set): the slot passes, keeping goes on.
    void skipped();
    bool writing() const { return writing_; }
    // The answer to Ask. Yes: the next current, trusted offset is written at
    // once, whatever its size, as the first setting was. No: hold until the
    // difference is within a step again.
    void answered(bool setAnyway);

    State state() const;
    // Keeping or held: the clock is in keeping's care, its threshold counts,
    // and the window's close hides it to the tray.
    bool keeping() const;
    int corrections() const { return corrections_; }
    const std::string& stopReason() const { return stopReason_; }

    // The status line's part for keeping: "nachgeführt 3x, zuletzt -0,031 s
    // um 12:04:44"; before the first correction "Nachführen an (Schwelle 20
    // ms)"; held, " · angehalten: Abweichung über 0,5 s" after either;
    // stopped "Nachführen beendet: <Grund>"; empty when off or before the
    // first setting.
    std::string statusText() const;

private:
    // Where keeping stands once it has begun.
    enum class Run {
        Watching, // comparing, correcting when due
        Asking,   // a large difference waits for the user's answer
        Holding,  // the user declined a large difference: quiet until it is back within a step
        Refused,  // a correction was refused
    };
    void begin();
    std::int64_t thresholdNs() const;
    KeepDecision decide(std::int64_t offsetNs);

    int thresholdMs_;
    bool enabled_ = false;
    bool settingDone_ = false;
    Run run_ = Run::Watching;
    bool writing_ = false;    // a correction is in flight; nothing else until it is answered
    bool answerVoid_ = false; // the receiver asked about went while the question was up
    bool setNext_ = false;    // "Ja" to a large difference
    bool jumped_ = false;     // the receiver's time jumped by whole seconds since the last decision
    std::vector<std::int64_t> samples_;
    std::int64_t lastSlot_ = -1; // the quarter minute last decided in
    int corrections_ = 0;
    std::int64_t lastCorrectionNs_ = 0;
    std::int64_t lastCorrectionLocalMs_ = 0;
    std::string stopReason_;
};

// How the receiver stands beside keeping's state, for the tray.
struct KeepingSight {
    enum class Link {
        NotConnected,
        NoData, // silent, or the port was lost
        Data,
    };
    Link link = Link::NotConnected;
    bool fixCurrent = false;
    // Why the second serves no correction now, when it does not.
    enum class Doubt {
        None,
        Settling, // no offset yet, or the burst's start not yet steady
        FullLine, // the line is full: the second is known only roughly
        FarOff,   // more than 12 hours from the PC clock
    };
    Doubt doubt = Doubt::None;
};

// The tray's dot and its tooltip's first line (after "sattakt: ").
struct TrayLook {
    enum class Light { Grey, Red, Yellow, Green };
    Light light = Light::Grey;
    std::string text;
    friend bool operator==(const TrayLook&, const TrayLook&) = default;
};

// The state in words: "PC-Uhr wird nachgeführt", "Nachführen aus",
// "Nachführen beginnt, sobald die PC-Uhr gestellt ist", "Nachführen
// angehalten: Abweichung über 0,5 s", "Nachführen beendet: <Grund>".
std::string keepingStateText(const ClockKeeper& keeper);

// Green only while the clock is kept from a usable second; a stop is red
// whatever the link, with its reason.
TrayLook trayLook(const ClockKeeper& keeper, const KeepingSight& sight);

// For "Verlauf": how keeping stands, as a sentence; empty while keeping (the
// threshold's band says it).
std::string keepingSummary(const ClockKeeper& keeper);

// The question for Ask: the correction (GPS minus PC) it would take.
std::string keepQuestionText(std::int64_t correctionNs);
// The question for Ask after a whole-second jump: "Der Empfänger hat seine
// Schaltsekunden gelernt: um -2 s stellen?", the correction in whole seconds.
std::string keepJumpQuestionText(std::int64_t correctionNs);
// The message when keeping stopped because a correction was refused.
std::string keepStoppedText(const std::string& reason);

} // namespace core
