#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace tollvane {

// The new full text of a note after a frontmatter edit, or nothing to write.
struct NoteEditPlanResult {
    std::optional<QString> text;

    static NoteEditPlanResult changed(QString newText) { return {std::move(newText)}; }
    static NoteEditPlanResult unchanged() { return {}; }
    bool isChanged() const { return text.has_value(); }
    bool operator==(const NoteEditPlanResult&) const = default;
};

// Title, tag and icon edits on a note's frontmatter that change only their own lines: every other line, the key
// order and the body stay byte for byte. Pure; any thread.
struct NoteEditPlan {
    static const QString disallowedTagCharacters; // line feed, carriage return, ",", "[", "]", '"'

    static NoteEditPlanResult plan(const QString& raw, const QString& newTitle, const QStringList& newTags);
    // No icon clears it.
    static NoteEditPlanResult planIcon(const QString& raw, const std::optional<QString>& icon);
    static QStringList sanitizedTags(const QStringList& tags);
    // The lines [first, last) of the tags entry among the frontmatter lines 1 ..< frontmatterEnd.
    static std::optional<std::pair<qsizetype, qsizetype>> tagsLineRange(
        const QStringList& lines, qsizetype frontmatterEnd);

    // Every run of line breaks becomes one space (the note chrome's title rule).
    static QString collapseNewlines(const QString& title);
};

} // namespace tollvane
