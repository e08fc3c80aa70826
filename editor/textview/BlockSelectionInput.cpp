#include "editor/textview/BlockSelectionInput.h"

#include "editor/blocks/BlockController.h"
#include "editor/blocks/BlockOutline.h"
#include "editor/textview/MarkdownTextView.h"

namespace tollvane {

BlockSelectionInput::BlockSelectionInput(MarkdownTextView& editor)
    : m_editor(editor)
    , m_blocks(editor.blockController())
{
}

bool BlockSelectionInput::key(EditorKey key)
{
    using Direction = BlockSelection::Direction;
    switch (key) {
    case EditorKey::escape:
        return m_blocks.handleEscape();
    case EditorKey::up:
        return m_blocks.handleArrow(Direction::up, false);
    case EditorKey::down:
        return m_blocks.handleArrow(Direction::down, false);
    case EditorKey::extendUp:
        return m_blocks.handleArrow(Direction::up, true);
    case EditorKey::extendDown:
        return m_blocks.handleArrow(Direction::down, true);
    case EditorKey::backspace:
    case EditorKey::forwardDelete:
        return m_blocks.handleDelete();
    case EditorKey::copy:
        return m_blocks.copySelection();
    case EditorKey::cut:
        return m_blocks.cutSelection();
    case EditorKey::paste:
        return m_blocks.pasteReplace();
    default:
        return false;
    }
}

bool BlockSelectionInput::typed(const QString& text)
{
    return m_blocks.handleTypedReplacement(text);
}

void BlockSelectionInput::willUndoOrRedo()
{
    m_blocks.discardOnExternalEdit();
}

void BlockSelectionInput::textDragStarted()
{
    if (m_blocks.state().kind == BlockSelection::State::Case::blocks)
        m_blocks.setState({});
}

void BlockSelectionInput::selectionTaken(TextRange range, bool stillSelecting)
{
    if (!m_blocks.state().isBlocks() && !stillSelecting)
        return;
    const QString text = m_editor.textView().string();
    const auto blockAt = [&](int offset) {
        const int at = std::clamp(offset, 0, int(text.size()));
        return BlockLines::blockIndexForLine(m_blocks.spans(), int(QStringView(text).first(at).count(u'\n')));
    };
    m_blocks.updateTextDragHalo(blockAt(range.location), blockAt(range.end()), stillSelecting);
}

} // namespace tollvane
