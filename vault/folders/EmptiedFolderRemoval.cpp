#include "vault/folders/EmptiedFolderRemoval.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>

namespace tollvane {

namespace {

// Empty folders only, deepest first; a folder that still holds anything stays and fails the removal.
bool removeEmptyTree(const QString& folder)
{
    QDirIterator it(
        folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    QStringList dirs;
    while (it.hasNext())
        dirs.append(it.next());
    std::sort(dirs.begin(), dirs.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& d : dirs)
        if (!QDir().rmdir(d))
            return false;
    return QDir().rmdir(folder);
}

bool holdsAnyFileBelow(const QString& folder)
{
    QDirIterator it(
        folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (!info.isDir() || info.isSymLink())
            return true;
    }
    return false;
}

} // namespace

bool EmptiedFolderRemoval::holdsAnyFile(const QString& folder)
{
    return holdsAnyFileBelow(folder);
}

bool EmptiedFolderRemoval::remove(const QString& folder, const Trash& trash)
{
    if (!QFileInfo(folder).isDir())
        return true;
    if (!holdsAnyFile(folder))
        return removeEmptyTree(folder);
    return trash && trash(folder);
}

} // namespace tollvane
