#include "editor/textview/MarkdownTextView.h"

#include <QApplication>
#include <QKeyEvent>
#include <gtest/gtest.h>

using namespace tollvane;

// Backspace and Delete on an empty toggle title, through the editor's own chains: the toggle goes only when its body
// is blank; a body with text is kept (the toggle is unwrapped around it).
TEST(ToggleTitleKeys, AnEmptyTitleDeletesTheToggleOnlyOverABlankBody)
{
    MarkdownTextView editor;
    editor.resize(700, 400);
    editor.show();
    QApplication::processEvents();
    DropAwareTextView& view = editor.textView();
    struct Case {
        int key;
        QString body;
        QString expected;
    };
    const Case cases[] {
        // The whole toggle becomes one empty line.
        {Qt::Key_Backspace, u""_qs, u"a\n\nb"_qs},
        {Qt::Key_Delete, u""_qs, u"a\n\nb"_qs},
        // Unwrapped: the empty title is a plain empty line above the kept body.
        {Qt::Key_Backspace, u"keep me"_qs, u"a\n\nkeep me\nb"_qs},
        {Qt::Key_Delete, u"keep me"_qs, u"a\n\nkeep me\nb"_qs},
    };
    for (const Case& c : cases) {
        const QString text = u"a\n<details>\n<summary></summary>\n"_qs + c.body + u"\n</details>\nb"_qs;
        editor.setText(text);
        view.setSelectedRange(TextRange(int(text.indexOf(u"</summary>")), 0));
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
        QApplication::sendEvent(&view, &press);
        QApplication::processEvents();
        EXPECT_EQ(view.string(), c.expected) << c.key << " " << c.body.toStdString();
    }
}
