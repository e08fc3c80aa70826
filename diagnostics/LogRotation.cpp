#include "diagnostics/LogRotation.h"
#include "platform/files/AtomicFile.h"
#include "platform/paths/PrivateFiles.h"

#include "diagnostics/LogTail.h"
#include "foundation/SerialQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tollvane {

void LogRotation::enqueueAppend(
    Producer produce, const QString& path, SerialQueue& queue, qint64 capBytes, qint64 keepBytes)
{
    queue.async([produce = std::move(produce), path, capBytes, keepBytes] {
        const std::optional<QByteArray> data = produce();
        if (!data)
            return;
        rotateFileIfNeeded(path, capBytes, keepBytes);
        append(*data, path);
    });
}

void LogRotation::rotateAndAppend(
    const QByteArray& data, const QString& path, SerialQueue& queue, qint64 capBytes, qint64 keepBytes)
{
    queue.sync([&] {
        rotateFileIfNeeded(path, capBytes, keepBytes);
        append(data, path);
    });
}

void LogRotation::rotateFileIfNeeded(const QString& path, qint64 capBytes, qint64 keepBytes)
{
    const QFileInfo info(path);
    if (!info.exists())
        return;
    if (info.size() <= capBytes)
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray whole = file.readAll();
    file.close();
    const QByteArray tail = LogTail::byteAlignedTail(whole, keepBytes);
    AtomicFile::writePrivately(path, tail);
}

void LogRotation::append(const QByteArray& data, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        // The folder may have gone since the last append.
        if (!PrivateFiles::ensureFolder(QFileInfo(path).absolutePath())
            || !file.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
    }
    PrivateFiles::restrict(file);
    file.write(data);
    file.close();
}

} // namespace tollvane
