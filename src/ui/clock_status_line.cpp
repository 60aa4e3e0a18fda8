#include "ui/clock_status_line.h"

#include "core/clock_status.h"
#include "core/units.h"
#include "ui/design.h"

#include <QFontMetrics>
#include <QLabel>
#include <QWidget>

namespace ui {

namespace {
QString fromCore(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
} // namespace

QString keptPrefix(const QString& statusText)
{
    // "PC zu GPS" instead of "PC-Uhr zu GPS": the keeper's status needs the room.
    QString text = statusText;
    if (text.startsWith(QStringLiteral("PC-Uhr zu GPS: ")))
        text.replace(0, 6, QStringLiteral("PC"));
    return text;
}

ClockStatusLine::ClockStatusLine(QWidget& window, const Collaborators& c, const core::ReceiverTiming& timing)
    : c_(c)
    , timing_(timing)
{
    label_ = new QLabel(&window);
    label_->setObjectName(QStringLiteral("Label8"));
    label_->setGeometry(design::statusLine());
    label_->setTextFormat(Qt::PlainText);
    label_->setAccessibleName(QStringLiteral("PC-Uhr zu GPS"));

    timer_ = c_.makeTimer();
    timer_->setInterval(kIntervalMs);
    connect(timer_.get(), &PollTimer::timeout, this, [this] { update(); });
}

ClockStatusLine::~ClockStatusLine() = default;

void ClockStatusLine::connected()
{
    connected_ = true;
    set_ = false;
    settling_ = false;
    correctionNs_.reset();
    timer_->start();
    update();
}

void ClockStatusLine::disconnected()
{
    connected_ = false;
    set_ = false;
    settling_ = false;
    forPort_ = false;
    correctionNs_.reset();
    timer_->stop();
    show({});
}

void ClockStatusLine::stop()
{
    stopped_ = true;
    timer_->stop();
}

void ClockStatusLine::setDelayForThisPort(bool forPort)
{
    forPort_ = forPort;
    update();
}

void ClockStatusLine::setSettling(bool settling)
{
    if (settling_ == settling)
        return;
    settling_ = settling;
    update();
}

void ClockStatusLine::setRemark(const QString& remark)
{
    remark_ = remark;
    update();
}

void ClockStatusLine::setKeeping(const QString& text, bool alone)
{
    keeping_ = text;
    keepingAlone_ = alone;
    // Kept: the setting's text gives way to the running status.
    if (!text.isEmpty())
        set_ = false;
    update();
}

void ClockStatusLine::settingAsked(std::int64_t instantMs)
{
    correctionNs_ = core::msToNs(instantMs - c_.wallUtcMs());
}

void ClockStatusLine::clockSet()
{
    set_ = keeping_.isEmpty();
    settling_ = false;
    if (!set_)
        show(QString::fromStdString(core::clockSetText(correctionNs_.value_or(0))));
    else
        update();
}

void ClockStatusLine::update()
{
    if (stopped_ || !connected_)
        return;
    if (set_) {
        show(QString::fromStdString(core::clockSetText(correctionNs_.value_or(0))));
        return;
    }
    if (settling_) {
        show(fromCore(core::settlingText()));
        return;
    }
    core::ClockStatus status;
    const std::int64_t now = c_.monotonicNs();
    if (timing_.lastFix()) {
        const std::int64_t pcUtcMs = c_.wallUtcMs();
        if (const auto gps = timing_.presentGps(now, pcUtcMs)) {
            status.gps = core::ClockStatus::Gps::Current;
            status.offsetNs = core::msToNs(pcUtcMs - gps->utcMs);
            status.rolloverWeeks = gps->rolloverWeeks;
        } else {
            // A current fix without an offset: its second has not settled yet since the connect.
            status.gps = timing_.fixCurrent(now) ? core::ClockStatus::Gps::NotYet : core::ClockStatus::Gps::Lost;
        }
    }
    status.lineFull = timing_.lineFull(now);
    const core::ReceiverDelay delay = timing_.delayInUse();
    status.delayMs = delay.ms;
    status.delaySource = delay.source;
    status.delayForThisPort = forPort_ && delay.source != core::DelaySource::None;
    switch (timing_.measurement(now)) {
    case core::ReceiverTiming::Measurement::Measuring:
        status.measurement = core::ClockStatus::Measurement::Measuring;
        break;
    case core::ReceiverTiming::Measurement::PcNotSynchronised:
        status.measurement = core::ClockStatus::Measurement::PcNotSynchronised;
        break;
    case core::ReceiverTiming::Measurement::FeedsTimeDaemon:
        status.measurement = core::ClockStatus::Measurement::FeedsTimeDaemon;
        break;
    default:
        break;
    }
    status.measuredBursts = timing_.measuredSamples();
    status.burstsNeeded = core::DelayMeasurement::kMinimum;
    const bool current = status.gps == core::ClockStatus::Gps::Current;
    // The corrected date stands where the delay would: the usual line is the tooltip.
    const QString dateCorrected = current && !status.lineFull && status.rolloverWeeks > 0
                                      ? QString::fromStdString(core::statusLineText(status))
                                      : QString();
    status.rolloverWeeks = 0;
    QString text = QString::fromStdString(core::statusLineText(status));
    QString tip = status.lineFull && current ? fromCore(core::lineFullExplanation()) : QString();
    if (!keeping_.isEmpty() && keepingAlone_) {
        // Keeping stopped: that is what needs saying; the offset and the delay stay at hand.
        const QString usual = dateCorrected.isEmpty() ? text : dateCorrected;
        tip = tip.isEmpty() ? usual : usual + QLatin1Char('\n') + tip;
        // A long reason is cut at the line's end; the tooltip has all of it.
        text = QFontMetrics(label_->font()).elidedText(keeping_, Qt::ElideRight, label_->width());
        if (text != keeping_)
            tip = keeping_ + QLatin1Char('\n') + tip;
    } else if (!keeping_.isEmpty()) {
        // One row: the delay part makes room for how the clock is kept.
        const qsizetype cut = text.indexOf(QStringLiteral(" · "));
        if (cut >= 0 && !status.lineFull) {
            tip = text.mid(cut + 3);
            text.truncate(cut);
        }
        text = keptPrefix(text) + QStringLiteral(" · ") + keeping_;
        if (!dateCorrected.isEmpty())
            tip = dateCorrected.mid(dateCorrected.indexOf(QStringLiteral(" · ")) + 3) + QLatin1Char('\n') + tip;
    } else if (!dateCorrected.isEmpty()) {
        tip = text;
        text = dateCorrected;
    }
    if (!remark_.isEmpty())
        text += QStringLiteral(" · ") + remark_;
    label_->setToolTip(tip);
    show(text);
}

void ClockStatusLine::show(const QString& text)
{
    if (label_->text() == text)
        return;
    label_->setText(text);
    if (c_.trace)
        c_.trace(label_->objectName() + QLatin1Char('\t') + text);
}

} // namespace ui
