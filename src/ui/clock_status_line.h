#pragma once
// The line below the window's design area: how far the PC clock is from GPS,
// the receiver delay in use and where it comes from, once a second while
// connected and at once when GPS time comes or goes; after a setting, by how
// much it corrected the clock. It shows what core::ReceiverTiming knows.
#include "core/clock_status.h"
#include "core/receiver_timing.h"
#include "ui/collaborators.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class QLabel;
class QWidget;

namespace ui {

// The status line's offset part as it stands beside the keeper's status.
QString keptPrefix(const QString& statusText);

// What the window knows of the receiver's pulse now: the line from the
// pulse source, the rest from the timing.
core::PulseReport pulseReport(const Collaborators& c, const core::ReceiverTiming& timing, std::int64_t nowNs);
// The pulse in one line, for the tray's tooltip: its status, or why there is none.
QString pulseLine(const core::PulseReport& report);

class ClockStatusLine : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 1000;

    // Puts the label on `window`; `c` and `timing` must outlive this.
    ClockStatusLine(QWidget& window, const Collaborators& c, const core::ReceiverTiming& timing);
    ~ClockStatusLine() override;

    QLabel* label() const { return label_; }

    void connected();
    void disconnected();
    // The program ends: nothing changes any more, the last text stays.
    void stop();

    // GPS time came or went: shown at once.
    void update();
    // The delay in use was kept for the port rather than the receiver itself.
    void setDelayForThisPort(bool forPort);
    // A click waits for the receiver's second to settle.
    void setSettling(bool settling);
    // A setting is asked for `instantMs`; and the system has done it.
    void settingAsked(std::int64_t instantMs);
    void clockSet();
    // One more thing to say once, after the status (a warning of the PC's own time service, say).
    void setRemark(const QString& remark);
    // While the clock is kept: how (in place of the delay, which goes to the
    // tooltip). Alone (keeping stopped): the whole line, the usual one in the tooltip.
    void setKeeping(const QString& text, bool alone = false);

private:
    void show(const QString& text);

    const Collaborators& c_;
    const core::ReceiverTiming& timing_;
    QLabel* label_ = nullptr;
    std::unique_ptr<PollTimer> timer_;
    bool connected_ = false;
    bool stopped_ = false;
    bool set_ = false;
    bool settling_ = false;
    bool forPort_ = false;
    QString remark_;
    QString keeping_;
    bool keepingAlone_ = false;
    std::optional<std::int64_t> correctionNs_;
};

} // namespace ui
