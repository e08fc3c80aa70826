#include "connect/SchemeHandlerOpener.h"
#include "diagnostics/MarrowbeckLog.h"
#include "platform/paths/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace tollvane {

namespace {

QString xdgHome(const char* variable, const char* fallback)
{
    const QString value = qEnvironmentVariable(variable);
    return QDir::isAbsolutePath(value) ? value : QDir(AppPaths::homeDir()).filePath(QString::fromLatin1(fallback));
}

QStringList xdgDirs(const char* variable, const char* fallback)
{
    QStringList out;
    for (const QString& dir : qEnvironmentVariable(variable, QString::fromLatin1(fallback)).split(QLatin1Char(':')))
        if (QDir::isAbsolutePath(dir))
            out << dir;
    return out;
}

// The value of `key` in `[group]` of a desktop-style file, or none.
std::optional<QString> iniValue(const QString& path, const QString& group, const QString& key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool inGroup = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1Char('[') + group + QLatin1Char(']');
            continue;
        }
        if (!inGroup || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).trimmed() == key)
            return line.mid(eq + 1).trimmed();
    }
    return std::nullopt;
}

std::optional<QString> desktopFileOf(const QString& id)
{
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || !id.endsWith(QLatin1String(".desktop")))
        return std::nullopt;
    QStringList roots {xdgHome("XDG_DATA_HOME", ".local/share")};
    roots << xdgDirs("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    for (const QString& root : roots) {
        const QString path = QDir(root).filePath(QStringLiteral("applications/") + id);
        if (QFileInfo(path).isFile())
            return path;
    }
    return std::nullopt;
}

// Exec's words by the desktop entry's quoting: double quotes group, and inside them a backslash escapes.
QStringList execWords(const QString& exec)
{
    QStringList words;
    QString word;
    bool quoted = false;
    bool started = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == u'\\' && i + 1 < exec.size()) {
                word += exec[++i];
            } else if (c == u'"') {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == u'"') {
            quoted = true;
            started = true;
        } else if (c == u' ' || c == u'\t') {
            if (started || !word.isEmpty())
                words << word;
            word.clear();
            started = false;
        } else {
            word += c;
        }
    }
    if (started || !word.isEmpty())
        words << word;
    return words;
}

} // namespace

std::optional<SchemeHandlerOpener::Handler> SchemeHandlerOpener::handler(const QString& scheme)
{
    if (scheme.isEmpty())
        return std::nullopt;
    const QString mime = QStringLiteral("x-scheme-handler/") + scheme.toLower();
    QStringList lists {QDir(xdgHome("XDG_CONFIG_HOME", ".config")).filePath(QStringLiteral("mimeapps.list"))};
    for (const QString& dir : xdgDirs("XDG_CONFIG_DIRS", "/etc/xdg"))
        lists << QDir(dir).filePath(QStringLiteral("mimeapps.list"));
    lists << QDir(xdgHome("XDG_DATA_HOME", ".local/share")).filePath(QStringLiteral("applications/mimeapps.list"));
    for (const QString& dir : xdgDirs("XDG_DATA_DIRS", "/usr/local/share:/usr/share")) {
        lists << QDir(dir).filePath(QStringLiteral("applications/mimeapps.list"));
        lists << QDir(dir).filePath(QStringLiteral("applications/defaults.list"));
    }
    for (const QString& list : lists) {
        const auto value = iniValue(list, QStringLiteral("Default Applications"), mime);
        if (!value)
            continue;
        for (const QString& id : value->split(QLatin1Char(';'), Qt::SkipEmptyParts))
            if (const auto file = desktopFileOf(id.trimmed()))
                return Handler {id.trimmed(), *file};
    }
    return std::nullopt;
}

std::optional<QStringList> SchemeHandlerOpener::command(const QString& desktopFile, const QUrl& url)
{
    const auto exec = iniValue(desktopFile, QStringLiteral("Desktop Entry"), QStringLiteral("Exec"));
    if (!exec || exec->isEmpty())
        return std::nullopt;
    QStringList out;
    bool placed = false;
    for (const QString& word : execWords(*exec)) {
        if (word == QLatin1String("%u") || word == QLatin1String("%U") || word == QLatin1String("%f")
            || word == QLatin1String("%F")) {
            out << url.toString(QUrl::FullyEncoded);
            placed = true;
            continue;
        }
        if (word == QLatin1String("%i") || word == QLatin1String("%c") || word == QLatin1String("%k"))
            continue;
        QString plain = word;
        plain.replace(QLatin1String("%%"), QLatin1String("%"));
        out << plain;
    }
    if (out.isEmpty())
        return std::nullopt;
    if (!placed)
        out << url.toString(QUrl::FullyEncoded);
    return out;
}

bool SchemeHandlerOpener::open(const QUrl& url)
{
    const auto found = handler(url.scheme());
    if (!found) {
        MarrowbeckLog::write(QStringLiteral("connect: no application opens %1: links").arg(url.scheme()));
        return false;
    }
    const auto words = command(found->desktopFile, url);
    if (!words) {
        MarrowbeckLog::write(QStringLiteral("connect: %1 has no command to open a link").arg(found->desktopID));
        return false;
    }
    const bool started = QProcess::startDetached(words->first(), words->mid(1));
    MarrowbeckLog::write(QStringLiteral("connect: %1 a link with %2")
                             .arg(started ? QStringLiteral("opened") : QStringLiteral("could not open"), found->desktopID));
    return started;
}

} // namespace tollvane
