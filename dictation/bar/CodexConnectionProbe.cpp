#include "dictation/bar/CodexConnectionProbe.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

namespace tollvane {

void CodexConnectionProbe::isConnected(std::function<bool()> read, QObject* context, std::function<void(bool)> done)
{
    QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start([read = std::move(read), guard, done = std::move(done)]() mutable {
        const bool connected = read ? read() : false;
        // Back through the application object, which outlives every caller; the guard is read on the main
        // thread only, where the context is destroyed.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, done = std::move(done), connected] {
                if (guard && done)
                    done(connected);
            },
            Qt::QueuedConnection);
    });
}

} // namespace tollvane
