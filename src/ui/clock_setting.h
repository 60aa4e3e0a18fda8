#pragma once
// Setting the PC clock, from the click to the system's answer: the request
// (with the date or the time of day only), the fresh fix it waits for, the
// wait for a settled second, the questions before a second the timing does not
// trust and before a time far from the PC's clock, the write, the answer, the
// refusal and the way on. After every question the instant comes from a fix
// whose burst began after the answer, never one carried across it. One
// setting runs at a time. The window starts time intakes when asked and hands
// over their fix.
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

    // A click that waits this long for the second to settle asks whether to
    // write what is known.
    static constexpr std::int64_t kSettleWaitNs = 15 * core::kNsPerSecond;

    ClockSetting(const Collaborators& c, const core::ReceiverTiming& timing, ClockStatusLine& status, Window window);

    // A click: false while a setting runs (a double click, a click while the
    // system asks for the password): that is no second request.
    bool clicked();
    // The click's turn has come: `withDate` takes the receiver's date
    // ("Datum"), otherwise the time of day goes nearest the PC clock
    // (core::DateRule).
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
    // A setting runs, from the click to its answer: a correction now would be refused.
    bool busy() const { return state_ != State::None; }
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
        bool withDate = true;
        std::int64_t sinceNs = 0; // the click's turn, or the last answer: the settle wait counts from here
        // After a question: only a fix whose burst began after the answer.
        std::optional<std::int64_t> freshFromNs;
        // What the user has said "Ja" to.
        bool untrustedConfirmed = false;
        bool farConfirmed = false;
        bool pausingSync = false;
    };
    struct Question {
        QString text;
        QString yesTrace;
        QString noTrace;
        // What "Ja" confirms; "Nein" leaves the clock alone, or shows `noRefusal` when it has a reason.
        std::function<void(Request&)> confirm;
        std::optional<platform::ClockResult> noRefusal;
    };
    void askThen(const Request& request, Question question);
    QString untrustedQuestion(bool fullLine) const;
    QString farOffQuestion(std::int64_t instantMs) const;
    // instantMs: GPS time now, for the trace and the status line; the target,
    // tied to the monotonic clock, is what the setter carries on to its own moment.
    void setClock(const Request& request, std::int64_t instantMs, const platform::ClockTarget& target);
    void answered(const Request& request, const platform::ClockResult& result);
    void refused(const platform::ClockResult& result);

    const Collaborators& c_;
    const core::ReceiverTiming& timing_;
    ClockStatusLine& status_;
    Window window_;
    State state_ = State::None;
    std::optional<Request> request_;
    bool set_ = false;
    bool ending_ = false;
    bool portGoneWhileAsking_ = false;
};

} // namespace ui
