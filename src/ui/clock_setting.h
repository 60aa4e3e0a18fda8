#pragma once
// Setting the PC clock, from the click to the system's answer: the request
// (with the date or the time of day only), the fresh fix it waits for, the
// wait for a settled second, the question before a time far from the PC's
// clock, the write, the answer, the refusal and the way on. One setting runs
// at a time. The window starts time intakes when asked and hands over their
// fix; a clock keeper would be a sibling of this.
#include "core/clock.h"
#include "core/receiver_timing.h"
#include "core/time_sentence.h"
#include "platform/clock_setter.h"
#include "ui/collaborators.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace ui {

class ClockStatusLine;

class ClockSetting : public QObject {
    Q_OBJECT
public:
    // What the setting needs of the window.
    struct Window {
        // Start a time intake whose fix comes to fixTaken.
        std::function<void()> wantFreshFix;
        // Run work from the event loop, after whatever runs now has ended.
        std::function<void(std::function<void()>)> later;
        // The modal message box.
        std::function<void(const QString&)> message;
        std::function<void(const QString&)> trace;
        // The clock is set: the window stops showing new times and ends soon.
        std::function<void()> clockSet;
        // An answer came from the event loop: the window reads on.
        std::function<void()> answered;
    };

    // A click that waits this long for the second to settle is written with what is known.
    static constexpr std::int64_t kSettleWaitNs = 15 * core::kNsPerSecond;

    ClockSetting(const Collaborators& c, const core::ReceiverTiming& timing, ClockStatusLine& status, Window window);

    // A click: false while a setting runs (a double click, a click while the
    // system asks for the password): that is no second request.
    bool clicked();
    // The click's turn has come: `withDate` sets date and time ("Datum"),
    // otherwise the PC keeps the local date it has now.
    void request(bool withDate);
    // The click went without its turn (no port).
    void dropped();
    // A time intake's fix is awaited for the clock.
    bool awaitingFix() const { return request_.has_value(); }
    void fixTaken(const core::TimeReading& reading, std::int64_t sentenceStartNs);
    // The port went: a click waiting and a fix awaited go with it.
    void portGone();
    // Polling stopped: no fix comes for the request.
    void cancelFix() { request_.reset(); }
    // The program ends: nothing more is asked or shown.
    void end() { ending_ = true; }
    bool clockWasSet() const { return set_; }
    // The program stays open after a setting (the clock is kept): the next
    // time shown is new again.
    void stayOpen() { set_ = false; }

    // A correction while the clock is kept: the PC clock moves by correctionNs
    // (GPS minus PC) now, without a question and without asking for a
    // password; `done` gets the answer. Refused at once while a setting runs.
    void correct(std::int64_t correctionNs, std::function<void(const platform::ClockResult&)> done);

private:
    enum class State {
        None,
        Fetching, // the click waits, or its fresh fix is awaited
        Asking,   // a question (far-off time, synchronisation) is due or up
        Writing,  // the system has the instant; its answer (and a refusal's box) to come
    };
    struct Request {
        bool withDate;
        core::CivilDate pcDateAtPress;
        std::int64_t sinceNs; // the click's turn
    };
    struct Write {
        Request request;
        core::TimeReading reading;
        std::int64_t sentenceStartNs;
    };
    // GPS time now, to the ms, and the monotonic moment it holds at exactly
    // (the ms are whole, the time since the named second began is not).
    struct Instant {
        std::int64_t utcMs = 0;
        std::int64_t monotonicNs = 0;
    };
    std::optional<Instant> presentInstant(const Write& write) const;
    void confirmThenSet(const Write& write);
    QString farOffQuestion(std::int64_t instantMs) const;
    void setClock(const Write& write, const Instant& instant, bool pausingSync);
    void answered(const Write& write, const platform::ClockResult& result, bool pausedSync);
    void askToPauseSync(const Write& write);
    void refused(const platform::ClockResult& result);

    const Collaborators& c_;
    const core::ReceiverTiming& timing_;
    ClockStatusLine& status_;
    Window window_;
    State state_ = State::None;
    std::optional<Request> request_;
    bool set_ = false;
    bool ending_ = false;
};

} // namespace ui
