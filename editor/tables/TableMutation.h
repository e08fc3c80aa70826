#pragma once
#include "markdown/TableMeta.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// Line-level operations on the lines of one table (0 header, 1 delimiter, 2… body rows): rows and columns
// inserted, cleared, duplicated, deleted and moved. Each gives the new lines and the cell for the caret, or
// none when its arguments do not fit the table.
struct TableMutation {
    struct LineParts {
        QString leading;
        QStringList cells;
        QString trailing;
        bool operator==(const LineParts&) const = default;
    };
    struct Outcome {
        QStringList lines;
        int caretRow = 0;
        int caretColumn = 0;
        bool operator==(const Outcome&) const = default;
    };

    static LineParts lineParts(QStringView line);
    static QString reassemble(const LineParts& parts);
    static QString affixedEmptyRowLine(int columnCount, QStringView matching);

    static std::optional<Outcome> insertRowBelow(int row, const QStringList& lines);
    static std::optional<Outcome> clearRow(int row, const QStringList& lines);
    static std::optional<Outcome> insertColumnLeft(
        int column, const QStringList& lines, std::optional<int> preservingCaretRow = std::nullopt);
    static std::optional<Outcome> insertColumnRight(
        int column, const QStringList& lines, std::optional<int> preservingCaretRow = std::nullopt);
    static std::optional<Outcome> duplicateColumn(int column, const QStringList& lines);
    static std::optional<Outcome> clearColumn(int column, const QStringList& lines);
    static std::optional<Outcome> deleteColumn(int column, const QStringList& lines);
    static std::optional<Outcome> moveColumn(int from, int to, const QStringList& lines);

    static int columnCount(const QStringList& lines);
};

// The metadata's per-row and per-column lists kept in step with an inserted row or column: a null entry goes
// in at the position (or at the end of a shorter list); an empty list stays empty.
struct TableMetaSplice {
    static TableMeta afterInsertRowAbove(int row, TableMeta meta);
    static TableMeta afterInsertRowBelow(int row, TableMeta meta);
    static TableMeta afterInsertColumnLeft(int column, TableMeta meta);
    static TableMeta afterInsertColumnRight(int column, TableMeta meta);
};

} // namespace tollvane
