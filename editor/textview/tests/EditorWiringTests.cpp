#include "editor/textview/MarkdownTextView.h"

#include "editor/blocks/BlockMove.h"
#include "editor/blocks/views/BlockChromeViews.h"
#include "editor/markdown/MarkdownGlyphLayoutManager.h"
#include "editor/markdown/TablePaint.h"
#include "markdown/EditorFonts.h"
#include "editor/text/UndoManager.h"
#include "editor/textview/tests/MarkedText.h"
#include "design/views/QuietViews.h"
#include "testing/QtPrinters.h"

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

void sendKey(QWidget& widget, int key, Qt::KeyboardModifiers modifiers = {}, const QString& text = {})
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(&widget, &event);
    QApplication::processEvents();
}

using test::Marked;
using test::unmark;

QString marked(const DropAwareTextView& view)
{
    return test::marked(view.string(), view.selectedRange());
}

struct EditorWiring : ::testing::Test {
    MarkdownTextView editor;
    DropAwareTextView& view = editor.textView();
    void SetUp() override
    {
        editor.resize(700, 500);
        editor.show();
        QApplication::processEvents();
    }
    void load(const QString& markedText)
    {
        const Marked m = unmark(markedText);
        editor.setText(m.text);
        view.setSelectedRange(m.selection);
    }
};

const QString detailsOpen = u"<details>\n<summary>"_qs;
const QString summaryClose = u"</summary>\n"_qs;

} // namespace

// Return anywhere on a toggle's title row leaves the "<summary>" markup whole and goes into the body.
TEST_F(EditorWiring, ReturnOnAToggleTitleGoesIntoTheBody)
{
    struct Case {
        const char* name;
        QString before;
        QString after;
    };
    const Case cases[] {
        {"fresh toggle: to its landing line, text unchanged", detailsOpen + u"Pl|an"_qs + summaryClose + u"\n\n</details>"_qs,
            detailsOpen + u"Plan"_qs + summaryClose + u"\n|\n</details>"_qs},
        {"body with text: a new first body line", detailsOpen + u"|Plan"_qs + summaryClose + u"body\n</details>"_qs,
            detailsOpen + u"Plan"_qs + summaryClose + u"|\nbody\n</details>"_qs},
        {"empty body: a separator and a landing line", detailsOpen + u"Plan|"_qs + summaryClose + u"</details>"_qs,
            detailsOpen + u"Plan"_qs + summaryClose + u"\n|\n</details>"_qs},
    };
    for (const Case& c : cases) {
        load(c.before);
        sendKey(view, Qt::Key_Return);
        EXPECT_EQ(marked(view), c.after) << c.name;
        EXPECT_EQ(view.lastConsumedBy(), u"applyToggleTitleEnter"_qs) << c.name;
    }
}

// Several pasted lines at a list item or in a callout stay in that block; elsewhere they go in as whole blocks above
// the caret's block, and a single line is an ordinary paste.
TEST_F(EditorWiring, PastedLinesFollowTheCaretsBlock)
{
    struct Case {
        const char* name;
        QString before;
        QString clipboard;
        QString after;
    };
    const Case cases[] {
        {"bullet", u"- one|\nnext"_qs, u"x\ny"_qs, u"- onex\n- y|\nnext"_qs},
        {"ordered with ')' counts on", u"  3) a|"_qs, u"b\nc\nd"_qs, u"  3) ab\n  4) c\n  5) d|"_qs},
        {"ticked task gives open tasks", u"- [x] done|"_qs, u"\nmore"_qs, u"- [x] done\n- [ ] more|"_qs},
        {"callout body", u"> [!note] Head\n> body|"_qs, u"x\ny"_qs, u"> [!note] Head\n> bodyx\n> y|"_qs},
        {"paragraph: whole lines above it", u"hello |world"_qs, u"x\ny"_qs, u"x\ny\n|hello world"_qs},
        {"single line at a list item", u"- one|"_qs, u"x"_qs, u"- onex|"_qs},
    };
    for (const Case& c : cases) {
        load(c.before);
        QGuiApplication::clipboard()->setText(c.clipboard);
        view.paste();
        EXPECT_EQ(marked(view), c.after) << c.name;
        view.undo();
        EXPECT_EQ(view.string(), unmark(c.before).text) << c.name << ": one undo step";
    }
}

