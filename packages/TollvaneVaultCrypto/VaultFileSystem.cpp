#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"

#include "platform/files/AtomicFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vaultcrypto {

namespace {

FileSystemError error(const char* typeName, const QString& path, const QString& message)
{
    return {QString::fromLatin1(typeName), path, message};
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool walkFolder(const QString& folder, const std::function<bool(const QString&)>& visit)
{
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.fileName().startsWith(QLatin1Char('.')))
            continue;
        if (!visit(path))
            return false;
        if (info.isDir() && !info.isSymLink() && !walkFolder(path, visit))
            return false;
    }
    return true;
}

void enumerateFolder(const QString& folder, const std::function<bool(const VaultFileSystem::TreeEntry&)>& visit,
    QStringList& failed)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        failed << folder;
        return;
    }
    QStringList names;
    errno = 0;
    while (const dirent* item = ::readdir(dir)) {
        const QString name = QFile::decodeName(item->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names << name;
        errno = 0;
    }
    const bool readFailed = errno != 0;
    ::closedir(dir);
    if (readFailed)
        failed << folder;
    names.sort();
    for (const QString& name : names) {
        VaultFileSystem::TreeEntry entry;
        entry.path = VaultFileSystem::join(folder, name);
        struct stat st {};
        if (::lstat(QFile::encodeName(entry.path).constData(), &st) != 0) {
            // Gone since the listing: nothing to report.
            if (errno != ENOENT)
                failed << entry.path;
            continue;
        }
        entry.isRegularFile = S_ISREG(st.st_mode);
        entry.isFolder = S_ISDIR(st.st_mode);
        entry.isLink = S_ISLNK(st.st_mode);
        entry.size = qint64(st.st_size);
        if (visit(entry) && entry.isFolder)
            enumerateFolder(entry.path, visit, failed);
    }
}

} // namespace

const VaultFileSystem& VaultFileSystem::standard()
{
    static const VaultFileSystem instance;
    return instance;
}

bool VaultFileSystem::fileExists(const QString& path) const
{
    return QFileInfo::exists(path);
}

FileSystemResult<QByteArray> VaultFileSystem::readFile(const QString& path) const
{
    using R = FileSystemResult<QByteArray>;
    if (QFileInfo(path).isDir())
        return R::failure(error("ReadError", path, QStringLiteral("is a folder")));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return R::failure(error("OpenError", path, file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return R::failure(error("ReadError", path, file.errorString()));
    return R::ok(std::move(bytes));
}

FileSystemResult<void> VaultFileSystem::writeAtomically(const QString& path, QByteArrayView data) const
{
    return reported(path, tollvane::AtomicFile::write(path, data));
}

FileSystemResult<void> VaultFileSystem::writePrivately(const QString& path, QByteArrayView data) const
{
    return reported(path, tollvane::AtomicFile::writePrivately(path, data));
}

FileSystemResult<void> VaultFileSystem::reported(
    const QString& path, const tollvane::Result<void, tollvane::AtomicFileError>& written)
{
    if (!written)
        return FileSystemResult<void>::failure({written.error().typeName, path, written.error().message});
    return FileSystemResult<void>::ok();
}

FileSystemResult<void> VaultFileSystem::removeItem(const QString& path) const
{
    using R = FileSystemResult<void>;
    const QFileInfo info(path);
    const bool ok = info.isDir() && !info.isSymLink() ? QDir().rmdir(path) : QFile::remove(path);
    if (!ok)
        return R::failure(error("RemoveError", path, QStringLiteral("could not remove")));
    return R::ok();
}

FileSystemResult<void> VaultFileSystem::createDirectory(const QString& path) const
{
    using R = FileSystemResult<void>;
    if (!QDir().mkpath(path) || !QFileInfo(path).isDir())
        return R::failure(error("MkdirError", path, QStringLiteral("could not create the folder")));
    return R::ok();
}

FileSystemResult<void> VaultFileSystem::moveItem(const QString& from, const QString& to) const
{
    using R = FileSystemResult<void>;
    const QByteArray src = QFile::encodeName(from), dst = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
        return R::ok();
    if (errno != EINVAL && errno != ENOSYS)
        return R::failure(error("RenameError", to, errnoText()));
    // A file system without no-replace renames.
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink())
        return R::failure(error("RenameError", to, QStringLiteral("destination exists")));
    if (std::rename(src.constData(), dst.constData()) != 0)
        return R::failure(error("RenameError", to, errnoText()));
    return R::ok();
}

FileSystemResult<void> VaultFileSystem::replaceItem(const QString& original, const QString& replacement) const
{
    using R = FileSystemResult<void>;
    if (std::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(original).constData()) != 0)
        return R::failure(error("RenameError", original, errnoText()));
    return R::ok();
}

std::optional<QStringList> VaultFileSystem::directoryEntries(const QString& folder, bool skipHidden) const
{
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isReadable())
        return std::nullopt;
    QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System;
    if (!skipHidden)
        filters |= QDir::Hidden;
    QStringList names;
    QDirIterator it(folder, filters);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        if (skipHidden && name.startsWith(QLatin1Char('.')))
            continue;
        names << name;
    }
    return names;
}

bool VaultFileSystem::walk(const QString& root, const std::function<bool(const QString&)>& visit) const
{
    const QFileInfo info(root);
    if (!info.isDir() || !info.isReadable())
        return false;
    walkFolder(root, visit);
    return true;
}

QStringList VaultFileSystem::enumerate(
    const QString& root, const std::function<bool(const TreeEntry&)>& visit) const
{
    QStringList failed;
    enumerateFolder(standardized(root), visit, failed);
    return failed;
}

qint64 VaultFileSystem::freeBytes(const QString& path) const
{
    const QStorageInfo storage(path);
    if (!storage.isValid() || !storage.isReady())
        return 0;
    return std::max<qint64>(0, storage.bytesAvailable());
}

QString VaultFileSystem::standardized(const QString& path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

QStringList VaultFileSystem::components(const QString& path)
{
    const QString clean = standardized(path);
    QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (clean.startsWith(QLatin1Char('/')))
        parts.prepend(QStringLiteral("/"));
    return parts;
}

QString VaultFileSystem::parentOf(const QString& path)
{
    const QString clean = standardized(path);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : clean.left(slash);
}

QString VaultFileSystem::join(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace vaultcrypto
