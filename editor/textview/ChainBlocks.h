#pragma once
#include "foundation/TextRange.h"
#include "markdown/BlockSpan.h"

#include <QSet>
#include <QString>
#include <QStringView>
#include <functional>
#include <optional>
#include <vector>

namespace tollvane {

// The splice most text planners answer: replace `range` by `replacementText`, then put the caret.
struct ChainReplacement {
    TextRange range;
    QString replacementText;
    int newCaretLocation = 0;
    bool operator==(const ChainReplacement&) const = default;
};

// What the key chains read of the block layer. The outline is the block layer's, cached for the last text (one
// key runs several planners over the same text); the guarded lines are the toggle marker lines and the lines
// hidden in collapsed toggles. The block editing features plug in through EditorBlockHooks.
namespace ChainBlocks {
// Main thread only (one cache per thread).
const std::vector<BlockSpan>& outline(const QString& text);
// The same for a text a planner tries out (the note after a proposed deletion), in a cache of its own so the
// note's own outline stays cached beside it.
const std::vector<BlockSpan>& proposedOutline(const QString& text);
// The index of the span covering a line, or -1.
int spanHolding(const std::vector<BlockSpan>& spans, int line);
QSet<int> guardedLines(const std::vector<QStringView>& lines, const QSet<int>& collapsedToggles);
// A one-line block turned into a plain paragraph: the indentation, then the content without its heading, list,
// task or quote marker. None when the line is plain text already.
std::optional<QString> plainParagraph(QStringView line);
// The caret's line for an offset: the first line whose range holds it, end included; -1 when none does.
int lineHolding(const std::vector<TextRange>& ranges, int offset);
// Where a table cell's content starts and ends within its row line (leading and trailing spaces skipped).
int cellContentStart(QStringView line, TextRange cell);
int cellContentEnd(QStringView line, TextRange cell);
} // namespace ChainBlocks

// The block-level features the chains call into (list continuation and nesting, toggle titles, tables). An
// absent hook does not act and the key goes on down its chain.
struct EditorBlockHooks {
    // Return in a list item: the continuation splice, or none.
    std::function<std::optional<ChainReplacement>(const QString& text, int caret, bool shiftHeld)> listContinuation;
    // Tab / Shift-Tab (and Backspace's outdent) on a list item: the re-indent splice, or none.
    std::function<std::optional<ChainReplacement>(const QString& text, int caret, bool shiftHeld)> listIndent;
    // Whether the caret's line is a list item that list nesting handles.
    std::function<bool(const QString& text, int caret)> isListLine;
    // Table cell edits: a splice (an empty replacement text is a pure caret move) or none.
    std::function<std::optional<ChainReplacement>(const QString& text, int caret, bool forward)> cellBoundaryDelete;
    std::function<std::optional<ChainReplacement>(const QString& text, int caret, bool shiftHeld)> tableEnter;
    std::function<std::optional<ChainReplacement>(const QString& text, int caret, bool forward)> tableCellJump;
    // Hidden structure above a table: where a delete or a caret goes instead, or none.
    std::function<std::optional<int>(const QString& text, int caret, bool forward)> tableMetaBoundaryDelete;
    std::function<std::optional<TextRange>(const QString& text, TextRange proposed)> hiddenRangeAdjust;
    // Backspace or Delete at a toggle title's edge that takes the whole toggle (deletes it, or unwraps it into
    // plain lines): the splice, or none.
    std::function<std::optional<ChainReplacement>(const QString& text, int caret, bool forward)> toggleTitleDelete;
    // The title range (start, end) of the toggle title line holding the caret, or none.
    std::function<std::optional<TextRange>(const QString& text, int caret)> toggleTitleRange;
};

} // namespace tollvane
