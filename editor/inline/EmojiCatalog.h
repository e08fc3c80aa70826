#pragma once
#include <QList>
#include <QString>
#include <QStringView>

namespace tollvane {

// The emoji of the Unicode data Debian ships (unicode-data's emoji-test.txt): each fully-qualified emoji with its
// name and group, in the file's order, skin-tone variants and the bare components left out. The character palette
// of the icon picker is built from it.
struct EmojiCatalog {
    struct Entry {
        QString emoji;
        QString name;
        QString group;
        bool operator==(const Entry&) const = default;
    };
    static constexpr qint64 maxFileBytes = 8 * 1024 * 1024;

    static QString defaultPath();
    // Empty for a missing, unreadable or oversized file.
    static QList<Entry> read(const QString& path);
    static QList<Entry> parse(QStringView text);
    // Entries whose name holds every word of the query (case ignored), or whose emoji is the query.
    static QList<Entry> filtered(const QList<Entry>& entries, QStringView query);
    // The default file, read once per process.
    static const QList<Entry>& shared();
};

} // namespace tollvane
