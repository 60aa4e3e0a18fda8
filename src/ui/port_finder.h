#pragma once
// "Port suchen ...": the serial ports of this PC with the number sattakt uses
// for each and what each is, those delivering NMEA marked; choosing one puts
// its number into the port field and tells the window, which switches to it
// while connected.
#include "platform/nmea_probe.h"
#include "platform/port_listing.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace ui {

class PortFinder : public QDialog {
    Q_OBJECT
public:
    // `listPorts` gives the ports present now; `probe` listens on them.
    PortFinder(QLineEdit& portField, std::function<QList<platform::PortEntry>()> listPorts, platform::NmeaProbe& probe,
               QWidget* parent = nullptr);

    // Lists the ports afresh and listens on each.
    void search();
    // Puts the chosen port's number into the port field, closes and tells `chosen`.
    void choose();

    QTreeWidget* table() const { return table_; }
    // Told each port's outcome, as the main window tells its labels.
    std::function<void(const QString&)> trace;
    // The port field holds the chosen number now.
    std::function<void()> chosen;

private:
    void probed(const QString& device, const platform::ProbeResult& result);

    QLineEdit& portField_;
    std::function<QList<platform::PortEntry>()> listPorts_;
    platform::NmeaProbe& probe_;
    QLabel* status_ = nullptr;
    QTreeWidget* table_ = nullptr;
    QPushButton* choose_ = nullptr;
    QPushButton* again_ = nullptr;
};

// The text the NMEA column shows for a probe's outcome.
QString probeText(const platform::ProbeResult& result);

// "Port suchen ..." in the window's context menu: opens the one port finder,
// which searches afresh each time it is opened; `chosen` as PortFinder's.
void installPortFinderAction(QWidget& window, QLineEdit& portField, std::function<void(const QString&)> trace = {},
                             std::function<void()> chosen = {});

} // namespace ui
