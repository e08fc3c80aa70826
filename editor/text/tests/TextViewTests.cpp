#include "editor/text/LayoutManager.h"
#include "editor/text/TextContainer.h"
#include "editor/text/TextView.h"
#include "editor/text/UndoManager.h"
#include "editor/text/tests/TextTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <gtest/gtest.h>

using namespace tollvane;
using tollvane::test::dejaVu;
using tollvane::test::withFont;

namespace {

void press(QWidget& widget, int key, Qt::KeyboardModifiers modifiers = {}, const QString& text = {})
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(&widget, &event);
}

void type(QWidget& widget, const QString& text)
{
    for (const QChar c : text)
        press(widget, 0, {}, QString(c));
}

void click(TextView& view, const QPointF& viewPoint, Qt::KeyboardModifiers modifiers = {})
{
    const QPointF at = view.widgetPoint(viewPoint);
    QMouseEvent down(
        QEvent::MouseButtonPress, at, view.viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, modifiers);
    QApplication::sendEvent(view.viewport(), &down);
    QMouseEvent up(
        QEvent::MouseButtonRelease, at, view.viewport()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, modifiers);
    QApplication::sendEvent(view.viewport(), &up);
}

QString paragraphs(int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("Paragraph number %1 of the view test.").arg(i);
    return out.join(QLatin1Char('\n'));
}

struct ViewFixture : ::testing::Test {
    TextView view;
    void SetUp() override
    {
        view.setTypingAttributes(withFont(dejaVu()));
        view.resize(400, 300);
        view.show();
        QApplication::processEvents();
    }
    void settle()
    {
        // Twice: a scroll bar that appears resizes the viewport on the next turn.
        QApplication::processEvents();
        QApplication::processEvents();
        view.flushPendingLayout();
    }
};

} // namespace

TEST_F(ViewFixture, InputMethodMarkedTextRoundTrips)
{
    view.setString(QStringLiteral("Hello world"));
    view.setSelectedRange({5, 0});
    {
        QInputMethodEvent compose(QStringLiteral("ni"), {{QInputMethodEvent::Cursor, 2, 1, QVariant()}});
        QApplication::sendEvent(&view, &compose);
    }
    EXPECT_EQ(view.string(), QStringLiteral("Helloni world"));
    EXPECT_TRUE(view.hasMarkedText());
    EXPECT_EQ(view.markedRange(), TextRange(5, 2));
    EXPECT_EQ(view.selectedRange(), TextRange(7, 0));
    // Input methods see the text around the composition without the composition.
    EXPECT_EQ(view.inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("Hello world"));
    EXPECT_EQ(view.inputMethodQuery(Qt::ImCursorPosition).toInt(), 5);
    {
        QInputMethodEvent compose(QStringLiteral("nih"), {{QInputMethodEvent::Cursor, 1, 1, QVariant()}});
        QApplication::sendEvent(&view, &compose);
    }
    EXPECT_EQ(view.string(), QStringLiteral("Hellonih world"));
    EXPECT_EQ(view.markedRange(), TextRange(5, 3));
    EXPECT_EQ(view.selectedRange(), TextRange(6, 0)); // the composition's own cursor
    {
        QInputMethodEvent commit;
        commit.setCommitString(QString::fromUtf8("\xE4\xBD\xA0\xE5\xA5\xBD"));
        QApplication::sendEvent(&view, &commit);
    }
    EXPECT_EQ(view.string(), QString::fromUtf8("Hello\xE4\xBD\xA0\xE5\xA5\xBD world"));
    EXPECT_FALSE(view.hasMarkedText());
    EXPECT_EQ(view.selectedRange(), TextRange(7, 0));
    // A composition that is cancelled leaves nothing behind.
    {
        QInputMethodEvent compose(QStringLiteral("x"), {});
        QApplication::sendEvent(&view, &compose);
        QInputMethodEvent cancel;
        QApplication::sendEvent(&view, &cancel);
    }
    EXPECT_EQ(view.string(), QString::fromUtf8("Hello\xE4\xBD\xA0\xE5\xA5\xBD world"));
    EXPECT_FALSE(view.hasMarkedText());
    // A commit may replace text before the caret.
    {
        QInputMethodEvent replace;
        replace.setCommitString(QStringLiteral("!"), -2, 2);
        QApplication::sendEvent(&view, &replace);
    }
    EXPECT_EQ(view.string(), QStringLiteral("Hello! world"));
    // Every step undoes back to the start.
    QApplication::processEvents();
    while (view.undoManager().canUndo())
        view.undo();
    EXPECT_EQ(view.string(), QStringLiteral("Hello world"));
}

