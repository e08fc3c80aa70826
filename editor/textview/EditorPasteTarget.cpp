#include "editor/textview/EditorPasteTarget.h"

#include "editor/text/TextStorage.h"
#include "editor/textview/DropAwareTextView.h"

#include <QScopedValueRollback>

namespace tollvane {

QString EditorPasteTarget::text() const
{
    return m_view.string();
}

TextRange EditorPasteTarget::selection() const
{
    return m_view.selectedRange();
}

bool EditorPasteTarget::mayHoldToggles() const
{
    return m_view.textMayHoldToggles();
}

bool EditorPasteTarget::edit(
    TextRange range, const QString& replacement, int caret, std::optional<TextRange> selectAfter)
{
    bool done = false;
    m_view.structuralEdit([&] {
        done = m_view.guardedEdit(range, replacement, caret);
        if (done && selectAfter)
            m_view.setSelectedRange(selectAfter->clamped(m_view.textStorage().length()));
    });
    return done;
}

bool EditorPasteTarget::pasteCopiedBlocks()
{
    return m_view.offerCopiedBlocksPaste();
}

bool EditorPasteTarget::pasteImage(const QByteArray& png, int caret)
{
    return m_view.offerImagePaste(png, caret);
}

bool EditorPasteTarget::takesFiles() const
{
    return m_view.takesFileDrops();
}

bool EditorPasteTarget::pasteFiles(const QList<QUrl>& urls, int caret)
{
    return m_view.offerFileDrop(urls, caret);
}

void EditorPasteTarget::type(const QString& text)
{
    m_view.insertText(text);
}

void EditorPasteTarget::pastePlain(const QMimeData& data)
{
    // A pasted "/" or "[" is no typed trigger for the menus.
    QScopedValueRollback inPaste(m_view.state().isSlashMenuPasteInProgress, true);
    m_view.structuralEdit([&] { m_view.readSelection(data); });
}

} // namespace tollvane
