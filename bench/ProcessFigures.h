#pragma once
// What this process has spent so far, for benches that time a piece of work by its own cost rather than the wall.

#include "testing/WrittenBytes.h"

#include <QList>
#include <algorithm>
#include <ctime>

namespace tollvane::bench {

// CPU time of every thread of the process, in seconds.
inline double processCpuSeconds()
{
    timespec t {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Bytes this process has handed to write() so far.
inline qint64 writtenBytes()
{
    return std::max<qint64>(test::writtenBytes(), 0);
}

} // namespace tollvane::bench
