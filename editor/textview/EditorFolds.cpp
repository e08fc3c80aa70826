#include "editor/textview/DropAwareTextView.h"
#include "editor/tables/TableCellEditing.h"

#include "editor/blocks/BlockOutline.h"
#include "editor/blocks/Folds.h"
#include "editor/blocks/ListContinuation.h"
#include "editor/blocks/Toggles.h"
#include "editor/markdown/ChevronPaint.h"
#include "editor/markdown/MarkdownGlyphLayoutManager.h"
#include "editor/tables/TableMetaCaret.h"
#include "editor/text/TextStorage.h"
#include "markdown/MarkdownText.h"

namespace tollvane {

void DropAwareTextView::afterFoldToggled(bool heading, bool collapsed)
{
    if (collapsed) {
        const QString text = string();
        const int caret = selectedRange().location;
        const auto to = heading ? HeadingFolds::skipDestination(text, caret, m_state.collapsedHeadings)
                                : ToggleCaret::skipDestination(text, caret, m_state.collapsedToggles);
        if (to)
            setSelectedRange(TextRange(std::clamp(*to, 0, textStorage().length()), 0));
    }
    emit foldsToRemember(heading);
}

void DropAwareTextView::applyFoldAll()
{
    const QString text = string();
    const QSet<int> next = ToggleFoldBulk::nextCollapsedSet(
        m_state.collapsedToggles, ToggleBlock::editorToggles(MarkdownText::splitLines(text)));
    if (next == m_state.collapsedToggles)
        return;
    m_state.collapsedToggles = next;
    m_chevronTurns.startAll(next.isEmpty());
    afterFoldToggled(false, !next.isEmpty());
    emit toggleFoldChanged();
}

void DropAwareTextView::applyCmdEnter()
{
    const QString text = string();
    const auto target = CmdEnterPlanner::cmdEnterTarget(text, selectedRange().location);
    if (!target)
        return;
    using C = CmdEnterPlanner::CmdEnterTarget::Case;
    switch (target->kind) {
    case C::todo: {
        const QStringList lines = BlockLines::split(text);
        if (target->value < int(lines.size()))
            for (const auto& handler : m_inputHandlers)
                if (handler->taskToggleRequested(BlockLines::lineStartOffset(lines, target->value)))
                    break;
        break;
    }
    case C::toggle: toggleFold(target->value); break;
    case C::heading: toggleHeadingFold(target->value); break;
    }
}

bool DropAwareTextView::applyListNesting(bool shiftHeld)
{
    const QString text = string();
    const TextRange sel = selectedRange();
    if (!sel.isEmpty() || !m_hooks.isListLine || !m_hooks.isListLine(text, sel.location))
        return false;
    const auto r = m_hooks.listIndent ? m_hooks.listIndent(text, sel.location, shiftHeld) : std::nullopt;
    if (!r)
        return true; // a list line that cannot move swallows the Tab
    structural([&] {
        if (!guardedEdit(r->range, r->replacementText, r->newCaretLocation))
            return;
        const QSet<int> open = ListIndent::expandedFolds(m_state.collapsedToggles, string(), selectedRange().location);
        if (open != m_state.collapsedToggles) {
            m_state.collapsedToggles = open;
            emit toggleFoldChanged();
        }
    });
    return true;
}

bool DropAwareTextView::applyTrailingLineBelowTableMeta()
{
    if (!selectedRange().isEmpty())
        return false;
    const QString text = string();
    if (const auto exit = TableCellEditing::exitBelow(text, selectedRange().location)) {
        if (exit->range.isEmpty() && exit->replacementText.isEmpty()) {
            setSelectedRange(TextRange(exit->newCaretLocation, 0));
            return true;
        }
        return guardedEdit(exit->range, exit->replacementText, exit->newCaretLocation);
    }
    const auto insertion = TableMetaCaret::ensureTrailingLine(text);
    return insertion && guardedEdit(insertion->range, insertion->replacementText, insertion->newCaretLocation);
}

} // namespace tollvane
