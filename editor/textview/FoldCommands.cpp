#include "editor/textview/FoldCommands.h"

#include "editor/blocks/BlockOutline.h"
#include "editor/blocks/Folds.h"
#include "editor/blocks/ListContinuation.h"
#include "editor/blocks/Toggles.h"
#include "editor/text/TextStorage.h"
#include "editor/textview/DropAwareTextView.h"
#include "markdown/MarkdownText.h"

namespace tollvane {

void FoldCommands::toggle(int ordinal)
{
    if (m_view.state().collapsedToggles.contains(ordinal))
        m_view.state().collapsedToggles.remove(ordinal);
    else
        m_view.state().collapsedToggles.insert(ordinal);
    m_view.chevronAnimator().start(ordinal, !m_view.state().collapsedToggles.contains(ordinal));
    afterToggled(false, m_view.state().collapsedToggles.contains(ordinal));
    emit m_view.toggleFoldChanged();
}

void FoldCommands::toggleHeading(int ordinal)
{
    if (m_view.state().collapsedHeadings.contains(ordinal))
        m_view.state().collapsedHeadings.remove(ordinal);
    else
        m_view.state().collapsedHeadings.insert(ordinal);
    afterToggled(true, m_view.state().collapsedHeadings.contains(ordinal));
    emit m_view.headingFoldChanged();
}

void FoldCommands::afterToggled(bool heading, bool collapsed)
{
    if (collapsed) {
        const QString text = m_view.string();
        const int caret = m_view.selectedRange().location;
        const auto to = heading ? HeadingFolds::skipDestination(text, caret, m_view.state().collapsedHeadings)
                                : ToggleCaret::skipDestination(text, caret, m_view.state().collapsedToggles);
        if (to)
            m_view.setSelectedRange(TextRange(std::clamp(*to, 0, m_view.textStorage().length()), 0));
    }
    emit m_view.foldsToRemember(heading);
}

void FoldCommands::foldAll()
{
    const QString text = m_view.string();
    const QSet<int> next = ToggleFoldBulk::nextCollapsedSet(
        m_view.state().collapsedToggles, ToggleBlock::editorToggles(MarkdownText::splitLines(text)));
    if (next == m_view.state().collapsedToggles)
        return;
    m_view.state().collapsedToggles = next;
    m_view.chevronTurns().startAll(next.isEmpty());
    afterToggled(false, !next.isEmpty());
    emit m_view.toggleFoldChanged();
}

void FoldCommands::cmdEnter()
{
    const QString text = m_view.string();
    const auto target = CmdEnterPlanner::cmdEnterTarget(text, m_view.selectedRange().location);
    if (!target)
        return;
    using C = CmdEnterPlanner::CmdEnterTarget::Case;
    switch (target->kind) {
    case C::todo: {
        const QStringList lines = BlockLines::split(text);
        if (target->value < int(lines.size()))
            m_view.offerTaskToggle(BlockLines::lineStartOffset(lines, target->value));
        break;
    }
    case C::toggle:
        toggle(target->value);
        break;
    case C::heading:
        toggleHeading(target->value);
        break;
    }
}

bool FoldCommands::listNesting(bool shiftHeld)
{
    const QString text = m_view.string();
    const TextRange sel = m_view.selectedRange();
    if (!sel.isEmpty() || !m_view.blockHooks().isListLine || !m_view.blockHooks().isListLine(text, sel.location))
        return false;
    const auto r
        = m_view.blockHooks().listIndent ? m_view.blockHooks().listIndent(text, sel.location, shiftHeld) : std::nullopt;
    if (!r)
        return true; // a list line that cannot move swallows the Tab
    m_view.structuralEdit([&] {
        if (!m_view.guardedEdit(r->range, r->replacementText, r->newCaretLocation))
            return;
        const QSet<int> open = ListIndent::expandedFolds(
            m_view.state().collapsedToggles, m_view.string(), m_view.selectedRange().location);
        if (open != m_view.state().collapsedToggles) {
            m_view.state().collapsedToggles = open;
            emit m_view.toggleFoldChanged();
        }
    });
    return true;
}

} // namespace tollvane