TEST_F(EditorWiring, PasteOverAToggleTitleSelectionOrAURLOverWords)
{
    // Copied blocks go in above the caret's block even with nothing but one line on the clipboard.
    load(u"first\nsec|ond"_qs);
    auto* data = new QMimeData;
    data->setText(u"- block"_qs);
    data->setData(BlockClipboard::blocksType(), "- block");
    QGuiApplication::clipboard()->setMimeData(data);
    view.paste();
    EXPECT_EQ(marked(view), u"first\n- block\n|second"_qs);

    // A web address over selected words makes them a link.
    load(u"see [the docs] here"_qs);
    QGuiApplication::clipboard()->setText(u"https://example.com/a"_qs);
    view.paste();
    EXPECT_EQ(view.string(), u"see [the docs](https://example.com/a) here"_qs);

    // A selection reaching into the title's hidden markup is clamped into the title before the paste.
    const QString toggle = detailsOpen + u"Plan"_qs + summaryClose + u"body\n</details>"_qs;
    editor.setText(toggle);
    const int title = int(toggle.indexOf(u"Plan"));
    view.setSelectedRange(TextRange(title + 2, 10)); // "an</summar"
    QGuiApplication::clipboard()->setText(u"X"_qs);
    view.paste();
    EXPECT_EQ(view.string(), detailsOpen + u"PlX"_qs + summaryClose + u"body\n</details>"_qs);
}

// Ctrl+Alt with a digit converts the caret's or the selection's lines; on a toggle's title a heading unwraps it.
TEST_F(EditorWiring, CtrlAltDigitConvertsTheBlock)
{
    struct Case {
        const char* name;
        int key;
        QString before;
        QString after;
    };
    const Case cases[] {
        {"1: heading", Qt::Key_1, u"hel|lo"_qs, u"# hello|"_qs},
        {"0: back to text", Qt::Key_0, u"## hel|lo"_qs, u"hello|"_qs},
        {"4: to-dos over a selection", Qt::Key_4, u"[a\nb]"_qs, u"- [ ] a|\n- [ ] b"_qs},
        {"8: code puts the caret inside the fence", Qt::Key_8, u"x|"_qs, u"```\nx|\n```"_qs},
        {"2 on a toggle title unwraps it", Qt::Key_2, detailsOpen + u"Pl|an"_qs + summaryClose + u"body\n</details>"_qs,
            u"## Plan|\nbody"_qs},
    };
    for (const Case& c : cases) {
        load(c.before);
        sendKey(view, c.key, Qt::ControlModifier | Qt::AltModifier, QString(QChar(u'0' + (c.key - Qt::Key_0))));
        EXPECT_EQ(marked(view), c.after) << c.name;
    }
}

