#include "vault/VaultLocation.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"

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

std::optional<QString> VaultLocation::root()
{
    return root(Prefs::vaultFolderPath().value_or(QString()));
}

std::optional<QString> VaultLocation::storedRoot()
{
    return root(UserDefaults::standard().string(QString::fromLatin1(preferenceKey)).value_or(QString()));
}

QString VaultLocation::storedForm(const QString& typed)
{
    const QString trimmed = typed.trimmed();
    if (trimmed.isEmpty())
        return {};
    const bool fromHome = !trimmed.startsWith(QLatin1Char('/')) && !trimmed.startsWith(QLatin1Char('~'));
    return root(fromHome ? QDir::homePath() + QLatin1Char('/') + trimmed : trimmed).value_or(QString());
}

} // namespace tollvane
