#include "app/AppDelegate.h"
#include "diagnostics/Analytics.h"
#include "diagnostics/AnalyticsEvent.h"
#include "platform/settings/UserDefaults.h"
#include "services/AppendQueues.h"
#include "services/CrashSentinel.h"
#include "services/ShellLog.h"

#include <mutex>
#include <unistd.h>

namespace tollvane {

namespace {

std::mutex g_hooksMutex;
std::function<bool()> g_updateRelaunchPending;
std::function<void(int)> g_processExit;

bool updateRelaunchPending()
{
    std::lock_guard lock(g_hooksMutex);
    return g_updateRelaunchPending && g_updateRelaunchPending();
}

void endProcess(int status)
{
    std::function<void(int)> exit;
    {
        std::lock_guard lock(g_hooksMutex);
        exit = g_processExit;
    }
    if (exit)
        exit(status);
    else
        ::_exit(status);
}

} // namespace

AppDelegate::AppDelegate(QObject* parent)
    : QObject(parent)
{
}

void AppDelegate::setUpdateRelaunchPending(std::function<bool()> pending)
{
    std::lock_guard lock(g_hooksMutex);
    g_updateRelaunchPending = std::move(pending);
}

void AppDelegate::setProcessExit(std::function<void(int)> exit)
{
    std::lock_guard lock(g_hooksMutex);
    g_processExit = std::move(exit);
}

void AppDelegate::applicationDidFinishLaunching()
{
    // First of all: analytics, which also hooks the error reporter to analytics and to the crash marker.
    Analytics::shared().configure();
    reportPreviousRun();
    // Setting migrations, the vault session, permissions and the background services follow here as their
    // subsystems land; the jobs that wait for the first frame are handed to LaunchDeferredWork last.
}

// The breadcrumb is read (and deleted) first, then the marker is read and re-armed for this run.
void AppDelegate::reportPreviousRun()
{
    const CrashSentinel sentinel(CrashSentinel::defaultDir());
    const auto breadcrumb = sentinel.consumeBreadcrumb();
    const auto verdict = sentinel.consumeAndRearm();
    if (!verdict)
        return;
    ShellLog::write(
        QStringLiteral("crash sentinel: previous run did not shut down cleanly (last error area: %1)").arg(*verdict));
    if (breadcrumb) {
        const QString line = CrashSentinel::cleanBreadcrumb(*breadcrumb);
        if (!line.isEmpty())
            ShellLog::write(QStringLiteral("crash sentinel: last note opened before the crash: %1").arg(line));
    }
    Analytics::shared().capture(AnalyticsEvent::appCrashed(*verdict));
}

void AppDelegate::applicationWillTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;

    // A clean shutdown: the next launch finds no marker.
    CrashSentinel(CrashSentinel::defaultDir()).clear();
    // The note page's live-draft flush and the relock observers join here as they land, and the onboarding
    // flow's abandonment event with onboarding.
    Analytics::shared().recordTermination(std::nullopt);

    // Every append-only log writes what it has queued, then the preferences reach disk.
    AppendQueues::shared().drainAll();
    UserDefaults::standard().synchronize();

    if (updateRelaunchPending()) {
        ShellLog::write(QString::fromUtf8(relaunchPendingLine));
        ShellLog::waitUntilWritten();
        return; // the normal teardown continues and the updater relaunches the application
    }
    ShellLog::write(QString::fromUtf8(hardExitLine));
    ShellLog::waitUntilWritten();
    endProcess(0);
}

} // namespace tollvane
