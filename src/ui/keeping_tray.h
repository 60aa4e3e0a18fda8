#pragma once
// The icon in the desktop's notification area while sattakt keeps the clock:
// its colour says how things stand, its tooltip the last offset, its menu
// brings the window back or ends the program. Where the desktop has no such
// area nothing is shown, and closing the window ends the program as always.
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
    enum class State {
        NotConnected, // grey
        NoData,       // red: no data, or the port was lost
        NoFix,        // yellow: data, but no current fix
        Kept,         // green: a current fix, the clock kept
    };

    // An icon only where the desktop has a notification area.
    explicit KeepingTray(const QIcon& programIcon, QObject* parent = nullptr);
    ~KeepingTray() override;

    static bool available();
    bool visible() const;
    void setVisible(bool visible);

    // lastOffsetNs: the PC clock minus GPS, when one is current; pulse: what
    // is said of the receiver's pulse ("PPS: ja (DCD), Streuung 0,04 ms"), if anything.
    void setState(State state, std::optional<std::int64_t> lastOffsetNs, const QString& pulse = {});
    State state() const { return state_; }
    QString toolTip() const { return toolTip_; }

    // For the window's close: true when it should hide instead of ending the
    // program (keeping, and an icon to come back through). The first time it
    // also says so in a message from the icon.
    bool takeClose(bool keeping);

    static QColor stateColour(State state);
    static QString stateToolTip(State state, std::optional<std::int64_t> lastOffsetNs, const QString& pulse = {});
    // The program icon with a dot of the state's colour in its lower right corner.
    static QIcon stateIcon(const QIcon& programIcon, State state);

signals:
    void showWindowRequested();
    void quitRequested();

private:
    QIcon programIcon_;
    State state_ = State::NotConnected;
    QString toolTip_;
    QSystemTrayIcon* icon_ = nullptr;
    QMenu* menu_ = nullptr;
    bool toldHidden_ = false;
};

} // namespace ui
