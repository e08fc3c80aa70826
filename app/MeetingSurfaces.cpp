#include "app/MeetingSurfaces.h"
#include "app/TestBuildSeams.h"

#include "app/AppAppearance.h"
#include "app/MenuBarItem.h"
#include "design/QuietPal.h"
#include "dictation/controller/DictationController.h"
#include "dictation/delivery/PasteTargetTracker.h"
#include "meetings/calls/CallMonitor.h"
#include "meetings/calls/MeetingAppContextProbe.h"
#include "copilot/chat/MeetingCompanionCopilotAsker.h"
#include "meetings/companion/views/CompanionAskBinding.h"
#include "app/AppWindowOpener.h"
#include "meetings/companion/views/CompanionLivePane.h"
#include "meetings/companion/views/CompanionNotesPane.h"
#include "meetings/companion/views/MeetingCompanionModel.h"
#include "meetings/companion/views/MeetingCompanionWindow.h"
#include "meetings/indicator/MeetingIndicatorBinding.h"
#include "meetings/indicator/views/MeetingIndicatorWindow.h"
#include "meetings/scratch/MeetingScratchPadRegistry.h"
#include "meetings/scratch/views/MeetingScratchPadWindow.h"
#include "meetings/session/MeetingController.h"
#include "meetings/session/views/MeetingStartDialogs.h"
#include "meetings/session/views/MeetingTemplatePopUp.h"
#include "onboarding/DisclosureCopy.h"
#include "platform/appearance/DesktopColorScheme.h"
#include "services/Prefs.h"
#include "services/PrefsStore.h"
#include "services/ShellLog.h"
#include "vault/VaultLocation.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QPointer>

