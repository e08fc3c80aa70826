#pragma once
#include <QObject>
#include <QString>
#include <optional>
#include <QUrl>
#include <functional>
#include <memory>

namespace tollvane {

class GlobalHotkeys;
class MeetingRecoveryQueue;
class PushToTalkKey;
class SessionEvents;
class VaultSession;

// Owns the order in which the application comes up and goes down. Main thread only.
//
// Launch runs what exists so far: the crash verdict of the previous run, the dictation-language migration, the
// vault crypto session's root hooks, the first-run note, the taxonomy migration (on the thread pool), the
// permission report and the jobs that wait for the first frame. Termination clears the crash marker, flushes the
// live draft and the note saves under way, drains the application log and every append queue and makes the
// preferences durable; then the graph and the copilot's digests are made from the notes as saved, as far as the
// quit's time allows, and it returns: the event loop ends with an ordinary exit (runProgram's end, app/ProgramMain.h).
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    // Files opened with the application, in the order given.
    void applicationOpen(const QList<QUrl>& urls);
    void applicationWillTerminate();

    // Whether an update relaunch is pending (the updater's relaunch state); none pending until installed.
    static void setUpdateRelaunchPending(std::function<bool()> pending);
    // The note page's live-draft flush, run on termination and before a relock drops the key; none until the
    // note page installs it.
    static void setLiveDraftFlush(std::function<void()> flush);
    static void flushLiveDraft();

    static constexpr const char* normalExitLine
        = "applicationWillTerminate: write queues drained, leaving the event loop for a normal exit";
    static constexpr const char* relaunchPendingLine
        = "applicationWillTerminate: update relaunch pending, leaving the event loop so the updater can relaunch";

    // The vault session and relock; exists from launch on.
    VaultSession* vaultSession() const { return m_vaultSession; }
    // The desktop's sleep and lock events the launch watches; the desktop's own buses unless set before launch.
    void setSessionEvents(SessionEvents* events) { m_sessionEvents = events; }

    // The program's shipped files (the local model payload lies under "Models/ollama"); the installed data
    // folder unless set before launch.
    void setResourcesDir(const QString& dir) { m_resourcesDir = dir; }

    // The first run finished with a folder: it becomes the vault now (its lock state, the first-run note, the
    // taxonomy migration), as a launch would have taken it.
    void vaultFolderTaken();

    // Waits for the taxonomy migration started by the launch (tests, and termination).
    void waitForBackgroundWork();

private:
    void reportPreviousRun();
    void migrateDictationLanguage();
    void installVaultActiveRootBinding();
    void writeFirstRunNote();
    void runVaultTaxonomyMigrationIfNeeded();
    void reportPermissions();
    void recoverInterruptedDictations();
    void recoverInterruptedMeetings();
    MeetingRecoveryQueue* meetingRecoveryQueue();
    void startDictationController();
    void seedLocalModelAndMigrateProvider();
    void startCalendarSources();
    VaultSession* m_vaultSession = nullptr;
    SessionEvents* m_sessionEvents = nullptr;
    bool m_terminated = false;
    std::optional<QString> m_resourcesDir;
    std::unique_ptr<GlobalHotkeys> m_hotkeys;
    std::unique_ptr<PushToTalkKey> m_pushToTalk;
    MeetingRecoveryQueue* m_meetingRecovery = nullptr;
    bool m_meetingObserverArmed = false;
};

} // namespace tollvane
