#pragma once
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace tollvane {

// The user-defaults layer: one domain of typed property-list values (strings, booleans, integers, doubles,
// string-keyed dictionaries and lists) under string keys. Implementations are safe to call from any thread.
// Every write through this interface posts didChangeNotification (user info "key") on the shared notification
// centre, on the writer's thread, with the domain as sender.
class UserDefaults {
public:
    static constexpr const char* didChangeNotification = "com.tollvane.userDefaultsDidChange";

    virtual ~UserDefaults() = default;

    // The stored value, or an invalid QVariant when nothing is stored for `key`.
    virtual QVariant object(const QString& key) const = 0;
    // Stores `value`; an invalid QVariant removes the key.
    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // Makes every earlier write durable (termination calls it before the process ends).
    virtual void synchronize() = 0;

    bool contains(const QString& key) const { return object(key).isValid(); }

    // Typed reads with the conversions user defaults apply: a number reads as its text, a string of digits
    // as a number, "true"/"yes" (any case) as true. Absent or not convertible: nothing / false / 0.
    std::optional<QString> string(const QString& key) const;
    bool boolean(const QString& key) const;
    qint64 integer(const QString& key) const;
    double doubleValue(const QString& key) const;
    // A string-keyed dictionary; nothing when the stored value is not one.
    std::optional<QVariantMap> dictionary(const QString& key) const;

    // The process's standard domain: the preferences file in AppPaths::preferencesDir(), created on first use.
    static UserDefaults& standard();
    // Replaces the standard domain (tests, before other threads read it); nullptr restores the default.
    static void setStandard(std::shared_ptr<UserDefaults> defaults);

protected:
    virtual void store(const QString& key, const QVariant& value) = 0; // value is valid
    virtual void erase(const QString& key) = 0;
};

} // namespace tollvane
