#include "vault/VaultRootFolder.h"

#include <QDir>
#include <QFileInfo>

namespace tollvane {

bool VaultRootFolder::isThere(const QString& root)
{
    return !root.isEmpty() && QFileInfo(root).isDir();
}

bool VaultRootFolder::make(const QString& root, const QString& folder)
{
    if (root.isEmpty() || folder.isEmpty())
        return false;
    const QString base = QDir::cleanPath(QDir(root).absolutePath());
    const QString target = QDir::cleanPath(QDir(base).absoluteFilePath(folder));
    if (target != base && !target.startsWith(base == u"/" ? base : base + QLatin1Char('/')))
        return false;
    if (!isThere(base))
        return false;
    QString at = base;
    for (const QString& piece : QDir(base).relativeFilePath(target).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (piece == u".")
            continue;
        const QString next = at + QLatin1Char('/') + piece;
        // mkdir, never mkpath: a level whose parent went fails rather than making the parent again. A folder made
        // by another writer at the same moment is as good.
        if (!QFileInfo(next).isDir() && !QDir(at).mkdir(piece) && !QFileInfo(next).isDir())
            return false;
        at = next;
    }
    return QFileInfo(target).isDir();
}

bool VaultRootFolder::makeFor(const QString& root, const QString& file)
{
    return make(root, QFileInfo(file).absolutePath());
}

} // namespace tollvane
