#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

class QMimeData;

namespace tollvane {

// Files dropped onto an open note become attachments of the vault, stored one after another in drop order so a
// later file is named after the earlier ones are taken. The files are read off the main thread, in chunks, and
// one larger than the cap is skipped before it is read whole.
struct AttachmentDrops {
    static constexpr qint64 maxBytes = qint64(100) * 1024 * 1024;

    // The local files a drop carries, in drop order; other URLs are left out.
    static QStringList localFiles(const QList<QUrl>& urls);
    static QStringList localFiles(const QMimeData* mime);
    // The whole file, read in chunks; none for a folder, an unreadable file or one over `limit`.
    static std::optional<QByteArray> readCapped(const QString& path, qint64 limit = maxBytes);
    // Blocking: stores each file through the vault writer and gives the stored names (names only), in order.
    static QStringList store(const QStringList& paths, const QString& vaultRoot, qint64 limit = maxBytes);
    // store() on the drop queue; `done` runs on the main thread with the names, unless `context` is gone.
    static void storeInBackground(const QStringList& paths, const QString& vaultRoot, QObject* context,
        std::function<void(QStringList names)> done);
    // Waits until the drops queued so far are stored (tests, termination).
    static void drain();
};

} // namespace tollvane
