#include "editor/inline/views/SlashMenuOverlayView.h"
#include "editor/textview/MarkdownTextView.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTest>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

void check(bool ok, const char* what, const QString& detail = {})
{
    EXPECT_TRUE(ok) << what << " " << detail.toStdString();
}

void press(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent down(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &up);
    QApplication::processEvents();
}

void type(QWidget* w, const QString& s)
{
    for (QChar ch : s)
        press(w, 0, Qt::NoModifier, QString(ch));
}

QString withCaret(const DropAwareTextView& view)
{
    QString t = view.string();
    t.insert(view.selectedRange().location, u'‸');
    return t;
}

SlashMenuOverlayView* slashOverlay(const MarkdownTextView::Coordinator& c)
{
    return qobject_cast<SlashMenuOverlayView*>(c.slashMenuOverlay());
}

} // namespace

// The slash menu, note-link completion and the table keys in the real editor, with key events on a display.
TEST(EditorMenusOnScreen, SlashMenuNoteLinksAndTableKeys)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Xvfb";
    MarkdownTextView editor;
    editor.resize(700, 500);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    DropAwareTextView& view = editor.textView();
    MarkdownTextView::Coordinator& c = editor.coordinator();
    view.setFocus();
    QApplication::processEvents();

    // The slash menu: typed at a line start, filtered, applied with Return.
    editor.setText(u"intro\n"_qs);
    view.setSelectedRange(TextRange(6, 0));
    type(&view, u"/"_qs);
    check(c.slashMenuState().has_value(), "a slash at a line start opens the menu");
    check(slashOverlay(c) && slashOverlay(c)->isVisible(), "the menu shows");
    check(slashOverlay(c) && slashOverlay(c)->flatItems().size() == 19, "all nineteen rows");
    type(&view, u"tab"_qs);
    check(c.slashMenuState() && c.slashMenuState()->query == u"tab", "the query follows typing",
        c.slashMenuState() ? c.slashMenuState()->query : QString());
    press(&view, Qt::Key_Down);
    check(c.slashMenuState() && c.slashMenuState()->highlightedIndex == 1, "Down moves the highlight");
    press(&view, Qt::Key_Up);
    press(&view, Qt::Key_Return);
    check(!c.slashMenuState(), "Return closes the menu");
    check(withCaret(view) == u"intro\n|‸ | | |\n| --- | --- | --- |\n| | | |\n| | | |\n", "the table row inserts a table",
        withCaret(view));

    // The table keys in the inserted table.
    press(&view, Qt::Key_Tab);
    press(&view, Qt::Key_Tab);
    type(&view, u"c"_qs);
    check(view.string().startsWith(u"intro\n| | |c |"), "Tab moves to the third cell", withCaret(view));
    press(&view, Qt::Key_Tab);
    check(view.selectedRange().location == int(view.string().indexOf(u"| --- | --- | --- |\n|")) + 21,
        "Tab past the header goes to the first body cell", withCaret(view));
    view.setSelectedRange(TextRange(int(view.string().size()) - 2, 0));
    press(&view, Qt::Key_Tab);
    check(view.string().endsWith(u"| | | |\n| | | |\n| | | |\n"), "Tab in the last cell appends a row", withCaret(view));
    press(&view, Qt::Key_Return, Qt::ShiftModifier);
    check(view.string().contains(u"<br>"), "Shift-Return puts a break into the cell", withCaret(view));

    // Escape closes the menu and leaves the text; a query with a space and no match closes it too.
    editor.setText(u"x "_qs);
    view.setSelectedRange(TextRange(2, 0));
    type(&view, u"/"_qs);
    check(c.slashMenuState().has_value(), "a slash after a space opens the menu");
    press(&view, Qt::Key_Escape);
    check(!c.slashMenuState() && view.string() == u"x /", "Escape closes it and keeps the text", view.string());
    type(&view, u"w"_qs);
    check(!c.slashMenuState(), "a slash after a letter opens nothing");

    // Note-link completion from the slash menu's row.
    VaultDoc a;
    a.title = u"Weekly meeting"_qs;
    a.created = u"2024-01-02"_qs;
    VaultDoc b;
    b.title = u"Budget"_qs;
    b.created = u"2024-01-01"_qs;
    editor.setVaultDocs({a, b});
    editor.setText(u""_qs);
    view.setSelectedRange(TextRange(0, 0));
    type(&view, u"/link"_qs);
    press(&view, Qt::Key_Return);
    check(c.noteLinkState().has_value(), "Link to note opens the completion");
    check(withCaret(view) == u"[[‸]]", "[[]] with the caret inside", withCaret(view));
    type(&view, u"bud"_qs);
    press(&view, Qt::Key_Return);
    check(withCaret(view) == u"[[Budget]]‸", "the completion closes the link once", withCaret(view));

    // The caret is kept off a table's metadata comment.
    editor.setText(u"| a |\n| - |\n| 1 |\n<!-- tollvane:table {\"headerColumn\":true} -->\npara"_qs);
    view.setSelectedRange(TextRange(20, 0));
    check(view.selectedRange().location == int(view.string().indexOf(u"para")), "the caret skips the comment",
        withCaret(view));
    view.setSelectedRange(TextRange(17, 0));
    press(&view, Qt::Key_Delete);
    check(view.selectedRange().location == int(view.string().indexOf(u"para")) && view.string().endsWith(u"-->\npara"),
        "Delete at the row's end jumps over the comment", withCaret(view));

}

// A menu that showed first at the viewport's top left, over the task lines the pointer rests on, moved its highlight
// to the row under the pointer from the synthetic enter and rebuilt the rows Qt was still delivering that enter to.
TEST(EditorMenusOnScreen, SlashMenuOpenedUnderThePointerOverATaskLineKeepsTheEditorAlive)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Xvfb";
    MarkdownTextView editor;
    editor.resize(700, 500);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    DropAwareTextView& view = editor.textView();
    MarkdownTextView::Coordinator& c = editor.coordinator();
    view.setFocus();
    const QString tasks = u"- [ ] one\n- [ ] two\n- [x] three\n- [ ] four\n- [ ] five\n- [ ] six\n\n"_qs;

    // The pointer rests on each task line in turn, at the start of its text and further in.
    for (qsizetype line = 0, at = 0; at < tasks.size() - 1; ++line, at = tasks.indexOf(u'\n', at) + 1) {
        for (const int dx : {0, 40, 160}) {
            editor.setText(tasks);
            const int emptyParagraph = int(tasks.size());
            view.setSelectedRange(TextRange(emptyParagraph, 0));
            const QRectF caret = view.caretRect(int(at) + 6, Affinity::downstream);
            const QPoint over = view.viewport()->mapToGlobal(view.widgetPoint(caret.center() + QPointF(dx, 0)).toPoint());
            QCursor::setPos(over);
            QTRY_COMPARE(QCursor::pos(), over);
            QTRY_VERIFY(view.viewport()->underMouse());
            type(&view, u"/"_qs);
            ASSERT_TRUE(c.slashMenuState().has_value()) << "task line " << line;
            QTRY_VERIFY(slashOverlay(c) && slashOverlay(c)->isVisible() && !c.slashMenuOverlayFrame().isNull());
            QApplication::processEvents();
            check(c.slashMenuState()->highlightedIndex == 0, "a resting pointer leaves the highlight on the first row",
                QString::number(c.slashMenuState()->highlightedIndex));
            check(view.string() == tasks + u'/', "the typed slash is kept", view.string());
            press(&view, Qt::Key_Escape);
            ASSERT_FALSE(c.slashMenuState());
        }
    }
}
