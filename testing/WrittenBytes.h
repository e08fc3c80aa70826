#pragma once
// The bytes handed to write() so far, as the kernel counts them: a test or bench that checks how much a piece of
// work wrote reads them before and after it.

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>

namespace tollvane::test {

enum class WrittenBy { process, thread };

// -1 when the kernel does not say.
inline qint64 writtenBytes(WrittenBy who = WrittenBy::process)
{
    QFile io(who == WrittenBy::thread ? QStringLiteral("/proc/thread-self/io") : QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

} // namespace tollvane::test
