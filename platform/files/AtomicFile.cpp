#include "platform/files/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tollvane {

namespace {

using Outcome = Result<void, AtomicFileError>;

Outcome failed(const char* typeName, int error)
{
    return Outcome::failure({QString::fromLatin1(typeName), QString::fromLocal8Bit(std::strerror(error)), error});
}

bool writeEvery(int fd, QByteArrayView data)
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

Outcome AtomicFile::write(const QString& path, QByteArrayView data)
{
    return write(path, data, Options());
}

Outcome AtomicFile::writeStreamed(const QString& path, const std::function<bool(const Sink&)>& produce)
{
    return writeStreamed(path, produce, Options());
}

Outcome AtomicFile::writeResumable(
    const QString& path, qint64 keptBytes, const std::function<bool(const Sink&, const Sync&)>& produce)
{
    return writeResumable(path, keptBytes, produce, Options());
}

Outcome AtomicFile::writePrivately(const QString& path, QByteArrayView data)
{
    Options options;
    options.ownerOnly = true;
    return write(path, data, options);
}

Outcome AtomicFile::write(const QString& path, QByteArrayView data, const Options& options)
{
    return writeStreamed(
        path, [data](const Sink& sink) { return sink(data); }, options);
}

namespace {

// The file a write lands in: a link's target, so the link stays.
QString landingPath(const QString& requested)
{
    const QFileInfo info(requested);
    return info.isSymLink() && info.exists() ? info.canonicalFilePath() : requested;
}

// A rewrite keeps the file's mode; a new file is created 0666 under the user's umask, as the user's own tools would
// make it (reading the umask would race with other threads creating files).
std::optional<mode_t> modeFor(const QString& path, const AtomicFile::Options& options)
{
    struct stat existing { };
    if (options.ownerOnly)
        return S_IRUSR | S_IWUSR;
    if (::stat(QFile::encodeName(path).constData(), &existing) == 0)
        return existing.st_mode & 07777;
    return std::nullopt;
}

// Everything after the bytes went to `fd`, the temporary file at `tempName`: the mode, the flush, the close, the
// rename and the folder's sync. A failure before the rename removes the temporary file, unless it was the producer's
// own cut and `keepCut`.
Outcome landed(int fd, const QByteArray& tempName, const QString& path, std::optional<mode_t> mode,
    const AtomicFile::Options& options, bool produced, int sinkErrno, bool keepCut)
{
    const bool written = produced && sinkErrno == 0 && (!mode || ::fchmod(fd, *mode) == 0)
        && (!options.durable || ::fdatasync(fd) == 0);
    int writeErrno = sinkErrno != 0 ? sinkErrno : errno;
    if (!written && writeErrno == 0)
        writeErrno = EIO; // the producer gave up without a failed write of its own
    const bool closed = ::close(fd) == 0;
    const int closeErrno = errno;
    if (!produced && sinkErrno == 0 && keepCut)
        return Outcome::failure({QString::fromLatin1(AtomicFile::cutError), QStringLiteral("cut short"), 0});
    if (!written || !closed) {
        ::unlink(tempName.constData());
        return failed("WriteError", !written ? writeErrno : closeErrno);
    }
    if (options.unchangedOnDisk && !options.unchangedOnDisk()) {
        ::unlink(tempName.constData());
        return Outcome::failure({QString::fromLatin1(AtomicFile::changedOnDiskError),
            QStringLiteral("the file changed while it was being saved"), 0});
    }
    if (std::rename(tempName.constData(), QFile::encodeName(path).constData()) != 0) {
        const int renameErrno = errno;
        ::unlink(tempName.constData());
        return failed("RenameError", renameErrno);
    }
    // The new bytes are in place; a failed sync means a power cut could still take them back, which the caller hears.
    if (options.durable && options.syncFolder && !AtomicFile::syncFolder(QFileInfo(path).absolutePath()))
        return Outcome::failure({QStringLiteral("SyncError"), QStringLiteral("the folder could not be synced"), EIO});
    return Outcome::ok();
}

AtomicFile::Sink sinkTo(int fd, int& sinkErrno)
{
    return [fd, &sinkErrno](QByteArrayView piece) {
        if (writeEvery(fd, piece))
            return true;
        sinkErrno = errno;
        return false;
    };
}

} // namespace

Outcome AtomicFile::writeStreamed(
    const QString& requested, const std::function<bool(const Sink&)>& produce, const Options& options)
{
    const QString path = landingPath(requested);
    const QString folder = QFileInfo(path).absolutePath();
    const QByteArray tempName
        = QFile::encodeName(folder + QLatin1Char('/') + temporaryName(QStringLiteral("save"), QStringLiteral(".tmp")));
    const std::optional<mode_t> mode = modeFor(path, options);
    const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode ? 0600 : 0666);
    if (fd < 0)
        return failed("OpenError", errno);
    int sinkErrno = 0;
    errno = 0;
    const bool produced = produce(sinkTo(fd, sinkErrno));
    return landed(fd, tempName, path, mode, options, produced, sinkErrno, false);
}

QString AtomicFile::partPath(const QString& path)
{
    const QFileInfo landing(landingPath(path));
    return landing.absolutePath() + QStringLiteral("/.tollvane-part-") + landing.fileName();
}

void AtomicFile::dropPart(const QString& path)
{
    ::unlink(QFile::encodeName(partPath(path)).constData());
}

Outcome AtomicFile::writeResumable(const QString& requested, qint64 keptBytes,
    const std::function<bool(const Sink&, const Sync&)>& produce, const Options& options)
{
    const QString path = landingPath(requested);
    const QByteArray partName = QFile::encodeName(partPath(path));
    const std::optional<mode_t> mode = modeFor(path, options);
    int fd = -1;
    if (keptBytes > 0) {
        errno = 0;
        fd = ::open(partName.constData(), O_WRONLY | O_CLOEXEC);
        struct stat part { };
        if (fd < 0 || ::fstat(fd, &part) != 0 || part.st_size < keptBytes || ::ftruncate(fd, keptBytes) != 0
            || ::lseek(fd, keptBytes, SEEK_SET) != keptBytes) {
            const int openErrno = errno != 0 ? errno : ENODATA;
            if (fd >= 0)
                ::close(fd);
            ::unlink(partName.constData());
            return failed("OpenError", openErrno);
        }
    } else {
        // A new part never shares its file with the one it replaces, which a reader may still hold open.
        ::unlink(partName.constData());
        fd = ::open(partName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode ? 0600 : 0666);
        if (fd < 0)
            return failed("OpenError", errno);
    }
    int sinkErrno = 0;
    qint64 length = keptBytes;
    const Sink counted = [&, sink = sinkTo(fd, sinkErrno)](QByteArrayView piece) {
        if (!sink(piece))
            return false;
        length += piece.size();
        return true;
    };
    const Sync sync = [&]() -> std::optional<qint64> {
        if (::fdatasync(fd) != 0) {
            sinkErrno = errno;
            return std::nullopt;
        }
        return length;
    };
    errno = 0;
    const bool produced = produce(counted, sync);
    return landed(fd, partName, path, mode, options, produced, sinkErrno, true);
}

bool AtomicFile::syncFolder(const QString& folder)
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

QString AtomicFile::temporaryName(const QString& kind, const QString& extension)
{
    return QStringLiteral(".tollvane-") + kind + QLatin1Char('-')
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + extension;
}

} // namespace tollvane
