#include "platform/paths/AppPaths.h"

#include <QDir>

namespace tollvane {

namespace {

// The XDG rule: the variable when it holds an absolute path, else the default under the home folder.
QString xdg(const char* variable, const char* fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(variable);
    const QString base = QDir::isAbsolutePath(value) ? value : QDir(AppPaths::homeDir()).filePath(QString::fromLatin1(fallbackUnderHome));
    return QDir::cleanPath(base + QLatin1Char('/') + QString::fromLatin1(AppPaths::workingName));
}

} // namespace

QString AppPaths::homeDir()
{
    const QString home = qEnvironmentVariable("HOME");
    return home.isEmpty() ? QDir::homePath() : home;
}

QString AppPaths::applicationSupportDir() { return xdg("XDG_DATA_HOME", ".local/share"); }
QString AppPaths::logDir() { return xdg("XDG_STATE_HOME", ".local/state"); }
QString AppPaths::preferencesDir() { return xdg("XDG_CONFIG_HOME", ".config"); }
QString AppPaths::cacheDir() { return xdg("XDG_CACHE_HOME", ".cache"); }

} // namespace tollvane
