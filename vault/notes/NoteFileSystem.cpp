#include "vault/notes/NoteFileSystem.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>
#include <optional>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tollvane {

using vaultcrypto::FileSystemError;
using vaultcrypto::FileSystemResult;

namespace {

FileSystemError error(const char* typeName, const QString& path, const QString& message)
{
    return {QString::fromLatin1(typeName), path, message};
}

bool writeAll(int fd, QByteArrayView data)
{
    const char* p = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

const NoteFileSystem& NoteFileSystem::shared()
{
    static const NoteFileSystem instance(true);
    return instance;
}

const NoteFileSystem& NoteFileSystem::forTemporaryFiles()
{
    static const NoteFileSystem instance(false);
    return instance;
}

bool NoteFileSystem::syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno != EIO;
    int result = ::fsync(fd);
    while (result != 0 && errno == EINTR)
        result = ::fsync(fd);
    // EINVAL and the like: a file system that has no sync for folders (some network and FUSE ones).
    const bool synced = result == 0 || (errno != EIO && errno != ENOSPC && errno != EDQUOT);
    ::close(fd);
    return synced;
}

FileSystemResult<void> NoteFileSystem::writeAtomically(const QString& requested, QByteArrayView data) const
{
    using R = FileSystemResult<void>;
    QString path = requested;
    const QFileInfo info(requested);
    if (info.isSymLink() && info.exists())
        path = info.canonicalFilePath();
    const QString folder = QFileInfo(path).absolutePath();
    const QString temp = folder + QLatin1Char('/') + temporaryName(QStringLiteral("save"), QStringLiteral(".tmp"));
    const QByteArray tempName = QFile::encodeName(temp);

    // A rewrite keeps the note's mode; a new note is created 0666 under the user's umask, as the user's own tools
    // would make it (reading the umask would race with other threads creating files).
    std::optional<mode_t> keptMode;
    struct stat existing { };
    if (::stat(QFile::encodeName(path).constData(), &existing) == 0)
        keptMode = existing.st_mode & 07777;

    const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, keptMode ? 0600 : 0666);
    if (fd < 0)
        return R::failure(error("OpenError", path, QString::fromLocal8Bit(std::strerror(errno))));
    const bool written
        = writeAll(fd, data) && (!keptMode || ::fchmod(fd, *keptMode) == 0) && ::fdatasync(fd) == 0;
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(tempName.constData());
        return R::failure(error("WriteError", path, QString::fromLocal8Bit(std::strerror(writeErrno))));
    }
    if (m_unchangedOnDisk && !m_unchangedOnDisk()) {
        ::unlink(tempName.constData());
        return R::failure(error(changedOnDiskError, path, QStringLiteral("the file changed while it was being saved")));
    }
    if (std::rename(tempName.constData(), QFile::encodeName(path).constData()) != 0) {
        const int renameErrno = errno;
        ::unlink(tempName.constData());
        return R::failure(error("RenameError", path, QString::fromLocal8Bit(std::strerror(renameErrno))));
    }
    // The new text is in place; a failed sync means a power cut could still take it back, which the caller hears.
    if (m_syncsFolder && !syncFolder(folder))
        return R::failure(error("SyncError", path, QStringLiteral("the folder could not be synced")));
    return R::ok();
}

NoteFileSystem::RenameOutcome NoteFileSystem::renameNoReplace(const QString& from, const QString& to)
{
    const QByteArray src = QFile::encodeName(from), dst = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
        return RenameOutcome::renamed;
    if (errno == EEXIST)
        return RenameOutcome::targetExists;
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)
        return RenameOutcome::unsupported;
    return RenameOutcome::failed;
}

QString NoteFileSystem::temporaryName(const QString& kind, const QString& extension)
{
    return QStringLiteral(".tollvane-") + kind + QLatin1Char('-')
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + extension;
}

bool NoteFileSystem::isTemporaryName(QStringView name)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\.tollvane-(save|new|attachment)-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"
                       "\\.(tmp|md|mdlock)$"));
    return pattern.match(name).hasMatch();
}

int NoteFileSystem::removeStaleTemporaryFiles(const QString& vaultRoot, double minimumAgeSeconds)
{
    if (vaultRoot.isEmpty() || !QFileInfo(vaultRoot).isDir())
        return 0;
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addMSecs(qint64(-minimumAgeSeconds * 1000.0));
    int removed = 0;
    // Links are neither followed into folders nor taken for temporary files.
    QDirIterator it(
        vaultRoot, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (!isTemporaryName(info.fileName()) || info.isSymLink())
            continue;
        if (minimumAgeSeconds > 0 && info.lastModified().toUTC() > cutoff)
            continue;
        if (QFile::remove(info.filePath()))
            ++removed;
    }
    return removed;
}

} // namespace tollvane
