#pragma once
#include "editor/tables/TableMutation.h"
#include "editor/tables/TableResize.h"
#include "foundation/TextRange.h"
#include "markdown/NoteBlockParser.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tollvane {

// One replacement of a table (and its metadata comment) in the note text, with the caret to set after it.
struct TableEdit {
    TextRange range;
    QString replacement;
    std::optional<int> caret; // none: leave the selection
    bool operator==(const TableEdit&) const = default;
};

// What the table chrome's actions, moves and resizes do to the note text. Each planner re-resolves the table
// by its block index in the current text and gives the edit for the controller to apply (through the text
// view's change path, or a structural undo group for moves), or none when it does not apply.
struct TableActions {
    enum class RowAction { insertAbove, insertBelow, duplicate, clear, remove };
    enum class ColumnAction { insertLeft, insertRight, duplicate, clear, remove };

    struct Resolved {
        NoteBlockParser::TableLineRange table;
        QStringList lines; // the table's own lines
    };
    static std::optional<Resolved> resolvedTable(const QString& text, int blockIndex);

    using MetaSplice = std::function<TableMeta(const Resolved&, TableMeta)>;
    using Mutate = std::function<std::optional<TableMutation::Outcome>(const Resolved&)>;
    static std::optional<TableEdit> performTableMutation(
        const QString& text, int blockIndex, const MetaSplice& spliceMeta, const Mutate& mutate);

    struct Result {
        std::optional<TableEdit> edit;
        std::optional<LineRange> deleteWholeTable; // the block layer's delete takes the table away
    };
    // `caret` is the selection's start, for the row a column insert keeps.
    static Result rowAction(const QString& text, RowAction action, int blockIndex, int rowIndex);
    static Result columnAction(const QString& text, ColumnAction action, int blockIndex, int columnIndex, int caret);
    static std::optional<TableEdit> appendRow(const QString& text, int blockIndex);
    static std::optional<TableEdit> appendColumn(const QString& text, int blockIndex);

    static std::optional<TableEdit> move(
        const QString& text, TableReorderDrag::Axis axis, int blockIndex, int from, int to);

    static std::optional<TableEdit> writeTableMeta(
        const QString& text, int blockIndex, const std::function<void(TableMeta&)>& mutate);
    static std::optional<TableEdit> commitTableResize(
        const QString& text, int blockIndex, const QList<double>& finalBoundaries);
    // `headerBase` and `bodyBase` are the rows' heights from the editor's fonts.
    static std::optional<TableEdit> commitTableRowResize(const QString& text, int blockIndex,
        const QList<double>& startBoundaries, const QList<double>& finalBoundaries, double headerBase, double bodyBase);
};

struct TableMetaMoves {
    // An entry moved with its row or column; a short list is padded, trailing absent entries dropped again.
    template <typename T>
    static QList<std::optional<T>> moved(int from, int to, QList<std::optional<T>> list, int realCount)
    {
        if (list.isEmpty() || from < 0 || from >= realCount)
            return list;
        if (list.size() < realCount)
            list.resize(realCount);
        list.move(from, std::clamp<qsizetype>(to, 0, list.size() - 1));
        while (!list.isEmpty() && !list.last())
            list.removeLast();
        return list;
    }
};

// The live boundaries of the two resize drags.
struct TableResizeDrag {
    // The one inner column boundary follows x, keeping 56 points to each neighbour; none cancels the drag.
    static std::optional<QList<double>> updatedColumnBoundaries(QList<double> live, int boundaryIndex, double x);
    // A row boundary follows y (the row above keeps 24 points) and the rows below move with it.
    static std::optional<QList<double>> updatedRowBoundaries(QList<double> live, int boundaryIndex, double y);
};

} // namespace tollvane
