#include "platform/settings/UserDefaults.h"
#include "foundation/NotificationCenter.h"
#include "platform/settings/QSettingsUserDefaults.h"

#include <mutex>

namespace tollvane {

namespace {

bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// The leading number of a text, as user defaults read one ("12abc" is 12, "abc" is 0).
double leadingNumber(const QString& text)
{
    const QString t = text.trimmed();
    int end = 0;
    if (end < t.size() && (t[end] == u'+' || t[end] == u'-'))
        ++end;
    bool digits = false;
    while (end < t.size() && t[end].isDigit()) {
        ++end;
        digits = true;
    }
    if (end < t.size() && t[end] == u'.') {
        ++end;
        while (end < t.size() && t[end].isDigit()) {
            ++end;
            digits = true;
        }
    }
    return digits ? t.left(end).toDouble() : 0.0;
}

std::mutex g_standardMutex;
std::shared_ptr<UserDefaults> g_standard;

} // namespace

void UserDefaults::set(const QString& key, const QVariant& value)
{
    if (!value.isValid()) {
        remove(key);
        return;
    }
    store(key, value);
    NotificationCenter::shared().post(QString::fromLatin1(didChangeNotification), {{QStringLiteral("key"), key}}, this);
}

void UserDefaults::remove(const QString& key)
{
    erase(key);
    NotificationCenter::shared().post(QString::fromLatin1(didChangeNotification), {{QStringLiteral("key"), key}}, this);
}

std::optional<QString> UserDefaults::string(const QString& key) const
{
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (isNumber(v))
        return v.toString();
    return std::nullopt;
}

bool UserDefaults::boolean(const QString& key) const
{
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (isNumber(v))
        return v.toDouble() != 0.0;
    if (v.typeId() == QMetaType::QString) {
        // A text counts as true when, after leading white space, it starts with Y, T or a digit 1-9.
        const QString t = v.toString().trimmed();
        if (t.isEmpty())
            return false;
        const QChar c = t.front().toLower();
        return c == u'y' || c == u't' || (c >= u'1' && c <= u'9');
    }
    return false;
}

qint64 UserDefaults::integer(const QString& key) const
{
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    if (isNumber(v))
        return static_cast<qint64>(v.toDouble());
    if (v.typeId() == QMetaType::QString)
        return static_cast<qint64>(leadingNumber(v.toString()));
    return 0;
}

double UserDefaults::doubleValue(const QString& key) const
{
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1.0 : 0.0;
    if (isNumber(v))
        return v.toDouble();
    if (v.typeId() == QMetaType::QString)
        return leadingNumber(v.toString());
    return 0.0;
}

std::optional<QVariantMap> UserDefaults::dictionary(const QString& key) const
{
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::QVariantMap)
        return v.toMap();
    return std::nullopt;
}

UserDefaults& UserDefaults::standard()
{
    std::lock_guard lock(g_standardMutex);
    if (!g_standard)
        g_standard = std::make_shared<QSettingsUserDefaults>(QSettingsUserDefaults::defaultFilePath());
    return *g_standard;
}

void UserDefaults::setStandard(std::shared_ptr<UserDefaults> defaults)
{
    std::lock_guard lock(g_standardMutex);
    g_standard = std::move(defaults);
}

} // namespace tollvane
