#pragma once
#include "markdown/BlockSpan.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace tollvane {

// Moving one block to a gap (gap g is before span g; g = span count is the end), keeping fenced code and toggles
// whole through atomic ranges of span indices.
struct BlockMove {
    struct Moved {
        QStringList lines;
        int movedFirstLine = 0;
    };
    struct Logical {
        std::vector<BlockSpan> spans;
        std::vector<int> spanToLogical;
    };

    static std::optional<QStringList> move(const QStringList& lines, const std::vector<BlockSpan>& spans, int from, int to);
    static std::optional<Moved> moveReportingLine(
        const QStringList& lines, const std::vector<BlockSpan>& spans, int from, int to);
    static std::vector<LineRange> fenceSpanRanges(const QStringList& lines, const std::vector<BlockSpan>& spans);
    static std::vector<LineRange> toggleSpanRanges(const QStringList& lines, const std::vector<BlockSpan>& spans);
    static Logical logicalBlocks(
        const QStringList& lines, const std::vector<BlockSpan>& spans, const std::vector<LineRange>& atomicSpanRanges);
    static Logical logicalBlocks(const QStringList& lines, const std::vector<BlockSpan>& spans);
    static std::optional<int> snapFenceGap(
        int gap, const std::optional<LineRange>& sourceFence, const std::vector<LineRange>& fenceRanges);
    static QSet<int> remapAfterMove(const QSet<int>& indices, int from, int to);
    static QSet<int> remapCollapsedAfterDelete(const QSet<int>& collapsed, int deletedOrdinal);
};

struct BlockEdit {
    static std::optional<QStringList> delete_(const QStringList& lines, const std::vector<BlockSpan>& spans, int index);
    // A table's metadata comment line: directly below it, else the one found above it.
    static std::optional<int> tableCommentLine(const QStringList& lines, const BlockSpan& table);
};

struct BlockDragSet {
    static QSet<int> forDrag(int source, const QSet<int>& selection);
};

struct BlockInsertion {
    enum class Kind { h1, h2, h3, todo, bullet, ordered, quote, codeFence, divider };
    struct Result {
        QString newText;
        int newCaretLocation = 0;
        bool operator==(const Result&) const = default;
    };
    static Result apply(const QString& text, int caretLocation, Kind kind);
};

struct BlockClipboard {
    static const QString& blocksType(); // "com.tollvane.markdown-blocks"
};

struct BlockPaste {
    struct Plan {
        int location = 0;
        QString text;
        bool operator==(const Plan&) const = default;
    };
    // caretBlockRange: UTF-16 location and length of the caret's block.
    static std::optional<Plan> plan(
        const std::optional<QString>& pasteboardMarkdown, const std::optional<QString>& plainText, int caretBlockStart);
};

bool isContiguous(const QSet<int>& indices);

} // namespace tollvane
