#include "foundation/BelowMainThread.h"

#include <QThreadPool>

#include <sys/resource.h>
#include <unistd.h>

namespace tollvane {

void BelowMainThread::lower()
{
    // A niceness per thread: Qt's own thread priorities leave a normal thread's share as it is on Linux.
    thread_local const bool lowered = [] { return ::setpriority(PRIO_PROCESS, id_t(::gettid()), 10) == 0; }();
    Q_UNUSED(lowered);
}

void BelowMainThread::start(QThreadPool& pool, std::function<void()> job, int priority)
{
    pool.start(
        [job = std::move(job)] {
            lower();
            job();
        },
        priority);
}

} // namespace tollvane
