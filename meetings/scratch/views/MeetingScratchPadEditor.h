#pragma once
#include "design/ColorScheme.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace tollvane {

class MarkdownTextView;
class MeetingScratchPadRegistry;

// The pad "My meeting notes": the hint line, the Markdown note editor bound to the pad's text, and the row with
// Enhance, its Undo and the status line. Every change of the pad's text, typed or the registry's own, is reported
// to the registry once (its debounced save tells the two apart). Main thread.
class MeetingScratchPadEditor : public QWidget {
    Q_OBJECT
public:
    MeetingScratchPadEditor(MeetingScratchPadRegistry& pad, ColorScheme scheme, QWidget* parent = nullptr);

    void setColorScheme(ColorScheme scheme);
    // The vault root the editor's links and images start from; empty when none is chosen.
    void setVaultRoot(const QString& root);
    void focusEditor();

    MarkdownTextView* editor() const { return m_editor; }
    QLabel* hint() const { return m_hint; }
    QPushButton* enhanceButton() const { return m_enhance; }
    QPushButton* undoButton() const { return m_undo; }
    QLabel* statusLine() const { return m_status; }
    QLabel* placeholder() const { return m_placeholder; }

    static QString hintText();
    static QString enhanceTooltip();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placePlaceholder();
    void restyle();
    void syncText();
    void syncEnhanceRow();

    MeetingScratchPadRegistry& m_pad;
    ColorScheme m_scheme;
    QLabel* m_hint = nullptr;
    MarkdownTextView* m_editor = nullptr;
    QPushButton* m_enhance = nullptr;
    QPushButton* m_undo = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_placeholder = nullptr;
};

} // namespace tollvane
