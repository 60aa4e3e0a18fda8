#include "ui/clock_setting.h"

#include "platform/zone_source.h"
#include "ui/clock_status_line.h"

#include <QPointer>

#include <utility>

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
    Request request;
    request.withDate = withDate;
    request.sinceNs = c_.monotonicNs();
    request_ = request;
    window_.wantFreshFix();
}

void ClockSetting::portGone()
{
    request_.reset();
    status_.setSettling(false);
    if (state_ == State::Fetching)
        state_ = State::None;
    // A question still up: its "Ja" has no fix to come.
    if (state_ == State::Asking)
        portGoneWhileAsking_ = true;
}

void ClockSetting::fixTaken(const core::TimeReading& reading, std::int64_t sentenceStartNs)
{
    if (!request_)
        return;
    if (!core::isRealTimeOfDay(reading)) {
        // No second to wait for: a time of day that does not exist never reaches the clock.
        request_.reset();
        status_.setSettling(false);
        refused(platform::ClockResult::refused(platform::kReasonInvalidTime));
        return;
    }
    const std::int64_t now = c_.monotonicNs();
    // After a question the answer may have taken minutes, or the PC slept
    // meanwhile: a fix from before it is carried on no further.
    if (request_->freshFromNs && timing_.burstStartNs(reading, sentenceStartNs) < *request_->freshFromNs) {
        window_.wantFreshFix();
        return;
    }
    // Old sentences that waited in a buffer, or a burst whose start was not
    // seen, never reach the clock unasked: the click waits a few bursts for a
    // second that agrees with the phase.
    const core::ReceiverTiming::Trust trust = timing_.trust(reading, now);
    if (trust == core::ReceiverTiming::Trust::Settling && !request_->untrustedConfirmed
        && now - request_->sinceNs < kSettleWaitNs) {
        status_.setSettling(true);
        window_.wantFreshFix();
        return;
    }
    status_.setSettling(false);
    const Request request = *request_;
    request_.reset();
    if (trust != core::ReceiverTiming::Trust::Steady && !request.untrustedConfirmed) {
        askThen(request,
                {untrustedQuestion(trust == core::ReceiverTiming::Trust::Uncertain), QStringLiteral("clock confirmed"),
                 QStringLiteral("clock declined"), [](Request& r) { r.untrustedConfirmed = true; }, std::nullopt});
        return;
    }
    core::DateRule rule = timing_.dateRule();
    rule.receiverDate = request.withDate;
    const auto instant = timing_.gpsNow(reading, sentenceStartNs, now, c_.wallUtcMs(), rule);
    if (!instant) {
        refused(platform::ClockResult::refused(platform::kReasonInvalidTime));
        return;
    }
    if (instant->farFromPcClock && !request.farConfirmed) {
        // A receiver's date a day off, or a PC clock far off: the user decides.
        askThen(request, {farOffQuestion(instant->utcMs), QStringLiteral("clock confirmed"),
                          QStringLiteral("clock declined"), [](Request& r) { r.farConfirmed = true; }, std::nullopt});
        return;
    }
    // The named instant tied to the moment its second began (the pulse's edge,
    // or the burst start less the delay): exact, whenever the setter writes.
    setClock(request, instant->utcMs,
             {instant->namedUtcMs, timing_.namedSecondStart(reading, sentenceStartNs, now).monotonicNs});
}

void ClockSetting::askThen(const Request& request, Question question)
{
    state_ = State::Asking;
    portGoneWhileAsking_ = false;
    window_.later([this, request, question = std::move(question)] {
        const bool yes = c_.ask && c_.ask(question.text);
        if (ending_)
            return;
        window_.trace(yes ? question.yesTrace : question.noTrace);
        if (std::exchange(portGoneWhileAsking_, false)) {
            // The receiver went meanwhile: nothing to set the clock from.
            state_ = State::None;
            return;
        }
        if (!yes) {
            if (question.noRefusal) {
                refused(*question.noRefusal);
                return;
            }
            // "Nein": the clock keeps its time, and the program goes on.
            state_ = State::None;
            return;
        }
        // The instant comes from a fix taken after the answer, and it may wait
        // for its second to settle again.
        Request again = request;
        question.confirm(again);
        again.sinceNs = c_.monotonicNs();
        again.freshFromNs = again.sinceNs;
        state_ = State::Fetching;
        request_ = again;
        window_.wantFreshFix();
    });
}

