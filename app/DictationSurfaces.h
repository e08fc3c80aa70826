#pragma once

class QUrl;

namespace tollvane {

class DictationController;
class EarlyCleanupSession;
class StopAndProcess;

// Connects the dictation controller to what the user sees of it: the floating bar (its panel, its button and its
// stages), the tray menu's start and stop rows and the menu's mirror of the controller's state. Once, at launch,
// before the controller starts.
void installDictationSurfaces(DictationController& controller);

// Connects the controller to the road after the key release, and to the cleanup while the user speaks (the
// warm-ups at the capture's start and the early cleanup of settled chunks): the paste target tracking (started here), the
// front application and our own focus at capture start, and the stop-and-process pipeline (cleanup through the
// providers, paste, history, telemetry and filing) behind the finalized transcript. Once, at launch, before
// the controller starts.
void installDictationDelivery(DictationController& controller);
// Takes the road down before its controller goes (the application's services at quit).
void uninstallDictationDelivery();

// A debug replay link: refused in the log unless its preference is on and its file lies in the application's own
// folders, else the file is played into the dictation path as if right Alt were held for its length. Main thread.
void handleDictationReplayURL(const QUrl& url);

// The pipeline installed at launch; none before.
StopAndProcess* installedDictationPipeline();
// The early cleanup of the current capture; none before its first settled chunk.
EarlyCleanupSession* installedEarlyCleanup();

} // namespace tollvane
