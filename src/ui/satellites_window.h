#pragma once
// The satellites the receiver sees while it searches and while it has a fix:
// a sky plot and a signal bar per satellite. It listens to every byte the port
// receives on its own, so the intakes lose no sentence to it.
#include "core/satellites.h"
#include "core/sentence.h"

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace platform {
class BytePort;
}

namespace ui {

class SkyPlot;
class SignalBars;

class SatellitesWindow : public QWidget {
    Q_OBJECT
public:
    explicit SatellitesWindow(platform::BytePort& port, QWidget* parent = nullptr);
    ~SatellitesWindow() override;

    const core::SatelliteTable& table() const { return table_; }
    // "sichtbar: 12, genutzt: 8", also the window's accessible description.
    QString summary() const;
    // Told each new summary, as the main window tells its labels.
    std::function<void(const QString&)> trace;
    // The receiver is gone (unplugged, or the window closed its port): none of its satellites is in view any longer.
    void forget();

private:
    void arrived(char byte, std::int64_t arrivalNs);
    void refresh();

    platform::BytePort& port_;
    int observer_ = 0;
    core::SentenceAssembler assembler_;
    core::SatelliteTable table_;
    SkyPlot* sky_ = nullptr;
    SignalBars* bars_ = nullptr;
    QLabel* summary_ = nullptr;
};

// "Satelliten ..." in the window's context menu: opens the one satellites
// window, or brings it to the front. It listens from its first opening on.
SatellitesWindow& installSatellitesAction(QWidget& window, platform::BytePort& port,
                                          std::function<void(const QString&)> trace = {});

} // namespace ui
