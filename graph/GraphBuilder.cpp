#include "graph/GraphBuilder.h"

#include "graph/GraphUpdater.h"
#include "vault/VaultContainment.h"

#include <QDir>
#include <algorithm>

namespace tollvane {

namespace {

QStringList components(const QString& path)
{
    return QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

} // namespace

QString GraphBuilder::relativePath(const QString& filePath, const QString& vaultRoot)
{
    return RelativePaths(vaultRoot)(filePath);
}

GraphBuilder::RelativePaths::RelativePaths(const QString& vaultRoot)
    : m_root(vaultRoot)
    , m_cleanRoot(QDir::cleanPath(vaultRoot))
    , m_rootIsClean(VaultContainment::isCleanAbsolute(m_cleanRoot))
{
}

QString GraphBuilder::RelativePaths::operator()(const QString& filePath, bool* cut) const
{
    if (cut)
        *cut = false;
    // A clean absolute path is its components joined by slashes: below a clean root its key is what follows the
    // root's, cut off without splitting either.
    if (m_rootIsClean && VaultContainment::isCleanAbsolute(filePath)) {
        if (filePath.size() > m_cleanRoot.size() + 1 && filePath.startsWith(m_cleanRoot)
            && filePath.at(m_cleanRoot.size()) == QLatin1Char('/')) {
            if (cut)
                *cut = true;
            return filePath.mid(m_cleanRoot.size() + 1);
        }
        return filePath.mid(filePath.lastIndexOf(QLatin1Char('/')) + 1);
    }
    const QStringList root = components(m_root);
    const QStringList file = components(filePath);
    if (root.size() < file.size() && std::equal(root.cbegin(), root.cend(), file.cbegin()))
        return file.mid(root.size()).join(QLatin1Char('/'));
    return file.isEmpty() ? QString() : file.last();
}

VaultGraph GraphBuilder::build(const VaultDocs& docs, const QString& vaultRoot, const std::function<bool()>& cancelled)
{
    GraphUpdater once;
    return once.update(docs, vaultRoot, cancelled, false);
}

} // namespace tollvane
