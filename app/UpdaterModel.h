#pragma once
#include <QObject>
#include <QString>
#include <QUrl>
#include <mutex>
#include <optional>

namespace tollvane {

class UpdateFeed;

// Set once the updater is about to relaunch the application; termination reads it. Any thread, under its lock.
class UpdateRelaunchState {
public:
    static UpdateRelaunchState& shared();
    bool pending() const;
    void setPending();

private:
    mutable std::mutex m_lock;
    bool m_pending = false;
};

// The program's side of updates: the check the user asks for, the silent probe of the notes browser, the found
// version for the badge, and the log lines and failure reports of each outcome. Over an appcast-style feed at a
// configurable address; without one, updates come from the system's package manager and a check says so.
// Main thread only for the published values; the outcome handlers may be called from any thread.
class UpdaterModel : public QObject {
    Q_OBJECT
public:
    // The address the build or the environment gives ("TOLLVANE_UPDATE_FEED_URL"); none: package manager.
    static UpdaterModel& shared();
    UpdaterModel(std::optional<QUrl> feedAddress, QString currentVersion, QObject* parent = nullptr);

    bool canCheckForUpdates() const { return m_canCheck; }
    const std::optional<QString>& availableUpdateVersion() const { return m_available; }
    bool isInstallFlowActive() const { return m_installFlowActive; }
    bool hasFeed() const { return m_feed != nullptr; }

    // What the user sees for a check: the result text, once the check ends.
    void checkForUpdates();
    void probe();

    static QString packageManagerText();

    // The outcomes, as the updater reports them.
    void foundValidUpdate(const QString& displayVersion);
    void didNotFindUpdate();
    void didAbortWithError(int code, const QString& message);
    void willRelaunchApplication();
    void didFinishUpdateCycle();

signals:
    void changed();
    // The answer to a user's check, for the menu's message.
    void checkAnswered(const QString& text);

private:
    UpdateFeed* m_feed = nullptr;
    bool m_canCheck = true;
    std::optional<QString> m_available;
    bool m_installFlowActive = false;
    bool m_userCheck = false;
};

// Restarts the application for settings that take effect at the next launch: a shell waits 0.6 s, then starts
// this program again; meanwhile this one terminates normally.
struct AppRelauncher {
    static void restart();
    // The shell's command and arguments; the program path is a positional parameter, never part of the text.
    static QStringList shellArguments(const QString& program);
};

} // namespace tollvane
