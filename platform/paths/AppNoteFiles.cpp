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
    const QString drafts = QDir(support).filePath(QLatin1String(newNoteDraftsFolder));
    const QString kept = QDir(drafts).filePath(vaultStoreKey(*vaultRoot));
    // A draft begun while the folder was named by its place (before the vault kept an identity) moves to the
    // identity's name once, so it is neither lost nor left behind when the vault moves.
    const QString byPlace = QDir(drafts).filePath(vaultKey(*vaultRoot));
    if (byPlace != kept && !QFileInfo::exists(kept) && QFileInfo(byPlace).isDir())
        QDir().rename(byPlace, kept);
    return kept;
}

} // namespace tollvane
