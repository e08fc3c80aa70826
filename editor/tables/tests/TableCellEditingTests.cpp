#include "CaretText.h"
#include "editor/tables/TableCellEditing.h"

#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

enum class Key { tab, shiftTab, enter, shiftEnter, backspace, del };

std::optional<TableCellEditing::CellJump> press(Key key, const QString& text, int caret)
{
    switch (key) {
    case Key::tab: return TableCellEditing::cellJump(text, caret, true);
    case Key::shiftTab: return TableCellEditing::cellJump(text, caret, false);
    case Key::enter: return TableCellEditing::enter(text, caret, false);
    case Key::shiftEnter: return TableCellEditing::enter(text, caret, true);
    case Key::backspace: return TableCellEditing::cellBoundaryDelete(text, caret, false);
    case Key::del: return TableCellEditing::cellBoundaryDelete(text, caret, true);
    }
    return std::nullopt;
}

// The result as a marked text, or "<not handled>".
QString apply(Key key, const QString& marked)
{
    const auto [text, caret] = caretText(marked);
    const auto jump = press(key, text, caret);
    if (!jump)
        return u"<not handled>"_qs;
    QString out = text;
    out.replace(jump->range.location, jump->range.length, jump->replacementText);
    return markCaret(out, jump->newCaretLocation);
}

} // namespace

// The keyboard ways out of a table, each landing after a blank line so the next paragraph is no table row.
TEST(TableCellEditing, DownAndReturnInAnEmptyLastRowLeaveATableThatEndsTheNote)
{
    const struct {
        const char* name;
        bool down; // else Return
        const char16_t* before;
        const char16_t* after;
    } cases[] = {
        {"down on the last row at the note's end", true, u"| a |\n| - |\n| 1‸ |", u"| a |\n| - |\n| 1 |\n\n‸"},
        {"down with one line feed after the table", true, u"| a |\n| - |\n| 1‸ |\n", u"| a |\n| - |\n| 1 |\n\n‸"},
        {"down with the blank line there", true, u"| a |\n| - |\n| 1‸ |\n\n", u"| a |\n| - |\n| 1 |\n\n‸"},
        {"down above another row", true, u"| a |\n| - |\n| 1‸ |\n| 2 |", u"<not handled>"},
        {"down before a paragraph", true, u"| a |\n| - |\n| 1‸ |\n\nnext", u"<not handled>"},
        {"return in an empty last row", false, u"| a | b |\n| - | - |\n| 1 | 2 |\n| ‸ |  |",
            u"| a | b |\n| - | - |\n| 1 | 2 |\n\n‸"},
        {"return in an empty last row before a paragraph", false, u"| a |\n| - |\n| 1 |\n|‸ |\n\nnext",
            u"| a |\n| - |\n| 1 |\n\n‸\n\nnext"},
        {"return in the only body row, empty, appends", false, u"| a |\n| - |\n| ‸ |", u"| a |\n| - |\n|  |\n|‸ |"},
        {"return in an empty last row above the table's comment appends", false,
            u"| a |\n| - |\n| 1 |\n| ‸ |\n<!-- tollvane:table {\"headerColumn\":true} -->",
            u"| a |\n| - |\n| 1 |\n|  |\n|‸ |\n<!-- tollvane:table {\"headerColumn\":true} -->"},
    };
    for (const auto& c : cases) {
        const auto [text, caret] = caretText(QString::fromUtf16(c.before));
        const auto jump = c.down ? TableCellEditing::exitBelow(text, caret) : TableCellEditing::enter(text, caret, false);
        QString out = u"<not handled>"_qs;
        if (jump) {
            out = text;
            out.replace(jump->range.location, jump->range.length, jump->replacementText);
            out = markCaret(out, jump->newCaretLocation);
        }
        EXPECT_EQ(out, QString::fromUtf16(c.after)) << c.name;
    }
}

TEST(TableCellEditing, CellRanges)
{
    const auto cells = [](QStringView line) {
        QStringList out;
        for (const TextRange& r : TableCellEditing::cellRanges(line))
            out << line.mid(r.location, r.length).toString();
        return out;
    };
    EXPECT_EQ(cells(u"| a | b |"), (QStringList {u" a "_qs, u" b "_qs}));
    EXPECT_EQ(cells(u"a | b"), (QStringList {u"a "_qs, u" b"_qs}));
    EXPECT_EQ(cells(u"| a \\| b |"), (QStringList {u" a \\| b "_qs}));
    EXPECT_EQ(cells(u"  | a |  "), (QStringList {u" a "_qs}));
    EXPECT_EQ(cells(u"|"), (QStringList {u""_qs}));
    EXPECT_EQ(cells(u"||"), (QStringList {u""_qs}));
    EXPECT_EQ(cells(u"plain"), (QStringList {u"plain"_qs}));
}

