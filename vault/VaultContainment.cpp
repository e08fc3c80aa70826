#include "vault/VaultContainment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <climits>
#include <cstdlib>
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

VaultContainment::VaultContainment(const QString& vaultRoot)
    : m_root(QDir::cleanPath(QDir(vaultRoot).absolutePath()))
    , m_resolvedRoot(resolvedExisting(m_root))
{
}

QString VaultContainment::resolvedFolder(const QString& folder) const
{
    const auto it = m_folders.constFind(folder);
    if (it != m_folders.cend())
        return it.value();
    const QString resolved = resolvedExisting(folder);
    m_folders.insert(folder, resolved);
    return resolved;
}

bool VaultContainment::contains(const QString& path) const
{
    if (path.isEmpty())
        return false;
    const QString absolute
        = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : m_root + QLatin1Char('/') + path);
    const qsizetype slash = absolute.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return within(resolvedExisting(absolute), m_resolvedRoot);
    const QString folder = resolvedFolder(absolute.left(slash));
    const QString name = absolute.mid(slash + 1);
    QString resolved = folder + QLatin1Char('/') + name;
    struct stat st { };
    if (::lstat(QFile::encodeName(resolved).constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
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
