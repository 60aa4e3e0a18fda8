#include "platform/clock_setter.h"

#include "core/clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#ifndef Q_OS_WIN
#include <grp.h>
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

PasswordlessSetting passwordlessSettingFrom(const QStringList& polkitDirs, const QString& programDir,
                                            const QString& group)
{
    PasswordlessSetting setting;
    for (const QString& dir : polkitDirs)
        setting.ruleInstalled = setting.ruleInstalled || QFileInfo::exists(QDir(dir).filePath(kPolkitRuleName));
#ifndef Q_OS_WIN
    setting.groupExists = ::getgrnam(group.toLocal8Bit().constData()) != nullptr;
#else
    (void)group;
#endif
    const QFileInfo beside(QDir(programDir).filePath(QStringLiteral("../share/polkit-1/rules.d/") + kPolkitRuleName));
    if (beside.isFile())
        setting.ruleBesideProgram = beside.canonicalFilePath();
    return setting;
}

PasswordlessSetting passwordlessSetting()
{
    return passwordlessSettingFrom(
        {QStringLiteral("/etc/polkit-1/rules.d"), QStringLiteral("/usr/share/polkit-1/rules.d")},
        QCoreApplication::applicationDirPath(), QStringLiteral("sattakt"));
}

namespace {

// A path as a shell takes it.
QString shellWord(const QString& path)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9/._+-]+$"));
    if (plain.match(path).hasMatch())
        return path;
    return QLatin1Char('\'') + QString(path).replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

} // namespace

QString wayOnFor(ClockResult::Refusal why)
{
    return wayOnFor(why, why == ClockResult::Refusal::NoPermission ? passwordlessSetting() : PasswordlessSetting{});
}

QString wayOnFor(ClockResult::Refusal why, const PasswordlessSetting& setting)
{
    switch (why) {
    case ClockResult::Refusal::NoPermission: {
#ifdef Q_OS_WIN
        (void)setting;
        return QStringLiteral("Bei der Rückfrage der Benutzerkontensteuerung „Ja“ wählen; ohne Administratorrechte "
                              "kann ein Administrator dem Konto das Recht „Ändern der Systemzeit“ geben.");
#else
        const QString join = QStringLiteral("„sudo adduser $USER sattakt“ und ab- und wieder anmelden.");
        const QString makeGroup = QStringLiteral("„sudo addgroup --system sattakt“");
        const QString members = QStringLiteral("Ohne Passwort stellen Mitglieder der Gruppe „sattakt“ die Uhr");
        if (setting.ruleInstalled && setting.groupExists)
            return members + QStringLiteral(": ") + join;
        if (setting.ruleInstalled)
            return members + QStringLiteral("; die Gruppe fehlt hier. Anlegen mit ") + makeGroup
                   + QStringLiteral(", dann ") + join;
        const QString lacking = members + QStringLiteral(", wenn ihre polkit-Regel eingerichtet ist; hier fehlt sie. ");
        if (setting.ruleBesideProgram.isEmpty())
            return lacking + QStringLiteral("Das Paket sattakt bringt Regel und Gruppe mit; danach ") + join;
        // A build or an install prefix polkit does not read: the rule from there, and the group.
        return lacking
               + QStringLiteral("Einrichten mit „sudo cp %1 /etc/polkit-1/rules.d/“")
                     .arg(shellWord(setting.ruleBesideProgram))
               + (setting.groupExists ? QString() : QStringLiteral(" und ") + makeGroup) + QStringLiteral(", dann ")
               + join + QStringLiteral(" (Oder das Paket sattakt installieren: es bringt beides mit.)");
#endif
    }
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
    case ClockResult::Refusal::Other:
        break;
    }
    return {};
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
