#pragma once
#include "editor/text/TextStorage.h"
#include "editor/text/TextView.h"

#include <QColor>
#include <QFont>

namespace tollvane::demo {

// Fonts and colours of the demo, all from DejaVu Sans so renderings are stable.
struct DemoStyle {
    QFont body;
    QFont bold;
    QFont headings[3];
    QColor ink {0x1d, 0x1d, 0x1f};
    QColor syntax {0x9a, 0x9a, 0xa0};
    QColor link {0x1f, 0x6f, 0xd0};
    static DemoStyle standard();
};

// A deliberately small regex concealer: headings ("# " to "### "), **bold** and [[wikilinks]]. Their syntax is
// concealed except on the active paragraph (the caret's), where it shows in the syntax colour.
class MarkdownConcealer {
public:
    explicit MarkdownConcealer(DemoStyle style = DemoStyle::standard());
    TextAttributes baseAttributes() const;
    // Restyles paragraphs first ... last; call inside an editing session to make it one change.
    void style(TextStorage& storage, int first, int last, int activeParagraph) const;

private:
    DemoStyle m_style;
};

// A Markdown note view built on the layer: concealment on lines without the caret, editable.
class MarkdownDemoView : public TextView, private TextStorageDelegate {
    Q_OBJECT
public:
    explicit MarkdownDemoView(QWidget* parent = nullptr);
    ~MarkdownDemoView() override;
    void setMarkdown(const QString& markdown);
    int activeParagraph() const { return m_active; }

protected:
    // The caret steps over concealed runs, so one arrow press always crosses a visible character.
    void moveLeft() override;
    void moveRight() override;

private:
    void textStorageDidProcessEditing(
        TextStorage& storage, unsigned mask, TextRange editedRange, int changeInLength) override;
    void followCaret();

    MarkdownConcealer m_concealer;
    int m_active = -1;
    bool m_styling = false;
};

} // namespace tollvane::demo
