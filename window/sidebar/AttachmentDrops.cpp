#include "window/sidebar/AttachmentDrops.h"

#include "vault/notes/VaultWriter.h"

#include <QFile>
#include <QFileInfo>

namespace tollvane {

QStringList AttachmentDrops::localFiles(const QList<QUrl>& urls)
{
    QStringList out;
    for (const QUrl& url : urls)
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            out.append(url.toLocalFile());
    return out;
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

} // namespace tollvane
