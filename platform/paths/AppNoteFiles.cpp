#include "platform/paths/AppNoteFiles.h"

#include "platform/paths/AppPaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

namespace tollvane {

QString AppNoteFiles::path(const char* relative)
{
    return QDir(AppPaths::applicationSupportDir()).filePath(QString::fromLatin1(relative));
}

QString AppNoteFiles::newNoteDraftDir(const std::optional<QString>& vaultRoot)
{
    const QString support = AppPaths::applicationSupportDir();
    if (!vaultRoot || vaultRoot->isEmpty())
        return support;
    const QString canonical = QFileInfo(*vaultRoot).canonicalFilePath();
    const QString key = canonical.isEmpty() ? QDir::cleanPath(*vaultRoot) : canonical;
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QDir(support).filePath(QLatin1String(newNoteDraftsFolder) + QLatin1Char('/') + QString::fromLatin1(digest));
}

} // namespace tollvane
