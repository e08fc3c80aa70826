#include "window/sidebar/AttachmentDrops.h"

#include "foundation/SerialQueue.h"
#include "vault/notes/VaultWriter.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>

namespace tollvane {

namespace {

SerialQueue& dropQueue()
{
    static auto* queue = new SerialQueue(QStringLiteral("com.omberlyn.tollvane.attachmentDrop")); // lives to the end
    return *queue;
}

} // namespace

QStringList AttachmentDrops::localFiles(const QList<QUrl>& urls)
{
    QStringList out;
    for (const QUrl& url : urls)
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            out.append(url.toLocalFile());
    return out;
}

QStringList AttachmentDrops::localFiles(const QMimeData* mime)
{
    return mime && mime->hasUrls() ? localFiles(mime->urls()) : QStringList();
}

std::optional<QByteArray> AttachmentDrops::readCapped(const QString& path, qint64 limit)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > limit)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(qsizetype(info.size()));
    constexpr qint64 chunk = 1 << 20;
    while (!file.atEnd()) {
        const QByteArray piece = file.read(chunk);
        if (piece.isEmpty() && file.error() != QFileDevice::NoError)
            return std::nullopt;
        // The file may have grown since it was measured.
        if (bytes.size() + piece.size() > limit)
            return std::nullopt;
        bytes.append(piece);
        if (piece.isEmpty())
            break;
    }
    return bytes;
}

QStringList AttachmentDrops::store(const QStringList& paths, const QString& vaultRoot, qint64 limit)
{
    QStringList names;
    for (const QString& path : paths) {
        const auto bytes = readCapped(path, limit);
        if (!bytes)
            continue;
        if (const auto name = VaultWriter::writeAttachment(*bytes, QFileInfo(path).fileName(), vaultRoot))
            names.append(*name);
    }
    return names;
}

void AttachmentDrops::storeInBackground(const QStringList& paths, const QString& vaultRoot, QObject* context,
    std::function<void(QStringList)> done)
{
    QPointer<QObject> guard(context);
    dropQueue().async([paths, vaultRoot, guard, done = std::move(done)] {
        const QStringList names = store(paths, vaultRoot);
        // Posted to the application object, which outlives the view; the view is looked at only on its thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [guard, done, names] {
                if (guard && done)
                    done(names);
            },
            Qt::QueuedConnection);
    });
}

void AttachmentDrops::drain()
{
    dropQueue().drain();
}

} // namespace tollvane
