#include "meetings/indicator/MeetingIndicator.h"

namespace tollvane {

MeetingIndicator::MeetingIndicator(PanelFactory factory, BarScheduler& scheduler, QObject* parent)
    : QObject(parent)
    , m_factory(std::move(factory))
    , m_scheduler(scheduler)
{
}

MeetingIndicator::~MeetingIndicator() = default;

void MeetingIndicator::show(std::optional<CallSource> source)
{
    m_model.phase = IndicatorModel::Phase::recording;
    m_model.source = source;
    m_model.clock = {};
    m_model.clock.start(m_scheduler.now());
    m_model.micWarningText.reset();
    m_model.noticeText.reset();
    m_model.idleNudgeVisible = false;
    present();
}

void MeetingIndicator::showProcessing(const QString& text)
{
    m_model.phase = IndicatorModel::Phase::processing;
    m_model.processingText = text;
    present();
}

void MeetingIndicator::present()
{
    buildIfNeeded();
    if (m_panel)
        m_panel->position();
    m_wantsVisible = true;
    applyVisibility();
    emit m_model.changed();
}

void MeetingIndicator::setProcessing(const QString& text)
{
    m_model.phase = IndicatorModel::Phase::processing;
    m_model.processingText = text;
    emit m_model.changed();
}

void MeetingIndicator::showPaused()
{
    m_model.phase = IndicatorModel::Phase::paused;
    if (m_model.clock.runningSince)
        m_model.clock.pause(m_scheduler.now());
    emit m_model.changed();
}

void MeetingIndicator::showResumed()
{
    m_model.phase = IndicatorModel::Phase::recording;
    m_model.clock.runningSince = m_scheduler.now();
    m_model.noticeText.reset();
    emit m_model.changed();
}

void MeetingIndicator::showNotice(const QString& text)
{
    m_model.noticeText = text;
    emit m_model.changed();
    // Each notice has its own timer: a newer notice outlives an older one's and goes with its own.
    m_scheduler.after(kNoticeSeconds, this, [this, text] {
        if (m_model.noticeText == text) {
            m_model.noticeText.reset();
            emit m_model.changed();
        }
    });
}

void MeetingIndicator::showFailure(const QString& reason)
{
    m_model.phase = IndicatorModel::Phase::failed;
    m_model.failureText = reason;
    m_model.micWarningText.reset();
    m_model.noticeText.reset();
    m_model.idleNudgeVisible = false;
    present();
    m_scheduler.after(kFailureSeconds, this, [this, reason] {
        if (m_model.phase == IndicatorModel::Phase::failed && m_model.failureText == reason)
            hide();
    });
}

void MeetingIndicator::setMicWarning(const std::optional<QString>& text)
{
    if (m_model.micWarningText == text)
        return;
    m_model.micWarningText = text;
    emit m_model.changed();
}

void MeetingIndicator::setIdleNudgeVisible(bool visible)
{
    if (m_model.idleNudgeVisible == visible)
        return;
    m_model.idleNudgeVisible = visible;
    emit m_model.changed();
}

void MeetingIndicator::setCompanionShown(bool shown)
{
    m_companionShown = shown;
    if (m_panel) {
        applyVisibility();
        emit m_model.changed();
    }
}

void MeetingIndicator::hide()
{
    m_wantsVisible = false;
    if (m_panel) {
        m_model.panelVisible = false;
        m_panel->orderOut();
        emit m_model.changed();
    }
}

void MeetingIndicator::press(Button button)
{
    const std::function<void()>* callback = nullptr;
    switch (button) {
    case Button::stop:
        callback = &onStop;
        break;
    case Button::pause:
        callback = &onPause;
        break;
    case Button::resume:
        callback = &onResume;
        break;
    case Button::scratchPad:
        callback = &onScratchPad;
        break;
    case Button::idleKeepGoing:
        callback = &onIdleKeepGoing;
        break;
    case Button::idleEnd:
        callback = &onIdleEnd;
        break;
    case Button::dismiss:
        hide(); // only the indicator's own: nothing runs
        return;
    }
    if (callback && *callback)
        (*callback)();
}

void MeetingIndicator::buildIfNeeded()
{
    if (!m_panel && m_factory)
        m_panel = m_factory(*this);
}

void MeetingIndicator::applyVisibility()
{
    if (!m_panel)
        return;
    m_model.panelVisible = m_wantsVisible && !m_companionShown;
    if (m_model.panelVisible)
        m_panel->orderFront();
    else
        m_panel->orderOut();
}

} // namespace tollvane
