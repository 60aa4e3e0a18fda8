#pragma once
// The icon in the desktop's notification area while keeping the clock is
// switched on: its dot and the first line of its tooltip show keeping's state
// as core::trayLook reads it (a stop in red, with its reason), the tooltip
// the last offset and the time daemon's feed; its menu brings the window back
// or ends the program. Where the desktop has no such area nothing is shown,
// and closing the window ends the program as always.
#include "core/clock_keeper.h"

#include <QColor>
#include <QIcon>
#include <QObject>

#include <cstdint>
#include <optional>

class QMenu;
class QSystemTrayIcon;

namespace ui {

class KeepingTray : public QObject {
    Q_OBJECT
public:
    using Light = core::TrayLook::Light;

    // An icon only where the desktop has a notification area; without one
    // the look is kept all the same, for whoever asks.
    explicit KeepingTray(const QIcon& programIcon, QObject* parent = nullptr);
    ~KeepingTray() override;

    static bool available();
    // The icon is in the notification area.
    bool visible() const;
    void setVisible(bool visible);
    // What was asked for, whether or not the desktop has an area to show it in.
    bool shown() const { return shown_; }

    // lastOffsetNs: the PC clock minus GPS, when one is current; more: the
    // lines after it (what is said of the receiver's pulse, "PPS: ja (DCD),
    // Streuung 0,04 ms"; the time daemon's feed), empty for none.
    void show(const core::TrayLook& look, std::optional<std::int64_t> lastOffsetNs, const QString& more = {});
    Light light() const { return light_; }
    QString toolTip() const { return toolTip_; }

    // For the window's close: true when it should hide instead of ending the
    // program (keeping, and an icon to come back through). The first time it
    // also says so in a message from the icon.
    bool takeClose(bool keeping);

    static QColor lightColour(Light light);
    static QString toolTipText(const core::TrayLook& look, std::optional<std::int64_t> lastOffsetNs,
                               const QString& more = {});
    // The program icon with a dot of the light's colour in its lower right corner.
    static QIcon lightIcon(const QIcon& programIcon, Light light);

signals:
    void showWindowRequested();
    void quitRequested();

private:
    QIcon programIcon_;
    Light light_ = Light::Grey;
    QString toolTip_;
    QSystemTrayIcon* icon_ = nullptr;
    QMenu* menu_ = nullptr;
    bool toldHidden_ = false;
    bool shown_ = false;
};

} // namespace ui
