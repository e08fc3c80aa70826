#include "platform/paths/PrivateFiles.h"

#include "platform/paths/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <sys/stat.h>

namespace tollvane {

namespace {

// Takes away what the group and others may do and nothing of the owner's: a folder the user made read-only stays so.
bool dropOthers(const QByteArray& path)
{
    struct stat st { };
    if (::stat(path.constData(), &st) != 0)
        return false;
    return (st.st_mode & 077) == 0 || ::chmod(path.constData(), st.st_mode & 07700) == 0;
}

bool makePrivateFolder(const QString& path)
{
    return dropOthers(QFile::encodeName(path));
}

} // namespace

bool PrivateFiles::ensureFolder(const QString& requested)
{
    const QString path = QDir::cleanPath(QDir(requested).absolutePath());
    if (!QDir().mkpath(path))
        return false;
    for (const QString& root :
        {AppPaths::applicationSupportDir(), AppPaths::logDir(), AppPaths::preferencesDir(), AppPaths::cacheDir()}) {
        if (path != root && !path.startsWith(root + QLatin1Char('/')))
            continue;
        // The root first: a folder of ours that others can enter exposes whatever lies below it.
        bool ok = makePrivateFolder(root);
        QString folder = root;
        for (const QString& part : path.mid(root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            folder += QLatin1Char('/') + part;
            ok = makePrivateFolder(folder) && ok;
        }
        return ok;
    }
    return makePrivateFolder(path);
}

bool PrivateFiles::restrict(QFileDevice& file)
{
    const int fd = file.handle();
    if (fd < 0)
        return restrict(file.fileName());
    struct stat st { };
    if (::fstat(fd, &st) != 0)
        return false;
    return (st.st_mode & 077) == 0 || ::fchmod(fd, st.st_mode & 07700) == 0;
}

bool PrivateFiles::restrict(const QString& path)
{
    return dropOthers(QFile::encodeName(path));
}

} // namespace tollvane
