#include "ui/clock_keeping.h"

namespace ui {

ClockKeeping::ClockKeeping(int thresholdMs, QObject* parent)
    : QObject(parent)
    , keeper_(thresholdMs)
{ }

void ClockKeeping::setEnabled(bool enabled)
{
    const bool was = enabled_;
    enabled_ = enabled;
    if (!enabled && keeper_.keeping())
        keeper_.stop();
    // Switched on after the clock was set in this run: keeping begins now.
    if (enabled && !was && settingDone_)
        keeper_.start();
    announceStatus();
}

void ClockKeeping::setThresholdMs(int thresholdMs)
{
    keeper_.setThresholdMs(thresholdMs);
    announceStatus();
}

void ClockKeeping::setDaemonFeed(DaemonFeed feed)
{
    daemonFeed_ = std::move(feed);
}

void ClockKeeping::firstSettingDone()
{
    settingDone_ = true;
    if (!enabled_)
        return;
    keeper_.start();
    announceStatus();
}

void ClockKeeping::second(const Second& second)
{
    const bool trusted = second.fixCurrent && second.secondTrusted;
    if (trusted && daemonFeed_ && second.burstGpsUtcNs && second.burstPcUtcNs)
        daemonFeed_(*second.burstGpsUtcNs, *second.burstPcUtcNs, second.pulse);
    if (trusted && second.offsetNs)
        history_.addOffset(second.monotonicNs, *second.offsetNs, second.pulse);
    // Without an offset the keeper still hears of it: what it gathered goes.
    const core::KeepDecision decision =
        keeper_.feed({second.offsetNs.value_or(0), second.fixCurrent && second.offsetNs.has_value(),
                      second.secondTrusted, second.pcUtcNs, second.wholeSecondJump});
    switch (decision.action) {
    case core::KeepDecision::Action::Correct:
        emit correctionWanted(decision.correctionNs);
        break;
    case core::KeepDecision::Action::Ask:
        emit questionWanted(QString::fromStdString(decision.afterJump
                                                       ? core::keepJumpQuestionText(decision.correctionNs)
                                                       : core::keepQuestionText(decision.correctionNs)));
        announceStatus();
        break;
    case core::KeepDecision::Action::Nothing:
        break;
    }
}

void ClockKeeping::correctionWritten(std::int64_t appliedNs, std::int64_t localMsOfDay, std::int64_t monotonicNs)
{
    if (keeper_.state() != core::ClockKeeper::State::Writing)
        return;
    keeper_.corrected(appliedNs, localMsOfDay);
    history_.addCorrection(monotonicNs, appliedNs);
    announceStatus();
}

void ClockKeeping::correctionRefused(const QString& reason)
{
    if (keeper_.state() != core::ClockKeeper::State::Writing)
        return;
    keeper_.refused(reason.toStdString());
    announceStatus();
    emit stopped(QString::fromStdString(core::keepStoppedText(keeper_.stopReason())));
}

void ClockKeeping::correctionSkipped()
{
    keeper_.skipped();
    announceStatus();
}

void ClockKeeping::answer(bool setAnyway)
{
    keeper_.answered(setAnyway);
    announceStatus();
}

QString ClockKeeping::statusText() const
{
    return QString::fromStdString(keeper_.statusText());
}

void ClockKeeping::announceStatus()
{
    const QString text = statusText();
    if (text == lastStatus_)
        return;
    lastStatus_ = text;
    emit statusChanged(text);
}

} // namespace ui
