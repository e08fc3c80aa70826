#include "foundation/OffMainThread.h"

#include <QCoreApplication>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace tollvane {

namespace {

// What waits at the end of the application object: work already told to give up ends within milliseconds, so the
// bound only matters for a call stuck in another process.
constexpr int endOfApplicationWaitMs = 2000;

struct End {
    std::atomic<bool> told {false};
    std::mutex mutex;
    std::condition_variable idle;
    int outsideCalls = 0;

    static End& shared()
    {
        static End* const end = new End; // never destroyed: threads left behind at the end still reach it
        return *end;
    }
};

} // namespace

QThreadPool& OffMainThread::waitingPool()
{
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setObjectName(QStringLiteral("waiting"));
        p->setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
        // A process that ends without the application's own end (a test program, a second start) still gives its
        // waiting work the word and a moment before Qt tears down what that work uses, D-Bus first.
        qAddPostRoutine([] { endWaitingWork(QDeadlineTimer(endOfApplicationWaitMs)); });
        return p;
    }();
    return *pool;
}

void OffMainThread::tellTheEnd()
{
    End::shared().told.store(true);
}

bool OffMainThread::endHasCome()
{
    return End::shared().told.load();
}

OffMainThread::OutsideCall::OutsideCall()
{
    End& end = End::shared();
    std::lock_guard lock(end.mutex);
    ++end.outsideCalls;
}

OffMainThread::OutsideCall::~OutsideCall()
{
    End& end = End::shared();
    {
        std::lock_guard lock(end.mutex);
        --end.outsideCalls;
    }
    end.idle.notify_all();
}

bool OffMainThread::endWaitingWork(QDeadlineTimer deadline)
{
    tellTheEnd();
    const auto left = [&] { return std::max<qint64>(0, deadline.remainingTime()); };
    const bool poolDone = waitingPool().waitForDone(deadline.isForever() ? -1 : int(left()));
    End& end = End::shared();
    std::unique_lock lock(end.mutex);
    const auto idle = [&] { return end.outsideCalls == 0; };
    if (deadline.isForever()) {
        end.idle.wait(lock, idle);
        return poolDone;
    }
    return end.idle.wait_for(lock, std::chrono::milliseconds(left()), idle) && poolDone;
}

} // namespace tollvane
