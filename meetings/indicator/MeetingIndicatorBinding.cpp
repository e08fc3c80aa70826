#include "meetings/indicator/MeetingIndicatorBinding.h"

#include "meetings/indicator/MeetingIndicator.h"
#include "meetings/session/MeetingController.h"

#include <QPointer>

namespace tollvane {

void MeetingIndicatorBinding::bind(MeetingController& controller, MeetingIndicator& indicator)
{
    QPointer<MeetingController> weak(&controller);
    const auto call = [weak](void (MeetingController::*method)()) {
        return [weak, method] {
            if (weak)
                (weak.data()->*method)();
        };
    };
    indicator.onStop = call(&MeetingController::stop);
    indicator.onPause = call(&MeetingController::pause);
    indicator.onResume = call(&MeetingController::resume);
    indicator.onIdleKeepGoing = call(&MeetingController::idleKeepGoing);
    indicator.onIdleEnd = call(&MeetingController::idleEnd);
    indicator.onScratchPad = call(&MeetingController::openScratchPad);

    MeetingIndicator* target = &indicator;
    QObject::connect(
        &controller, &MeetingController::indicatorProcessing, &indicator, [weak, target](const QString& text) {
            const MeetingState state = weak ? weak->state() : MeetingState::idle;
            if (state == MeetingState::transcribing || state == MeetingState::structuring)
                target->setProcessing(text);
            else
                target->showProcessing(text);
        });
    QObject::connect(&controller, &MeetingController::indicatorRecording, &indicator,
        [target](const std::optional<CallSource>& source) { target->show(source); });
    QObject::connect(&controller, &MeetingController::indicatorVisibilityChanged, &indicator, [target](bool wanted) {
        if (!wanted)
            target->hide();
    });
    QObject::connect(&controller, &MeetingController::indicatorStartFailed, &indicator,
        [target](const QString& reason) { target->showFailure(reason); });
    QObject::connect(&controller, &MeetingController::indicatorNotice, &indicator, [target](const QString& text) {
        if (!text.isEmpty())
            target->showNotice(text);
    });
    QObject::connect(&controller, &MeetingController::micWarningChanged, &indicator, [target](const QString& text) {
        target->setMicWarning(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
    });
    QObject::connect(&controller, &MeetingController::idleNudgeShowingChanged, &indicator,
        [target](bool showing) { target->setIdleNudgeVisible(showing); });
    QObject::connect(&controller, &MeetingController::stateChanged, &indicator, [target](MeetingState state) {
        const auto phase = target->model().phase;
        if (state == MeetingState::paused && phase == IndicatorModel::Phase::recording)
            target->showPaused();
        else if (state == MeetingState::recording && phase == IndicatorModel::Phase::paused)
            target->showResumed();
    });
}

} // namespace tollvane
