#include "editor/inline/views/SlashMenuOverlayView.h"
#include "editor/textview/MarkdownTextView.h"
#include "editor/text/LayoutManager.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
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

namespace {

// The caret line's rect for a character, in view coordinates.
QRectF lineRectOf(DropAwareTextView& view, int location)
{
    LayoutManager& layout = view.layoutManager();
    const TextRange glyphs = layout.glyphRangeForCharacterRange(TextRange(location, 1));
    return layout.lineFragmentRectForGlyphAtIndex(glyphs.location).translated(view.textContainerOrigin());
}

// The rightmost column of the shot, left of `right`, holding ink that differs from the plate's colour at the
// row's left padding.
int rightmostInk(const QImage& shot, int top, int bottom, int right)
{
    const QColor plate = shot.pixelColor(2, (top + bottom) / 2);
    for (int x = right - 1; x > 0; --x)
        for (int y = top; y < bottom; ++y) {
            const QColor c = shot.pixelColor(x, y);
            if (std::abs(c.red() - plate.red()) + std::abs(c.green() - plate.green()) + std::abs(c.blue() - plate.blue())
                > 90)
                return x;
        }
    return -1;
}

} // namespace

// Each typing menu in a short editor, measured on screen: sized from its rows, its right column drawn beside the
// scroll bar, and never over the caret's line or the text above it when there is room below.
TEST(EditorMenusOnScreen, EachPopupIsSizedFromItsContentAndKeepsOffTheCaretLine)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Xvfb";
    MarkdownTextView editor;
    editor.resize(700, 420);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    DropAwareTextView& view = editor.textView();
    MarkdownTextView::Coordinator& c = editor.coordinator();
    view.setFocus();
    editor.setText(u"one\ntwo\nthree\n\nfive\n"_qs);
    const int caret = int(view.string().indexOf(u"\n\n")) + 1;
    view.setSelectedRange(TextRange(caret, 0));
    QApplication::processEvents();

    type(&view, u"/"_qs);
    auto* slash = slashOverlay(c);
    ASSERT_TRUE(slash && slash->isVisible());
    QApplication::processEvents();
    const QRectF line = lineRectOf(view, caret);
    const QRectF frame = c.slashMenuOverlayFrame();
    check(frame.top() >= line.bottom(), "the menu opens below the caret's line, not over the text above",
        QStringLiteral("menu top %1, line bottom %2").arg(frame.top()).arg(line.bottom()));
    check(slash->width() >= 300 && slash->height() >= 120, "at least 300 wide and three rows high",
        QStringLiteral("%1 x %2").arg(slash->width()).arg(slash->height()));
    auto* area = slash->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr) << "the nineteen rows scroll in this height";
    check(area->viewport()->width() >= area->widget()->sizeHint().width(), "the scroll bar stands beside the rows",
        QStringLiteral("viewport %1, rows %2").arg(area->viewport()->width()).arg(area->widget()->sizeHint().width()));
    // The shortcut hint of the first row ("#") is drawn left of the scroll bar, in the row's right part.
    const QImage shot = slash->grab().toImage();
    const QWidget* firstRow = area->widget()->findChildren<QLabel*>().isEmpty()
        ? nullptr
        : area->widget()->findChildren<QLabel*>().front()->parentWidget();
    ASSERT_NE(firstRow, nullptr);
    const QRect rowRect(firstRow->mapTo(slash, QPoint(0, 0)), firstRow->size());
    const int scrollLeft = area->verticalScrollBar()->mapTo(slash, QPoint(0, 0)).x();
    const int ink = rightmostInk(shot, rowRect.top() + 4, rowRect.bottom() - 4, scrollLeft) ;
    check(ink > scrollLeft - 60 && ink < scrollLeft, "the hint column is drawn whole beside the scroll bar",
        QStringLiteral("ink ends at %1, scroll bar at %2").arg(ink).arg(scrollLeft));
    press(&view, Qt::Key_Escape);

    // The note-link completion: one row per note, as wide as the longest title.
    VaultDoc a;
    a.title = u"A rather long title for a weekly meeting"_qs;
    VaultDoc b;
    b.title = u"Budget"_qs;
    editor.setVaultDocs({a, b});
    editor.setText(u"one\n\n"_qs);
    view.setSelectedRange(TextRange(4, 0));
    type(&view, u"[["_qs);
    QWidget* links = c.noteLinkOverlay();
    ASSERT_TRUE(links && links->isVisible());
    QApplication::processEvents();
    check(links->height() >= 2 * 30, "two rows high", QString::number(links->height()));
    for (const QLabel* title : links->findChildren<QLabel*>(u"title"_qs))
        check(title->width() >= title->sizeHint().width(), "each title is shown whole", title->text());
    const QImage linkShot = links->grab().toImage();
    check(rightmostInk(linkShot, 8, linkShot.height() - 8, linkShot.width() - 4) > 200, "the titles are drawn",
        QString::number(rightmostInk(linkShot, 8, linkShot.height() - 8, linkShot.width() - 4)));
    check(c.noteLinkOverlayFrame().top() >= lineRectOf(view, 4).bottom(), "below the caret's line");

    // Keys typed as the keyboard sends them narrow the list, and the popup takes the height of the rows left
    // (its new rows used to be shown only on a later turn, after it was measured: an empty 8-point pill).
    press(&view, Qt::Key_Escape);
    VaultDocs docs;
    for (const char* t :
        {"How to use Tollvane", "1-on-1 with Dana", "Quotes", "Showcase", "Spring planting plan", "Budget"}) {
        VaultDoc d;
        d.title = QString::fromUtf8(t);
        docs << d;
    }
    editor.setVaultDocs(docs);
    editor.setText(u"one\n\n"_qs);
    view.setSelectedRange(TextRange(4, 0));
    QTest::keyClicks(&view, "[[");
    QApplication::processEvents();
    QTest::keyClicks(&view, "Bu");
    QApplication::processEvents();
    check(c.noteLinkState() && c.noteLinkState()->query == u"Bu", "the query follows the keys",
        c.noteLinkState() ? c.noteLinkState()->query : QString());
    links = c.noteLinkOverlay();
    ASSERT_TRUE(links && links->isVisible());
    check(links->height() >= 30 && links->findChildren<QLabel*>(u"title"_qs).size() == 1, "one row, shown",
        QStringLiteral("%1 high, %2 rows").arg(links->height()).arg(links->findChildren<QLabel*>(u"title"_qs).size()));
    check(c.noteLinkOverlayFrame().height() >= 30, "its frame holds the row",
        QString::number(c.noteLinkOverlayFrame().height()));
}

