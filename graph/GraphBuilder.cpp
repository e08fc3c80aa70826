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
    // A clean absolute path is its components joined by slashes: below a clean root its key is what follows the
    // root's, cut off without splitting either (a plan or a refresh asks it for every note of the vault).
    if (VaultContainment::isCleanAbsolute(filePath)) {
        const QString cleanRoot = QDir::cleanPath(vaultRoot);
        if (VaultContainment::isCleanAbsolute(cleanRoot)) {
            if (filePath.size() > cleanRoot.size() + 1 && filePath.startsWith(cleanRoot)
                && filePath.at(cleanRoot.size()) == QLatin1Char('/'))
                return filePath.mid(cleanRoot.size() + 1);
            return filePath.mid(filePath.lastIndexOf(QLatin1Char('/')) + 1);
        }
    }
    const QStringList root = components(vaultRoot);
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
