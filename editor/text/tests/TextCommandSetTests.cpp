#include "TextTestSupport.h"
#include "editor/text/TextCommandSet.h"

#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tollvane;
using tollvane::test::TextStack;

namespace {

TextSelection caretAt(int at)
{
    return TextSelection::spanning(at, at, 1 << 20, Affinity::downstream);
}

} // namespace

// The commands run over a storage and its layout alone: no view, no window.
TEST(TextCommandSet, MovesAndDeletesWithoutAWidget)
{
    TextStack<> stack(QStringLiteral("one two three\nfour five\n\nsix"));
    const TextCommandSet commands(stack.storage, stack.layout);
    using C = TextCommand;
    const struct {
        C command;
        int caret;
        int head;
        bool extend;
    } moves[] = {
        {C::moveRight, 0, 1, false},
        {C::moveLeft, 0, 0, false},
        {C::moveWordRight, 0, 3, false},
        {C::moveWordLeft, 8, 4, false},
        {C::moveToEndOfLine, 5, 13, false}, // before the line's own break
        {C::moveToBeginningOfLine, 17, 14, false},
        {C::moveToEndOfDocument, 3, 28, false},
        {C::moveWordRightAndModifySelection, 4, 7, true},
        {C::moveToBeginningOfDocumentAndModifySelection, 9, 0, true},
    };
    for (const auto& m : moves) {
        qreal goal = 42;
        const auto move = commands.move(m.command, caretAt(m.caret), goal, 300);
        ASSERT_TRUE(move) << int(m.command);
        EXPECT_EQ(move->head, m.head) << int(m.command);
        EXPECT_EQ(move->extend, m.extend) << int(m.command);
    }
    qreal goal = -1;
    EXPECT_FALSE(commands.move(C::insertNewline, caretAt(0), goal, 300)) << "no move";

    const struct {
        C command;
        int caret;
        TextRange removed;
    } deletes[] = {
        {C::deleteBackward, 3, TextRange(2, 1)}, {C::deleteBackward, 0, TextRange(0, 0)},
        {C::deleteForward, 28, TextRange(28, 0)}, {C::deleteWordBackward, 7, TextRange(4, 3)},
        {C::deleteWordForward, 4, TextRange(4, 3)}, {C::deleteToEndOfLine, 4, TextRange(4, 9)},
        {C::deleteToEndOfLine, 13, TextRange(13, 1)}, // at the line's end: the break goes
        {C::deleteToBeginningOfLine, 18, TextRange(14, 4)}, {C::deleteToBeginningOfParagraph, 14, TextRange(13, 1)},
        {C::deleteToEndOfParagraph, 24, TextRange(24, 1)}, // an empty paragraph: its break
    };
    for (const auto& d : deletes)
        EXPECT_EQ(commands.deletion(d.command, caretAt(d.caret)), d.removed) << int(d.command) << " at " << d.caret;
    EXPECT_FALSE(commands.deletion(C::moveLeft, caretAt(3)));
}

// Up and down keep the column they started in across a shorter line.
TEST(TextCommandSet, VerticalMovesKeepTheirColumn)
{
    TextStack<> stack(QStringLiteral("a long first line\nab\nanother long line"));
    const TextCommandSet commands(stack.storage, stack.layout);
    qreal goal = -1;
    auto move = commands.move(TextCommand::moveDown, caretAt(10), goal, 300);
    ASSERT_TRUE(move);
    EXPECT_EQ(move->head, 20) << "the short line's end";
    EXPECT_GT(goal, 0);
    const qreal column = goal;
    move = commands.move(TextCommand::moveDown, caretAt(move->head), goal, 300);
    ASSERT_TRUE(move);
    EXPECT_EQ(goal, column);
    EXPECT_NEAR(move->head, 31, 1) << "back near the starting column (a proportional font)";
    qreal fresh = 99;
    commands.move(TextCommand::moveRight, caretAt(0), fresh, 300);
    EXPECT_EQ(fresh, -1) << "a sideways move forgets the column";
}

// Typed and pasted text replaces the given range, else the text being composed, else the selection.
TEST(TextCommandSet, InsertionReplacesRangeCompositionOrSelection)
{
    TextStack<> stack(QStringLiteral("one two"));
    const TextCommandSet commands(stack.storage, stack.layout);
    const auto selection = TextSelection::spanning(4, 7, 7, Affinity::downstream);
    using Edit = TextCommandSet::Edit;
    const QString x = QStringLiteral("xy");
    EXPECT_EQ(commands.insertion(x, selection), (Edit {TextRange(4, 3), x, TextRange(6, 0)}));
    EXPECT_EQ(commands.insertion(x, selection, TextRange(0, 3)), (Edit {TextRange(0, 3), x, TextRange(2, 0)}));
    EXPECT_EQ(commands.insertion(x, selection, TextRange(0, 3), TextRange(5, 40)),
        (Edit {TextRange(5, 2), x, TextRange(7, 0)}))
        << "a range past the end is kept inside the text";
    EXPECT_EQ(TextCommandSet::typedText(TextCommand::insertNewline), QStringLiteral("\n"));
    EXPECT_EQ(TextCommandSet::typedText(TextCommand::insertTabIgnoringFieldEditor), QStringLiteral("\t"));
    EXPECT_FALSE(TextCommandSet::typedText(TextCommand::insertBacktab));
}