TEST(TableCellEditing, KeysInsideTables)
{
    const struct {
        const char* name;
        Key key;
        const char16_t* before;
        const char16_t* after;
    } cases[] = {
        {"tab to next cell", Key::tab, u"| a‸ | b |\n| - | - |\n| 1 | 2 |", u"| a | ‸b |\n| - | - |\n| 1 | 2 |"},
        {"tab wraps to next row", Key::tab, u"| a | b‸ |\n| - | - |\n| 1 | 2 |", u"| a | b |\n| - | - |\n| ‸1 | 2 |"},
        {"tab past the last cell appends a row", Key::tab, u"| a | b |\n| - | - |\n| 1 | 2‸ |\nafter",
            u"| a | b |\n| - | - |\n| 1 | 2 |\n|‸ | |\nafter"},
        {"tab on the delimiter row acts on the header", Key::tab, u"| a | b |\n| -‸ | - |\n| 1 | 2 |",
            u"| a | ‸b |\n| - | - |\n| 1 | 2 |"},
        {"shift-tab from the first body cell to the header's last", Key::shiftTab,
            u"| a | b |\n| - | - |\n| ‸1 | 2 |", u"| a | ‸b |\n| - | - |\n| 1 | 2 |"},
        {"shift-tab in the header's first cell is not handled", Key::shiftTab, u"| ‸a | b |\n| - | - |",
            u"<not handled>"},
        {"enter moves down the column", Key::enter, u"| a | b‸ |\n| - | - |\n| 1 | 2 |\n| 3 | 4 |",
            u"| a | b |\n| - | - |\n| 1 | ‸2 |\n| 3 | 4 |"},
        {"enter in the last row appends and keeps the column", Key::enter, u"| a | b |\n| - | - |\n| 1 | ‸2 |",
            u"| a | b |\n| - | - |\n| 1 | 2 |\n| |‸ |"},
        {"shift-enter inserts a break", Key::shiftEnter, u"| a‸b |\n| - |", u"| a<br>‸b |\n| - |"},
        {"backspace at a cell's content start goes to the previous content end", Key::backspace,
            u"| a | ‸b |\n| - | - |", u"| a‸ | b |\n| - | - |"},
        {"backspace in the header's first cell is swallowed", Key::backspace, u"| ‸a | b |\n| - | - |",
            u"| ‸a | b |\n| - | - |"},
        {"backspace from the first body cell to the header's end", Key::backspace,
            u"| a | b |\n| - | - |\n| ‸1 | 2 |", u"| a | b‸ |\n| - | - |\n| 1 | 2 |"},
        {"delete at the header's last content skips the delimiter row", Key::del,
            u"| a | b‸ |\n| - | - |\n| 1 | 2 |", u"| a | b |\n| - | - |\n| ‸1 | 2 |"},
        {"delete at the last row's end is swallowed", Key::del, u"| a |\n| - |\n| 1‸ |",
            u"| a |\n| - |\n| 1‸ |"},
        {"delete inside content is the ordinary key", Key::del, u"| a‸b | c |\n| - | - |", u"<not handled>"},
        {"pipe guard on a padded cell", Key::del, u"| a  ‸| b |\n| - | - |", u"| a  | ‸b |\n| - | - |"},
        {"wide characters count in UTF-16", Key::tab, u"| 😀‸ | 漢 |\n| - | - |", u"| 😀 | ‸漢 |\n| - | - |"},
        {"escaped pipe is inside the cell", Key::tab, u"| a \\| b‸ | c |\n| - | - |",
            u"| a \\| b | ‸c |\n| - | - |"},
        {"ragged row: tab past a short row's only cell", Key::tab, u"| a | b |\n| - | - |\n| 1‸ |\n| 3 | 4 |",
            u"| a | b |\n| - | - |\n| 1 |\n| ‸3 | 4 |"},
        {"outside a table nothing applies", Key::tab, u"plain‸ text", u"<not handled>"},
        {"metadata comment line is no table row", Key::enter,
            u"| a |\n| - |\n<!-- tollvane:table {}‸ -->", u"<not handled>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(apply(c.key, QString::fromUtf16(c.before)), QString::fromUtf16(c.after)) << c.name;
}

TEST(TableCellEditing, CellCoordinateAtPipes)
{
    const QString text = u"| a | b |\n| - | - |\n| 1 | 2 |"_qs;
    // Right before a pipe belongs to the left cell, right after it to the right one.
    EXPECT_EQ(TableCellEditing::cellCoordinate(text, 4)->column, 0);
    EXPECT_EQ(TableCellEditing::cellCoordinate(text, 5)->column, 1);
    EXPECT_EQ(TableCellEditing::cellCoordinate(text, 22)->row, 1);
    EXPECT_EQ(TableCellEditing::chromeCellContentStart(u"| |", TextRange(1, 1)), 2);
    EXPECT_EQ(TableCellEditing::cellContentStart(u"| |", TextRange(1, 1)), 1);
}
