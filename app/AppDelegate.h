#pragma once
#include <QObject>
#include <functional>

namespace tollvane {

// Owns the order in which the application comes up and goes down. Main thread only.
//
// Launch runs what exists so far: the crash verdict of the previous run and the jobs that wait for the first
// frame. Termination clears the crash marker, drains the application log and every append queue, makes the
// preferences durable, and ends the process with a hard exit (no destructors run, so nothing may be left
// queued), unless an update relaunch is pending.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject* parent = nullptr);

    void applicationDidFinishLaunching();
    void applicationWillTerminate();

    // Whether an update relaunch is pending (the updater's relaunch state); none pending until installed.
    static void setUpdateRelaunchPending(std::function<bool()> pending);
    // How the process ends after termination; _exit by default. Tests record the call instead.
    static void setProcessExit(std::function<void(int)> exit);

    static constexpr const char* hardExitLine
        = "applicationWillTerminate: hard-exiting via _exit(0) to skip the static-destructor teardown";
    static constexpr const char* relaunchPendingLine
        = "applicationWillTerminate: update relaunch pending, skipping the hard exit so the updater can relaunch";

private:
    void reportPreviousRun();
    bool m_terminated = false;
};

} // namespace tollvane
