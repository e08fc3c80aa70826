#include "graph/GraphBuilder.h"

#include "graph/GraphUpdater.h"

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
