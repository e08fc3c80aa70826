#include "vault/folders/StoredDefaultsData.h"
#include "platform/settings/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tollvane {

std::optional<QByteArray> StoredDefaultsData::read(const UserDefaults& defaults, const QString& key)
{
    const QVariant value = defaults.object(key);
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    if (value.typeId() == QMetaType::QString)
        return value.toString().toUtf8();
    return std::nullopt;
}

StoredDefaultsData::StringArray StoredDefaultsData::decodeStringArray(const QByteArray& data)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return {};
    StringArray out;
    out.whole = true;
    for (const QJsonValue& value : doc.array()) {
        if (value.isString())
            out.strings.append(value.toString());
        else
            out.whole = false;
    }
    return out;
}

void StoredDefaultsData::write(UserDefaults& defaults, const QString& key, const QByteArray& bytes)
{
    defaults.set(key, QVariant(bytes));
}

QString StoredDefaultsData::unreadableKey(const QString& key, int n)
{
    return n <= 1 ? key + QStringLiteral(".unreadable") : key + QStringLiteral(".unreadable.%1").arg(n);
}

void StoredDefaultsData::keepUnreadableCopy(
    UserDefaults& defaults, const QString& key, const std::function<bool(const QByteArray&)>& readsWhole)
{
    const QVariant stored = defaults.object(key);
    if (!stored.isValid())
        return;
    const std::optional<QByteArray> bytes = read(defaults, key);
    if (bytes && readsWhole(*bytes))
        return;
    for (int n = 1;; ++n) {
        const QString aside = unreadableKey(key, n);
        const QVariant kept = defaults.object(aside);
        if (!kept.isValid()) {
            defaults.set(aside, stored);
            return;
        }
        if (kept == stored || (bytes && read(defaults, aside) == bytes))
            return;
    }
}

} // namespace tollvane