namespace tollvane {

namespace {

MenuMeetingState menuState(MeetingState state)
{
    switch (state) {
    case MeetingState::idle:
        return MenuMeetingState::idle;
    case MeetingState::recording:
        return MenuMeetingState::recording;
    case MeetingState::paused:
        return MenuMeetingState::paused;
    case MeetingState::transcribing:
        return MenuMeetingState::transcribing;
    case MeetingState::structuring:
        return MenuMeetingState::structuring;
    case MeetingState::saved:
        return MenuMeetingState::saved;
    case MeetingState::failed:
        return MenuMeetingState::failed;
    }
    return MenuMeetingState::idle;
}

} // namespace

namespace {

void installCompanionWindow(MeetingController& meeting)
{
    MeetingCompanionModel& model = MeetingCompanionModel::shared();
    // The questions reach the providers through the copilot's asker; the pane and field register before the
    // window is built.
    model.setAsker(std::make_unique<MeetingCompanionCopilotAsker>());
    CompanionAskBinding::install(model);
    // The panes register before the window is first built; the Ask tab's slot stays for its own feature.
    MeetingCompanionPanes::add(MeetingCompanionTab::transcript,
        [](QWidget* parent) { return new CompanionLivePane(CompanionLivePane::sharedInputs(), parent); });
    MeetingCompanionPanes::add(MeetingCompanionTab::myNotes, [](QWidget* parent) {
        CompanionNotesPane::Inputs in = CompanionNotesPane::sharedInputs();
        in.openSettings = [] { AppWindowOpener::openSettings(); };
        return new CompanionNotesPane(in, parent);
    });
    auto* companion = new MeetingCompanionWindow({}, &meeting);
    MeetingCompanionWindow::setShared(companion);
    QPointer<MeetingController> guard(&meeting);
    const auto sync = [companion, guard, &model] {
        MeetingCompanionView* view = companion->view();
        if (!view || !guard)
            return;
        view->setDark(AppAppearance::effectiveScheme(Prefs::appearance()) == ColorScheme::dark);
        view->setInPerson(guard->activeMode() == MeetingCaptureMode::inPerson);
        view->setVaultLocked(model.vaultLocked());
        view->setPolishingTranscript(model.isPolishingTranscript());
        view->setMeetingState(guard->state());
        view->setInputDeviceOverride(guard->inputDeviceOverride());
        const MeetingState state = guard->state();
        view->setIdleBanner(state == MeetingState::recording && guard->idleNudgeShowing()
                ? std::optional(MeetingIdleBanner::stillMeeting)
                : state == MeetingState::paused && guard->idleAutoPaused() ? std::optional(MeetingIdleBanner::autoPaused)
                                                                           : std::nullopt);
        view->setActions({
            [guard] { if (guard) guard->pause(); },
            [guard] { if (guard) guard->resume(); },
            [guard] { if (guard) guard->stop(); },
            [guard] { if (guard) guard->idleKeepGoing(); },
            [guard] { if (guard) guard->idleEnd(); },
            [guard](std::optional<uint32_t> id) {
                if (guard)
                    guard->chooseInputDevice(id ? std::optional<quint32>(*id) : std::nullopt);
            },
        });
    };
    QObject::connect(&meeting, &MeetingController::companionPresentationChanged, companion, [companion, sync](bool shown) {
        if (!shown) {
            companion->orderOut();
            return;
        }
        const bool built = companion->view() != nullptr;
        companion->show();
        if (!built) {
            QObject::connect(companion->view(), &MeetingCompanionView::learnMoreRequested, companion,
                [] { QDesktopServices::openUrl(DisclosureCopy::privacyURL()); });
            sync();
        }
    });
    // The window goes with its meeting once the save has ended, as the indicator does: left up, it would stand over
    // the main window where the note opens.
    QObject::connect(&meeting, &MeetingController::stateChanged, companion, [companion, sync](MeetingState state) {
        sync();
        if (state == MeetingState::idle)
            companion->orderOut();
    });
    QObject::connect(&model, &MeetingCompanionModel::vaultLockedChanged, companion, [sync] { sync(); });
    for (const auto signal : {&MeetingController::idleNudgeShowingChanged, &MeetingController::idleAutoPausedChanged})
        QObject::connect(&meeting, signal, companion, [sync] { sync(); });
    QObject::connect(&meeting, &MeetingController::inputDeviceOverrideChanged, companion, [sync] { sync(); });
    // The line the indicator says of a lane that hears nothing: the companion stands in front, so it says it too.
    QObject::connect(&meeting, &MeetingController::micWarningChanged, companion, [companion](const QString& text) {
        if (MeetingCompanionView* view = companion->view())
            view->setLaneWarning(text);
    });
    QObject::connect(&model, &MeetingCompanionModel::polishingTranscriptChanged, companion, [sync] { sync(); });
    QObject::connect(&meeting, &MeetingController::polishingTranscriptChanged, &model,
        &MeetingCompanionModel::setPolishingTranscript);
    QObject::connect(&PrefsStore::shared(), &PrefsStore::changed, companion, [sync](const QString& key) {
        if (key == QLatin1String(PrefsKey::appearance))
            sync();
    });
    if (const DesktopColorScheme* desktop = AppAppearance::desktop())
        QObject::connect(desktop, &DesktopColorScheme::changed, companion, [sync] { sync(); });
}

} // namespace

void installMeetingSurfaces(MeetingController& meeting, DictationController& dictation)
{
    MeetingController::Hooks& hooks = meeting.hooks();
    // The alerts take the appearance the window has.
    const auto palette = [] { return quietWidgetPalette(AppAppearance::effectiveScheme(Prefs::appearance())); };
    auto presenter = std::make_shared<MeetingConsentPresenter>();
    presenter->palette = palette;
    presenter->templatePicker = MeetingTemplatePopUp::picker(
        [] { return VaultLocation::root(); });
    hooks.confirmManualStart
        = [presenter](const MeetingConsentRequest& request) { return presenter->confirmManualStart(request); };
    hooks.confirmEndCurrentAndStartNew
        = [palette] { return MeetingStartConflictPresenter::confirmEndCurrentAndStartNew(palette); };
    PasteTargetTracker& tracker = PasteTargetTracker::shared();
    hooks.selfBundleID = tracker.selfBundleID().value_or(QString());
    // A manual start's context is the application in front at the trigger; a call's is its own window's, the
    // front one's while the call application shows none.
    hooks.probeAppContext = [&tracker](const std::optional<CallSource>& source) -> std::optional<MeetingAppContext> {
        if (source)
            if (auto context = MeetingAppContextProbe::forSource(tracker.workspace(), *source))
                return context;
        const std::optional<DestinationRaw> front = DestinationProbe::current(tracker.workspace());
        if (!front)
            return std::nullopt;
        return MeetingAppContext {front->appName, front->bundleId, front->windowTitle};
    };

    hooks.callURL = [](const std::optional<CallSource>& source) -> std::optional<QUrl> {
        CallMonitor* monitor = CallMonitor::shared();
        return monitor && source ? monitor->callURL(*source) : std::nullopt;
    };

    // A test build may run the meeting's own clock (its idle nudge and pause) faster than the wall.
    if (const auto& clock = TestBuildSeams::shared().meetingClock)
        hooks.now = clock;

    // The floating indicator lives with the controller and shows every meeting, however it was started.
    auto* indicator = new MeetingIndicator(MeetingIndicatorWindow::factory(), BarScheduler::mainLoop(), &meeting);
    indicator->setObjectName(QStringLiteral("meetingIndicator"));
    MeetingIndicatorBinding::bind(meeting, *indicator);

    // The companion window stands beside every meeting, however it was started, until its save ends; the indicator
    // stands in for it only while it is away.
    installCompanionWindow(meeting);
    MeetingIndicatorWindow::followCompanion(*indicator, *MeetingCompanionWindow::shared());

    // The pad "My meeting notes", opened from the indicator's Notes while a meeting records or is paused.
    if (MeetingScratchPadRegistry* pad = MeetingScratchPadRegistry::shared()) {
        auto* padWindow = new MeetingScratchPadWindow(
            *pad, [] { return AppAppearance::effectiveScheme(Prefs::appearance()); }, &meeting);
        MeetingScratchPadWindow::setShared(padWindow);
        hooks.openScratchPad = [padWindow] { padWindow->show(); };
        QObject::connect(&PrefsStore::shared(), &PrefsStore::changed, padWindow, [padWindow](const QString& key) {
            if (key == QLatin1String(PrefsKey::appearance))
                padWindow->restyle();
        });
        if (const DesktopColorScheme* desktop = AppAppearance::desktop())
            QObject::connect(desktop, &DesktopColorScheme::changed, padWindow, &MeetingScratchPadWindow::restyle);
    }

    QPointer<MeetingController> guard(&meeting);
    DictationController::Hooks& dictationHooks = dictation.hooks();
    dictationHooks.meetingRecording = [guard] { return guard && guard->state() == MeetingState::recording; };
    dictationHooks.toggleMeeting = [guard] {
        if (guard)
            guard->toggle(ConsentSurface::hotkey);
    };
    QObject::connect(&meeting, &MeetingController::stateChanged, &dictation,
        [&dictation](MeetingState state) { dictation.meetingStateChanged(state == MeetingState::recording); });
    dictation.meetingStateChanged(meeting.state() == MeetingState::recording);

    MenuCommandHooks& menu = MenuBarItem::hooks();
    menu.meetingState = [guard] { return guard ? menuState(guard->state()) : MenuMeetingState::idle; };
    menu.stopMeeting = [guard] {
        if (guard)
            guard->stop();
    };
    menu.startMeeting = [guard](MenuMeetingMode mode) {
        if (guard)
            guard->start(std::nullopt, ConsentSurface::menu,
                mode == MenuMeetingMode::inPerson ? MeetingCaptureMode::inPerson : MeetingCaptureMode::call);
    };
    // Quitting while a meeting is in progress asks: its note first, at once (recovered at the next start), or not.
    menu.quit = [guard, palette] {
        if (!guard || guard->state() == MeetingState::idle) {
            QCoreApplication::quit();
            return;
        }
        const MeetingState state = guard->state();
        switch (MeetingQuitPresenter::ask(state, palette)) {
        case MeetingQuitPresenter::Answer::keepRunning:
            ShellLog::write(QStringLiteral("quit: cancelled, the meeting goes on"));
            return;
        case MeetingQuitPresenter::Answer::quitNow:
            ShellLog::write(QStringLiteral("quit: now, mid-meeting; its transcript is recovered at the next start"));
            QCoreApplication::quit();
            return;
        case MeetingQuitPresenter::Answer::saveThenQuit:
            break;
        }
        ShellLog::write(QStringLiteral("quit: once the meeting's note is saved"));
        // The state may have moved while the alert was up.
        if (guard->state() == MeetingState::idle) {
            QCoreApplication::quit();
            return;
        }
        QObject::connect(guard.data(), &MeetingController::stateChanged, qApp, [](MeetingState now) {
            if (now == MeetingState::idle)
                QCoreApplication::quit();
        });
        if (guard->state() == MeetingState::recording || guard->state() == MeetingState::paused)
            guard->stop();
    };
    menu.startNewMeeting = [guard] {
        if (!guard)
            return;
        const std::optional<CallSource> source = guard->activeSource();
        const auto& probe = guard->hooks().probeAppContext;
        guard->startWithCapturedAppContext(
            source, ConsentSurface::companionNewMeeting, guard->activeMode(), probe ? probe(source) : std::nullopt);
    };
}

} // namespace tollvane
