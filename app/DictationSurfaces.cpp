#include "app/DictationSurfaces.h"
#include "app/MenuBarItem.h"
#include "app/MenuDictationMirror.h"
#include "dictation/bar/MarrowbeckBar.h"
#include "dictation/bar/views/BarPanelWindow.h"
#include "dictation/controller/DictationController.h"

#include <QDateTime>

namespace tollvane {

namespace {

BarState barState(DictationBarStage stage)
{
    switch (stage) {
    case DictationBarStage::listening:
        return BarState::listening();
    case DictationBarStage::transcribing:
        return BarState::transcribing();
    case DictationBarStage::idle:
        break;
    }
    return BarState::idle();
}

} // namespace

void installDictationSurfaces(DictationController& controller)
{
    MarrowbeckBar& bar = MarrowbeckBar::shared();
    bar.setPanelFactory(BarPanelWindow::factory());

    auto& hooks = controller.hooks();
    hooks.installBar = [&bar](std::function<void()> toggle) {
        bar.onToggle = std::move(toggle);
        bar.ensurePanel();
        bar.applySurfaceVisibility();
    };
    hooks.setBar = [&bar](DictationBarStage stage, const QString& text) {
        // The elapsed time of a listening bar counts from the stage's start.
        if (stage == DictationBarStage::listening && !bar.model().state().is(BarState::Kind::listening))
            bar.model().setStartedAt(QDateTime::currentDateTime());
        else if (stage == DictationBarStage::idle)
            bar.model().setStartedAt(std::nullopt);
        bar.set(barState(stage), text);
    };
    hooks.setLocalBadge = [&bar](bool on) { bar.model().setLocalBadge(on); };

    MenuCommandHooks& menu = MenuBarItem::hooks();
    menu.startDictation = [&controller] {
        controller.startRecording(CaptureTrigger::dictateShortcut, DictationStartSurface::menubar);
    };
    menu.stopDictation = [&controller] { controller.stopAndProcess(); };

    auto mirror = [&controller] {
        MenuDictationMirror::shared().setController(controller.isRecording(), controller.status());
    };
    QObject::connect(&controller, &DictationController::isRecordingChanged, &controller, mirror);
    QObject::connect(&controller, &DictationController::statusChanged, &controller, mirror);
    mirror();
}

} // namespace tollvane
