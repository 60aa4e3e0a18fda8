#pragma once
// Keeping the PC clock right while sattakt stays open, as the window offers
// it: the menu's "PC-Uhr laufend nachführen", "Nachführschwelle ...",
// "Verlauf ...", "Mit dem Desktop starten" and the time daemon's item, the
// once-a-second look that feeds ui::ClockKeeping (and through it the time
// daemon), corrections written through the clock setting, the keeper's
// questions and messages, the tray icon, and closing the window to the tray.
// Without the option nothing here changes what the window does.
#include "core/receiver_timing.h"
#include "ui/clock_keeping.h"
#include "ui/collaborators.h"
#include "ui/keeping_tray.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QWidget;

namespace ui {

class ClockSetting;
class ClockStatusLine;
class OffsetHistoryWindow;

class KeepingControl : public QObject {
    Q_OBJECT
public:
    // What the control needs of the window.
    struct Window {
        std::function<void(std::function<void()>)> later;
        std::function<void(const QString&)> message;
        std::function<void(const QString&)> trace;
        // How the link stands: not connected, no data (silent or lost), or data.
        enum class Link { NotConnected, NoData, Data };
        std::function<Link()> link;
        // The port for the autostart entry: the one connected, else the
        // port field's number when it is one the command line takes.
        std::function<std::optional<int>()> autostartPort;
        std::function<void()> showWindow;
        std::function<void()> quit;
    };

    KeepingControl(QWidget& window, const Collaborators& c, const core::ReceiverTiming& timing, ClockSetting& setting,
                   ClockStatusLine& status, Window w);
    ~KeepingControl() override;

    bool enabled() const { return keeping_.enabled(); }
    const ClockKeeping& keeping() const { return keeping_; }
    const KeepingTray& tray() const { return *tray_; }
    // Whether the window's close hides it to the tray (where there is one)
    // rather than ending the program: while the clock is in keeping's care.
    bool closesToTray() const { return keeping_.keeping(); }

    void connected();
    // The port was closed, lost or switched: keeping forgets its receiver.
    void disconnected();
    // The program ends.
    void stop();
    // A setting succeeded: true when the program stays open to keep the clock.
    bool clockSet();
    // The window is being closed: true when it hides to the tray instead
    // (closesToTray, and an icon to come back through).
    bool takeClose();
    // One look: what the keeper, the time daemon, the tray and "Verlauf" are told.
    void look();

private:
    void setEnabled(bool on);
    void showHistory();
    void askThreshold();
    // A checkable menu item whose `turn` switches something and says why not;
    // refused, the item goes back and the reason is shown.
    void addSwitch(QWidget& window, const QString& text, bool on, std::function<QString(bool on)> turn);
    // Keeping's state changed: every reader shows it.
    void showState();
    void updateTray();
    void updateHistory();
    // Why the last fix's second serves no correction now, if it does not.
    core::KeepingSight::Doubt doubt(std::int64_t nowNs, const std::optional<core::GpsInstant>& gps) const;
    // The PC's own time service, held off while the clock is kept (Windows).
    void offerTimeServicePause();
    void pauseTimeService();
    void endTimeServicePause();

    const Collaborators& c_;
    const core::ReceiverTiming& timing_;
    ClockSetting& setting_;
    ClockStatusLine& status_;
    Window w_;
    ClockKeeping keeping_;
    std::unique_ptr<PollTimer> timer_;
    std::unique_ptr<KeepingTray> tray_;
    QPointer<OffsetHistoryWindow> history_;
    QAction* keepAction_ = nullptr;
    core::TrayLook trayTraced_;
    // The timing's whole-second jumps the keeper has been told of.
    int jumpsSeen_ = 0;
    bool timeServiceOffered_ = false;
    bool timeServiceWanted_ = false; // "Ja" to holding it off while keeping
    bool timeServicePausing_ = false;
    bool timeServicePaused_ = false;
};

} // namespace ui
