#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tollvane {

class UserDefaults;

// JSON kept as a data value in user defaults. The preferences file turns a data value into text, so a text
// reads back as its UTF-8 bytes.
struct StoredDefaultsData {
    static std::optional<QByteArray> read(const UserDefaults& defaults, const QString& key);
    static void write(UserDefaults& defaults, const QString& key, const QByteArray& bytes);

    // Before the value under `key` is replaced: when something is stored there that `readsWhole` does not accept
    // (or that is no data at all), it is copied under "<key>.unreadable" (or the first free "<key>.unreadable.N"),
    // so a value this version could not read is never lost. An equal copy already kept is not made again.
    static void keepUnreadableCopy(
        UserDefaults& defaults, const QString& key, const std::function<bool(const QByteArray&)>& readsWhole);
    static QString unreadableKey(const QString& key, int n = 1);

    // A stored JSON array of strings: the strings in order, and whether it read whole (valid JSON, an array, and
    // nothing but strings). Entries that are not strings are skipped, so one bad entry never costs the rest.
    struct StringArray {
        QStringList strings;
        bool whole = false;
    };
    static StringArray decodeStringArray(const QByteArray& data);
};

} // namespace tollvane
