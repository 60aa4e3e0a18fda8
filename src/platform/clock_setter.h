#pragma once
// Setting the PC clock, the way each OS lets a desktop program do it.
#include "core/clock_service.h"
#include "core/units.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace platform {

// Whether the clock was set; if not, why, in German for the message box's
// second line ("Keine Berechtigung", "Automatische Zeitsynchronisation ist
// eingeschaltet", "Zeitdienst nicht erreichbar", or the system's own text),
// and which kind of refusal it is, so the window can offer a way on.
// Made only as one or the other: no result passes for a success by default.
struct ClockResult {
    enum class Refusal {
        None,                // set
        NoPermission,        // the user may not set the clock
        AutomaticSync,       // the time service refuses while automatic synchronisation is on
        ServiceUnreachable,  // no time service answered
        ServiceLost,         // the connection to the time service broke while it was asked
        InvalidTime,         // the system does not take that instant
        NotInGroup,          // Windows: the clock service serves the group "sattakt", which the user is not in
        ServiceStopped,      // Windows: the clock service is set up but not running
        ServiceNotInstalled, // Windows: no clock service (sattakt run without its installer)
        Other,               // the system's own reason
    };
    // `note`: what went wrong beside a setting that worked (say, the hardware clock).
    static ClockResult success(QString note = {}) { return {true, {}, Refusal::None, std::move(note)}; }
    // The kind is told by the reason when it is one of the texts below.
    static ClockResult refused(QString reason);
    static ClockResult refused(QString reason, Refusal why) { return {false, std::move(reason), why, {}}; }

    bool ok;
    QString reason;
    Refusal why;
    QString note;

private:
    ClockResult(bool set, QString because, Refusal kind, QString beside)
        : ok(set)
        , reason(std::move(because))
        , why(kind)
        , note(std::move(beside))
    { }
};

inline const QString kReasonNoPermission = QStringLiteral("Keine Berechtigung");
inline const QString kReasonAutomaticSync = QStringLiteral("Automatische Zeitsynchronisation ist eingeschaltet");
inline const QString kReasonServiceUnreachable = QStringLiteral("Zeitdienst nicht erreichbar");
inline const QString kReasonInvalidTime = QStringLiteral("Ungültige Uhrzeit");
inline const QString kReasonUnexpectedAnswer = QStringLiteral("Unerwartete Antwort vom Zeitdienst");
inline const QString kReasonServiceLost = QStringLiteral("Verbindung zum Zeitdienst verloren");
// Windows: the clock service sattakt-dienst.
inline const QString kReasonNotInGroup = QStringLiteral("Das Konto ist nicht in der Gruppe „sattakt“");
inline const QString kReasonClockServiceStopped = QStringLiteral("Der Dienst „sattakt“ läuft nicht");
inline const QString kReasonClockServiceNotInstalled = QStringLiteral("Der Dienst „sattakt“ ist nicht eingerichtet");
inline const QString kReasonClockServiceNoAnswer = QStringLiteral("Der Dienst „sattakt“ antwortet nicht");
inline const QString kReasonClockServiceBusy =
    QStringLiteral("Der Dienst „sattakt“ nimmt gerade keine weitere Anfrage an");
inline const QString kReasonClockServiceOtherVersion =
    QStringLiteral("Der Dienst „sattakt“ gehört zu einer anderen Version von sattakt");
inline const QString kReasonClockServiceLacksRight =
    QStringLiteral("Dem Dienst „sattakt“ fehlt das Recht „Ändern der Systemzeit“");
inline const QString kReasonOutOfReach =
    QStringLiteral("Mehr als einen Tag Abstand: dafür sattakt mit „Als Administrator ausführen“ starten");

// The monotonic clock the window stamps with and a ClockTarget is tied to, in
// ns: steady_clock (CLOCK_MONOTONIC on Linux). One function, so the two agree.
std::int64_t steadyNowNs();

// What the clock should read, tied to steadyNowNs: UTC utcMs when that clock
// read monotonicNs. However late the write comes, the instant to write then follows.
struct ClockTarget {
    std::int64_t utcMs = 0;
    std::int64_t monotonicNs = 0;

    // UTC (ns since 1970) when the monotonic clock reads monotonicNowNs.
    std::int64_t utcNsAt(std::int64_t monotonicNowNs) const
    {
        return core::msToNs(utcMs) + (monotonicNowNs - monotonicNs);
    }
    // The same in whole milliseconds, rounded to the nearest.
    std::int64_t utcMsAt(std::int64_t monotonicNowNs) const;
};

