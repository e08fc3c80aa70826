#include "vault/notes/NoteFileSystem.h"

#include "platform/files/AtomicFile.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <fcntl.h>
#include <cstdio>

namespace tollvane {

using vaultcrypto::FileSystemResult;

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
    return AtomicFile::syncFolder(folder);
}

FileSystemResult<void> NoteFileSystem::writeAtomically(const QString& path, QByteArrayView data) const
{
    AtomicFile::Options options;
    options.syncFolder = m_syncsFolder;
    options.unchangedOnDisk = m_unchangedOnDisk;
    return reported(path, AtomicFile::write(path, data, options));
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
    return AtomicFile::temporaryName(kind, extension);
}

bool NoteFileSystem::isTemporaryName(QStringView name)
{
    // Asked of every file in the vault at the first scan: most names fail here, without the pattern.
    if (!name.startsWith(u".tollvane-"))
        return false;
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
        if (!isTemporaryName(it.fileName()))
            continue;
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink())
            continue;
        if (minimumAgeSeconds > 0 && info.lastModified().toUTC() > cutoff)
            continue;
        if (QFile::remove(info.filePath()))
            ++removed;
    }
    return removed;
}

} // namespace tollvane