// A table cell's wrapped continuation lines: the caret stands on the line that holds it, after the text before it,
// and a click anywhere on such a line lands on a character boundary, never between an emoji's halves.
TEST_F(EditorWiring, CaretAndClicksInAWrappedTableCell)
{
    const QString cell = QString(u"\U0001F600 x"_qs).repeated(30);
    const QString text = u"| A | B |\n|---|---|\n| one | "_qs + cell + u" |\nEnd"_qs;
    editor.setText(text);
    QApplication::processEvents();
    auto* glyphs = dynamic_cast<MarkdownGlyphLayoutManager*>(&view.layoutManager());
    ASSERT_TRUE(glyphs);
    const auto items = TablePaint::overflowHitItems(*glyphs, glyphs->tableCellOverflows());
    ASSERT_FALSE(items.empty());
    const auto& [rect, paint] = items[0];
    const QPointF origin = view.textContainerOrigin();
    const QRectF platform(0, 0, 2, 18);

    const auto atStart = view.overflowCellCaretRect(platform, paint.characterRange.location);
    const auto inside = view.overflowCellCaretRect(platform, paint.characterRange.location + 3);
    ASSERT_TRUE(atStart && inside);
    EXPECT_NEAR(atStart->top(), origin.y() + rect.top(), 0.01);
    EXPECT_NEAR(atStart->left(), origin.x() + rect.left(), 0.01);
    EXPECT_GT(inside->left(), atStart->left());
    EXPECT_NEAR(inside->height(), rect.height(), 0.01);
    EXPECT_FALSE(view.overflowCellCaretRect(platform, 0)); // the header row's own line
    EXPECT_FALSE(view.overflowCellCaretRect(platform, int(text.size())));

    int boundaries = 0;
    for (double x = rect.left(); x < rect.right(); x += 1.0) {
        const auto index = view.overflowCellCharacterIndex(origin + QPointF(x, rect.center().y()));
        ASSERT_TRUE(index) << x;
        EXPECT_FALSE(text.at(*index).isLowSurrogate()) << "between an emoji's halves at x " << x;
        ++boundaries;
    }
    EXPECT_GT(boundaries, 0);
    EXPECT_FALSE(view.overflowCellCharacterIndex(QPointF(-40, -40)));
}

// The block menu in a view too short for it scrolls, keeps the highlighted row in view and hands the hovered row to
// Return; with room enough it is a plain list again.
TEST_F(EditorWiring, BlockMenuScrollsAndAppliesTheHoveredRow)
{
    editor.resize(700, 110);
    QApplication::processEvents();
    editor.setText(u"a\nb\nc"_qs);
    view.setSelectedRange(TextRange(0, 0));
    EditorBlockChrome& chrome = editor.blockChrome();
    ASSERT_TRUE(chrome.openMenu(0, QRectF(40, 4, 10, 16)));
    auto* area = qobject_cast<QScrollArea*>(chrome.menuView());
    ASSERT_TRUE(area) << "a menu taller than the view scrolls";
    EXPECT_LT(area->height(), BlockChromeMenuView::rowHeight * 5);
    auto* rows = dynamic_cast<BlockChromeMenuView*>(area->widget());
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->items().size(), 5u);

    for (int i = 0; i < 4; ++i)
        chrome.moveMenuHighlight(1);
    QApplication::processEvents();
    const QRect last = rows->rowRect(4);
    const int top = area->verticalScrollBar()->value();
    EXPECT_GE(last.top(), top);
    EXPECT_LE(last.bottom(), top + area->viewport()->height());

    // Hover "Duplicate", then Return: the hovered row is applied, not the one the keys left.
    const QPointF over = rows->rowRect(1).center();
    QMouseEvent move(QEvent::MouseMove, over, rows->mapToGlobal(over), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(rows, &move);
    sendKey(view, Qt::Key_Return);
    EXPECT_EQ(view.string(), u"a\na\nb\nc"_qs);
    EXPECT_FALSE(chrome.menuOpen());

    editor.resize(700, 500);
    QApplication::processEvents();
    ASSERT_TRUE(chrome.openMenu(0, QRectF(40, 4, 10, 16)));
    EXPECT_TRUE(dynamic_cast<BlockChromeMenuView*>(chrome.menuView())) << "room enough: no scroll area";
}

