#pragma once
#include "foundation/MainThread.h"

#include <QDeadlineTimer>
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

    // For work that waits on other threads (the main thread, the shared pool's own work) or on another process. Never
    // the shared pool: the raster painter splits large fills onto it and the main thread waits for them, and on a
    // one-core machine its only thread would be the one waiting. Never freed: the end of the process tells its work
    // to give up and waits for it a bounded moment (endWaitingWork), the application's end and the application
    // object's destructor both.
    static QThreadPool& waitingPool();

    // The end of the process has come: work waiting on another process gives up from now on instead of waiting (a
    // keychain read answers that nothing answered) and starts no such wait. Any thread; never taken back.
    static void tellTheEnd();
    static bool endHasCome();
    // Held by a thread while it waits on another process's answer (a D-Bus call), so that the end knows not to tear
    // the process down under it. Take it before asking endHasCome(): a thread that finds the end not come yet is then
    // waited for.
    class OutsideCall {
    public:
        OutsideCall();
        ~OutsideCall();
        OutsideCall(const OutsideCall&) = delete;
        OutsideCall& operator=(const OutsideCall&) = delete;
    };
    // Tells the end, then waits until `deadline` for the waiting pool's work and every outside call; whether none is
    // left. A call still under way then is left to its thread, and the process must end without its teardown.
    static bool endWaitingWork(QDeadlineTimer deadline);
};

} // namespace tollvane
