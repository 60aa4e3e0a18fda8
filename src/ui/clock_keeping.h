#pragma once
// Keeping the PC clock while sattakt stays open: the window hands over what it
// knows once a second, and this decides (through core::ClockKeeper) when a
// correction is due, keeps the history for "Verlauf", feeds the time daemon,
// and says what to show. It writes nothing and asks nothing itself: the window
// does both through its clock setting and its question, and reports back.
#include "core/clock_keeper.h"
#include "core/offset_history.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace ui {

class ClockKeeping : public QObject {
    Q_OBJECT
public:
    // What the window knows at one second's status update.
    struct Second {
        std::optional<std::int64_t> offsetNs; // the PC clock minus GPS, when known
        bool fixCurrent = false;
        bool secondTrusted = false;
        std::int64_t pcUtcNs = 0;     // the PC clock now
        std::int64_t monotonicNs = 0; // the window's monotonic clock now
        // For the time daemon: GPS time and the PC clock at one moment (the
        // steady start of the last fix's burst), when the second is trusted.
        std::optional<std::int64_t> burstGpsUtcNs;
        std::optional<std::int64_t> burstPcUtcNs;
        // The receiver's named time jumped by this many whole seconds since the last second.
        int wholeSecondJump = 0;
        // The second began at the receiver's pulse (then the moment above is its edge).
        bool pulse = false;
    };
    // GPS time and the PC clock at one moment, ns since 1970, and whether the receiver's pulse marked it.
    using DaemonFeed = std::function<void(std::int64_t gpsUtcNs, std::int64_t pcUtcNs, bool pulse)>;

    explicit ClockKeeping(int thresholdMs = core::kDefaultKeepThresholdMs, QObject* parent = nullptr);

    // The option (command line or menu). Off stops keeping at once; on after
    // the clock was set in this run starts it.
    void setEnabled(bool enabled);
    bool enabled() const { return keeper_.enabled(); }
    void setThresholdMs(int thresholdMs);
    int thresholdMs() const { return keeper_.thresholdMs(); }
    // Where trusted seconds go besides (the time daemon); empty: nowhere.
    void setDaemonFeed(DaemonFeed feed);

    // A setting succeeded: with the option on, keeping begins (again), and
    // the window stays open.
    void settingDone();
    // The receiver went: keeping forgets what it had from it.
    void receiverGone();
    // The program ends: keeping ends with it, and nothing answers any more.
    void end();
    core::ClockKeeper::State state() const { return keeper_.state(); }
    bool keeping() const { return keeper_.keeping(); }

    void second(const Second& second);

    // The answers to correctionWanted and questionWanted.
    void correctionWritten(std::int64_t appliedNs, std::int64_t localMsOfDay, std::int64_t monotonicNs);
    // Refused for `reason`; `wayOn` says in the message what helps.
    void correctionRefused(const QString& reason, const QString& wayOn);
    // The correction could not be written now (a click is being set): the slot passes.
    void correctionSkipped();
    void answer(bool setAnyway);

    QString statusText() const;
    const core::OffsetHistory& history() const { return history_; }
    const core::ClockKeeper& keeper() const { return keeper_; }

signals:
    // Write GPS time now, from the current fix, as the button does, but with
    // no question and without ending; then correctionWritten or correctionRefused.
    void correctionWanted(qint64 correctionNs);
    // Ask (after the pump, as every box); then answer().
    void questionWanted(const QString& text);
    // Keeping ended for this reason: a message for the user.
    void stopped(const QString& text);
    // The state or the status text changed: every reader looks again.
    void changed();

private:
    void announce();

    core::ClockKeeper keeper_;
    core::OffsetHistory history_;
    DaemonFeed daemonFeed_;
    bool ended_ = false;
    core::ClockKeeper::State lastState_ = core::ClockKeeper::State::Off;
    QString lastStatus_;
};

} // namespace ui
