#include "foundation/BelowMainThread.h"

#include <QThreadPool>

#include <sys/resource.h>
#include <unistd.h>

namespace tollvane {

void BelowMainThread::lower(Depth depth)
{
    // A niceness per thread: Qt's own thread priorities leave a normal thread's share as it is on Linux. Set again
    // only when a pool's thread moves to another depth.
    thread_local int niceness = 0;
    if (niceness != int(depth) && ::setpriority(PRIO_PROCESS, id_t(::gettid()), int(depth)) == 0)
        niceness = int(depth);
}

void BelowMainThread::start(QThreadPool& pool, std::function<void()> job, int priority, Depth depth)
{
    pool.start(
        [job = std::move(job), depth] {
            lower(depth);
            job();
        },
        priority);
}

} // namespace tollvane
