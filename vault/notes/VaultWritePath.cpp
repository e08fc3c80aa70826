#include "vault/notes/VaultWritePath.h"

#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"

#include <QDir>
#include <QFileInfo>

namespace tollvane {

using vaultcrypto::VaultFileSystem;

namespace {

bool isUnder(const QString& path, const QString& root)
{
    if (root == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

} // namespace

bool VaultWritePath::isValidName(QStringView name)
{
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/'))
        return false;
    for (QChar c : name) {
        if (c.category() == QChar::Other_Control && c != u'\t')
            return false;
    }
    return name.toUtf8().size() <= 255;
}

std::optional<QString> VaultWritePath::folder(const QString& vaultRoot, const QString& identity)
{
    QString out = VaultFileSystem::standardized(vaultRoot);
    for (QStringView piece : QStringView(identity).split(u'/', Qt::SkipEmptyParts)) {
        if (!isValidName(piece))
            return std::nullopt;
        out = VaultFileSystem::join(out, piece.toString());
    }
    return out;
}

std::optional<QString> VaultWritePath::existingFolder(const QString& vaultRoot, const QString& identity)
{
    QString out = VaultFileSystem::standardized(vaultRoot);
    for (QStringView piece : QStringView(identity).split(u'/', Qt::SkipEmptyParts)) {
        if (!isValidName(piece))
            return std::nullopt;
        QString name = piece.toString();
        if (!QFileInfo(VaultFileSystem::join(out, name)).isDir()) {
            const QString wanted = name.normalized(QString::NormalizationForm_C).toCaseFolded();
            QStringList matches;
            for (const QString& entry : QDir(out).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
                if (entry.normalized(QString::NormalizationForm_C).toCaseFolded() == wanted)
                    matches << entry;
            matches.sort();
            if (!matches.isEmpty())
                name = matches.first();
        }
        out = VaultFileSystem::join(out, name);
    }
    return out;
}

bool VaultWritePath::staysInside(const QString& vaultRoot, const QString& target)
{
    if (vaultRoot.isEmpty() || target.isEmpty())
        return false;
    const QString root = VaultFileSystem::standardized(vaultRoot);
    const QString path = VaultFileSystem::standardized(target);
    if (!isUnder(path, root))
        return false;
    const QFileInfo rootInfo(root);
    if (!rootInfo.exists())
        return true;
    const QString canonicalRoot = rootInfo.canonicalFilePath();
    QString probe = path;
    while (true) {
        const QFileInfo info(probe);
        if (info.isSymLink() && !info.exists())
            return false;
        if (info.exists())
            return isUnder(info.canonicalFilePath(), canonicalRoot);
        const QString parent = VaultFileSystem::parentOf(probe);
        if (parent == probe)
            return false;
        probe = parent;
    }
}

std::optional<QString> VaultWritePath::activeRoot()
{
    if (const auto provider = vaultcrypto::VaultCryptoSession::activeRootProvider())
        return provider();
    return std::nullopt;
}

} // namespace tollvane
