#pragma once
#include "editor/textview/PasteConverters.h"

namespace tollvane {

class DropAwareTextView;

// The paste's target over the editor's text view: its edit protocol, its tools' paste steps and its plain
// paste. Owned by the view; main thread.
class EditorPasteTarget : public PasteTarget {
public:
    explicit EditorPasteTarget(DropAwareTextView& view)
        : m_view(view)
    {
    }

    QString text() const override;
    TextRange selection() const override;
    bool mayHoldToggles() const override;
    bool edit(TextRange range, const QString& replacement, int caret, std::optional<TextRange> selectAfter) override;
    bool pasteCopiedBlocks() override;
    bool pasteImage(const QByteArray& png, int caret) override;
    bool takesFiles() const override;
    bool pasteFiles(const QList<QUrl>& urls, int caret) override;
    void type(const QString& text) override;
    void pastePlain(const QMimeData& data) override;

private:
    DropAwareTextView& m_view;
};

} // namespace tollvane
