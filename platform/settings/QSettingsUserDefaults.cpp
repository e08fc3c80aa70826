#include "platform/settings/QSettingsUserDefaults.h"
#include "platform/paths/PrivateFiles.h"
#include "platform/paths/AppPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSettings>

#include <sys/stat.h>

namespace tollvane {

namespace {

bool readJson(QIODevice& device, QSettings::SettingsMap& map)
{
    return QSettingsUserDefaults::parseFile(device.readAll(), map);
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map)
{
    return device.write(QSettingsUserDefaults::fileBytes(map)) >= 0;
}

QSettings::Format jsonFormat()
{
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
    return format;
}

// A file QSettings cannot parse would be replaced by the next write, losing every other value in it. Keep it
// beside the new one instead, under a name that says what happened. (QSettings' own status can't tell: its
// in-process cache of the file hides the parse error from later objects.)
void setAsideIfUnreadable(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QSettings::SettingsMap ignored;
    if (readJson(file, ignored))
        return;
    file.close();
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".unreadable-%1-%2").arg(stamp).arg(n);
    QFile::rename(path, aside);
}

} // namespace

QSettingsUserDefaults::QSettingsUserDefaults(QString filePath)
    : m_filePath(std::move(filePath))
{
    jsonFormat();
}

bool QSettingsUserDefaults::parseFile(const QByteArray& bytes, QVariantMap& values)
{
    if (bytes.trimmed().isEmpty())
        return true; // a new, empty file
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false; // QSettings reports FormatError and leaves the file alone
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isNull() || it.value().isUndefined())
            continue;
        values.insert(it.key(), it.value().toVariant());
    }
    return true;
}

QByteArray QSettingsUserDefaults::fileBytes(const QVariantMap& values)
{
    QJsonObject object;
    for (auto it = values.begin(); it != values.end(); ++it)
        object.insert(it.key(), QJsonValue::fromVariant(it.value()));
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QString QSettingsUserDefaults::defaultFilePath()
{
    return QDir(AppPaths::preferencesDir()).filePath(QStringLiteral("preferences.json"));
}

std::optional<QSettingsUserDefaults::FileStamp> QSettingsUserDefaults::stampOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileStamp {qint64(st.st_ino), qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
        qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

QVariant QSettingsUserDefaults::object(const QString& key) const
{
    std::lock_guard lock(m_readMutex);
    // Another writer replaces the file (a new inode) or rewrites it (new times): either is read afresh.
    const std::optional<FileStamp> stamp = stampOf(m_filePath);
    if (!m_readStamp || *m_readStamp != stamp) {
        const QSettings settings(m_filePath, jsonFormat());
        m_readValues.clear();
        for (const QString& k : settings.allKeys())
            m_readValues.insert(k, settings.value(k));
        m_readStamp = stamp;
    }
    return m_readValues.value(key);
}

void QSettingsUserDefaults::store(const QString& key, const QVariant& value)
{
    PrivateFiles::ensureFolder(QFileInfo(m_filePath).absolutePath());
    setAsideIfUnreadable(m_filePath);
    QSettings settings(m_filePath, jsonFormat());
    settings.setValue(key, value);
    settings.sync();
    // QSettings creates the file under the umask; the settings name accounts and paths.
    PrivateFiles::restrict(m_filePath);
    std::lock_guard lock(m_readMutex);
    m_readStamp.reset();
}

void QSettingsUserDefaults::erase(const QString& key)
{
    setAsideIfUnreadable(m_filePath);
    QSettings settings(m_filePath, jsonFormat());
    if (!settings.contains(key))
        return;
    settings.remove(key);
    settings.sync();
    std::lock_guard lock(m_readMutex);
    m_readStamp.reset();
}

void QSettingsUserDefaults::synchronize()
{
    QSettings settings(m_filePath, jsonFormat());
    settings.sync();
    std::lock_guard lock(m_readMutex);
    m_readStamp.reset();
}

} // namespace tollvane