// Typing, pasting, word deletes and transposes on a toggle's title row never reach its concealed tags.
TEST_F(EditorWiring, TitleEditsStayBetweenTheTags)
{
    const auto toggle = [](const QString& title) {
        return detailsOpen + title + summaryClose + u"body\n</details>"_qs;
    };
    const QString reachingIntoTheTag = detailsOpen + u"Pl[an</sum]mary>\nbody\n</details>"_qs;
    // More presses than the title has words.
    const auto thrice = [](void (DropAwareTextView::*command)()) {
        return [command](DropAwareTextView& v) {
            for (int i = 0; i < 3; ++i)
                (v.*command)();
        };
    };
    struct Case {
        const char* name;
        QString before;
        std::function<void(DropAwareTextView&)> edit;
        QString after;
    };
    const Case cases[] {
        {"pasted lines become one", toggle(u"Plan |"_qs),
            [](DropAwareTextView& v) {
                QGuiApplication::clipboard()->setText(u"x\ny"_qs);
                v.paste();
            },
            toggle(u"Plan x y|"_qs)},
        {"typed tags drop out", toggle(u"Pl|an"_qs), [](DropAwareTextView& v) { v.insertText(u"a</SUMMARY>b"_qs); },
            toggle(u"Plab|an"_qs)},
        {"a word delete stops at the title's start", toggle(u"Big plan|"_qs),
            thrice(&DropAwareTextView::deleteWordBackward),
            toggle(u"|"_qs)},
        {"a forward word delete stops at its end", toggle(u"|Big plan"_qs),
            thrice(&DropAwareTextView::deleteWordForward),
            toggle(u"|"_qs)},
        {"no transpose at the title's start", toggle(u"|Plan"_qs), [](DropAwareTextView& v) { v.transpose(); },
            toggle(u"|Plan"_qs)},
        {"a transpose inside the title", toggle(u"P|lan"_qs), [](DropAwareTextView& v) { v.transpose(); },
            toggle(u"lP|an"_qs)},
        // A selection from the title into its closing tag: only the title's part is cut, deleted or changed.
        {"cut", reachingIntoTheTag, [](DropAwareTextView& v) { v.cut(); }, toggle(u"Pl|"_qs)},
        {"the menu's Delete", reachingIntoTheTag, [](DropAwareTextView& v) { v.deleteSelection(); }, toggle(u"Pl|"_qs)},
        {"upper case", reachingIntoTheTag, [](DropAwareTextView& v) { v.uppercaseWord(); }, toggle(u"Pl[AN]"_qs)},
        {"a completion", toggle(u"Pl|"_qs), [](DropAwareTextView& v) { v.insertCompletion(u"an\nB"_qs, {int(detailsOpen.size()), 2}, true); },
            toggle(u"an B|"_qs)},
    };
    for (const Case& c : cases) {
        load(c.before);
        c.edit(view);
        EXPECT_EQ(marked(view), c.after) << c.name;
    }

    // Typing with the caret in the hidden markup before the title goes to the title's start.
    const QString text = toggle(u"Plan"_qs);
    editor.setText(text);
    view.setSelectedRange(TextRange(int(text.indexOf(u"<summary>")) + 3, 0));
    view.insertText(u"Z"_qs);
    EXPECT_EQ(view.string(), toggle(u"ZPlan"_qs));
}

// Ctrl+D duplicates the caret's block, the copy below it with the caret at its start.
TEST_F(EditorWiring, CtrlDDuplicatesTheCaretsBlock)
{
    load(u"a\nb|\nc"_qs);
    sendKey(view, Qt::Key_D, Qt::ControlModifier, u"\u0004"_qs);
    EXPECT_EQ(marked(view), u"a\nb\n|b\nc"_qs);
}

// Ticking a task changes its one state character, reaches the binding and is no undo step: Undo takes back the
// typing before it and keeps the tick.
TEST_F(EditorWiring, ATickIsOneCharacterAndNoUndoStep)
{
    QString bound;
    QObject::connect(&editor, &MarkdownTextView::textEdited, [&](const QString& t) { bound = t; });
    load(u"Intro\n- [ ] buy|\nafter"_qs);
    view.insertText(u" milk"_qs);
    view.closeDanglingUndoGroupIfOpen();
    ASSERT_TRUE(editor.coordinator().handleCheckboxClick(int(view.string().indexOf(u"buy"))));
    EXPECT_EQ(marked(view), u"Intro\n- [x] buy milk|\nafter"_qs);
    EXPECT_EQ(bound, view.string());
    ASSERT_TRUE(editor.coordinator().handleCheckboxClick(8));
    ASSERT_TRUE(editor.coordinator().handleCheckboxClick(8));
    view.undo();
    EXPECT_EQ(view.string(), u"Intro\n- [x] buy\nafter"_qs);
    EXPECT_FALSE(editor.coordinator().handleCheckboxClick(0)) << "not a task line";
}

