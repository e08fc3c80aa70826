#include "editor/tables/TableMutation.h"

#include <QChar>
#include <algorithm>

namespace tollvane {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringList splitCells(QStringView core)
{
    if (core.startsWith(u'|'))
        core = core.mid(1);
    // An escaped last pipe stays in the last cell.
    if (core.endsWith(u'|') && !(core.size() >= 2 && core[core.size() - 2] == u'\\'))
        core.chop(1);
    QStringList cells;
    QString current;
    for (qsizetype i = 0; i < core.size(); ++i) {
        if (core[i] == u'\\' && i + 1 < core.size() && core[i + 1] == u'|') {
            current += u"\\|";
            ++i;
            continue;
        }
        if (core[i] == u'|') {
            cells << current;
            current.clear();
            continue;
        }
        current += core[i];
    }
    cells << current;
    return cells;
}

} // namespace

TableMutation::LineParts TableMutation::lineParts(QStringView line)
{
    qsizetype start = 0;
    while (start < line.size() && !line[start].isSurrogate() && isBlank(line[start]))
        ++start;
    qsizetype end = line.size();
    while (end > start && !line[end - 1].isSurrogate() && isBlank(line[end - 1]))
        --end;
    return {line.left(start).toString(), splitCells(line.mid(start, end - start)), line.mid(end).toString()};
}

QString TableMutation::reassemble(const LineParts& parts)
{
    QStringList cells;
    for (const QString& cell : parts.cells)
        cells << (cell.endsWith(u'\\') ? cell + u' ' : cell);
    return parts.leading + u'|' + cells.join(u'|') + u'|' + parts.trailing;
}

QString TableMutation::affixedEmptyRowLine(int columnCount, QStringView matching)
{
    const LineParts parts = lineParts(matching);
    QString row;
    if (columnCount >= 1) {
        row = u"|"_qs;
        for (int i = 0; i < columnCount; ++i)
            row += u" |";
    }
    return parts.leading + row + parts.trailing;
}

int TableMutation::columnCount(const QStringList& lines)
{
    return lines.isEmpty() ? 0 : int(lineParts(lines[0]).cells.size());
}

std::optional<TableMutation::Outcome> TableMutation::insertRowBelow(int row, const QStringList& lines)
{
    if (lines.size() < 2 || row < 0 || row > lines.size() - 2)
        return std::nullopt;
    const QString& templateLine = row == 0 ? lines[0] : lines[row + 1];
    QStringList out = lines;
    out.insert(row + 2, affixedEmptyRowLine(columnCount(lines), templateLine));
    return Outcome {out, row + 1, 0};
}

std::optional<TableMutation::Outcome> TableMutation::clearRow(int row, const QStringList& lines)
{
    if (lines.size() < 2 || row < 0 || row > lines.size() - 2)
        return std::nullopt;
    const int index = row == 0 ? 0 : row + 1;
    QStringList out = lines;
    out[index] = affixedEmptyRowLine(int(lineParts(lines[index]).cells.size()), lines[index]);
    return Outcome {out, row, 0};
}

namespace {

std::optional<TableMutation::Outcome> insertColumn(
    int column, const QStringList& lines, std::optional<int> caretRow, bool right)
{
    if (lines.size() < 2 || column < 0 || column >= TableMutation::columnCount(lines))
        return std::nullopt;
    const int position = right ? column + 1 : column;
    QStringList out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        auto parts = TableMutation::lineParts(lines[i]);
        const QString cell = i == 1 ? u" --- "_qs : u" "_qs;
        parts.cells.insert(std::min<qsizetype>(position, parts.cells.size()), cell);
        out << TableMutation::reassemble(parts);
    }
    const int row = caretRow ? std::clamp(*caretRow, 0, int(lines.size()) - 2) : 0;
    return TableMutation::Outcome {out, row, position};
}

} // namespace

std::optional<TableMutation::Outcome> TableMutation::insertColumnLeft(
    int column, const QStringList& lines, std::optional<int> preservingCaretRow)
{
    return insertColumn(column, lines, preservingCaretRow, false);
}

std::optional<TableMutation::Outcome> TableMutation::insertColumnRight(
    int column, const QStringList& lines, std::optional<int> preservingCaretRow)
{
    return insertColumn(column, lines, preservingCaretRow, true);
}

std::optional<TableMutation::Outcome> TableMutation::duplicateColumn(int column, const QStringList& lines)
{
    if (lines.size() < 2 || column < 0 || column >= columnCount(lines))
        return std::nullopt;
    QStringList out;
    for (const QString& line : lines) {
        auto parts = lineParts(line);
        if (column >= parts.cells.size()) {
            out << line;
            continue;
        }
        parts.cells.insert(column + 1, parts.cells[column]);
        out << reassemble(parts);
    }
    return Outcome {out, 0, column + 1};
}

std::optional<TableMutation::Outcome> TableMutation::clearColumn(int column, const QStringList& lines)
{
    if (lines.size() < 2 || column < 0 || column >= columnCount(lines))
        return std::nullopt;
    QStringList out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        auto parts = lineParts(lines[i]);
        if (i == 1 || column >= parts.cells.size()) {
            out << lines[i];
            continue;
        }
        parts.cells[column] = u" "_qs;
        out << reassemble(parts);
    }
    return Outcome {out, 0, column};
}

std::optional<TableMutation::Outcome> TableMutation::deleteColumn(int column, const QStringList& lines)
{
    const int count = columnCount(lines);
    if (lines.size() < 2 || count < 2 || column < 0 || column >= count)
        return std::nullopt;
    QStringList out;
    for (const QString& line : lines) {
        auto parts = lineParts(line);
        if (column >= parts.cells.size()) {
            out << line;
            continue;
        }
        parts.cells.removeAt(column);
        out << reassemble(parts);
    }
    return Outcome {out, 0, std::min(column, count - 2)};
}

std::optional<TableMutation::Outcome> TableMutation::moveColumn(int from, int to, const QStringList& lines)
{
    const int count = columnCount(lines);
    if (lines.size() < 2 || from < 0 || from >= count || to < 0 || to >= count || from == to)
        return std::nullopt;
    QStringList out;
    for (const QString& line : lines) {
        auto parts = lineParts(line);
        if (from >= parts.cells.size()) {
            out << line;
            continue;
        }
        const QString cell = parts.cells.takeAt(from);
        parts.cells.insert(std::min<qsizetype>(to, parts.cells.size()), cell);
        out << reassemble(parts);
    }
    return Outcome {out, 0, to};
}

namespace {

template <typename T>
void insertNull(QList<std::optional<T>>& list, int position)
{
    if (list.isEmpty())
        return;
    list.insert(std::min<qsizetype>(std::max(0, position), list.size()), std::nullopt);
}

} // namespace

TableMeta TableMetaSplice::afterInsertRowAbove(int row, TableMeta meta)
{
    insertNull(meta.rowColors, row);
    insertNull(meta.rowHeights, row);
    return meta;
}

TableMeta TableMetaSplice::afterInsertRowBelow(int row, TableMeta meta)
{
    insertNull(meta.rowColors, row + 1);
    insertNull(meta.rowHeights, row + 1);
    return meta;
}

TableMeta TableMetaSplice::afterInsertColumnLeft(int column, TableMeta meta)
{
    insertNull(meta.columnColors, column);
    insertNull(meta.columnWidths, column);
    return meta;
}

TableMeta TableMetaSplice::afterInsertColumnRight(int column, TableMeta meta)
{
    insertNull(meta.columnColors, column + 1);
    insertNull(meta.columnWidths, column + 1);
    return meta;
}

} // namespace tollvane
