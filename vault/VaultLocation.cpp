#include "vault/VaultLocation.h"

#include <QDir>

namespace tollvane {

const char* const VaultLocation::preferenceKey = "vaultFolderPath";

std::optional<QString> VaultLocation::root(const QString& rawPath)
{
    QString path = rawPath.trimmed();
    if (path.isEmpty())
        return std::nullopt;
    if (path == u"~")
        path = QDir::homePath();
    else if (path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    if (!path.startsWith(QLatin1Char('/')))
        path = QDir::currentPath() + QLatin1Char('/') + path;
    // A directory URL's path carries no trailing slash.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace tollvane