// A click on a row of a menu too tall for the editor (its rows scroll) applies the row, and the keys typed next go
// on into the note: the scroll area took the click's focus, so the editor lost it and closed the menu unapplied.
TEST(EditorMenusOnScreen, AClickOnASlashRowAppliesItAndTheCaretStays)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Xvfb";
    MarkdownTextView editor;
    editor.resize(700, 360);
    editor.show();
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    DropAwareTextView& view = editor.textView();
    MarkdownTextView::Coordinator& c = editor.coordinator();
    view.setFocus();
    editor.setText(u"intro\n"_qs);
    view.setSelectedRange(TextRange(6, 0));
    QApplication::processEvents();
    QTest::keyClicks(&view, "/");
    auto* slash = slashOverlay(c);
    QTRY_VERIFY(slash && slash->isVisible() && !c.slashMenuOverlayFrame().isNull());
    ASSERT_NE(slash->findChild<QScrollArea*>(), nullptr) << "the rows scroll in this height";
    QWidget* row = nullptr;
    for (qsizetype i = 0; i < slash->flatItems().size(); ++i)
        if (slash->flatItems()[i].label == u"Heading 2")
            row = slash->rowWidget(i);
    ASSERT_NE(row, nullptr);
    QTest::mouseMove(row, row->rect().center());
    QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, row->rect().center());
    QTRY_VERIFY(!c.slashMenuState());
    check(withCaret(view) == u"intro\n## ‸", "the click applies the row", withCaret(view));
    check(QApplication::focusWidget() == &view, "the editor keeps the keyboard",
        QApplication::focusWidget() ? QString::fromLatin1(QApplication::focusWidget()->metaObject()->className())
                                    : u"nothing"_qs);
    if (QWidget* focus = QApplication::focusWidget())
        QTest::keyClicks(focus, "Beans");
    check(view.string() == u"intro\n## Beans", "the keys typed next reach the note", view.string());
}
