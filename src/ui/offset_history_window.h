#pragma once
// "Verlauf": the PC clock's offset from GPS over the last hour as a line, the
// corrections as marks, the keeping threshold as a band.
#include "core/offset_history.h"

#include <QStringList>
#include <QWidget>

#include <cstdint>

namespace ui {

class OffsetHistoryWindow : public QWidget {
    Q_OBJECT
public:
    explicit OffsetHistoryWindow(QWidget* parent = nullptr);

    // A copy of the history as of nowNs (the history's clock); thresholdMs 0
    // draws no band (not keeping); `keeping`: how keeping stands, when it is
    // not simply keeping (core::keepingSummary).
    void setHistory(const core::OffsetHistory& history, std::int64_t nowNs, int thresholdMs,
                    const QString& keeping = {});

    // The threshold's band (0: none) and how keeping stands, as drawn.
    int thresholdMs() const { return thresholdMs_; }
    const QString& keeping() const { return keeping_; }

    // The drawing's scales, for a reader and for the tests.
    std::int64_t spanNs() const;  // the time axis: how far back it reaches
    std::int64_t rangeNs() const; // the offset axis: from -range to +range

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    core::OffsetHistory history_;
    std::int64_t nowNs_ = 0;
    int thresholdMs_ = 0;
    QString keeping_;
};

// "Letzte Abweichung +0,004 s, größte -0,031 s, 3 Korrekturen in der letzten Stunde.",
// and how keeping stands when it is not simply keeping ("Nachführen beendet:
// Keine Berechtigung."): drawn above the plot and the window's accessible description.
QString offsetHistoryDescription(const core::OffsetHistory& history, const QString& keeping = {});

// The labels at the grid lines: the offset axis from +range to -range in ms
// ("+2,5" at a quarter of ±5 ms), the time axis from now back over the span in
// seconds ("jetzt", "-15", ...).
QStringList offsetAxisLabels(std::int64_t rangeNs);
QStringList timeAxisLabels(std::int64_t spanNs);

} // namespace ui
