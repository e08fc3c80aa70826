#include "meetings/calls/FirefoxSessionTabs.h"

#include "platform/audio/AudioAppIds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <lz4.h>

namespace tollvane {

namespace {

constexpr char kMagic[] = "mozLz40"; // and its terminating zero: 8 bytes

QStringList firefoxRoots(const QString& home)
{
    return {home + QStringLiteral("/.mozilla/firefox"), home + QStringLiteral("/snap/firefox/common/.mozilla/firefox"),
        home + QStringLiteral("/.var/app/org.mozilla.firefox/.mozilla/firefox")};
}

} // namespace

bool FirefoxSessionTabs::isFirefox(const std::optional<QString>& bundleID)
{
    static const QStringList ids {QStringLiteral("firefox"), QStringLiteral("firefox-esr"),
        QStringLiteral("firefox-bin"), QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox")};
    return AudioAppIds::matches(bundleID, ids);
}

std::optional<QByteArray> FirefoxSessionTabs::decompress(const QByteArray& file)
{
    if (file.size() < 12 || file.size() > maxFileBytes || std::memcmp(file.constData(), kMagic, 8) != 0)
        return std::nullopt;
    const auto* size = reinterpret_cast<const uchar*>(file.constData() + 8);
    const quint64 length = quint64(size[0]) | quint64(size[1]) << 8 | quint64(size[2]) << 16 | quint64(size[3]) << 24;
    if (length == 0 || length > quint64(maxJsonBytes))
        return std::nullopt;
    QByteArray json(qsizetype(length), Qt::Uninitialized);
    const int read = LZ4_decompress_safe(file.constData() + 12, json.data(), int(file.size() - 12), int(length));
    if (read < 0 || quint64(read) != length)
        return std::nullopt;
    return json;
}

std::optional<QList<BrowserTab>> FirefoxSessionTabs::tabsFromJson(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    QList<BrowserTab> out;
    for (const QJsonValue& window : doc.object().value(QStringLiteral("windows")).toArray())
        for (const QJsonValue& tabValue : window.toObject().value(QStringLiteral("tabs")).toArray()) {
            const QJsonObject tab = tabValue.toObject();
            const QJsonArray entries = tab.value(QStringLiteral("entries")).toArray();
            if (entries.isEmpty())
                continue;
            // "index" counts from 1; a missing or out-of-range one means the newest entry.
            qsizetype at = qsizetype(tab.value(QStringLiteral("index")).toDouble(double(entries.size()))) - 1;
            if (at < 0 || at >= entries.size())
                at = entries.size() - 1;
            const QJsonObject entry = entries.at(at).toObject();
            const QString url = entry.value(QStringLiteral("url")).toString();
            if (url.isEmpty())
                continue;
            out.push_back({url, entry.value(QStringLiteral("title")).toString(), QString()});
        }
    return out;
}

QStringList FirefoxSessionTabs::profileFolders(const QString& home)
{
    QStringList out;
    for (const QString& root : firefoxRoots(home)) {
        const QString ini = root + QStringLiteral("/profiles.ini");
        if (!QFileInfo(ini).isFile() || QFileInfo(ini).size() > 1024 * 1024)
            continue;
        QSettings settings(ini, QSettings::IniFormat);
        for (const QString& group : settings.childGroups()) {
            if (!group.startsWith(QLatin1String("Profile")))
                continue;
            settings.beginGroup(group);
            const QString path = settings.value(QStringLiteral("Path")).toString();
            const bool relative = settings.value(QStringLiteral("IsRelative"), 1).toInt() != 0;
            settings.endGroup();
            if (path.isEmpty())
                continue;
            const QString folder = QDir::cleanPath(relative ? root + u'/' + path : path);
            if (!out.contains(folder))
                out << folder;
        }
    }
    return out;
}

std::optional<QList<BrowserTab>> FirefoxSessionTabs::readStore(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxFileBytes)
        return std::nullopt;
    const QByteArray bytes = file.read(maxFileBytes + 1);
    const std::optional<QByteArray> json = decompress(bytes);
    return json ? tabsFromJson(*json) : std::nullopt;
}

QList<BrowserTab> FirefoxSessionTabs::openTabs(const QString& home)
{
    QList<BrowserTab> out;
    for (const QString& profile : profileFolders(home))
        if (const auto tabs = readStore(profile + QStringLiteral("/sessionstore-backups/recovery.jsonlz4")))
            out += *tabs;
    return out;
}

} // namespace tollvane
