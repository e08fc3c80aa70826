#include "editor/textview/EditorToolbarHost.h"

#include "editor/text/LayoutManager.h"
#include "editor/text/TextStorage.h"
#include "editor/textview/MarkdownTextView.h"

#include <QScreen>

namespace tollvane {

QString EditorToolbarHost::text() const
{
    return m_editor.text();
}

TextRange EditorToolbarHost::selectedRange() const
{
    return m_editor.textView().selectedRange();
}

bool EditorToolbarHost::isPresentable() const
{
    return m_editor.isVisible() && m_editor.window() && m_editor.window()->isActiveWindow()
        && !m_editor.textView().visibleRect().isEmpty();
}

bool EditorToolbarHost::replace(TextRange range, const QString& text, TextRange selectAfter)
{
    return m_editor.replaceAsOneStep(range, text, selectAfter);
}

std::optional<QRectF> EditorToolbarHost::screenRect(TextRange range) const
{
    return m_editor.screenRect(range);
}

QRectF EditorToolbarHost::availableScreenRect() const
{
    const QScreen* s = m_editor.screen();
    return s ? QRectF(s->availableGeometry()) : QRectF();
}

void EditorToolbarHost::turnInto(BlockConvert::BlockType target)
{
    m_editor.handleBlockConvertShortcut(target);
}

void EditorToolbarHost::linkCommand()
{
    m_editor.presentLinkPanel();
}

InlineToolbarBlocks EditorToolbarHost::blocks() const
{
    return InlineToolbarBlocks::fromBlockLayer();
}

} // namespace tollvane
