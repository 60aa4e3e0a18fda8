#include "ui/clock_setting.h"

#include "platform/zone_source.h"
#include "ui/clock_status_line.h"

#include <QPointer>

namespace ui {

namespace {

const QString kClockRefused = QStringLiteral("Die PC-Uhr konnte nicht gestellt werden!");

QString fromCore(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

ClockSetting::ClockSetting(const Collaborators& c, const core::ReceiverTiming& timing, ClockStatusLine& status,
                           Window window)
    : c_(c)
    , timing_(timing)
    , status_(status)
    , window_(std::move(window))
{ }

bool ClockSetting::clicked()
{
    if (state_ != State::None)
        return false;
    state_ = State::Fetching;
    return true;
}

void ClockSetting::dropped()
{
    state_ = State::None;
}

void ClockSetting::request(bool withDate)
{
    core::CivilDate pcDate;
    if (!withDate) {
        // The PC keeps the local date it has now, before the fresh fix is awaited.
        const std::int64_t now = c_.wallUtcMs();
        pcDate = core::localFromUtc(now, c_.zone->offsetSeconds(now)).date;
    }
    request_ = Request{withDate, pcDate, c_.monotonicNs()};
    window_.wantFreshFix();
}

void ClockSetting::portGone()
{
    request_.reset();
    status_.setSettling(false);
    if (state_ == State::Fetching)
        state_ = State::None;
}

void ClockSetting::fixTaken(const core::TimeReading& reading, std::int64_t sentenceStartNs)
{
    if (!request_)
        return;
    const std::int64_t now = c_.monotonicNs();
    // Old sentences that waited in a buffer, or a burst whose start was not
    // seen, never reach the clock: the click waits a few bursts for a second
    // that agrees with the phase.
    if (timing_.trust(reading, now) == core::ReceiverTiming::Trust::Settling
        && now - request_->sinceNs < kSettleWaitNs) {
        status_.setSettling(true);
        window_.wantFreshFix();
        return;
    }
    status_.setSettling(false);
    const Write write{*request_, reading, sentenceStartNs};
    request_.reset();
    const auto instant = presentInstant(write);
    if (!instant) {
        refused(platform::ClockResult::refused(platform::kReasonInvalidTime));
        return;
    }
    if (core::farFromPcClock(instant->utcMs, c_.wallUtcMs())) {
        // A receiver with the week-number rollover names a date 1024 weeks back: the user decides.
        state_ = State::Asking;
        window_.later([this, write] { confirmThenSet(write); });
        return;
    }
    setClock(write, *instant, false);
}

std::optional<ClockSetting::Instant> ClockSetting::presentInstant(const Write& write) const
{
    // The sentence names the second its receiver began the burst with, a delay
    // before that burst's first byte arrived (or the pulse marked); the clock gets the present.
    const std::int64_t now = c_.monotonicNs();
    const std::int64_t elapsedMs = timing_.sinceNamedSecondMs(write.reading, write.sentenceStartNs, now);
    // What the whole ms leave of the time since the named second, so the target holds exactly.
    const std::int64_t atNs =
        now - (timing_.sinceNamedSecondNs(write.reading, write.sentenceStartNs, now) - core::msToNs(elapsedMs));
    std::optional<std::int64_t> utcMs;
    if (write.request.withDate) {
        utcMs = core::instantWithDateMs(write.reading, elapsedMs);
    } else if (const auto gps = core::timeOfDayInstantMs(write.reading, c_.wallUtcMs() - elapsedMs)) {
        // Only the time of day counts here: a receiver without a date yet serves too.
        utcMs = core::timeOnlyUtcMs(*gps + elapsedMs, write.request.pcDateAtPress,
                                    [this](std::int64_t ms) { return c_.zone->offsetSeconds(ms); });
    }
    if (!utcMs)
        return std::nullopt;
    return Instant{*utcMs, atNs};
}

void ClockSetting::confirmThenSet(const Write& write)
{
    const auto asked = presentInstant(write);
    const bool yes = asked && c_.ask && c_.ask(farOffQuestion(asked->utcMs));
    if (ending_)
        return;
    window_.trace(yes ? QStringLiteral("clock confirmed") : QStringLiteral("clock declined"));
    // The answer took its time: the clock gets the present, not the instant asked about.
    const auto instant = yes ? presentInstant(write) : std::nullopt;
    if (!instant) {
        // "Nein": the clock keeps its time, and the program goes on.
        state_ = State::None;
        return;
    }
    setClock(write, *instant, false);
}

QString ClockSetting::farOffQuestion(std::int64_t instantMs) const
{
    const auto local = [this](std::int64_t utcMs) {
        return fromCore(core::germanDateTime(core::localFromUtc(utcMs, c_.zone->offsetSeconds(utcMs))));
    };
    const QString zone = c_.zone->name();
    return QStringLiteral("Die GPS-Zeit weicht um mehr als einen Tag von der PC-Uhr ab.\n\n"
                          "GPS-Zeit: %1\nPC-Uhr: %2\n(beide in der Zeitzone des PCs%3)\n\n"
                          "PC-Uhr trotzdem auf die GPS-Zeit stellen?")
        .arg(local(instantMs), local(c_.wallUtcMs()), zone.isEmpty() ? QString() : QStringLiteral(": ") + zone);
}

void ClockSetting::setClock(const Write& write, const Instant& instant, bool pausingSync)
{
    state_ = State::Writing;
    window_.trace(QStringLiteral("clock\t%1").arg(instant.utcMs));
    status_.settingAsked(instant.utcMs);
    // Tied to the monotonic clock, so the setter writes the instant of its own moment.
    const platform::ClockTarget target{instant.utcMs, instant.monotonicNs};
    auto done = [self = QPointer<ClockSetting>(this), write, pausingSync](const platform::ClockResult& result) {
        if (!self)
            return;
        self->answered(write, result, pausingSync);
        if (self->window_.answered)
            self->window_.answered();
    };
    if (pausingSync)
        c_.clockSetter->setUtcPausingSyncThen(target, std::move(done));
    else
        c_.clockSetter->setUtcThen(target, std::move(done));
}

void ClockSetting::answered(const Write& write, const platform::ClockResult& result, bool pausedSync)
{
    if (ending_)
        return;
    if (result.ok) {
        state_ = State::None;
        set_ = true;
        window_.trace(QStringLiteral("clock set"));
        if (!result.note.isEmpty()) {
            const QString note = result.note;
            window_.later([this, note] { window_.message(QStringLiteral("PC-Uhr gestellt.\n  ") + note); });
        }
        window_.clockSet();
        status_.clockSet();
        return;
    }
    if (result.why == platform::ClockResult::Refusal::AutomaticSync && !pausedSync
        && c_.clockSetter->canPauseAutomaticSync()) {
        state_ = State::Asking;
        window_.later([this, write] { askToPauseSync(write); });
        return;
    }
    refused(result);
}

void ClockSetting::askToPauseSync(const Write& write)
{
    const bool yes =
        c_.ask
        && c_.ask(QStringLiteral("Die automatische Zeitsynchronisation ist eingeschaltet: der PC holt seine Zeit "
                                 "selbst von Zeitservern im Internet, und solange sie an ist, lässt er die Uhr nicht "
                                 "von Hand stellen.\n\nFür das Stellen ausschalten und danach wieder einschalten?"));
    if (ending_)
        return;
    window_.trace(yes ? QStringLiteral("sync pause confirmed") : QStringLiteral("sync pause declined"));
    const auto instant = yes ? presentInstant(write) : std::nullopt;
    if (!instant) {
        refused(platform::ClockResult::refused(platform::kReasonAutomaticSync,
                                               platform::ClockResult::Refusal::AutomaticSync));
        return;
    }
    setClock(write, *instant, true);
}

void ClockSetting::correct(std::int64_t correctionNs, std::function<void(const platform::ClockResult&)> done)
{
    if (state_ != State::None || ending_) {
        done(platform::ClockResult::refused(QStringLiteral("Die PC-Uhr wird gerade gestellt")));
        return;
    }
    state_ = State::Writing;
    const std::int64_t instantMs = c_.wallUtcMs() + core::nearestMs(correctionNs);
    window_.trace(QStringLiteral("correction\t%1").arg(instantMs));
    c_.clockSetter->setUtcQuietlyThen(
        {instantMs, c_.monotonicNs()},
        [self = QPointer<ClockSetting>(this), done = std::move(done)](const platform::ClockResult& result) {
            if (!self)
                return;
            self->state_ = State::None;
            if (!self->ending_)
                done(result);
            if (self->window_.answered)
                self->window_.answered();
        });
}

void ClockSetting::refused(const platform::ClockResult& result)
{
    // The program goes on polling, so the user can try again; the box waits for
    // the intake loop to end, so reading goes on while it is up.
    const QString wayOn = platform::wayOnFor(result.why);
    const QString text = kClockRefused + QStringLiteral("\n  ") + result.reason
                         + (wayOn.isEmpty() ? QString() : QStringLiteral("\n\n") + wayOn);
    window_.later([this, text] {
        window_.message(text);
        state_ = State::None;
    });
}

} // namespace ui