// Another window taking the focus ends a block drag in flight: no landing line stays and the release moves nothing.
TEST_F(EditorWiring, ABlockDragEndsWhenTheWindowLosesTheFocus)
{
    editor.setText(u"a\nb\nc"_qs);
    editor.activateWindow();
    QApplication::processEvents();
    ASSERT_TRUE(view.isActiveWindow());
    EditorBlockChrome& chrome = editor.blockChrome();
    editor.blockController().beginDrag(0, chrome.geometries());
    chrome.updateDrag(QPointF(60, chrome.geometries().back().frame.bottom() - 2));
    ASSERT_TRUE(editor.blockController().isDragging());
    ASSERT_TRUE(view.state().blockDropLine.has_value());

    QWidget other;
    other.show();
    other.activateWindow();
    QApplication::processEvents();
    ASSERT_FALSE(view.isActiveWindow());
    EXPECT_FALSE(editor.blockController().isDragging());
    EXPECT_FALSE(view.state().blockDropLine.has_value());
    chrome.endDrag(QPointF(60, chrome.geometries().back().frame.bottom() - 2));
    EXPECT_EQ(view.string(), u"a\nb\nc"_qs);
}

// Down below a last-line table comment gets a line to land on; Tab over selected list blocks nests them, and on a
// list line that cannot move it inserts nothing.
TEST_F(EditorWiring, DownBelowATableCommentAndTabOverBlocks)
{
    const QString table = u"| a |\n| - |\n| 1 |\n<!-- tollvane:table {\"headerColumn\":true} -->"_qs;
    editor.setText(table);
    view.setSelectedRange(TextRange(int(table.indexOf(u"1 |")) + 1, 0)); // the table's pipes are no caret marks here
    sendKey(view, Qt::Key_Down);
    EXPECT_EQ(view.string(), table + u"\n"_qs);
    EXPECT_EQ(view.selectedRange(), TextRange(int(table.size()) + 1, 0));

    load(u"- a\n- b\n- c|"_qs);
    editor.blockController().setState(BlockSelection::State::blocks({1, 2}, 1));
    sendKey(view, Qt::Key_Tab);
    EXPECT_EQ(view.string(), u"- a\n  - b\n  - c"_qs);
    EXPECT_TRUE(editor.blockController().state().isBlocks()) << "the blocks stay selected";

    load(u"- fi|rst"_qs);
    sendKey(view, Qt::Key_Tab);
    EXPECT_EQ(marked(view), u"- fi|rst"_qs);
}

// The grey hint: on the empty caret line only, with its own word after a list marker, and never in a code fence,
// over a selection, read-only or in an empty note; in every empty paragraph when asked, fences still excepted.
TEST_F(EditorWiring, EmptyBlockHints)
{
    editor.activateWindow();
    view.setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(view.hasFocus());
    const QString text = u"para\n\n- \n```\n\n```\nend"_qs;
    editor.setText(text);
    const auto hintsAt = [&](int caret, int length = 0) {
        view.setSelectedRange(TextRange(caret, length));
        QStringList out;
        for (const auto& h : view.emptyBlockHints())
            out << h.text;
        return out;
    };
    const QString type = view.state().emptyBlockHintText;
    EXPECT_EQ(hintsAt(5), QStringList {type});
    EXPECT_EQ(hintsAt(8), QStringList {u"List"_qs});
    EXPECT_TRUE(hintsAt(0).isEmpty()) << "a line with text";
    EXPECT_TRUE(hintsAt(int(text.indexOf(u"```\n\n")) + 4).isEmpty()) << "inside a fence";
    EXPECT_TRUE(hintsAt(5, 1).isEmpty()) << "a selection";

    view.setSelectedRange(TextRange(8, 0));
    const double listX = view.emptyBlockHints().at(0).x;
    view.setSelectedRange(TextRange(5, 0));
    EXPECT_GT(listX, view.emptyBlockHints().at(0).x) << "after the marker, not at the line start";

    view.state().showsHintInEveryEmptyBlock = true;
    EXPECT_EQ(hintsAt(0), QStringList {type}) << "the empty paragraph only: not the list item or the fence line";
    view.state().showsHintInEveryEmptyBlock = false;

    view.setEditable(false);
    EXPECT_TRUE(hintsAt(5).isEmpty());
    view.setEditable(true);
    editor.setText({});
    EXPECT_TRUE(hintsAt(0).isEmpty());
}

