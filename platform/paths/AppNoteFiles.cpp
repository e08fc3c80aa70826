#include "platform/paths/AppNoteFiles.h"

#include "platform/paths/AppPaths.h"
#include "platform/paths/VaultIdentity.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

namespace tollvane {

QString AppNoteFiles::path(const char* relative)
{
    return QDir(AppPaths::applicationSupportDir()).filePath(QString::fromLatin1(relative));
}

QString AppNoteFiles::path(const QString& relative)
{
    return QDir(AppPaths::applicationSupportDir()).filePath(relative);
}

QString AppNoteFiles::vaultKey(const QString& vaultRoot)
{
    const QString canonical = QFileInfo(vaultRoot).canonicalFilePath();
    const QString real = canonical.isEmpty() ? QDir::cleanPath(vaultRoot) : canonical;
    return QString::fromLatin1(QCryptographicHash::hash(real.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

QString AppNoteFiles::copilotSessionsFile(const QString& vaultRoot)
{
    // Named by the identity the vault keeps, so the chats follow the folder; by its place while it keeps none.
    const std::optional<QString> id = VaultIdentity::read(vaultRoot);
    const QString key = id ? QString::fromLatin1(
                                 QCryptographicHash::hash(id->toLatin1(), QCryptographicHash::Sha256).toHex().left(16))
                           : vaultKey(vaultRoot);
    return QLatin1String(copilotSessionsFolder) + QLatin1Char('/') + key + QStringLiteral(".json");
}

QString AppNoteFiles::newNoteDraftDir(const std::optional<QString>& vaultRoot)
{
    const QString support = AppPaths::applicationSupportDir();
    if (!vaultRoot || vaultRoot->isEmpty())
        return support;
    return QDir(support).filePath(QLatin1String(newNoteDraftsFolder) + QLatin1Char('/') + vaultKey(*vaultRoot));
}

} // namespace tollvane
