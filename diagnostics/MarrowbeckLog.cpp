#include "diagnostics/MarrowbeckLog.h"
#include "platform/paths/PrivateFiles.h"

#include "diagnostics/LogRotation.h"
#include "foundation/SerialQueue.h"
#include "platform/paths/AppPaths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <mutex>
#include <syslog.h>

namespace tollvane {

namespace {

std::mutex g_echoMutex;

MarrowbeckLog::Echo& echoHook()
{
    // Never destroyed: the queue may still drain lines while statics are torn down at exit.
    static auto* echo = new MarrowbeckLog::Echo(
        [](const QString& message) { syslog(LOG_INFO, "%s %s", AppPaths::workingName, message.toUtf8().constData()); });
    return *echo;
}

void echo(const QString& message)
{
    MarrowbeckLog::Echo hook;
    {
        std::lock_guard lock(g_echoMutex);
        hook = echoHook();
    }
    if (hook)
        hook(message);
}

} // namespace

const QString& MarrowbeckLog::url()
{
    static const QString path = [] {
        const QString dir = AppPaths::logDir();
        PrivateFiles::ensureFolder(dir); // a failure shows up as a failed append, which is silent
        return QDir(dir).filePath(QStringLiteral("Marrowbeck.log"));
    }();
    return path;
}

SerialQueue& MarrowbeckLog::mutationQueue()
{
    static SerialQueue queue(QString::fromLatin1(queueLabel));
    // The lines still queued when the application object goes are written then, while the Qt globals that format
    // and write them live: the queue itself is torn down after them, and a line it ran then would reach freed ones.
    static const bool drainedWithTheApplication = [] {
        qAddPostRoutine([] { queue.drain(); });
        return true;
    }();
    (void)drainedWithTheApplication;
    return queue;
}

void MarrowbeckLog::write(const QString& message)
{
    const QDateTime now = QDateTime::currentDateTime();
    LogRotation::enqueueAppend(
        [now, message]() -> std::optional<QByteArray> {
            echo(message);
            QByteArray line = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
            line += ' ';
            line += message.toUtf8();
            line += '\n';
            return line;
        },
        url(), mutationQueue(), capBytes, keepBytes);
}

void MarrowbeckLog::flush()
{
    mutationQueue().sync([] {});
}

void MarrowbeckLog::setSystemLogEcho(Echo hook)
{
    std::lock_guard lock(g_echoMutex);
    echoHook() = std::move(hook);
}

} // namespace tollvane
