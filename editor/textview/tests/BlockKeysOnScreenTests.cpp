#include "editor/blocks/BlockController.h"
#include "editor/textview/MarkdownTextView.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTest>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

void press(QWidget& w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent down(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(&w, &down);
    QKeyEvent up(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(&w, &up);
    QApplication::processEvents();
}

struct OnScreenEditor {
    MarkdownTextView editor;
    DropAwareTextView& view = editor.textView();
    explicit OnScreenEditor(const QString& text)
    {
        editor.resize(700, 500);
        editor.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&editor));
        view.setFocus();
        editor.setText(text);
        QApplication::processEvents();
    }
    const BlockSelection::State& selection() const { return editor.blockController().state(); }
};

} // namespace

// Block selection, keyboard moves and typing over the selected blocks, with key events in a window on a display.
TEST(BlockKeysOnScreen, EscapeExtendMoveTypeOverAndUndo)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Xvfb";
    OnScreenEditor e(QStringLiteral("one\ntwo\nthree\nfour"));
    e.view.setSelectedRange(TextRange(9, 0)); // in "three"
    press(e.view, Qt::Key_Escape);
    ASSERT_TRUE(e.selection().isBlocks());
    EXPECT_EQ(e.selection().indices, QSet<int> {2});
    EXPECT_TRUE(e.view.state().blockSelectionActive) << "no caret while blocks are selected";

    press(e.view, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(e.selection().indices, (QSet<int> {1, 2}));
    EXPECT_EQ(e.selection().anchor, 2);

    // The two blocks move up past "one" and stay selected at their new places.
    press(e.view, Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(e.view.string(), QStringLiteral("two\nthree\none\nfour"));
    ASSERT_TRUE(e.selection().isBlocks());
    EXPECT_EQ(e.selection().indices, (QSet<int> {0, 1}));

    // A letter typed over them replaces both with one line holding it.
    press(e.view, 0, Qt::NoModifier, QStringLiteral("x"));
    EXPECT_EQ(e.view.string(), QStringLiteral("x\none\nfour"));
    EXPECT_EQ(e.view.selectedRange(), TextRange(1, 0));
    EXPECT_FALSE(e.selection().isBlocks());

    // Each structural step undoes on its own.
    press(e.view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(e.view.string(), QStringLiteral("two\nthree\none\nfour"));
    press(e.view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(e.view.string(), QStringLiteral("one\ntwo\nthree\nfour"));
    EXPECT_FALSE(e.view.state().blockSelectionActive);
}

// A collapsed toggle moved with the keyboard past another toggle changes its ordinal; it must stay the folded one.
TEST(BlockKeysOnScreen, AFoldedToggleMovedPastAnotherStaysFolded)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Xvfb";
    const QString a = QStringLiteral("<details>\n<summary>A</summary>\nbody a\n</details>");
    const QString b = QStringLiteral("<details>\n<summary>B</summary>\nbody b\n</details>");
    OnScreenEditor e(a + u"\nmiddle\n"_qs + b + u"\nend"_qs);
    e.view.toggleFold(1);
    ASSERT_EQ(e.view.state().collapsedToggles, QSet<int> {1});
    e.view.setSelectedRange(TextRange(int(e.view.string().indexOf(QStringLiteral("B</summary>"))), 0));

    press(e.view, Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier); // above "middle"
    press(e.view, Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier); // above toggle A
    EXPECT_EQ(e.view.string(), b + u'\n' + a + u"\nmiddle\nend"_qs);
    EXPECT_EQ(e.view.state().collapsedToggles, QSet<int> {0}) << "B is toggle 0 now and still folded; A stays open";
}
