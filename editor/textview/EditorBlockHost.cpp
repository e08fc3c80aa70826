#include "editor/textview/EditorBlockHost.h"

#include "editor/blocks/BlockMove.h"
#include "editor/textview/MarkdownTextView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <algorithm>

namespace tollvane {

QString EditorBlockHost::text() const
{
    return m_editor.text();
}

quint64 EditorBlockHost::textGeneration() const
{
    return m_editor.textView().textChangeSerial();
}

int EditorBlockHost::selectionLocation() const
{
    return m_editor.textView().selectedRange().location;
}

int EditorBlockHost::selectionLength() const
{
    return m_editor.textView().selectedRange().length;
}

void EditorBlockHost::setSelection(int location, int length)
{
    DropAwareTextView& view = m_editor.textView();
    const int size = int(view.string().size());
    const int from = std::clamp(location, 0, size);
    view.setSelectedRange(TextRange(from, std::clamp(length, 0, size - from)));
}

void EditorBlockHost::applyWholeDocumentReplacement(const QString& text, int caretLocation)
{
    EditProtocol& edits = m_editor.coordinator();
    edits.withStructuralUndoGroup([&] { edits.applyWholeDocumentReplacement(text, caretLocation); });
}

QSet<int> EditorBlockHost::collapsedToggles() const
{
    return m_editor.textView().state().collapsedToggles;
}

void EditorBlockHost::setCollapsedToggles(const QSet<int>& ordinals)
{
    DropAwareTextView& view = m_editor.textView();
    if (view.state().collapsedToggles == ordinals)
        return;
    view.state().collapsedToggles = ordinals;
    emit view.toggleFoldChanged();
}

void EditorBlockHost::writeBlocksToClipboard(const QString& markdown)
{
    auto* data = new QMimeData;
    data->setText(markdown);
    data->setData(BlockClipboard::blocksType(), markdown.toUtf8());
    QGuiApplication::clipboard()->setMimeData(data);
}

std::optional<QString> EditorBlockHost::clipboardBlocks() const
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasFormat(BlockClipboard::blocksType()))
        return std::nullopt;
    return QString::fromUtf8(data->data(BlockClipboard::blocksType()));
}

std::optional<QString> EditorBlockHost::clipboardPlainText() const
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

void EditorBlockHost::blockSelectionDidChange(const BlockSelection::State&)
{
    if (EditorBlockChrome* chrome = m_editor.builtBlockChrome())
        chrome->refreshHighlights();
    m_editor.textView().setNeedsDisplay();
}

} // namespace tollvane
