#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

namespace tollvane {

// ASCII-lowered byte copies of a note's title, tags and file stem, so the command palette can test thousands of
// notes per keystroke with a plain memory search. A part that is not pure ASCII has no bytes, and then `all` is
// empty; the 0x00 separators keep a query from matching across two parts.
struct PaletteFold {
    std::optional<QByteArray> title;
    std::optional<QByteArray> tags;
    std::optional<QByteArray> filename;
    QByteArray all;

    PaletteFold() = default;
    // `tags` already joined with one space.
    PaletteFold(const QString& title, const QString& tags, const QString& filename);

    bool operator==(const PaletteFold&) const = default;

    // The string's bytes with A-Z lowered; none when it holds anything outside ASCII.
    static std::optional<QByteArray> asciiLowered(const QString& text);
    // The same for UTF-8 bytes, which are ASCII exactly when every byte is below 0x80.
    static std::optional<QByteArray> asciiLowered(QByteArrayView utf8);
    // Whether `needle` occurs as one run in `haystack`; false for an empty needle.
    static bool contains(const QByteArray& haystack, const QByteArray& needle);
};

} // namespace tollvane
