#include "editor/tables/TableActions.h"

#include "editor/tables/TableCellEditing.h"
#include "editor/tables/TableMetaWriter.h"
#include "markdown/MarkdownText.h"
#include "markdown/TableEditing.h"

#include <cmath>

namespace tollvane {

std::optional<TableActions::Resolved> TableActions::resolvedTable(const QString& text, int blockIndex)
{
    const auto tables = NoteBlockParser::tableLineRanges(text);
    if (blockIndex < 0 || blockIndex >= int(tables.size()))
        return std::nullopt;
    const auto lines = MarkdownText::splitLines(text);
    Resolved r {tables[size_t(blockIndex)], {}};
    for (int i = r.table.lines.lowerBound; i < r.table.lines.upperBound && i < int(lines.size()); ++i)
        r.lines << lines[size_t(i)].toString();
    return r;
}

namespace {

struct Placement {
    TextRange range;
    QString prefix; // the kept lines between a comment above and the table, with their line feed
};

std::optional<Placement> placement(
    const std::vector<QStringView>& lines, const std::vector<TextRange>& ranges, LineRange table, std::optional<int> comment)
{
    if (table.lowerBound < 0 || table.upperBound - 1 >= int(ranges.size()) || table.isEmpty())
        return std::nullopt;
    const auto plan = TableMetaWriteRange::plan(table, comment, lines);
    if (plan.firstLine < 0 || plan.lastLine >= int(ranges.size()))
        return std::nullopt;
    const int start = ranges[size_t(plan.firstLine)].location;
    const int end = std::max(start, ranges[size_t(plan.lastLine)].end());
    return Placement {TextRange::fromBounds(start, end),
        plan.linesBetween.isEmpty() ? QString() : plan.linesBetween.join(u'\n') + u'\n'};
}

std::optional<int> commentIndex(
    const std::vector<QStringView>& lines, LineRange table, const std::vector<NoteBlockParser::TableLineRange>& tables)
{
    return TableMeta::commentLineIndex(table, lines, tables);
}

int caretIn(const Placement& p, const QStringList& newLines, int row, int column)
{
    int caret = p.range.location + int(p.prefix.size());
    const int t = row == 0 ? 0 : row + 1;
    if (t < 0 || t >= newLines.size())
        return caret;
    for (int i = 0; i < t; ++i)
        caret += int(newLines[i].size()) + 1;
    const QList<TextRange> cells = TableChromeCaret::cellRanges(newLines[t]);
    if (cells.isEmpty())
        return caret;
    const int c = std::clamp(column, 0, int(cells.size()) - 1);
    return caret + TableCellEditing::chromeCellContentStart(newLines[t], cells[c]);
}

} // namespace

std::optional<TableEdit> TableActions::performTableMutation(
    const QString& text, int blockIndex, const MetaSplice& spliceMeta, const Mutate& mutate)
{
    const auto resolved = resolvedTable(text, blockIndex);
    if (!resolved)
        return std::nullopt;
    const auto outcome = mutate(*resolved);
    if (!outcome)
        return std::nullopt;
    const auto lines = MarkdownText::splitLines(text);
    const auto ranges = MarkdownEditorLineRanges::lineRanges(lines);
    const LineRange table = resolved->table.lines;
    std::optional<int> comment;
    std::optional<QString> newComment;
    if (spliceMeta && int(lines.size()) >= table.upperBound) {
        comment = commentIndex(lines, table, NoteBlockParser::tableLineRanges(text));
        const TableMeta stored = comment ? TableMeta::parse(lines[size_t(*comment)]).value_or(TableMeta {}) : TableMeta {};
        newComment = TableMetaWriter::serialize(spliceMeta(*resolved, stored));
    }
    const auto p = placement(lines, ranges, table, comment);
    if (!p)
        return std::nullopt;
    QStringList out = outcome->lines;
    if (newComment)
        out << *newComment;
    return TableEdit {p->range, p->prefix + out.join(u'\n'), caretIn(*p, outcome->lines, outcome->caretRow, outcome->caretColumn)};
}

namespace {

template <typename T>
void duplicateEntry(QList<std::optional<T>>& list, int i)
{
    if (i >= 0 && i < list.size())
        list.insert(i + 1, list[i]);
}

template <typename T>
void removeEntry(QList<std::optional<T>>& list, int i)
{
    if (i >= 0 && i < list.size())
        list.removeAt(i);
}

} // namespace

TableActions::Result TableActions::rowAction(const QString& text, RowAction action, int blockIndex, int r)
{
    using M = TableMutation;
    switch (action) {
    case RowAction::insertAbove:
        return {performTableMutation(text, blockIndex,
                    [r](const Resolved&, TableMeta m) { return TableMetaSplice::afterInsertRowAbove(r, m); },
                    [r](const Resolved& t) -> std::optional<M::Outcome> {
                        const qsizetype n = t.lines.size();
                        if (n < 2 || r < 1 || r > n - 2)
                            return std::nullopt;
                        QStringList out = t.lines;
                        out.insert(r + 1, M::affixedEmptyRowLine(M::columnCount(t.lines), t.lines[r + 1]));
                        return M::Outcome {out, r, 0};
                    }),
            {}};
    case RowAction::insertBelow:
        return {performTableMutation(text, blockIndex,
                    [r](const Resolved&, TableMeta m) { return TableMetaSplice::afterInsertRowBelow(r, m); },
                    [r](const Resolved& t) { return M::insertRowBelow(r, t.lines); }),
            {}};
    case RowAction::duplicate:
        return {performTableMutation(text, blockIndex,
                    [r](const Resolved&, TableMeta m) {
                        duplicateEntry(m.rowHeights, r);
                        duplicateEntry(m.rowColors, r);
                        return m;
                    },
                    [r](const Resolved& t) -> std::optional<M::Outcome> {
                        const qsizetype n = t.lines.size();
                        if (n < 2 || r < 0 || r > n - 2)
                            return std::nullopt;
                        QStringList out = t.lines;
                        out.insert(r + 2, t.lines[r == 0 ? 0 : r + 1]);
                        return M::Outcome {out, r + 1, 0};
                    }),
            {}};
    case RowAction::clear:
        return {performTableMutation(text, blockIndex, {}, [r](const Resolved& t) { return M::clearRow(r, t.lines); }), {}};
    case RowAction::remove: {
        const auto resolved = resolvedTable(text, blockIndex);
        if (resolved && resolved->lines.size() == 3 && r == 1)
            return {std::nullopt, resolved->table.lines};
        return {performTableMutation(text, blockIndex,
                    [r](const Resolved&, TableMeta m) {
                        removeEntry(m.rowHeights, r);
                        removeEntry(m.rowColors, r);
                        return m;
                    },
                    [r](const Resolved& t) -> std::optional<M::Outcome> {
                        const qsizetype n = t.lines.size();
                        if (n <= 3 || r < 1 || r > n - 2)
                            return std::nullopt;
                        QStringList out = t.lines;
                        out.removeAt(r + 1);
                        return M::Outcome {out, r == n - 2 ? r - 1 : r, 0};
                    }),
            {}};
    }
    }
    return {};
}

TableActions::Result TableActions::columnAction(
    const QString& text, ColumnAction action, int blockIndex, int c, int caret)
{
    using M = TableMutation;
    switch (action) {
    case ColumnAction::insertLeft:
    case ColumnAction::insertRight: {
        std::optional<int> keepRow;
        const auto resolved = resolvedTable(text, blockIndex);
        if (const auto coordinate = TableCellEditing::cellCoordinate(text, caret);
            resolved && coordinate && coordinate->tableLines == resolved->table.lines)
            keepRow = coordinate->row;
        const bool left = action == ColumnAction::insertLeft;
        return {performTableMutation(text, blockIndex,
                    [c, left](const Resolved&, TableMeta m) {
                        return left ? TableMetaSplice::afterInsertColumnLeft(c, m)
                                    : TableMetaSplice::afterInsertColumnRight(c, m);
                    },
                    [c, left, keepRow](const Resolved& t) {
                        return left ? M::insertColumnLeft(c, t.lines, keepRow) : M::insertColumnRight(c, t.lines, keepRow);
                    }),
            {}};
    }
    case ColumnAction::duplicate:
        return {performTableMutation(text, blockIndex,
                    [c](const Resolved&, TableMeta m) {
                        duplicateEntry(m.columnWidths, c);
                        duplicateEntry(m.columnColors, c);
                        return m;
                    },
                    [c](const Resolved& t) { return M::duplicateColumn(c, t.lines); }),
            {}};
    case ColumnAction::clear:
        return {performTableMutation(text, blockIndex, {}, [c](const Resolved& t) { return M::clearColumn(c, t.lines); }), {}};
    case ColumnAction::remove: {
        const auto resolved = resolvedTable(text, blockIndex);
        if (resolved && resolved->lines.size() >= 2 && c == 0 && M::lineParts(resolved->lines[0]).cells.size() == 1)
            return {std::nullopt, resolved->table.lines};
        return {performTableMutation(text, blockIndex,
                    [c](const Resolved&, TableMeta m) {
                        removeEntry(m.columnWidths, c);
                        removeEntry(m.columnColors, c);
                        return m;
                    },
                    [c](const Resolved& t) { return M::deleteColumn(c, t.lines); }),
            {}};
    }
    }
    return {};
}

std::optional<TableEdit> TableActions::appendRow(const QString& text, int blockIndex)
{
    const auto resolved = resolvedTable(text, blockIndex);
    if (!resolved)
        return std::nullopt;
    const int r = int(resolved->lines.size()) - 2;
    return performTableMutation(text, blockIndex,
        [r](const Resolved&, TableMeta m) { return TableMetaSplice::afterInsertRowBelow(r, m); },
        [r](const Resolved& t) { return TableMutation::insertRowBelow(r, t.lines); });
}

std::optional<TableEdit> TableActions::appendColumn(const QString& text, int blockIndex)
{
    const auto resolved = resolvedTable(text, blockIndex);
    if (!resolved)
        return std::nullopt;
    const int c = int(resolved->table.header.size()) - 1;
    return performTableMutation(text, blockIndex,
        [c](const Resolved&, TableMeta m) { return TableMetaSplice::afterInsertColumnRight(c, m); },
        [c](const Resolved& t) { return TableMutation::insertColumnRight(c, t.lines); });
}

std::optional<TableEdit> TableActions::move(
    const QString& text, TableReorderDrag::Axis axis, int blockIndex, int from, int to)
{
    const bool column = axis == TableReorderDrag::Axis::column;
    return performTableMutation(text, blockIndex,
        [=](const Resolved& t, TableMeta m) {
            if (column) {
                const int real = int(t.table.header.size());
                m.columnColors = TableMetaMoves::moved(from, to, m.columnColors, real);
                m.columnWidths = TableMetaMoves::moved(from, to, m.columnWidths, real);
            } else {
                const int real = int(t.table.rows.size()) + 1;
                m.rowColors = TableMetaMoves::moved(from, to, m.rowColors, real);
                m.rowHeights = TableMetaMoves::moved(from, to, m.rowHeights, real);
            }
            return m;
        },
        [=](const Resolved& t) -> std::optional<TableMutation::Outcome> {
            if (column)
                return TableMutation::moveColumn(from, to, t.lines);
            const qsizetype n = t.lines.size();
            if (n < 2 || from < 1 || from > n - 2 || to < 1 || to > n - 2 || from == to)
                return std::nullopt;
            QStringList out = t.lines;
            const QString line = out.takeAt(from + 1);
            out.insert(to + 1, line);
            return TableMutation::Outcome {out, to, 0};
        });
}

std::optional<TableEdit> TableActions::writeTableMeta(
    const QString& text, int blockIndex, const std::function<void(TableMeta&)>& mutate)
{
    const auto resolved = resolvedTable(text, blockIndex);
    if (!resolved)
        return std::nullopt;
    const auto lines = MarkdownText::splitLines(text);
    const LineRange table = resolved->table.lines;
    if (int(lines.size()) < table.upperBound)
        return std::nullopt;
    const auto comment = commentIndex(lines, table, NoteBlockParser::tableLineRanges(text));
    TableMeta meta = comment ? TableMeta::parse(lines[size_t(*comment)]).value_or(TableMeta {}) : TableMeta {};
    mutate(meta);
    const auto p = placement(lines, MarkdownEditorLineRanges::lineRanges(lines), table, comment);
    if (!p)
        return std::nullopt;
    QStringList out = resolved->lines;
    if (const auto line = TableMetaWriter::serialize(meta))
        out << *line;
    return TableEdit {p->range, p->prefix + out.join(u'\n'), std::nullopt};
}

std::optional<TableEdit> TableActions::commitTableResize(
    const QString& text, int blockIndex, const QList<double>& finalBoundaries)
{
    const auto shares = TableResize::proportionalWidths(TableResize::contentWidths(finalBoundaries, 8));
    if (shares.isEmpty())
        return std::nullopt;
    return writeTableMeta(text, blockIndex, [&](TableMeta& m) {
        m.columnWidths.clear();
        for (double s : shares)
            m.columnWidths << s;
    });
}

std::optional<TableEdit> TableActions::commitTableRowResize(const QString& text, int blockIndex,
    const QList<double>& startBoundaries, const QList<double>& finalBoundaries, double headerBase, double bodyBase)
{
    const auto start = TableRowResize::rowHeights(startBoundaries);
    const auto final_ = TableRowResize::rowHeights(finalBoundaries);
    if (final_.isEmpty() || start.size() != final_.size())
        return std::nullopt;
    const auto resolved = resolvedTable(text, blockIndex);
    if (!resolved)
        return std::nullopt;
    const auto stored = TableMetaWriter::storedRowHeights(resolved->table.lines, MarkdownText::splitLines(text));
    QList<std::optional<double>> heights;
    for (qsizetype i = 0; i < final_.size(); ++i) {
        const double base = i == 0 ? headerBase : bodyBase;
        double previousExtra = 0;
        if (i < stored.size() && stored[i] && std::isfinite(*stored[i]) && *stored[i] >= base)
            previousExtra = *stored[i] - base;
        heights << base + std::max(0.0, previousExtra + (final_[i] - start[i]));
    }
    return writeTableMeta(text, blockIndex, [&](TableMeta& m) { m.rowHeights = heights; });
}

std::optional<QList<double>> TableResizeDrag::updatedColumnBoundaries(QList<double> live, int k, double x)
{
    if (live.size() < 3 || !TableRowResize::isMonotonic(live) || k < 1 || k > live.size() - 2)
        return std::nullopt;
    const double lower = live[k - 1] + 56;
    const double upper = live[k + 1] - 56;
    if (lower <= upper)
        live[k] = std::clamp(x, lower, upper);
    return live;
}

std::optional<QList<double>> TableResizeDrag::updatedRowBoundaries(QList<double> live, int k, double y)
{
    if (live.size() < 2 || !TableRowResize::isMonotonic(live) || k < 1 || k > live.size() - 1)
        return std::nullopt;
    const double position = std::max(y, live[k - 1] + 24);
    const double delta = position - live[k];
    for (qsizetype i = k; i < live.size(); ++i)
        live[i] += delta;
    return live;
}

} // namespace tollvane
