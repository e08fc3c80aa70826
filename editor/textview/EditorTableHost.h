#pragma once
#include "editor/tables/views/TableChromeController.h"

namespace tollvane {

class MarkdownTextView;

// The table chrome's host over one editor: the caret, the viewport its pieces float over (through the editor's
// overlay host), table edits through the view's change path, the block delete and the other menus. Main thread;
// lives as long as the editor.
class EditorTableHost : public TableChromeHost {
public:
    explicit EditorTableHost(MarkdownTextView& editor)
        : m_editor(editor)
    {
    }

    QString text() const override;
    int caret() const override;
    QWidget* overlayParent() const override;
    EditorOverlayHost* overlayHost() const override;
    QRectF containerRect() const override;
    bool applyEdit(const TableEdit& edit) override;
    bool applyStructuralEdit(const TableEdit& edit) override;
    void deleteTableBlock(LineRange lines) override;
    void closeOtherMenus() override;
    std::pair<double, double> baseRowHeights() const override;

private:
    MarkdownTextView& m_editor;
};

} // namespace tollvane
