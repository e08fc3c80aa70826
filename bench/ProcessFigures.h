#pragma once
// What this process has spent so far, for benches that time a piece of work by its own cost rather than the wall.

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QList>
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
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return 0;
}

} // namespace tollvane::bench
