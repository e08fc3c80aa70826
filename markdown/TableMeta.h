#pragma once
#include "markdown/LineRange.h"
#include "markdown/NoteBlockParser.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace tollvane {

// The presentation data a pipe table can carry in one HTML comment line below it:
// "<!-- tollvane:table {json} -->". Only the reading side the layout needs: parse, the comment-line tests and
// the rules that find a table's comment.
struct TableMeta {
    QList<std::optional<double>> columnWidths; // fractions of the available width, per column
    QList<std::optional<double>> rowHeights; // points, per visible row (header first)
    QList<std::optional<QString>> rowColors;
    QList<std::optional<QString>> columnColors;
    bool headerColumn = false;
    QMap<QString, QString> unknownFields; // key to compact JSON fragment

    bool operator==(const TableMeta&) const = default;

    static constexpr QStringView commentPrefix = u"<!-- tollvane:table ";

    // Trimmed, it begins with the prefix, ends with " -->" and is at least 24 characters long.
    static bool isCommentLine(QStringView line);
    // Begins with "<!-- tollvane:table", or begins with a space or tab and does so once trimmed.
    static bool isMetaCommentLine(QStringView line);
    // None when the line is no valid comment line; a value of the wrong shape fails the whole line.
    static std::optional<TableMeta> parse(QStringView commentLine);
    // The nearest of the up to three lines above a table that is a comment line, unless it sits directly
    // below another table (it then belongs to that one).
    static std::optional<int> adjacentCommentLineIndexAbove(
        LineRange tableLines, const std::vector<QStringView>& lines);
    // The same with the tables of the whole text already at hand.
    static std::optional<int> adjacentCommentLineIndexAbove(LineRange tableLines, const std::vector<QStringView>& lines,
        const std::vector<NoteBlockParser::TableLineRange>& tables);
    // The comment line of a table: the line directly below it, else the one found above it.
    static std::optional<int> commentLineIndex(LineRange tableLines, const std::vector<QStringView>& lines,
        const std::vector<NoteBlockParser::TableLineRange>& tables);
    static std::optional<TableMeta> stored(LineRange tableLines, const std::vector<QStringView>& lines);
    static std::optional<TableMeta> stored(LineRange tableLines, const std::vector<QStringView>& lines,
        const std::vector<NoteBlockParser::TableLineRange>& tables);
};

} // namespace tollvane