// Transpose, the case changes and the decomposing Backspace as edits over the storage alone.
TEST(TextCommandSet, EditsInPlaceWithoutAWidget)
{
    const QString decomposedE = QStringLiteral("e\u0301");
    TextStack<> stack(QStringLiteral("heLLo wORLD-wide\ncafé ab\n") + decomposedE + QStringLiteral("\n"));
    const TextCommandSet commands(stack.storage, stack.layout);
    using C = TextCommand;
    const struct {
        C command;
        int from;
        int to;
        TextRange range;
        QString text;
        TextRange selection;
    } edits[] = {
        {C::uppercaseWord, 2, 2, TextRange(0, 5), QStringLiteral("HELLO"), TextRange(2, 0)}, // the caret stays
        {C::lowercaseWord, 6, 16, TextRange(6, 10), QStringLiteral("world-wide"), TextRange(6, 10)},
        {C::capitalizeWord, 0, 16, TextRange(0, 16), QStringLiteral("Hello World-Wide"), TextRange(0, 16)},
        {C::transpose, 1, 1, TextRange(0, 2), QStringLiteral("eh"), TextRange(2, 0)},
        {C::transpose, 24, 24, TextRange(22, 2), QStringLiteral("ba"), TextRange(24, 0)}, // line end: the two before
        {C::deleteBackwardByDecomposingPreviousCharacter, 21, 21, TextRange(20, 1), QStringLiteral("e"),
            TextRange(21, 0)}, // a precomposed é keeps its form
        {C::deleteBackwardByDecomposingPreviousCharacter, 27, 27, TextRange(25, 2), QStringLiteral("e"),
            TextRange(26, 0)},
        {C::deleteBackwardByDecomposingPreviousCharacter, 3, 3, TextRange(2, 1), QString(), TextRange(2, 0)},
    };
    for (const auto& e : edits) {
        const auto edit = commands.edit(
            e.command, TextSelection::spanning(e.from, e.to, stack.storage.length(), Affinity::downstream));
        ASSERT_TRUE(edit) << int(e.command) << " at " << e.from;
        EXPECT_EQ(*edit, (TextCommandSet::Edit {e.range, e.text, e.selection})) << int(e.command) << " at " << e.from;
    }
    // Nothing to change: no edit.
    EXPECT_FALSE(commands.edit(C::transpose, caretAt(0))) << "a line's start";
    EXPECT_FALSE(commands.edit(C::transpose, caretAt(28))) << "an empty paragraph has nothing to swap";
    EXPECT_FALSE(commands.edit(C::transpose, TextSelection::spanning(0, 2, 28, Affinity::downstream)));
    EXPECT_FALSE(commands.edit(C::deleteBackwardByDecomposingPreviousCharacter, caretAt(0)));
    EXPECT_FALSE(commands.edit(C::uppercaseWord, caretAt(28))) << "no word on an empty line";
    EXPECT_FALSE(commands.edit(C::moveLeft, caretAt(3)));
}

// Undo writes the replaced text back, attributes and all, and the undo of that undo is the redo.
TEST(TextCommandSet, UndoAndRedoReplayOverTheStorage)
{
    TextStack<> stack(QStringLiteral("hello world"));
    const TextAttributes large = tollvane::test::withFont(tollvane::test::dejaVu(20));
    stack.storage.setAttributes(large, TextRange(6, 5));
    const TextCommandSet commands(stack.storage, stack.layout);
    const auto apply = [&](TextRange range, const AttributedString& text) {
        auto step = commands.undoStep(range, text.string());
        stack.storage.replaceCharacters(range, text);
        return step;
    };
    const auto changed = apply(TextRange(6, 5), AttributedString(QStringLiteral("you")));
    ASSERT_EQ(stack.storage.string(), QStringLiteral("hello you"));

    const auto undo = commands.replay(changed);
    EXPECT_EQ(undo.range, TextRange(6, 3));
    EXPECT_EQ(undo.selection, TextRange(6, 5)) << "the restored text is selected";
    const auto redoStep = apply(undo.range, undo.text);
    EXPECT_EQ(stack.storage.string(), QStringLiteral("hello world"));
    EXPECT_EQ(stack.storage.attributes(8).font(), large.font());
    EXPECT_EQ(stack.storage.attributes(2).font(), tollvane::test::dejaVu());

    const auto redo = commands.replay(redoStep);
    EXPECT_EQ(redo.text.string(), QStringLiteral("you"));
    EXPECT_EQ(redo.range, TextRange(6, 5));
    apply(redo.range, redo.text);
    EXPECT_EQ(stack.storage.string(), QStringLiteral("hello you"));

    // An insertion's undo takes it out and leaves a caret; a step whose text has shrunk since stays inside.
    const auto typed = apply(TextRange(9, 0), AttributedString(QStringLiteral("!!")));
    EXPECT_EQ(commands.replay(typed).range, TextRange(9, 2));
    EXPECT_EQ(commands.replay(typed).selection, TextRange(9, 0));
    stack.storage.replaceCharacters(TextRange(5, 6), AttributedString());
    EXPECT_EQ(commands.replay(typed).range, TextRange(5, 0));
}
