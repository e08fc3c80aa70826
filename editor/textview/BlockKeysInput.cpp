#include "editor/textview/BlockKeysInput.h"

#include "editor/blocks/BlockController.h"
#include "editor/blocks/BlockConvert.h"
#include "editor/textview/MarkdownTextView.h"

#include <QKeyEvent>

namespace tollvane {

bool BlockKeysInput::shortcut(const EditorShortcut& chord)
{
    BlockController& blocks = m_editor.blockController();
    if (chord.command && chord.option && !chord.shift && !chord.control && chord.lower >= u'0' && chord.lower <= u'8') {
        const auto target = BlockConvert::shortcutTarget(chord.lower);
        return target && m_editor.handleBlockConvertShortcut(*target);
    }
    if (chord.commandAlone() && chord.lower == u'a')
        return blocks.handleCommandA();
    if (chord.command && chord.shift && !chord.option && !chord.control
        && (chord.key == Qt::Key_Up || chord.key == Qt::Key_Down))
        return blocks.handleMove(
            chord.key == Qt::Key_Down ? BlockSelection::Direction::down : BlockSelection::Direction::up);
    if (chord.commandAlone() && chord.lower == u'd')
        return blocks.duplicate();
    return false;
}

bool BlockKeysInput::pasteCopiedBlocks()
{
    return m_editor.handleBlockPaste();
}

} // namespace tollvane
