#pragma once
// Setting the PC clock, the way each OS lets a desktop program do it.
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

// Whether the clock was set; if not, why, in German for the message box's
// second line ("Keine Berechtigung", "Automatische Zeitsynchronisation ist
// eingeschaltet", "Zeitdienst nicht erreichbar", or the system's own text).
struct ClockResult {
    bool ok = true;
    QString reason;
};

inline const QString kReasonNoPermission = QStringLiteral("Keine Berechtigung");
inline const QString kReasonAutomaticSync = QStringLiteral("Automatische Zeitsynchronisation ist eingeschaltet");
inline const QString kReasonServiceUnreachable = QStringLiteral("Zeitdienst nicht erreichbar");
inline const QString kReasonInvalidTime = QStringLiteral("Ungültige Uhrzeit");

class ClockSetter {
public:
    virtual ~ClockSetter() = default;
    // Sets the system clock to this UTC instant (ms since 1970). Blocks until the
    // system has answered; on Linux that may include a password dialog.
    virtual ClockResult setUtc(std::int64_t utcMs) = 0;

    // The same without blocking: `done` gets the result at once, or later from
    // the event loop while the system asks the user for a password.
    virtual void setUtcThen(std::int64_t utcMs, std::function<void(ClockResult)> done) { done(setUtc(utcMs)); }
};

// Linux: clock_settime when the process holds CAP_SYS_TIME, otherwise SetTime of
// org.freedesktop.timedate1 on the system bus with interactive authorisation.
// Windows: SetSystemTime after enabling the system-time privilege.
std::unique_ptr<ClockSetter> makeSystemClockSetter();

} // namespace platform
