#include "platform/clock_setter.h"

#include "core/clock.h"

#ifdef Q_OS_WIN
#include "platform/clock_service_win.h"
#endif

#include <chrono>
#include <utility>

namespace platform {

std::int64_t steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t ClockTarget::utcMsAt(std::int64_t monotonicNowNs) const
{
    // Instants before 1970 round the same way.
    return core::nearestMs(utcNsAt(monotonicNowNs));
}

ClockResult ClockResult::refused(QString reason)
{
    const std::pair<const QString*, Refusal> known[] = {
        {&kReasonNoPermission, Refusal::NoPermission},
        {&kReasonAutomaticSync, Refusal::AutomaticSync},
        {&kReasonServiceUnreachable, Refusal::ServiceUnreachable},
        {&kReasonServiceLost, Refusal::ServiceLost},
        {&kReasonInvalidTime, Refusal::InvalidTime},
    };
    Refusal why = Refusal::Other;
    for (const auto& [text, kind] : known) {
        if (reason == *text)
            why = kind;
    }
    return refused(std::move(reason), why);
}

QString wayOnFor(ClockResult::Refusal why)
{
#ifdef Q_OS_WIN
    return windowsWayOnFor(why, QString::fromStdWString(currentAccountName()));
#else
    switch (why) {
    case ClockResult::Refusal::NoPermission:
        return QStringLiteral("Ohne Passwort stellen Mitglieder der Gruppe „sattakt“ die Uhr: "
                              "sudo adduser $USER sattakt, dann ab- und wieder anmelden.");
    case ClockResult::Refusal::AutomaticSync:
        return QStringLiteral("Automatische Zeitsynchronisation heißt: der PC holt seine Zeit selbst von Zeitservern "
                              "im Internet. Ausschalten mit „timedatectl set-ntp false“, wieder ein mit "
                              "„timedatectl set-ntp true“.");
    case ClockResult::Refusal::ServiceUnreachable:
        return QStringLiteral("Der Zeitdienst des Systems (systemd-timedated) antwortet nicht; "
                              "„timedatectl status“ zeigt, ob er läuft.");
    case ClockResult::Refusal::ServiceLost:
        return QStringLiteral("Nochmals „PC - Uhr stellen“ drücken.");
    case ClockResult::Refusal::None:
    case ClockResult::Refusal::InvalidTime:
    case ClockResult::Refusal::NotInGroup:
    case ClockResult::Refusal::ServiceStopped:
    case ClockResult::Refusal::ServiceNotInstalled:
    case ClockResult::Refusal::Other:
        break;
    }
    return {};
#endif
}

QString windowsWayOnFor(ClockResult::Refusal why, const QString& account)
{
    // Typed into a console as it stands: quoted, as an account may hold a blank.
    const QString name = account.isEmpty() ? QStringLiteral("KONTO") : account;
    switch (why) {
    case ClockResult::Refusal::NoPermission:
        return QStringLiteral("Bei der Rückfrage der Benutzerkontensteuerung „Ja“ wählen, oder sattakt mit "
                              "„Als Administrator ausführen“ starten.");
    case ClockResult::Refusal::NotInGroup:
        return QStringLiteral("Ohne Rückfrage stellt der Dienst „sattakt“ die Uhr für die Mitglieder der Gruppe "
                              "„sattakt“. Aufnehmen kann ein Administrator, in einer Eingabeaufforderung mit „Als "
                              "Administrator ausführen“: net localgroup sattakt \"%1\" /add – danach ab- und wieder "
                              "anmelden.")
            .arg(name);
    case ClockResult::Refusal::ServiceStopped:
        return QStringLiteral("Ohne Rückfrage stellt der Dienst „sattakt“ die Uhr; er läuft nicht. Starten kann ihn "
                              "ein Administrator, in einer Eingabeaufforderung mit „Als Administrator ausführen“: "
                              "net start sattakt (oder unter „Dienste“).");
    case ClockResult::Refusal::ServiceNotInstalled:
        return QStringLiteral("Ohne Rückfrage stellt der Dienst „sattakt“ die Uhr, den das Installationsprogramm von "
                              "sattakt einrichtet; dieses sattakt läuft ohne ihn (etwa als kopierte sattakt.exe). "
                              "Ohne ihn bei der Rückfrage der Benutzerkontensteuerung „Ja“ wählen, und zum "
                              "Nachführen sattakt mit „Als Administrator ausführen“ starten.");
    case ClockResult::Refusal::ServiceUnreachable:
        return QStringLiteral("„sc query sattakt“ zeigt, ob der Dienst läuft; die Ereignisanzeige (Windows-Protokolle "
                              "> Anwendung, Quelle „sattakt“) sagt mehr.");
    case ClockResult::Refusal::ServiceLost:
        return QStringLiteral("Nochmals „PC - Uhr stellen“ drücken.");
    case ClockResult::Refusal::None:
    case ClockResult::Refusal::AutomaticSync:
    case ClockResult::Refusal::InvalidTime:
    case ClockResult::Refusal::Other:
        break;
    }
    return {};
}

std::optional<ClockResult> clockServiceResult(core::ServiceReach reach, const core::ServiceAnswer& answer)
{
    using Refusal = ClockResult::Refusal;
    switch (reach) {
    case core::ServiceReach::NotInstalled:
        return ClockResult::refused(kReasonClockServiceNotInstalled, Refusal::ServiceNotInstalled);
    case core::ServiceReach::Stopped:
        return ClockResult::refused(kReasonClockServiceStopped, Refusal::ServiceStopped);
    case core::ServiceReach::NotAllowed:
        return ClockResult::refused(kReasonNotInGroup, Refusal::NotInGroup);
    case core::ServiceReach::NoAnswer:
        return ClockResult::refused(kReasonClockServiceNoAnswer, Refusal::ServiceUnreachable);
    case core::ServiceReach::Answered:
        break;
    }
    switch (answer.status) {
    case core::ServiceStatus::Done:
        return ClockResult::success();
    case core::ServiceStatus::NotAllowed:
        return ClockResult::refused(kReasonNotInGroup, Refusal::NotInGroup);
    case core::ServiceStatus::OutOfReach:
        return ClockResult::refused(kReasonOutOfReach, Refusal::InvalidTime);
    case core::ServiceStatus::TooMany:
        return ClockResult::refused(kReasonClockServiceBusy, Refusal::Other);
    case core::ServiceStatus::Malformed:
    case core::ServiceStatus::OtherVersion:
        return ClockResult::refused(kReasonClockServiceOtherVersion, Refusal::Other);
    case core::ServiceStatus::SystemError:
        break;
    }
    // ERROR_PRIVILEGE_NOT_HELD: the service itself lacks the right.
    if (answer.systemError == 1314)
        return ClockResult::refused(kReasonClockServiceLacksRight, Refusal::Other);
    return std::nullopt;
}

QString boundedReason(const QString& text)
{
    QString line = text.simplified();
    if (line.size() <= kMaxReasonLength)
        return line;
    qsizetype cut = kMaxReasonLength - 1;
    // Never split a character that takes two UTF-16 units.
    if (line.at(cut).isLowSurrogate())
        --cut;
    line.truncate(cut);
    return line + QChar(0x2026);
}

} // namespace platform
