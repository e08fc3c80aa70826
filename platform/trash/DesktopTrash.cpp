#include "platform/trash/DesktopTrash.h"

#include "platform/paths/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tollvane {

namespace {

using Outcome = DesktopTrash::Outcome;

Outcome failed(const char* typeName)
{
    return Outcome::failure({QString::fromLatin1(typeName)});
}

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

bool lstatOf(const QString& path, struct stat& st)
{
    return ::lstat(encoded(path).constData(), &st) == 0;
}

// A folder the user owns, made with mode 0700 when missing; links are not accepted.
bool ownFolder(const QString& path, bool createParents)
{
    struct stat st { };
    if (!lstatOf(path, st)) {
        if (createParents)
            QDir().mkpath(QFileInfo(path).absolutePath());
        if (::mkdir(encoded(path).constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (!lstatOf(path, st))
            return false;
    }
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// The mount point of the file system holding `path`: the highest folder above it on the same device.
QString topDirectory(const QString& path, dev_t device)
{
    QString top = QFileInfo(path).absolutePath();
    while (top != QLatin1String("/")) {
        const QString parent = QFileInfo(top).absolutePath();
        struct stat st { };
        if (!lstatOf(parent, st) || st.st_dev != device)
            break;
        top = parent;
    }
    return top;
}

struct TrashFolder {
    QString root; // holds files/ and info/
    QString recordBase; // the record's Path is relative to this; empty: absolute
};

std::optional<TrashFolder> trashFor(const QString& path, dev_t device)
{
    const QString home = FreedesktopTrash::homeTrash();
    if (ownFolder(home, true)) {
        struct stat st { };
        if (lstatOf(home, st) && st.st_dev == device)
            return TrashFolder {home, QString()};
    }
    const QString top = topDirectory(path, device);
    const QString uid = QString::number(::getuid());
    const QString shared = QDir(top).filePath(QStringLiteral(".Trash"));
    struct stat st { };
    if (lstatOf(shared, st) && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) && st.st_dev == device) {
        const QString mine = QDir(shared).filePath(uid);
        if (ownFolder(mine, false))
            return TrashFolder {mine, top};
    }
    const QString own = QDir(top).filePath(QStringLiteral(".Trash-") + uid);
    if (ownFolder(own, false) && lstatOf(own, st) && st.st_dev == device)
        return TrashFolder {own, top};
    return std::nullopt;
}

QString candidate(const QString& name, int n)
{
    if (n == 1)
        return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return name + QLatin1Char('.') + QString::number(n);
    return name.left(dot) + QLatin1Char('.') + QString::number(n) + name.mid(dot);
}

} // namespace

const DesktopTrash& DesktopTrash::standard()
{
    static const FreedesktopTrash instance;
    return instance;
}

QString FreedesktopTrash::homeTrash()
{
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    const QString base
        = QDir::isAbsolutePath(data) ? data : QDir(AppPaths::homeDir()).filePath(QStringLiteral(".local/share"));
    return QDir::cleanPath(base + QStringLiteral("/Trash"));
}

QString FreedesktopTrash::infoText(const QString& pathInRecord, const QDateTime& deletedAt)
{
    return QStringLiteral("[Trash Info]\nPath=") + QString::fromLatin1(QUrl::toPercentEncoding(pathInRecord, "/"))
        + QStringLiteral("\nDeletionDate=") + deletedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
        + QLatin1Char('\n');
}

DesktopTrash::Outcome FreedesktopTrash::moveToTrash(const QString& requested) const
{
    const QString path = QDir::cleanPath(QFileInfo(requested).absoluteFilePath());
    struct stat st { };
    if (!lstatOf(path, st))
        return failed("NotFound");
    const std::optional<TrashFolder> trash = trashFor(path, st.st_dev);
    if (!trash)
        return failed("NoTrashFolder");
    const QString files = QDir(trash->root).filePath(QStringLiteral("files"));
    const QString info = QDir(trash->root).filePath(QStringLiteral("info"));
    if (!ownFolder(files, false) || !ownFolder(info, false))
        return failed("NoTrashFolder");

    const QString recordPath = trash->recordBase.isEmpty() ? path : QDir(trash->recordBase).relativeFilePath(path);
    const QByteArray record = infoText(recordPath, QDateTime::currentDateTime()).toUtf8();
    const QString name = QFileInfo(path).fileName();
    for (int n = 1; n < 10000; ++n) {
        const QString itemName = candidate(name, n);
        const QString infoPath = QDir(info).filePath(itemName + QStringLiteral(".trashinfo"));
        const QString target = QDir(files).filePath(itemName);
        // The record is made exclusively first: it reserves the name.
        const int fd = ::open(encoded(infoPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return failed("InfoWriteError");
        }
        const bool written = ::write(fd, record.constData(), size_t(record.size())) == record.size();
        ::close(fd);
        struct stat existing { };
        if (!written || lstatOf(target, existing)) {
            ::unlink(encoded(infoPath).constData());
            if (!written)
                return failed("InfoWriteError");
            continue;
        }
        if (::renameat2(AT_FDCWD, encoded(path).constData(), AT_FDCWD, encoded(target).constData(), RENAME_NOREPLACE)
            != 0) {
            const int error = errno;
            if (error == EINVAL || error == ENOSYS) {
                if (std::rename(encoded(path).constData(), encoded(target).constData()) == 0)
                    return Outcome::ok(target);
            }
            ::unlink(encoded(infoPath).constData());
            if (error == EEXIST)
                continue;
            return failed("RenameError");
        }
        return Outcome::ok(target);
    }
    return failed("NoFreeName");
}

} // namespace tollvane
