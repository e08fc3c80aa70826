#include "editor/textview/BlockLayerHooks.h"

#include "editor/blocks/Folds.h"
#include "editor/blocks/ListContinuation.h"
#include "editor/blocks/TableOfContentsScan.h"
#include "editor/blocks/Toggles.h"
#include "editor/tables/TableCellEditing.h"
#include "editor/tables/TableMetaCaret.h"
#include "markdown/MarkdownText.h"

namespace tollvane {

namespace {

std::optional<ChainReplacement> fromList(const std::optional<ListContinuation::Replacement>& r)
{
    if (!r)
        return std::nullopt;
    return ChainReplacement {TextRange(r->location, r->length), r->replacementText, r->newCaretLocation};
}

std::optional<ChainReplacement> fromCell(const std::optional<TableCellEditing::CellJump>& j)
{
    if (!j)
        return std::nullopt;
    return ChainReplacement {j->range, j->replacementText, j->newCaretLocation};
}

// Table rows hold pipes (a one-column table's delimiter row may not, but its header above does): a caret line
// without one, below a line without one, is no table line, and the table planners (which parse the note's
// tables) need not run on every key.
bool mayBeTableLine(const QString& text, int caret)
{
    const int c = std::clamp(caret, 0, int(text.size()));
    const int start = c == 0 ? 0 : int(text.lastIndexOf(u'\n', c - 1)) + 1;
    const int previousStart = start < 2 ? 0 : int(text.lastIndexOf(u'\n', start - 2)) + 1;
    qsizetype end = text.indexOf(u'\n', c);
    if (end < 0)
        end = text.size();
    return QStringView(text).sliced(previousStart, end - previousStart).contains(u'|');
}

} // namespace

EditorBlockHooks blockLayerHooks(
    std::function<QSet<int>()> collapsedToggles, std::function<QSet<int>()> collapsedHeadings)
{
    auto collapsed = [collapsedToggles] { return collapsedToggles ? collapsedToggles() : QSet<int> {}; };
    auto headings = [collapsedHeadings] { return collapsedHeadings ? collapsedHeadings() : QSet<int> {}; };
    EditorBlockHooks h;
    h.listContinuation = [](const QString& text, int caret, bool shift) {
        return fromList(ListContinuation::apply(text, caret, shift));
    };
    h.listIndent = [](const QString& text, int caret, bool shift) {
        return fromList(ListIndent::decide(text, caret, shift));
    };
    h.isListLine = [](const QString& text, int caret) {
        const int start = caret <= 0 ? 0 : int(text.lastIndexOf(u'\n', caret - 1)) + 1;
        int end = int(text.indexOf(u'\n', caret));
        if (end < 0)
            end = int(text.size());
        if (!ListContinuation::matchListLine(text.mid(start, end - start)))
            return false;
        const QStringList lines = text.split(u'\n');
        return !ListContinuation::isFencedLine(lines, ListContinuation::containingLineIndex(lines, caret));
    };
    h.cellBoundaryDelete = [](const QString& text, int caret, bool forward) -> std::optional<ChainReplacement> {
        if (!mayBeTableLine(text, caret))
            return std::nullopt;
        return fromCell(TableCellEditing::cellBoundaryDelete(text, caret, forward));
    };
    h.tableEnter = [](const QString& text, int caret, bool shift) -> std::optional<ChainReplacement> {
        if (!mayBeTableLine(text, caret))
            return std::nullopt;
        return fromCell(TableCellEditing::enter(text, caret, shift));
    };
    h.tableCellJump = [](const QString& text, int caret, bool forward) -> std::optional<ChainReplacement> {
        if (!mayBeTableLine(text, caret))
            return std::nullopt;
        return fromCell(TableCellEditing::cellJump(text, caret, forward));
    };
    // Backspace or Delete next to hidden structure moves the caret over it: toggle marker lines, the table of
    // contents marker, a toggle title's edge, the table's metadata comment.
    h.tableMetaBoundaryDelete = [collapsed](const QString& text, int caret, bool forward) -> std::optional<int> {
        if (auto at = ToggleCaret::boundaryDelete(text, caret, forward, collapsed()))
            return at;
        if (auto at = TOCCaret::boundaryDelete(text, caret, forward))
            return at;
        if (auto d = ToggleTitle::boundaryDelete(text, caret, forward);
            d && d->kind == ToggleTitle::BoundaryDelete::Case::caretAt)
            return d->offset;
        return TableMetaCaret::boundaryDelete(text, caret, forward);
    };
    h.toggleTitleDelete = [](const QString& text, int caret, bool forward) -> std::optional<ChainReplacement> {
        const auto d = ToggleTitle::boundaryDelete(text, caret, forward);
        if (!d || d->kind == ToggleTitle::BoundaryDelete::Case::caretAt)
            return std::nullopt;
        const int line = int(QStringView(text).left(std::clamp(caret, 0, int(text.size()))).count(u'\n'));
        auto plan = d->kind == ToggleTitle::BoundaryDelete::Case::deleteToggle
            ? ToggleConvert::deleteWholeTogglePlan(text, line)
            : ToggleConvert::unwrapPlan(text, line);
        if (plan && d->kind == ToggleTitle::BoundaryDelete::Case::deleteToggle) {
            // An empty title goes with its toggle only when the body is blank too; a body with text is kept,
            // unwrapped into plain lines.
            const QStringList lines = text.split(u'\n');
            bool blankBody = true;
            for (int i = line + 1; i < plan->replacedLines.upperBound - 1 && i < lines.size(); ++i)
                blankBody = blankBody && lines[i].trimmed().isEmpty();
            if (!blankBody)
                plan = ToggleConvert::unwrapPlan(text, line);
        }
        if (!plan)
            return std::nullopt;
        const QString after = ToggleConvert::applied(text, *plan);
        // The caret goes to where the toggle stood.
        const QStringList lines = after.split(u'\n');
        int at = 0;
        for (int i = 0; i < plan->replacedLines.lowerBound && i < lines.size(); ++i)
            at += int(lines[i].size()) + 1;
        return ChainReplacement {TextRange(0, int(text.size())), after, std::min(at, int(after.size()))};
    };
    h.hiddenRangeAdjust = [collapsed, headings](const QString& text, TextRange proposed) -> std::optional<TextRange> {
        std::optional<TextRange> out;
        TextRange r = proposed;
        const auto step = [&](std::optional<TextRange> next) {
            if (next && *next != r) {
                r = *next;
                out = r;
            }
        };
        // Toggles, the contents marker and the table comment all begin with "<": without one, only the
        // heading folds can guard (one scan instead of four).
        const bool tags = MarkdownText::containsMarkerIgnoringCase(text, QLatin1StringView("<"));
        if (tags) {
            step(ToggleCaret::adjustedRange(text, r, collapsed()));
            step(TOCCaret::adjustedRange(text, r));
        }
        if (const auto at = HeadingFolds::adjustedRange(text, r.location, r.length, headings()))
            step(TextRange(*at, 0));
        if (tags) {
            step(TableMetaCaret::adjustedRange(text, r));
            step(ToggleTitle::adjustedRange(text, r));
        }
        return out;
    };
    h.toggleTitleRange = [](const QString& text, int caret) { return ToggleTitle::documentTitleRange(text, caret); };
    return h;
}

} // namespace tollvane
