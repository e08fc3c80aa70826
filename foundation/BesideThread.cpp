#include "foundation/BesideThread.h"

#include <sched.h>

namespace tollvane {

std::thread BesideThread::start(std::function<void()> body)
{
    return std::thread([from = ::sched_getcpu(), body = std::move(body)] {
        leave(from);
        body();
    });
}

int BesideThread::leave(int from)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (from < 0 || from >= CPU_SETSIZE || ::sched_getaffinity(0, sizeof allowed, &allowed) != 0
        || CPU_COUNT(&allowed) < 2 || !CPU_ISSET(from, &allowed))
        return -1;
    cpu_set_t others = allowed;
    CPU_CLR(from, &others);
    // Narrowed, the thread is moved before the call returns; widened again it stays where it now is.
    if (::sched_setaffinity(0, sizeof others, &others) != 0)
        return -1;
    const int to = ::sched_getcpu();
    ::sched_setaffinity(0, sizeof allowed, &allowed);
    return to;
}

} // namespace tollvane
