#include "editor/textview/MarkdownTextView.h"

#include "editor/blocks/BlockOutline.h"
#include "editor/blocks/Checkboxes.h"
#include "editor/blocks/Folds.h"
#include "editor/blocks/Toggles.h"
#include "editor/text/TextStorage.h"
#include "editor/inline/views/InlineToolbarController.h"
#include "editor/tables/views/TableChromeController.h"
#include "markdown/LineRunCache.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace tollvane {

void MarkdownTextView::wireBlockActions()
{
    connect(m_view, &DropAwareTextView::windowResignedActive, this, [this] {
        if (m_blocks->isDragging()) {
            m_blocks->cancelDrag();
            m_view->state().blockDropLine.reset();
            m_view->setNeedsDisplay();
        }
        m_tableChrome->cancelColumnResizeIfActive();
        m_tableChrome->cancelRowResizeIfActive();
        m_toolbar->setPanelContainsMouse(false);
        m_toolbar->dismissInlineToolbarIfVisible();
    });
}

bool MarkdownTextView::handleBlockConvertShortcut(BlockConvert::BlockType target)
{
    const QString text = m_view->string();
    const QSet<int> active = MarkdownEditorStyle::activeLineIndices(text, m_view->selectedRange());
    if (active.isEmpty())
        return false;
    const int first = *std::min_element(active.begin(), active.end());
    const int last = *std::max_element(active.begin(), active.end());
    QStringList lines = BlockLines::split(text);
    using C = BlockConvert::BlockType::Case;
    // A toggle's title line changes its toggle form; the other targets convert the line itself.
    const bool toggleForm = target.kind == C::heading1 || target.kind == C::heading2 || target.kind == C::heading3
        || target.kind == C::toggleHeading || target.kind == C::toggle;
    if (first == last && toggleForm && ToggleBlock::rawSummaryInner(lines.value(first)))
        if (const auto block = BlockLines::blockIndexForLine(m_blocks->spans(), first)) {
            m_chrome->dismissMenu();
            if (m_blocks->performConvert(*block, target))
                return true;
        }
    const auto plan = BlockConvert::planSelection(text, LineRange {first, last + 1}, target);
    if (!plan || plan->lineRange.lowerBound < 0 || plan->lineRange.upperBound > int(lines.size()))
        return false;
    m_chrome->dismissMenu();
    expandFoldsForConversion(plan->lineRange, lines);
    lines.remove(plan->lineRange.lowerBound, plan->lineRange.count());
    for (qsizetype k = 0; k < plan->lines.size(); ++k)
        lines.insert(plan->lineRange.lowerBound + k, plan->lines[k]);
    // Toggle, code and toggle-heading forms open with a line of their own before the content.
    const bool opensLine = target.kind == C::toggle || target.kind == C::code || target.kind == C::toggleHeading;
    const int caretLine = std::clamp(plan->caretAnchorLine + (opensLine ? 1 : 0), 0, int(lines.size()) - 1);
    m_blockHost->applyWholeDocumentReplacement(
        BlockLines::join(lines), BlockLines::lineStartOffset(lines, caretLine) + int(lines.value(caretLine).size()));
    return true;
}

void MarkdownTextView::expandFoldsForConversion(LineRange range, const QStringList& lines)
{
    QSet<int> collapsed = m_view->state().collapsedToggles;
    if (collapsed.isEmpty())
        return;
    for (int l = range.lowerBound; l < range.upperBound; ++l)
        for (int o : ToggleFolds::ordinalsToExpand(lines, l))
            collapsed.remove(o);
    m_blockHost->setCollapsedToggles(collapsed);
}

bool MarkdownTextView::handleBlockPaste()
{
    const std::optional<QString> blocks = m_blockHost->clipboardBlocks();
    const std::optional<QString> plain = m_blockHost->clipboardPlainText();
    const QString text = m_view->string();
    const TextRange sel = m_view->selectedRange();
    if (!blocks && (!sel.isEmpty() || ToggleTitle::documentTitleRange(text, sel.location)))
        return false;
    const QSet<int> active = MarkdownEditorStyle::activeLineIndices(text, sel);
    if (active.isEmpty())
        return false;
    const auto& spans = m_blocks->spans();
    const auto block = BlockLines::blockIndexForLine(spans, *std::min_element(active.begin(), active.end()));
    if (!block)
        return false;
    const QStringList lines = BlockLines::split(text);
    const int start = BlockLines::lineStartOffset(lines, spans[size_t(*block)].lineRange.lowerBound);
    const auto plan = BlockPaste::plan(blocks, plain, start);
    if (!plan)
        return false;
    m_coordinator->withStructuralUndoGroup([&] {
        m_view->guardedEdit(TextRange(plan->location, 0), plan->text, plan->location + int(plan->text.size()));
    });
    return true;
}

bool EditProtocol::applyCheckboxStateEdit(int ordinal, const QString& toggled)
{
    if (!m_view)
        return false;
    const QString text = m_view->string();
    const auto range = CheckboxHit::stateCharRange(ordinal, text);
    if (!range || !CheckboxHit::isSurgicalEditSafe(text, toggled, *range))
        return false;
    // Through the view's own edit, so the pipeline writes the binding and restyles, but with no undo step:
    // the same length keeps every recorded step's range valid.
    const TextRange state = TextRange::fromBounds(range->lowerBound, range->upperBound);
    const TextRange selection = m_view->selectedRange();
    const bool allows = m_view->allowsUndo();
    m_view->setAllowsUndo(false);
    const bool done = m_view->guardedEdit(state, toggled.mid(state.location, state.length), selection.location);
    m_view->setAllowsUndo(allows);
    if (done)
        m_view->setSelectedRange(selection.clamped(m_view->textStorage().length()));
    return done;
}

} // namespace tollvane