QString ClockSetting::untrustedQuestion(bool fullLine) const
{
    const std::int64_t seconds = (timing_.uncertaintyNs() + core::kNsPerSecond - 1) / core::kNsPerSecond;
    const QString why = fullLine ? QStringLiteral("Der Empfänger sendet mehr, als die Leitung in einer Sekunde trägt")
                                 : QStringLiteral("Der Sekundentakt des Empfängers hat sich in %1 s nicht eingestellt")
                                       .arg(kSettleWaitNs / core::kNsPerSecond);
    return QStringLiteral("%1: die GPS-Sekunde ist nur auf etwa %2 s genau bekannt.\n\n"
                          "Abhilfe: am Empfänger eine höhere Baudrate einstellen oder die Satellitensätze (GSV) "
                          "abschalten.\n\nPC-Uhr trotzdem stellen?")
        .arg(why)
        .arg(seconds);
}

QString ClockSetting::farOffQuestion(std::int64_t instantMs) const
{
    const auto local = [this](std::int64_t utcMs) {
        return fromCore(core::germanDateTime(core::localFromUtc(utcMs, c_.zone->offsetSeconds(utcMs))));
    };
    const QString zone = c_.zone->name();
    return QStringLiteral("Die GPS-Zeit weicht um mehr als 12 Stunden von der PC-Uhr ab.\n\n"
                          "GPS-Zeit: %1\nPC-Uhr: %2\n(beide in der Zeitzone des PCs%3)\n\n"
                          "PC-Uhr trotzdem auf die GPS-Zeit stellen?")
        .arg(local(instantMs), local(c_.wallUtcMs()), zone.isEmpty() ? QString() : QStringLiteral(": ") + zone);
}

void ClockSetting::setClock(const Request& request, std::int64_t instantMs, const platform::ClockTarget& target)
{
    state_ = State::Writing;
    window_.trace(QStringLiteral("clock\t%1").arg(instantMs));
    status_.settingAsked(instantMs);
    auto done = [self = QPointer<ClockSetting>(this), request](const platform::ClockResult& result) {
        if (!self)
            return;
        self->answered(request, result);
        if (self->window_.answered)
            self->window_.answered();
    };
    if (request.pausingSync)
        c_.clockSetter->setUtcPausingSyncThen(target, std::move(done));
    else
        c_.clockSetter->setUtcThen(target, std::move(done));
}

void ClockSetting::answered(const Request& request, const platform::ClockResult& result)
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
    if (result.why == platform::ClockResult::Refusal::AutomaticSync && !request.pausingSync
        && c_.clockSetter->canPauseAutomaticSync()) {
        askThen(request,
                {QStringLiteral("Die automatische Zeitsynchronisation ist eingeschaltet: der PC holt seine Zeit "
                                "selbst von Zeitservern im Internet, und solange sie an ist, lässt er die Uhr nicht "
                                "von Hand stellen.\n\nFür das Stellen ausschalten und danach wieder einschalten?"),
                 QStringLiteral("sync pause confirmed"), QStringLiteral("sync pause declined"),
                 [](Request& r) { r.pausingSync = true; },
                 platform::ClockResult::refused(platform::kReasonAutomaticSync,
                                                platform::ClockResult::Refusal::AutomaticSync)});
        return;
    }
    refused(result);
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
    // A note beside the refusal (automatic synchronisation left off) is said too.
    const QString wayOn = platform::wayOnFor(result.why);
    const QString text = kClockRefused + QStringLiteral("\n  ") + result.reason
                         + (wayOn.isEmpty() ? QString() : QStringLiteral("\n\n") + wayOn)
                         + (result.note.isEmpty() ? QString() : QStringLiteral("\n\n") + result.note);
    window_.later([this, text] {
        window_.message(text);
        state_ = State::None;
    });
}

} // namespace ui