TEST_F(ViewFixture, TypingAndDeletingThroughKeys)
{
    type(view, QStringLiteral("ab cd"));
    EXPECT_EQ(view.string(), QStringLiteral("ab cd"));
    press(view, Qt::Key_Backspace);
    EXPECT_EQ(view.string(), QStringLiteral("ab c"));
    press(view, Qt::Key_Left);
    press(view, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(view.selectedRange(), TextRange(2, 1));
    press(view, Qt::Key_Delete);
    EXPECT_EQ(view.string(), QStringLiteral("abc"));
    press(view, Qt::Key_End);
    press(view, Qt::Key_Return);
    press(view, Qt::Key_Tab);
    EXPECT_EQ(view.string(), QStringLiteral("abc\n\t"));
    // Backspace removes a whole composed character.
    const QString thumbs = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"); // a thumb with a skin tone
    view.insertText(thumbs);
    press(view, Qt::Key_Backspace);
    EXPECT_EQ(view.string(), QStringLiteral("abc\n\t"));
    type(view, QStringLiteral("two words"));
    press(view, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(view.string(), QStringLiteral("abc\n\ttwo "));
    press(view, Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
    EXPECT_EQ(view.selectedRange(), TextRange(0, view.string().size()));
}

// Kills run from the caret to its line's edge; at the edge they take the line break, so repeating one joins lines.
TEST_F(ViewFixture, LineKillsThroughTheirKeys)
{
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    struct Case {
        const char* name;
        TextRange selection;
        int key;
        QString expected;
        int caret;
    };
    const QString text = QStringLiteral("one two\nthree");
    const Case cases[] {
        {"to the start", {4, 0}, Qt::Key_Backspace, u"two\nthree"_qs, 0},
        {"at a line start joins", {8, 0}, Qt::Key_Backspace, u"one twothree"_qs, 7},
        {"at the text start", {0, 0}, Qt::Key_Backspace, text, 0},
        {"to the end", {4, 0}, Qt::Key_Delete, u"one \nthree"_qs, 4},
        {"at a line end joins", {7, 0}, Qt::Key_Delete, u"one twothree"_qs, 7},
        {"at the text end", {13, 0}, Qt::Key_Delete, text, 13},
        {"a selection goes alone", {2, 3}, Qt::Key_Backspace, u"onwo\nthree"_qs, 2},
    };
    for (const Case& c : cases) {
        view.setString(text);
        view.setSelectedRange(c.selection);
        press(view, c.key, ctrlShift);
        EXPECT_EQ(view.string(), c.expected) << c.name;
        EXPECT_EQ(view.selectedRange(), TextRange(c.caret, 0)) << c.name;
    }
    // One undo step per kill.
    view.setString(text);
    view.setSelectedRange(TextRange(4, 0));
    press(view, Qt::Key_Delete, ctrlShift);
    view.undo();
    EXPECT_EQ(view.string(), text);
}

// A line is what the layout shows; a paragraph runs between line feeds.
TEST_F(ViewFixture, LineKillsStopAtTheWrapParagraphKillsAtTheLineFeed)
{
    const QString text = u"head\n"_qs + paragraphs(1).repeated(6).replace(u'\n', u' ') + u"\ntail"_qs;
    const int start = 5;
    const int end = int(text.lastIndexOf(u'\n'));
    view.setString(text);
    QApplication::processEvents();
    const TextRange second = view.layoutManager().lineFragmentForGlyphAtIndex(start + 120).range;
    ASSERT_GT(second.location, start) << "the paragraph must wrap";
    const int caret = second.location + 3;
    struct Case {
        TextCommand command;
        TextRange removed;
    };
    const Case cases[] {
        {TextCommand::deleteToBeginningOfLine, TextRange::fromBounds(second.location, caret)},
        {TextCommand::deleteToBeginningOfParagraph, TextRange::fromBounds(start, caret)},
        {TextCommand::deleteToEndOfParagraph, TextRange::fromBounds(caret, end)},
    };
    for (const Case& c : cases) {
        view.setString(text);
        QApplication::processEvents();
        view.setSelectedRange(TextRange(caret, 0));
        view.doCommand(c.command);
        EXPECT_EQ(view.string(), QString(text).remove(c.removed.location, c.removed.length)) << int(c.command);
    }
    view.setString(text);
    QApplication::processEvents();
    view.setSelectedRange(TextRange(caret, 0));
    view.doCommand(TextCommand::deleteToEndOfLine);
    EXPECT_EQ(view.selectedRange(), TextRange(caret, 0));
    EXPECT_LT(view.string().size(), text.size());
    EXPECT_GT(view.string().size(), text.size() - (end - caret)) << "a line kill stops at the wrap";
}

// Alt+Backspace takes the last mark off the character before the caret and keeps the note's normal form.
TEST_F(ViewFixture, DecomposingBackspaceRemovesTheLastMark)
{
    struct Case {
        const char* name;
        QString text;
        QString expected;
    };
    const Case cases[] {
        {"precomposed", u"caf\u00e9"_qs, u"cafe"_qs},
        {"decomposed", u"cafe\u0301"_qs, u"cafe"_qs},
        {"two marks, precomposed", u"\u1e69"_qs, u"\u1e63"_qs}, // s with dot below and above
        {"two marks, decomposed", u"s\u0323\u0307"_qs, u"s\u0323"_qs},
        {"hangul syllable", u"\ud55c"_qs, u"\ud558"_qs}, // the final consonant goes
        {"no mark", u"ab"_qs, u"a"_qs},
        {"a character outside the basic plane", u"a\U0001F600"_qs, u"a"_qs},
    };
    for (const Case& c : cases) {
        view.setString(c.text);
        view.setSelectedRange(TextRange(int(c.text.size()), 0));
        press(view, Qt::Key_Backspace, Qt::AltModifier);
        EXPECT_EQ(view.string(), c.expected) << c.name;
        EXPECT_EQ(view.selectedRange(), TextRange(int(c.expected.size()), 0)) << c.name;
    }
}

TEST_F(ViewFixture, EditingCommandsOfTheMenus)
{
    struct Case {
        const char* text;
        TextRange selection;
        TextCommand command;
        const char* result;
        TextRange selectionAfter;
    };
    const Case cases[] = {
        {"abcd", {2, 0}, TextCommand::transpose, "acbd", {3, 0}},
        {"abcd", {4, 0}, TextCommand::transpose, "abdc", {4, 0}}, // at the end of a line: the two before
        {"a", {1, 0}, TextCommand::transpose, "a", {1, 0}},
        {"some words", {1, 0}, TextCommand::uppercaseWord, "SOME words", {1, 0}},
        {"SOME words", {0, 10}, TextCommand::lowercaseWord, "some words", {0, 10}},
        {"two WORDS here", {0, 9}, TextCommand::capitalizeWord, "Two Words here", {0, 9}},
        {"keep cut", {4, 4}, TextCommand::deleteSelection, "keep", {4, 0}},
    };
    for (const auto& c : cases) {
        view.setString(QString::fromUtf8(c.text));
        view.setSelectedRange(c.selection);
        view.doCommand(c.command);
        EXPECT_EQ(view.string(), QString::fromUtf8(c.result)) << c.text;
        EXPECT_EQ(view.selectedRange(), c.selectionAfter) << c.text;
    }
    view.setString(QStringLiteral("compl"));
    view.insertCompletion(QStringLiteral("completion"), {0, 5}, true);
    EXPECT_EQ(view.string(), QStringLiteral("completion"));
}

TEST_F(ViewFixture, KeyChainsClaimKeysBeforeTheView)
{
    struct Claiming : TextView {
        int backspaces = 0;
        int equivalents = 0;
        void deleteBackward() override
        {
            ++backspaces;
            if (selectedRange().location > 3) // a chain that claims the key near the end
                return;
            TextView::deleteBackward();
        }
        bool performKeyEquivalent(QKeyEvent* event) override
        {
            if (event->key() == Qt::Key_K) {
                ++equivalents;
                return true;
            }
            return false;
        }
    } claiming;
    claiming.setString(QStringLiteral("abcdef"));
    claiming.setSelectedRange({6, 0});
    press(claiming, Qt::Key_Backspace);
    EXPECT_EQ(claiming.string(), QStringLiteral("abcdef"));
    claiming.setSelectedRange({2, 0});
    press(claiming, Qt::Key_Backspace);
    EXPECT_EQ(claiming.string(), QStringLiteral("acdef"));
    EXPECT_EQ(claiming.backspaces, 2);
    press(claiming, Qt::Key_K, Qt::ControlModifier, QStringLiteral("\x0b"));
    EXPECT_EQ(claiming.equivalents, 1);
    EXPECT_EQ(claiming.string(), QStringLiteral("acdef"));
}

TEST_F(ViewFixture, TheDelegateDecidesAndHearsOfTextBeforeSelection)
{
    struct Delegate : TextViewDelegate {
        std::vector<QString> events;
        bool textViewShouldChangeText(TextView&, TextRange, const QString& replacement) override
        {
            return !replacement.contains(QLatin1Char('!'));
        }
        void textViewDidChangeText(TextView& view) override
        {
            events.push_back(QStringLiteral("text@%1").arg(view.selectedRange().location));
        }
        void textViewDidChangeSelection(TextView& view) override
        {
            events.push_back(QStringLiteral("selection@%1").arg(view.selectedRange().location));
        }
    } delegate;
    view.setDelegate(&delegate);
    type(view, QStringLiteral("a!"));
    view.setDelegate(nullptr);
    EXPECT_EQ(view.string(), QStringLiteral("a"));
    // The selection is already where typing leaves it when the text change is announced.
    EXPECT_EQ(delegate.events, (std::vector<QString> {QStringLiteral("text@1"), QStringLiteral("selection@1")}));
    QApplication::processEvents();
    EXPECT_EQ(view.undoManager().undoCount(), 1); // the refused change registered nothing
}

TEST_F(ViewFixture, UndoGroupingFollowsTheOwnersGroups)
{
    UndoManager& undo = view.undoManager();
    type(view, QStringLiteral("a"));
    QApplication::processEvents();
    type(view, QStringLiteral("b"));
    QApplication::processEvents();
    EXPECT_EQ(undo.undoCount(), 2); // grouping by event: one step per keystroke
    // As the editor does: grouping by event off, one explicit group around a run of typing.
    undo.setGroupsByEvent(false);
    undo.beginUndoGrouping();
    type(view, QStringLiteral("cde"));
    undo.endUndoGrouping();
    undo.setGroupsByEvent(true);
    view.undo();
    EXPECT_EQ(view.string(), QStringLiteral("ab"));
    view.redo();
    EXPECT_EQ(view.string(), QStringLiteral("abcde"));
    // Undo restores attributes as well as characters.
    TextAttributes marked = withFont(dejaVu(20));
    view.textStorage().setAttributes(marked, {1, 2});
    view.setSelectedRange({0, 4});
    press(view, Qt::Key_Backspace);
    QApplication::processEvents();
    view.undo();
    EXPECT_EQ(view.string(), QStringLiteral("abcde"));
    EXPECT_EQ(view.selectedRange(), TextRange(0, 4));
    EXPECT_EQ(view.textStorage().attributes(1).font(), dejaVu(20));
    EXPECT_EQ(view.textStorage().attributes(3).font(), dejaVu());
    // Replacing the whole text drops the steps that belonged to the old one.
    view.setString(QStringLiteral("fresh"));
    EXPECT_FALSE(undo.canUndo());
    view.undo();
    EXPECT_EQ(view.string(), QStringLiteral("fresh"));
}

TEST_F(ViewFixture, ClipboardCopiesTheRawTextAndPastesPlainText)
{
    view.setString(QStringLiteral("a **bold** word"));
    view.textStorage().addAttribute(TextAttributes::concealKey, true, {2, 2});
    view.textStorage().addAttribute(TextAttributes::concealKey, true, {8, 2});
    view.setSelectedRange({2, 8});
    view.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("**bold**"));
    view.cut();
    EXPECT_EQ(view.string(), QStringLiteral("a  word"));
    view.setSelectedRange({7, 0});
    press(view, Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
    EXPECT_EQ(view.string(), QStringLiteral("a  word**bold**"));
    EXPECT_EQ(view.selectedRange(), TextRange(15, 0));
    view.setEditable(false);
    view.paste();
    EXPECT_EQ(view.string(), QStringLiteral("a  word**bold**"));
}

TEST_F(ViewFixture, ADropInsertsTextAtThePoint)
{
    view.setString(QStringLiteral("first second"));
    settle();
    const QRectF target = view.caretRect(6, Affinity::downstream); // before "second"
    QMimeData data;
    data.setText(QStringLiteral("dropped "));
    const QPointF at = view.widgetPoint(target.center() + QPointF(1, 0));
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(view.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(view.viewport(), &drop);
    EXPECT_EQ(view.string(), QStringLiteral("first dropped second"));
    EXPECT_EQ(view.selectedRange(), TextRange(6, 8));
}

TEST_F(ViewFixture, ScrollToRangeBringsItIntoView)
{
    view.setString(paragraphs(500));
    settle();
    const int target = view.textStorage().paragraphContentRange(400).location;
    view.scrollRangeToVisible({target, 5});
    settle();
    EXPECT_TRUE(view.visibleRect().contains(view.caretRect(target, Affinity::downstream)))
        << view.visibleRect().top() << " " << view.caretRect(target, Affinity::downstream).top() << " max "
        << view.verticalScrollBar()->maximum();
    view.scrollRangeToVisible({0, 0});
    settle();
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
}

TEST_F(ViewFixture, ClicksPlaceTheCaretBesideVisibleCharacters)
{
    view.setString(QStringLiteral("one two three four five six seven eight nine ten\na**b**c"));
    view.textStorage().addAttribute(TextAttributes::concealKey, true, {50, 2});
    view.textStorage().addAttribute(TextAttributes::concealKey, true, {53, 2});
    view.textContainer().setSize(QSizeF(150, 1e7));
    view.textContainer().setWidthTracksTextView(false);
    settle();
    LayoutManager& lm = view.layoutManager();
    const auto lines = lm.layoutFragmentForParagraph(0).lines;
    ASSERT_GE(lines.size(), 2u);
    click(view, view.viewRect(QRectF(148, lines[0].rect.center().y(), 1, 1)).topLeft());
    EXPECT_EQ(view.selectedRange(), TextRange(lines[1].range.location, 0));
    EXPECT_EQ(view.selectionAffinity(), Affinity::upstream);
    const qreal boundary = lm.caretRectForCharacterIndex(50).x();
    const qreal y = lm.caretRectForCharacterIndex(50).center().y();
    click(view, view.viewRect(QRectF(boundary + 1, y, 1, 1)).topLeft());
    EXPECT_EQ(view.selectedRange(), TextRange(52, 0));
    click(view, view.viewRect(QRectF(0, y, 1, 1)).topLeft(), Qt::ShiftModifier);
    EXPECT_EQ(view.selectedRange(), TextRange(49, 3));
}

TEST_F(ViewFixture, EditsMadeOnTheStorageMoveTheSelection)
{
    view.setString(QStringLiteral("0123456789abc"));
    view.setSelectedRange({10, 2});
    view.textStorage().replaceCharacters({0, 0}, QStringLiteral("xyz"));
    EXPECT_EQ(view.selectedRange(), TextRange(13, 2));
    view.textStorage().replaceCharacters({12, 4}, QString());
    EXPECT_EQ(view.selectedRange(), TextRange(12, 0));
    view.textStorage().addAttribute(TextAttributes::kernKey, 1.0, {0, 5});
    EXPECT_EQ(view.selectedRange(), TextRange(12, 0));
}

TEST_F(ViewFixture, TypingRelaysOutOneParagraphAndRepaints)
{
    view.setString(paragraphs(1000));
    settle();
    LayoutManager& lm = view.layoutManager();
    const quint64 layouts = lm.paragraphLayoutCount();
    const quint64 paints = view.paintCount();
    EXPECT_LT(lm.laidOutParagraphCount(), 40); // the viewport, not the note
    const int at = view.textStorage().paragraphContentRange(5).location + 3;
    view.setSelectedRange({at, 0});
    view.insertText(QStringLiteral("x"));
    settle();
    EXPECT_EQ(lm.paragraphLayoutCount(), layouts + 1);
    EXPECT_GT(view.paintCount(), paints);
}

TEST_F(ViewFixture, ContentInTheViewportStaysPutWhenTextAboveItChanges)
{
    view.setString(paragraphs(800));
    settle();
    LayoutManager& lm = view.layoutManager();
    view.verticalScrollBar()->setValue(int(lm.paragraphTop(500)));
    settle();
    const qreal before
        = view.widgetPoint(view.caretRect(view.textStorage().paragraphContentRange(505).location, Affinity::downstream)
                               .topLeft())
              .y();
    view.textStorage().replaceCharacters({0, 0}, QStringLiteral("new one\nnew two\nnew three\n"));
    settle();
    const qreal after
        = view.widgetPoint(view.caretRect(view.textStorage().paragraphContentRange(508).location, Affinity::downstream)
                               .topLeft())
              .y();
    EXPECT_NEAR(after, before, 1.0);
}

TEST_F(ViewFixture, InputMethodsGetTheCaretRectInWidgetCoordinates)
{
    view.setString(QStringLiteral("caret here"));
    view.setSelectedRange({5, 0});
    settle();
    const QRect expected
        = view.caretRect(5, Affinity::downstream).translated(0, -view.verticalScrollBar()->value()).toRect();
    EXPECT_EQ(view.inputMethodQuery(Qt::ImCursorRectangle).toRect(), expected);
    EXPECT_TRUE(view.inputMethodQuery(Qt::ImEnabled).toBool());
    view.setEditable(false);
    EXPECT_FALSE(view.inputMethodQuery(Qt::ImEnabled).toBool());
}
