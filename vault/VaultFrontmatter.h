#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane::VaultLibrary {

// The frontmatter of one note as read. Keys are exact and case-sensitive; a key given twice keeps its last value.
struct Front {
    std::optional<QString> title;
    QStringList tags;
    std::optional<QString> created;
    std::optional<QString> type;
    std::optional<QString> project; // wikilink brackets removed
    QStringList people; // wikilink brackets removed, empty items dropped
    std::optional<QString> id;
    std::optional<QString> source;
    std::optional<QString> updated;
    std::optional<QString> phoneID; // key "phone-id"
    std::optional<QString> icon; // only a single emoji
    std::optional<QString> createdBy; // only a short lower-case slug
    std::optional<QString> editedBy;
    std::optional<QString> origin;
    // Other names of the note that links may use: key "aliases" (or "alias"), inline or block list, brackets of
    // wikilinks removed, empty items dropped.
    QStringList aliases;

    bool operator==(const Front&) const = default;
};

// Pure and safe on any thread. The block is found by FrontmatterBlock, so CRLF files and a leading byte-order
// mark read like any other note.
Front parseFrontmatter(const QString& text);
// The `status` key, read leniently from the first 16,384 characters; none unless the block closes within them.
std::optional<QString> frontmatterStatus(const QString& text);
// The text without its frontmatter, trimmed of white space; the whole text unchanged when it has none; "" when the
// block never closes.
QString body(const QString& text);
// The same, cutting the body out of the text in place instead of copying it.
QString body(QString&& text);
// Index of the first body line (blank lines after the block skipped) in the text's lines split at line feeds.
qsizetype bodyStartLine(const QStringList& lines);
// The text with its body replaced by `newBody` (trimmed). The frontmatter is kept as it stands; a block that never
// closed is kept whole and closed, so no line of it is lost.
QString replacingBody(const QString& raw, const QString& newBody);

} // namespace tollvane::VaultLibrary
