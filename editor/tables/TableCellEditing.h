#pragma once
#include "foundation/TextRange.h"
#include "markdown/NoteBlockParser.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace tollvane {

// What the editing keys do inside a pipe table: Tab and Shift-Tab move between cells (appending a row past the
// last one), Return moves down a column, Shift-Return inserts "<br>", Backspace and Delete at a cell boundary
// jump over the hidden pipe. Every planner takes the whole text and a caret (UTF-16) and gives a splice, or
// none when the key is not a table key here.
struct TableCellEditing {
    struct TableContext {
        NoteBlockParser::TableLineRange table;
        int lineIndex = 0;
        std::vector<TextRange> lineRanges;
        std::vector<QStringView> lines; // views into the text passed in
    };
    struct CellCoordinate {
        LineRange tableLines;
        int row = 0;
        int column = 0;
        bool operator==(const CellCoordinate&) const = default;
    };
    // A pure caret move has an empty range at the target and an empty text.
    struct CellJump {
        TextRange range;
        QString replacementText;
        int newCaretLocation = 0;
        bool operator==(const CellJump&) const = default;
    };

    static QList<TextRange> cellRanges(QStringView line);
    static int cellContentStart(QStringView line, TextRange cellRange);
    static int cellContentEnd(QStringView line, TextRange cellRange);

    static std::optional<TableContext> tableContext(QStringView text, int caretLocation);
    // The header line, then the body lines (the delimiter row has no row index).
    static std::vector<int> visibleRowLineIndices(LineRange tableLines);
    static std::optional<CellCoordinate> cellCoordinate(QStringView text, int caretLocation);
    static std::optional<int> cellCount(QStringView text, const CellCoordinate& coordinate);
    static std::optional<int> cellContentOffset(QStringView text, const CellCoordinate& coordinate);

    static std::optional<CellJump> cellJump(QStringView text, int caretLocation, bool forward);
    // Return: down the column; in an empty last row (below at least one other body row, no metadata comment
    // under the table) the row goes and the caret leaves the table, as `exitBelow` places it.
    static std::optional<CellJump> enter(QStringView text, int caretLocation, bool shiftHeld);
    // Down on the last row of a table that ends the note (only empty lines after it): the caret goes to a line
    // below the table with a blank line between, made when missing, so that what is typed there is a paragraph
    // of its own to every Markdown reader and not one more row.
    static std::optional<CellJump> exitBelow(QStringView text, int caretLocation);
    static std::optional<CellJump> cellBoundaryDelete(QStringView text, int caretLocation, bool forward);

    // The chrome's caret placement: a blank cell's content start is the cell's end, so in a new "| |" cell
    // the caret lands after the blank.
    static int chromeCellContentStart(QStringView line, TextRange cellRange);

private:
    static std::optional<CellJump> exitFromEmptyLastRow(QStringView text, const CellCoordinate& coordinate);
    static std::optional<CellJump> appendRow(QStringView text, LineRange tableLines, int column);
};

} // namespace tollvane
