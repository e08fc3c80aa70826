#include "vault/VaultContainment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

namespace tollvane {

namespace {

// The path with the links of its longest existing part resolved and the rest appended as written.
QString resolvedExisting(const QString& cleanPath)
{
    QString head = cleanPath;
    QString tail;
    while (!head.isEmpty()) {
        char buffer[PATH_MAX];
        if (::realpath(QFile::encodeName(head).constData(), buffer)) {
            const QString resolved = QFile::decodeName(buffer);
            return tail.isEmpty() ? resolved : QDir::cleanPath(resolved + QLatin1Char('/') + tail);
        }
        const qsizetype slash = head.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            break;
        const QString piece = head.mid(slash + 1);
        tail = tail.isEmpty() ? piece : piece + QLatin1Char('/') + tail;
        head = slash == 0 ? QStringLiteral("/") : head.left(slash);
    }
    return cleanPath;
}

bool within(const QString& path, const QString& root)
{
    if (path == root)
        return true;
    if (root == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path.startsWith(root) && path.size() > root.size() && path.at(root.size()) == QLatin1Char('/');
}

} // namespace

// What QDir::cleanPath() leaves as it is, from the file system's root: no empty, "." or ".." component and no slash
// at the end.
bool VaultContainment::isCleanAbsolute(QStringView path)
{
    if (path.size() < 2 || path.front() != u'/' || path.back() == u'/')
        return false;
    qsizetype start = 1;
    for (qsizetype i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != u'/')
            continue;
        const QStringView part = path.mid(start, i - start);
        if (part.isEmpty() || part == u"." || part == u"..")
            return false;
        start = i + 1;
    }
    return true;
}

VaultContainment::VaultContainment(const QString& vaultRoot, bool manyNotes)
    : m_root(QDir::cleanPath(QDir(vaultRoot).absolutePath()))
    , m_resolvedRoot(resolvedExisting(m_root))
    , m_listsFolders(manyNotes)
{
}

const VaultContainment::Folder& VaultContainment::folder(const QString& written) const
{
    const auto it = m_folders.constFind(written);
    if (it != m_folders.cend())
        return it.value();
    Folder folder;
    // Below the root a folder resolves as its parent does, unless the parent's listing has it as a link: a walk
    // through every folder above it for each folder of the vault took as long as the rest of the plan.
    const qsizetype slash = written.lastIndexOf(QLatin1Char('/'));
    if (m_listsFolders && slash > 0 && written != m_root && within(written, m_root) && isCleanAbsolute(written)) {
        const Folder& parent = this->folder(written.left(slash));
        const QString name = written.mid(slash + 1);
        folder.resolved = parent.listed && !parent.links.contains(name) ? parent.resolved + QLatin1Char('/') + name
                                                                        : resolvedExisting(written);
    } else {
        folder.resolved = resolvedExisting(written);
    }
    // One listing of the folder tells which of its notes are links, where a look at each note took a walk down the
    // whole path: a vault plans every note. A name whose bytes do not read back as written, or any failure, leaves
    // the folder unlisted.
    if (DIR* dir = m_listsFolders ? ::opendir(QFile::encodeName(folder.resolved).constData()) : nullptr) {
        folder.listed = true;
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
                continue;
            const QString name = QFile::decodeName(entry->d_name);
            if (QFile::encodeName(name) != QByteArrayView(entry->d_name)) {
                folder.listed = false;
                break;
            }
            folder.links.insert(name);
        }
        ::closedir(dir);
        if (!folder.listed)
            folder.links.clear();
    }
    return m_folders.insert(written, std::move(folder)).value();
}

bool VaultContainment::contains(const QString& path) const
{
    if (path.isEmpty())
        return false;
    // A scan's paths are absolute and clean already: taken as they are.
    const QString absolute = isCleanAbsolute(path)
        ? path
        : QDir::cleanPath(QDir::isAbsolutePath(path) ? path : m_root + QLatin1Char('/') + path);
    const qsizetype slash = absolute.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return within(resolvedExisting(absolute), m_resolvedRoot);
    const Folder& in = folder(absolute.left(slash));
    const QStringView name = QStringView(absolute).mid(slash + 1);
    // A folder without links on its way is where the path says.
    QString resolved = QStringView(in.resolved) == QStringView(absolute).left(slash)
        ? absolute
        : in.resolved + QLatin1Char('/') + name.toString();
    // A name the listing did not see as a link is not one, or was not there: as for a file that is gone, the folder
    // it would be in decides.
    bool link = false;
    if (!in.listed || (!in.links.isEmpty() && in.links.contains(name.toString()))) {
        struct stat st { };
        link = ::lstat(QFile::encodeName(resolved).constData(), &st) == 0 && S_ISLNK(st.st_mode);
    }
    if (link) {
        char buffer[PATH_MAX];
        // A link that leads nowhere has no text to give; it counts as outside.
        if (!::realpath(QFile::encodeName(resolved).constData(), buffer))
            return false;
        resolved = QFile::decodeName(buffer);
    }
    return within(resolved, m_resolvedRoot);
}

VaultDocs VaultContainment::inside(const VaultDocs& docs) const
{
    // Usually every note is inside: the list is handed back shared, since a copy costs a vault's worth of entries.
    qsizetype first = 0;
    while (first < docs.size() && contains(docs.at(first).path))
        ++first;
    if (first == docs.size())
        return docs;
    VaultDocs kept;
    kept.reserve(docs.size() - 1);
    kept.append(docs.begin(), docs.begin() + first);
    for (qsizetype i = first + 1; i < docs.size(); ++i)
        if (contains(docs.at(i).path))
            kept.append(docs.at(i));
    return kept;
}

} // namespace tollvane
