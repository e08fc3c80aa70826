#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// Whose icon a picker edits; the window keeps the open one.
struct EmojiPickerTarget {
    enum class Anchor { title, pinned, list };
    enum class Kind { page, folder };
    Kind kind = Kind::page;
    QString value; // note identifier, or folder path
    Anchor anchor = Anchor::title; // pages
    bool operator==(const EmojiPickerTarget& o) const
    {
        return kind == o.kind && value == o.value && (kind == Kind::folder || anchor == o.anchor);
    }

    static EmojiPickerTarget page(QString id, Anchor anchor) { return {Kind::page, std::move(id), anchor}; }
    static EmojiPickerTarget folder(QString path) { return {Kind::folder, std::move(path), Anchor::title}; }
    QString id() const;
    static QString rawValue(Anchor anchor);
    static std::optional<Anchor> anchorFromRawValue(const QString& raw);
};

struct EmojiPickerModel {
    static const QStringList& suggestions();
    // The field's text as an icon when it is one: then the field empties and the icon is picked.
    static std::optional<QString> commitField(const QString& fieldText);
    static bool showsRemove(const std::optional<QString>& current);
};

} // namespace tollvane
