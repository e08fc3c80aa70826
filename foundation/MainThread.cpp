#include "foundation/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

namespace tollvane {

bool MainThread::isMain()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void MainThread::async(std::function<void()> work)
{
    auto* app = QCoreApplication::instance();
    if (!app)
        return; // no loop to run it: the process is going down
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

void MainThread::after(double seconds, std::function<void()> work)
{
    if (seconds <= 0) {
        async(std::move(work));
        return;
    }
    auto* app = QCoreApplication::instance();
    if (!app)
        return;
    const int ms = static_cast<int>(seconds * 1000.0 + 0.5);
    if (isMain()) {
        QTimer::singleShot(ms, app, std::move(work));
        return;
    }
    // A timer must be started from the thread that owns its context.
    QMetaObject::invokeMethod(
        app, [ms, app, w = std::move(work)]() mutable { QTimer::singleShot(ms, app, std::move(w)); },
        Qt::QueuedConnection);
}

void MainThread::sync(const std::function<void()>& work)
{
    auto* app = QCoreApplication::instance();
    if (!app || isMain()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(app, work, Qt::BlockingQueuedConnection);
}

} // namespace tollvane
