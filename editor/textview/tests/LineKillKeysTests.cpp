#include "editor/textview/MarkdownTextView.h"

#include <QApplication>
#include <QKeyEvent>
#include <gtest/gtest.h>

using namespace tollvane;

// The line kills and the decomposing Backspace through the editor's own view: inside a toggle title they never
// leave the title, and a kill to the end that starts inside a checkbox marker starts at the marker.
TEST(LineKillKeys, KillsKeepToTitlesAndMarkers)
{
    MarkdownTextView editor;
    editor.resize(700, 400);
    editor.show();
    QApplication::processEvents();
    DropAwareTextView& view = editor.textView();
    const QString toggle = u"a\n<details>\n<summary>two words</summary>\nbody\n</details>\nb"_qs;
    const int title = int(toggle.indexOf(u"two"));
    struct Case {
        const char* name;
        QString text;
        int caret;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString expected;
        int expectedCaret;
    };
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    const Case cases[] {
        {"title, to its start", toggle, title + 4, Qt::Key_Backspace, ctrlShift,
            QString(toggle).remove(title, 4), title},
        {"title, to its end", toggle, title + 4, Qt::Key_Delete, ctrlShift, QString(toggle).remove(title + 4, 5),
            title + 4},
        {"title start, nothing", toggle, title, Qt::Key_Backspace, ctrlShift, toggle, title},
        {"decomposing at the title start", toggle, title, Qt::Key_Backspace, Qt::AltModifier, toggle, title},
        {"inside a checkbox marker", u"x\n  - [ ] task"_qs, 6, Qt::Key_Delete, ctrlShift, u"x\n  "_qs, 4},
        {"a plain line", u"first\nsecond line"_qs, 13, Qt::Key_Backspace, ctrlShift, u"first\nline"_qs, 6},
        {"decomposing on a plain line", u"caf\u00e9"_qs, 4, Qt::Key_Backspace, Qt::AltModifier, u"cafe"_qs, 4},
    };
    for (const Case& c : cases) {
        editor.setText(c.text);
        QApplication::processEvents();
        view.setSelectedRange(TextRange(c.caret, 0));
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        QApplication::sendEvent(&view, &press);
        QApplication::processEvents();
        EXPECT_EQ(view.string(), c.expected) << c.name;
        EXPECT_EQ(view.selectedRange(), TextRange(c.expectedCaret, 0)) << c.name;
    }
}
