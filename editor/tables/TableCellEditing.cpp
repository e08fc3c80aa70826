#include "editor/tables/TableCellEditing.h"

#include "markdown/MarkdownText.h"
#include "markdown/TableMeta.h"

#include <algorithm>

namespace tollvane {

QList<TextRange> TableCellEditing::cellRanges(QStringView line)
{
    const int length = int(line.size());
    int start = 0;
    while (start < length && line[start] == u' ')
        ++start;
    int cellsStart = 0;
    if (start < length && line[start] == u'|')
        cellsStart = start + 1;
    int end = length;
    while (end > cellsStart && line[end - 1] == u' ')
        --end;
    int cellsEnd = length;
    if (end > cellsStart && end - 1 >= start && line[end - 1] == u'|')
        cellsEnd = end - 1;
    QList<TextRange> cells;
    int cellStart = cellsStart;
    for (int i = cellsStart; i < cellsEnd; ++i) {
        if (line[i] == u'\\') {
            ++i;
            continue;
        }
        if (line[i] == u'|') {
            cells.push_back(TextRange::fromBounds(cellStart, i));
            cellStart = i + 1;
        }
    }
    cells.push_back(TextRange::fromBounds(cellStart, std::max(cellStart, cellsEnd)));
    return cells;
}

int TableCellEditing::cellContentStart(QStringView line, TextRange cell)
{
    for (int i = cell.location; i < cell.end() && i < line.size(); ++i)
        if (line[i] != u' ')
            return i;
    return cell.location;
}

int TableCellEditing::cellContentEnd(QStringView line, TextRange cell)
{
    for (int i = std::min(cell.end(), int(line.size())) - 1; i >= cell.location; --i)
        if (line[i] != u' ')
            return i + 1;
    return cell.location;
}

int TableCellEditing::chromeCellContentStart(QStringView line, TextRange cell)
{
    for (int i = cell.location; i < cell.end() && i < line.size(); ++i)
        if (line[i] != u' ')
            return i;
    return cell.end();
}

std::optional<TableCellEditing::TableContext> TableCellEditing::tableContext(QStringView text, int caretLocation)
{
    const int caret = std::clamp(caretLocation, 0, int(text.size()));
    TableContext context;
    context.lines = MarkdownText::splitLines(text);
    context.lineRanges = MarkdownEditorLineRanges::lineRanges(context.lines);
    int lineIndex = -1;
    for (size_t i = 0; i < context.lineRanges.size(); ++i) {
        if (context.lineRanges[i].containsOrEnds(caret)) {
            lineIndex = int(i);
            break;
        }
    }
    if (lineIndex < 0)
        return std::nullopt;
    for (const auto& table : NoteBlockParser::tableLineRanges(text)) {
        if (table.lines.contains(lineIndex)) {
            context.table = table;
            context.lineIndex = lineIndex;
            return context;
        }
    }
    return std::nullopt;
}

std::vector<int> TableCellEditing::visibleRowLineIndices(LineRange tableLines)
{
    std::vector<int> rows;
    if (tableLines.isEmpty())
        return rows;
    rows.push_back(tableLines.lowerBound);
    for (int line = tableLines.lowerBound + 2; line < tableLines.upperBound; ++line)
        rows.push_back(line);
    return rows;
}

std::optional<TableCellEditing::CellCoordinate> TableCellEditing::cellCoordinate(QStringView text, int caretLocation)
{
    const auto context = tableContext(text, caretLocation);
    if (!context)
        return std::nullopt;
    const auto rows = visibleRowLineIndices(context->table.lines);
    int row = 0; // the delimiter row counts as the header
    const auto it = std::find(rows.begin(), rows.end(), context->lineIndex);
    if (it != rows.end())
        row = int(it - rows.begin());
    const QStringView line = context->lines[size_t(context->lineIndex)];
    const QList<TextRange> cells = cellRanges(line);
    if (cells.isEmpty())
        return std::nullopt;
    const int caret = std::clamp(caretLocation, 0, int(text.size()));
    const int inLine = caret - context->lineRanges[size_t(context->lineIndex)].location;
    int column = int(cells.size()) - 1;
    for (qsizetype c = 0; c < cells.size(); ++c) {
        if (cells[c].containsOrEnds(inLine)) {
            column = int(c);
            break;
        }
    }
    return CellCoordinate {context->table.lines, row, column};
}

namespace {

struct RowLine {
    QStringView line;
    int start = 0;
};

std::optional<RowLine> rowLine(QStringView text, const TableCellEditing::CellCoordinate& coordinate,
    const std::vector<QStringView>& lines, const std::vector<TextRange>& ranges)
{
    const auto rows = TableCellEditing::visibleRowLineIndices(coordinate.tableLines);
    if (coordinate.row < 0 || coordinate.row >= int(rows.size()))
        return std::nullopt;
    const int index = rows[size_t(coordinate.row)];
    if (index < 0 || index >= int(lines.size()))
        return std::nullopt;
    return RowLine {lines[size_t(index)], ranges[size_t(index)].location};
}

} // namespace

std::optional<int> TableCellEditing::cellCount(QStringView text, const CellCoordinate& coordinate)
{
    const auto lines = MarkdownText::splitLines(text);
    const auto row = rowLine(text, coordinate, lines, MarkdownEditorLineRanges::lineRanges(lines));
    if (!row)
        return std::nullopt;
    const auto cells = cellRanges(row->line);
    if (cells.isEmpty())
        return std::nullopt;
    return int(cells.size());
}

std::optional<int> TableCellEditing::cellContentOffset(QStringView text, const CellCoordinate& coordinate)
{
    const auto lines = MarkdownText::splitLines(text);
    const auto row = rowLine(text, coordinate, lines, MarkdownEditorLineRanges::lineRanges(lines));
    if (!row)
        return std::nullopt;
    const auto cells = cellRanges(row->line);
    if (cells.isEmpty())
        return std::nullopt;
    const int column = std::clamp(coordinate.column, 0, int(cells.size()) - 1);
    return row->start + cellContentStart(row->line, cells[column]);
}

std::optional<TableCellEditing::CellJump> TableCellEditing::appendRow(QStringView text, LineRange tableLines, int column)
{
    const auto tables = NoteBlockParser::tableLineRanges(text);
    const auto table = std::find_if(
        tables.begin(), tables.end(), [&](const auto& t) { return t.lines == tableLines; });
    if (table == tables.end())
        return std::nullopt;
    const auto lines = MarkdownText::splitLines(text);
    const auto ranges = MarkdownEditorLineRanges::lineRanges(lines);
    const int last = tableLines.upperBound - 1;
    const int insertion = last >= 0 && last < int(ranges.size()) ? ranges[size_t(last)].end() : int(text.size());
    QString row = u"|"_qs;
    for (qsizetype i = 0; i < table->header.size(); ++i)
        row += u" |";
    if (table->header.isEmpty())
        row.clear();
    const auto cells = cellRanges(row);
    const int c = std::clamp(column, 0, std::max(0, int(cells.size()) - 1));
    const int contentStart = cells.isEmpty() ? 0 : cellContentStart(row, cells[c]);
    return CellJump {TextRange(insertion, 0), u'\n' + row, insertion + 1 + contentStart};
}

namespace {

TableCellEditing::CellJump caretMove(int target)
{
    return {TextRange(target, 0), QString(), target};
}

} // namespace

std::optional<TableCellEditing::CellJump> TableCellEditing::cellJump(QStringView text, int caretLocation, bool forward)
{
    const auto coordinate = cellCoordinate(text, caretLocation);
    if (!coordinate)
        return std::nullopt;
    const auto count = cellCount(text, *coordinate);
    if (!count)
        return std::nullopt;
    const int rowCount = int(visibleRowLineIndices(coordinate->tableLines).size());
    CellCoordinate target = *coordinate;
    if (forward) {
        if (coordinate->column + 1 < *count) {
            target.column = coordinate->column + 1;
        } else if (coordinate->row + 1 < rowCount) {
            target.row = coordinate->row + 1;
            target.column = 0;
        } else {
            return appendRow(text, coordinate->tableLines, 0);
        }
    } else {
        if (coordinate->column > 0) {
            target.column = coordinate->column - 1;
        } else if (coordinate->row > 0) {
            target.row = coordinate->row - 1;
            CellCoordinate probe = target;
            const auto previousCount = cellCount(text, probe);
            if (!previousCount)
                return std::nullopt;
            target.column = *previousCount - 1;
        } else {
            return std::nullopt;
        }
    }
    const auto offset = cellContentOffset(text, target);
    if (!offset)
        return std::nullopt;
    return caretMove(*offset);
}

namespace {

bool isBlankRow(QStringView line)
{
    const QList<TextRange> cells = TableCellEditing::cellRanges(line);
    return !cells.isEmpty() && std::all_of(cells.begin(), cells.end(), [&](const TextRange& cell) {
        return line.sliced(cell.location, cell.length).toString().remove(u"<br>"_qs).trimmed().isEmpty();
    });
}

} // namespace

std::optional<TableCellEditing::CellJump> TableCellEditing::exitFromEmptyLastRow(
    QStringView text, const CellCoordinate& coordinate)
{
    // Row 0 is the header and row 1 the first body row, which stays so the table keeps a body.
    if (coordinate.row < 2)
        return std::nullopt;
    const std::vector<QStringView> lines = MarkdownText::splitLines(text);
    const std::vector<TextRange> ranges = MarkdownEditorLineRanges::lineRanges(lines);
    const int last = coordinate.tableLines.upperBound - 1;
    if (last < 1 || last >= int(lines.size()) || !isBlankRow(lines[size_t(last)]))
        return std::nullopt;
    // The metadata comment must stay directly below the table's last row: Return keeps the Part's appending there.
    if (last + 1 < int(lines.size()) && TableMeta::isCommentLine(lines[size_t(last + 1)]))
        return std::nullopt;
    const int previousEnd = ranges[size_t(last - 1)].end();
    return CellJump {TextRange::fromBounds(previousEnd, ranges[size_t(last)].end()), u"\n\n"_qs, previousEnd + 2};
}

std::optional<TableCellEditing::CellJump> TableCellEditing::exitBelow(QStringView text, int caretLocation)
{
    const auto context = tableContext(text, caretLocation);
    if (!context)
        return std::nullopt;
    const int last = context->table.lines.upperBound - 1;
    if (context->lineIndex != last)
        return std::nullopt;
    for (size_t i = size_t(last) + 1; i < context->lines.size(); ++i)
        if (!context->lines[i].isEmpty())
            return std::nullopt;
    const int rowEnd = context->lineRanges[size_t(last)].end();
    const int trailing = int(text.size()) - rowEnd; // line feeds only
    if (trailing >= 2)
        return caretMove(rowEnd + 2);
    return CellJump {TextRange(int(text.size()), 0), QString(2 - trailing, u'\n'), rowEnd + 2};
}

std::optional<TableCellEditing::CellJump> TableCellEditing::enter(QStringView text, int caretLocation, bool shiftHeld)
{
    const auto coordinate = cellCoordinate(text, caretLocation);
    if (!coordinate)
        return std::nullopt;
    if (shiftHeld) {
        const int caret = std::clamp(caretLocation, 0, int(text.size()));
        return CellJump {TextRange(caret, 0), u"<br>"_qs, caret + 4};
    }
    const int rowCount = int(visibleRowLineIndices(coordinate->tableLines).size());
    if (coordinate->row + 1 >= rowCount) {
        if (auto exit = exitFromEmptyLastRow(text, *coordinate))
            return exit;
        return appendRow(text, coordinate->tableLines, coordinate->column);
    }
    CellCoordinate target = *coordinate;
    target.row += 1;
    const auto offset = cellContentOffset(text, target);
    if (!offset)
        return std::nullopt;
    return caretMove(*offset);
}

namespace {

// Where the caret lands when it would delete a hidden pipe at `pipe` (offset in the line).
int landingOffset(QStringView line, const QList<TextRange>& cells, int pipe, bool forward)
{
    if (forward) {
        for (const TextRange& cell : cells) {
            const int start = TableCellEditing::cellContentStart(line, cell);
            if (start > pipe)
                return start;
        }
        return TableCellEditing::cellContentEnd(line, cells.back());
    }
    for (qsizetype i = cells.size() - 1; i >= 0; --i) {
        const int end = TableCellEditing::cellContentEnd(line, cells[i]);
        if (end < pipe)
            return end;
    }
    return TableCellEditing::cellContentStart(line, cells.front());
}

} // namespace

std::optional<TableCellEditing::CellJump> TableCellEditing::cellBoundaryDelete(
    QStringView text, int caretLocation, bool forward)
{
    const auto context = tableContext(text, caretLocation);
    if (!context)
        return std::nullopt;
    const QStringView line = context->lines[size_t(context->lineIndex)];
    const QList<TextRange> cells = cellRanges(line);
    if (cells.isEmpty())
        return std::nullopt;
    const int clampedCaret = std::clamp(caretLocation, 0, int(text.size()));
    const int lineStart = context->lineRanges[size_t(context->lineIndex)].location;
    const int caretInLine = clampedCaret - lineStart;
    const auto rows = visibleRowLineIndices(context->table.lines);
    const auto rowIt = std::find(rows.begin(), rows.end(), context->lineIndex);

    const auto lineCells = [&](int lineIndex) { return cellRanges(context->lines[size_t(lineIndex)]); };
    if (forward) {
        for (qsizetype c = 0; c < cells.size(); ++c) {
            if (cellContentEnd(line, cells[c]) != caretInLine)
                continue;
            if (c + 1 < cells.size())
                return caretMove(lineStart + cellContentStart(line, cells[c + 1]));
            // The next visible line of the table; from the header the delimiter row is skipped.
            int next = -1;
            if (rowIt != rows.end() && rowIt + 1 != rows.end())
                next = *(rowIt + 1);
            else if (rowIt == rows.end() && !rows.empty() && rows.size() > 1)
                next = rows[1];
            if (next < 0)
                return caretMove(clampedCaret);
            const QList<TextRange> nextCells = lineCells(next);
            if (nextCells.isEmpty())
                return caretMove(clampedCaret);
            return caretMove(context->lineRanges[size_t(next)].location
                + cellContentStart(context->lines[size_t(next)], nextCells.front()));
        }
    } else {
        for (qsizetype c = 0; c < cells.size(); ++c) {
            if (cellContentStart(line, cells[c]) != caretInLine)
                continue;
            if (c > 0)
                return caretMove(lineStart + cellContentEnd(line, cells[c - 1]));
            if (rowIt == rows.end() || rowIt == rows.begin())
                return caretMove(clampedCaret);
            const int previous = *(rowIt - 1);
            const QList<TextRange> previousCells = lineCells(previous);
            if (previousCells.isEmpty())
                return caretMove(clampedCaret);
            return caretMove(context->lineRanges[size_t(previous)].location
                + cellContentEnd(context->lines[size_t(previous)], previousCells.back()));
        }
    }
    // Pipe guard: never delete the hidden pipe itself.
    const int probe = forward ? caretInLine : caretInLine - 1;
    if (probe >= 0 && probe < line.size() && line[probe] == u'|')
        return caretMove(lineStart + landingOffset(line, cells, probe, forward));
    return std::nullopt;
}

} // namespace tollvane