// The caret on an empty line inside a toggle's body is as tall as the body's text, not as the spaced line.
TEST_F(EditorWiring, CaretHeightOnAnEmptyToggleBodyLine)
{
    const QString toggle = detailsOpen + u"T"_qs + summaryClose + u"\n\n</details>\n\nafter"_qs;
    const int body = int(toggle.indexOf(u"\n\n</details>")) + 1;
    struct Case {
        const char* name;
        QString text;
        int caret;
        bool interior;
    };
    const Case cases[] {
        {"a blank body line", toggle, body, true},
        {"a blank line after the toggle", toggle, int(toggle.indexOf(u"\nafter")), false},
        {"a line with text", toggle, int(toggle.indexOf(u"after")), false},
        {"a toggle never closed", detailsOpen + u"T"_qs + summaryClose + u"\n"_qs, int(detailsOpen.size() + 12), false},
        {"no toggle at all", u"a\n\nb"_qs, 2, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DropAwareTextView::isOnInteriorToggleBodyEmptyLine(c.text, c.caret), c.interior) << c.name;

    editor.setText(toggle);
    const QRectF platform(10, 40, 2, 60);
    EXPECT_NEAR(view.correctedCaretRect(platform, body).height(),
        EditorFonts::defaultLineHeight(FontSpec::system(16)), 0.01);
}

// Closing the window the editor shows in drops its undo history; the text stays.
TEST_F(EditorWiring, ClosingTheWindowDropsTheUndoHistory)
{
    load(u"a|"_qs);
    view.insertText(u"b"_qs);
    view.closeDanglingUndoGroupIfOpen();
    ASSERT_TRUE(view.undoManager().canUndo());
    editor.close();
    QApplication::processEvents();
    EXPECT_FALSE(view.undoManager().canUndo());
    EXPECT_EQ(view.string(), u"ab"_qs);
}

// Closing the editor's window deactivated its view after the tools the view's hooks call had gone (a member call
// on a null block controller, which the sanitizer build reports and a release build does not show).
TEST(EditorTeardown, ClosingTheActiveEditorWindowReachesNoToolThatIsGone)
{
    auto editor = std::make_unique<MarkdownTextView>();
    editor->setText(u"- [ ] task\n\npara"_qs);
    editor->show();
    QApplication::setActiveWindow(editor.get());
    QApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), editor.get());
    editor->textView().setFocus();
    QPointer<DropAwareTextView> view = &editor->textView();
    editor.reset();
    EXPECT_FALSE(view);
}