class ClockSetter {
public:
    virtual ~ClockSetter() = default;
    // Sets the system clock to the target carried on to the moment of the write.
    // Never blocks: `done` gets the result at once, or later from the event loop
    // while the system asks the user for a password. Not called once the setter
    // is gone.
    virtual void setUtcThen(ClockTarget target, std::function<void(ClockResult)> done) = 0;

    // The same without asking the user (no password dialog): a setting the
    // user did not click for, such as a correction while keeping the clock, is
    // refused instead of interrupting. By default as setUtcThen.
    virtual void setUtcQuietlyThen(ClockTarget target, std::function<void(ClockResult)> done)
    {
        setUtcThen(target, std::move(done));
    }

    // Whether this setter can switch the PC's automatic time synchronisation
    // off for a setting and on again afterwards (the user is asked first).
    virtual bool canPauseAutomaticSync() const { return false; }
    // Switches automatic synchronisation off, sets the clock as setUtcThen
    // does, and switches it on again, so the PC goes back to its time servers
    // when it has a network. `done` gets the setting's result; a failure to
    // switch synchronisation on again is its note.
    virtual void setUtcPausingSyncThen(ClockTarget target, std::function<void(ClockResult)> done)
    {
        (void)target;
        done(ClockResult::refused(kReasonAutomaticSync, ClockResult::Refusal::AutomaticSync));
    }

    // On the way out, whatever the way: automatic synchronisation that a
    // setting switched off and has not switched on again is switched on now
    // (the setting still waiting is dropped), waiting a few seconds at most.
    // Empty when nothing was left off or it is on again; otherwise the German
    // text for the user, naming "timedatectl set-ntp true".
    virtual QString resumePausedSync() { return {}; }

    // Whether the PC's own time service would set a kept clock back to its
    // time servers (Windows: w32time set to synchronise) and this setter can
    // hold it off while the clock is kept (through the clock service).
    virtual bool canPauseTimeServiceWhileKeeping() const { return false; }
    // Holds the time service's synchronisation off until resumeTimeService;
    // `done` gets whether it holds.
    virtual void pauseTimeServiceWhileKeeping(std::function<void(ClockResult)> done)
    {
        done(ClockResult::refused(kReasonServiceUnreachable, ClockResult::Refusal::ServiceUnreachable));
    }
    // Lets it synchronise again; nothing when it was not held.
    virtual void resumeTimeService() { }
};

// Linux: clock_settime when the process holds CAP_SYS_TIME, otherwise SetTime of
// org.freedesktop.timedate1 on the system bus with interactive authorisation.
// Windows: SetSystemTime after enabling the system-time privilege.
std::unique_ptr<ClockSetter> makeSystemClockSetter();

// What this PC has for setting the clock without a password (Linux): the
// polkit rule that lets the group sattakt through, where polkit reads it; the
// group; and the rule file of this build or installation, to install from.
struct PasswordlessSetting {
    bool ruleInstalled = false;
    bool groupExists = false;
    QString ruleBesideProgram; // empty when none is there
};
inline const QString kPolkitRuleName = QStringLiteral("de.sattakt.sattakt.rules");
// `polkitDirs`: where polkit reads rules; `programDir`: the folder of the
// running program, whose ../share/polkit-1/rules.d holds the rule in a build
// tree and under an install prefix alike.
PasswordlessSetting passwordlessSettingFrom(const QStringList& polkitDirs, const QString& programDir,
                                            const QString& group);
// This PC's, for the running program.
PasswordlessSetting passwordlessSetting();

// What the user can do about a refusal of this kind, in German; empty where
// there is nothing to say. A refusal for want of rights is answered with what
// this PC lacks: joining the group, or first installing the rule and making
// the group (from the build tree), or the package.
QString wayOnFor(ClockResult::Refusal why, const PasswordlessSetting& setting);
// The same for this PC.
QString wayOnFor(ClockResult::Refusal why);
// The same as Windows has it, for the account (PC\Hans) sattakt runs as.
QString windowsWayOnFor(ClockResult::Refusal why, const QString& account);

// What a request to the Windows clock service came to, for the window: its
// answer, or why there was none. A refusal by the system (SystemError) is
// the caller's to name, with the system's text; nothing here then.
std::optional<ClockResult> clockServiceResult(core::ServiceReach reach, const core::ServiceAnswer& answer);

// A reason fit for a message box line: one paragraph, at most kMaxReasonLength
// characters, a longer one cut with "…". Services may answer with any text.
inline constexpr int kMaxReasonLength = 200;
QString boundedReason(const QString& text);

} // namespace platform
