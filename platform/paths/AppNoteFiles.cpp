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

QString AppNoteFiles::vaultStoreKey(const QString& vaultRoot)
{
    // Named by the identity the vault keeps, so what is kept for it follows the folder; by its place while it keeps
    // none.
    const std::optional<QString> id = VaultIdentity::read(vaultRoot);
    return id ? QString::fromLatin1(QCryptographicHash::hash(id->toLatin1(), QCryptographicHash::Sha256).toHex().left(16))
              : vaultKey(vaultRoot);
}

QString AppNoteFiles::copilotSessionsFile(const QString& vaultRoot)
{
    return QLatin1String(copilotSessionsFolder) + QLatin1Char('/') + vaultStoreKey(vaultRoot) + QStringLiteral(".json");
}

QString AppNoteFiles::newNoteDraftDir(const std::optional<QString>& vaultRoot)
{
    const QString support = AppPaths::applicationSupportDir();
    if (!vaultRoot || vaultRoot->isEmpty())
        return support;
    const QDir drafts(QDir(support).filePath(QLatin1String(newNoteDraftsFolder)));
    // A draft begun while the folder was named by the vault's place (before the vault kept an identity) is read
    // and written there while it holds one: a composer already open keeps the folder it was given.
    const QString byPlace = drafts.filePath(vaultKey(*vaultRoot));
    if (!QDir(byPlace).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        return byPlace;
    return drafts.filePath(vaultStoreKey(*vaultRoot));
}

} // namespace tollvane
