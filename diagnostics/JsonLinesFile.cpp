#include "diagnostics/JsonLinesFile.h"
#include "platform/files/AtomicFile.h"
#include "platform/paths/PrivateFiles.h"

#include "foundation/SerialQueue.h"
#include "services/AppendQueues.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <map>
#include <mutex>

namespace tollvane {

bool JsonLinesFile::ensureDir(const QString& dir)
{
    return PrivateFiles::ensureFolder(dir);
}

std::optional<QByteArray> JsonLinesFile::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

bool JsonLinesFile::writeAtomically(const QString& path, const QByteArray& bytes)
{
    return AtomicFile::writePrivately(path, bytes).isOk();
}

SerialQueue& JsonLinesFile::storeQueue(const char* label)
{
    static std::mutex mutex;
    static std::map<QString, SerialQueue*> queues; // never destroyed: writes may still run at exit
    const QString name = QString::fromLatin1(label);
    std::lock_guard lock(mutex);
    SerialQueue*& queue = queues[name];
    if (!queue) {
        queue = new SerialQueue(name);
        SerialQueue* q = queue;
        AppendQueues::shared().add(name, [q] { q->drain(); });
    }
    return *queue;
}

bool JsonLinesFile::appendLine(const QString& path, const QByteArray& line)
{
    if (!QFileInfo::exists(path))
        return writeAtomically(path, line);
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes;
    const qint64 size = file.size();
    if (size > 0 && file.seek(size - 1) && file.read(1) != QByteArray("\n"))
        bytes.append('\n');
    bytes.append(line);
    return file.seek(size) && file.write(bytes) == bytes.size() && file.flush();
}

} // namespace tollvane