// The key chains' edits (a join, a merge, a list's next item, a marker taken away) restyle the note as a fresh load
// of the same text would: the caret the storage edit moves is not announced while the edit is under way.
TEST_F(EditorWiring, ChainEditsLeaveNoStaleStyles)
{
    const QString head = u"# Plan\n\nSome **bold** text\n\n"_qs;
    const QString tail = u"\n\n| a | b |\n| --- | --- |\n| c | d |\n\nend *it*"_qs;
    struct Case {
        const char* name;
        QString before;
        int key;
        QString after;
    };
    const Case cases[] {
        {"an empty line joined to the list item above", u"- [x] done\n- item\n|"_qs, Qt::Key_Backspace,
            u"- [x] done\n- item|"_qs},
        {"a paragraph merged into the one above", u"one **a**\n|two"_qs, Qt::Key_Backspace, u"one **a**|two"_qs},
        {"a list's next item", u"- item|"_qs, Qt::Key_Return, u"- item\n- |"_qs},
        {"a nested item's marker taken away", u"- item\n  - |sub"_qs, Qt::Key_Backspace, u"- item\n  |sub"_qs},
    };
    for (const Case& c : cases) {
        load(head + c.before + tail);
        sendKey(view, c.key);
        ASSERT_EQ(marked(view), head + c.after + tail) << c.name;
        MarkdownTextView fresh;
        fresh.resize(700, 500);
        fresh.show();
        QApplication::processEvents();
        fresh.setText(view.string());
        fresh.textView().setSelectedRange(view.selectedRange());
        QApplication::processEvents();
        const QString text = view.string();
        // A delimiter's value is its range when it was styled, which a pass over other lines leaves as it was;
        // readers take the run's extent, so only where delimiters are counts.
        const auto attributesAt = [](const TextStorage& storage, int i) {
            static const QString key = QString::fromUtf16(MarkdownEditorStyle::emphasisDelimiterAttributeKey);
            TextAttributes attributes = storage.attributes(i);
            if (attributes.value(key).isValid())
                attributes.setValue(key, true);
            return attributes;
        };
        int stale = -1;
        for (int i = 0; i < text.size() && stale < 0; ++i)
            if (attributesAt(view.textStorage(), i) != attributesAt(fresh.textView().textStorage(), i))
                stale = i;
        EXPECT_EQ(stale, -1) << c.name << ": styled unlike a fresh load before \""
                             << text.mid(std::max(stale, 0), 12).toStdString() << '"';
    }
}

// In a long note the scroll bar's handle was within a few shades of its groove in both appearances: where the
// reader stood in the note could not be seen.
TEST_F(EditorWiring, TheScrollHandleOfALongNoteStandsOutFromItsGroove)
{
    // The bars are drawn by the style the application installs; the toolkit's comes back for the next test.
    struct ApplicationStyle {
        const QString plain = QApplication::style()->name();
        ApplicationStyle() { QuietScrollBarStyle::installForApplication(); }
        ~ApplicationStyle() { QApplication::setStyle(plain); }
    } installed;
    QStringList lines;
    for (int i = 0; i < 400; ++i)
        lines << u"Line %1 of a long note."_qs.arg(i) << QString();
    editor.setText(lines.join(u'\n'));
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        editor.setColorScheme(scheme);
        QScrollBar* bar = view.verticalScrollBar();
        // The layout of a long text finishes on later turns; the bar shows once it knows the height.
        for (int turn = 0; turn < 200 && !(bar->isVisible() && bar->maximum() > 0); ++turn) {
            QEventLoop wait;
            QTimer::singleShot(10, &wait, &QEventLoop::quit);
            wait.exec();
        }
        ASSERT_TRUE(bar->isVisible());
        bar->setValue(bar->maximum() / 2);
        QApplication::processEvents();
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.pageStep = bar->pageStep();
        option.singleStep = bar->singleStep();
        const QRect handle
            = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
        const QRect groove
            = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, bar);
        ASSERT_GT(handle.height(), 8);
        const QImage shot = bar->grab().toImage();
        const QColor inHandle = shot.pixelColor(handle.center());
        // The groove half way between its top and the handle's.
        const QColor inGroove = shot.pixelColor(groove.center().x(), (groove.top() + handle.top()) / 2);
        EXPECT_GE(std::abs(inHandle.lightness() - inGroove.lightness()), 25)
            << inHandle.name().toStdString() << " on " << inGroove.name().toStdString();
    }
}
