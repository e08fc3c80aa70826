#pragma once
#include "foundation/MainThread.h"

#include <QObject>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <functional>
#include <utility>

namespace tollvane {

// Work that runs off the main thread and hands its result back to a receiver living on the main thread. `done`
// runs on the main loop with the result only while the receiver still lives (and `stillWanted`, when given, says
// yes there); a receiver deleted meanwhile drops the result. `start` says where the work runs: the shared pool,
// a serial queue, a pool of a folder's own. R is copied across the hand-back.
struct OffMainThread {
    using Start = std::function<void(std::function<void()>)>;

    template<typename R>
    static void run(const Start& start, QObject* receiver, std::function<R()> work, std::function<void(R)> done,
        std::function<bool()> stillWanted = {})
    {
        QPointer<QObject> guard(receiver);
        start([guard, work = std::move(work), done = std::move(done), stillWanted = std::move(stillWanted)]() mutable {
            R result = work();
            // The guard is read on the main thread, where the receiver is deleted, never on the worker.
            MainThread::async([guard, result = std::move(result), done = std::move(done),
                                  stillWanted = std::move(stillWanted)]() mutable {
                if (guard && (!stillWanted || stillWanted()))
                    done(std::move(result));
            });
        });
    }

    // The same on the shared thread pool.
    template<typename R> static void onPool(QObject* receiver, std::function<R()> work, std::function<void(R)> done)
    {
        run<R>(pool(), receiver, std::move(work), std::move(done));
    }

    static Start pool()
    {
        return [](std::function<void()> job) { QThreadPool::globalInstance()->start(std::move(job)); };
    }

    // For work that waits on other threads (the main thread, the shared pool's own work). Never the shared pool:
    // the raster painter splits large fills onto it and the main thread waits for them, and on a one-core machine
    // its only thread would be the one waiting. Never freed, so quitting joins none of it.
    static QThreadPool& waitingPool()
    {
        static QThreadPool* const pool = [] {
            auto* p = new QThreadPool;
            p->setObjectName(QStringLiteral("waiting"));
            p->setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
            return p;
        }();
        return *pool;
    }
};

} // namespace tollvane
