#pragma once
#include "editor/blocks/BlockController.h"

namespace tollvane {

class MarkdownTextView;

// The block layer's host over one editor: its text, selection and folds, whole-document edits in one structural
// undo step, and the blocks' clipboard type. Main thread; lives as long as the editor.
class EditorBlockHost : public BlockEditorHost {
public:
    explicit EditorBlockHost(MarkdownTextView& editor)
        : m_editor(editor)
    {
    }

    QString text() const override;
    quint64 textGeneration() const override;
    int selectionLocation() const override;
    int selectionLength() const override;
    void setSelection(int location, int length) override;
    void applyWholeDocumentReplacement(const QString& text, int caretLocation) override;
    QSet<int> collapsedToggles() const override;
    void setCollapsedToggles(const QSet<int>& ordinals) override;
    void writeBlocksToClipboard(const QString& markdown) override;
    std::optional<QString> clipboardBlocks() const override;
    std::optional<QString> clipboardPlainText() const override;
    void blockSelectionDidChange(const BlockSelection::State& state) override;

private:
    MarkdownTextView& m_editor;
};

} // namespace tollvane
