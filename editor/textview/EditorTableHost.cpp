#include "editor/textview/EditorTableHost.h"

#include "editor/blocks/BlockMove.h"
#include "editor/textview/ChainBlocks.h"
#include "editor/textview/MarkdownTextView.h"
#include "markdown/EditorFonts.h"
#include "markdown/StyleRun.h"

#include <algorithm>

namespace tollvane {

QString EditorTableHost::text() const
{
    return m_editor.text();
}

int EditorTableHost::caret() const
{
    return m_editor.textView().selectedRange().location;
}

QWidget* EditorTableHost::overlayParent() const
{
    return m_editor.textView().viewport();
}

EditorOverlayHost* EditorTableHost::overlayHost() const
{
    return &m_editor.textView().overlayHost();
}

QRectF EditorTableHost::containerRect() const
{
    return m_editor.textView().visibleRect();
}

bool EditorTableHost::applyEdit(const TableEdit& edit)
{
    DropAwareTextView& view = m_editor.textView();
    const int caret = edit.caret.value_or(view.selectedRange().location);
    m_editor.coordinator().clearLastUndoEdit(); // its own undo step, never merged with typing
    return view.guardedEdit(edit.range, edit.replacement, caret);
}

bool EditorTableHost::applyStructuralEdit(const TableEdit& edit)
{
    bool done = false;
    m_editor.coordinator().withStructuralUndoGroup([&] { done = applyEdit(edit); });
    return done;
}

void EditorTableHost::deleteTableBlock(LineRange lines)
{
    const QString text = m_editor.text();
    const auto& spans = ChainBlocks::outline(text);
    const auto it = std::find_if(spans.begin(), spans.end(), [&](const BlockSpan& s) { return s.lineRange == lines; });
    if (it == spans.end())
        return;
    const auto after = BlockEdit::delete_(BlockLines::split(text), spans, it->index);
    if (!after)
        return;
    const QString newText = BlockLines::join(*after);
    const int caret = std::min(int(newText.size()), BlockLines::lineStartOffset(*after, lines.lowerBound));
    EditProtocol& edits = m_editor.coordinator();
    edits.withStructuralUndoGroup([&] { edits.applyWholeDocumentReplacement(newText, caret); });
}

void EditorTableHost::closeOtherMenus()
{
    EditProtocol& edits = m_editor.coordinator();
    if (edits.dismissNoteLinkAutocomplete())
        return;
    if (edits.slashMenuState()) {
        edits.dismissOpenMenu();
        return;
    }
    if (edits.chromeMenus.dismissBlockChromeMenu)
        edits.chromeMenus.dismissBlockChromeMenu();
}

std::pair<double, double> EditorTableHost::baseRowHeights() const
{
    return {EditorFonts::defaultLineHeight(MarkdownEditorStyle::font(MarkdownEditorStyle::Role::tableHeaderRow)),
        EditorFonts::defaultLineHeight(MarkdownEditorStyle::font(MarkdownEditorStyle::Role::tableRow))};
}

} // namespace tollvane
