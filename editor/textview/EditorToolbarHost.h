#pragma once
#include "editor/inline/views/InlineToolbarController.h"

namespace tollvane {

class MarkdownTextView;

// The inline toolbar's host over one editor: the selection and where it stands on screen, its edits as one
// structural undo step, turn-into and the link panel. Main thread; lives as long as the editor.
class EditorToolbarHost : public InlineToolbarHost {
public:
    explicit EditorToolbarHost(MarkdownTextView& editor)
        : m_editor(editor)
    {
    }

    QString text() const override;
    TextRange selectedRange() const override;
    bool isPresentable() const override;
    bool replace(TextRange range, const QString& text, TextRange selectAfter) override;
    std::optional<QRectF> screenRect(TextRange range) const override;
    QRectF availableScreenRect() const override;
    void turnInto(BlockConvert::BlockType target) override;
    void linkCommand() override;
    InlineToolbarBlocks blocks() const override;

private:
    MarkdownTextView& m_editor;
};

} // namespace tollvane
