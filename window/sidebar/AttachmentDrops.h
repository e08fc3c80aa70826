#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace tollvane {

// Files dropped onto an open note become attachments of the vault, stored one after another in drop order so a
// later file is named after the earlier ones are taken. The files are read off the main thread, in chunks, and
// one larger than the cap is skipped before it is read whole. The note page's drop handler runs them on its worker.
struct AttachmentDrops {
    static constexpr qint64 maxBytes = qint64(100) * 1024 * 1024;

    // The local files a drop carries, in drop order; other URLs are left out.
    static QStringList localFiles(const QList<QUrl>& urls);
    // The whole file, read in chunks; none for a folder, an unreadable file or one over `limit`.
    static std::optional<QByteArray> readCapped(const QString& path, qint64 limit = maxBytes);
    // Blocking: stores each file through the vault writer and gives the stored names (names only), in order.
    static QStringList store(const QStringList& paths, const QString& vaultRoot, qint64 limit = maxBytes);
};

} // namespace tollvane
