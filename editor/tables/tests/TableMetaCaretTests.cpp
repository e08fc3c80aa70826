#include "CaretText.h"
#include "editor/tables/TableMetaCaret.h"

#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {
const QString comment = u"<!-- tollvane:table {\"headerColumn\":true} -->"_qs;
const QString table = u"| a |\n| - |\n| 1 |"_qs;
} // namespace

TEST(TableMetaCaret, CaretNeverRestsOnTheComment)
{
    const QString withParagraph = table + u'\n' + comment + u"\npara"_qs;
    const int commentStart = int(table.size()) + 1;
    EXPECT_EQ(TableMetaCaret::skipDestination(withParagraph, commentStart), commentStart + comment.size() + 1);
    const QString atEnd = table + u'\n' + comment;
    EXPECT_EQ(TableMetaCaret::skipDestination(atEnd, commentStart + 3), int(table.size()));
    EXPECT_FALSE(TableMetaCaret::skipDestination(withParagraph, 2));
    // A comment alone in the text has nowhere to go.
    EXPECT_FALSE(TableMetaCaret::skipDestination(comment, 0));
}

TEST(TableMetaCaret, TypingAndSelectionsOverTheComment)
{
    const QString text = table + u'\n' + comment + u"\npara"_qs;
    const int commentStart = int(table.size()) + 1;
    const int paraStart = commentStart + int(comment.size()) + 1;
    EXPECT_EQ(TableMetaCaret::adjustedRange(text, TextRange(commentStart + 5, 0)), TextRange(paraStart, 0));
    // From a table row down into the comment: collapse at the selection's start.
    EXPECT_EQ(TableMetaCaret::adjustedRange(text, TextRange(14, commentStart + 2 - 14)), TextRange(14, 0));
    EXPECT_EQ(TableMetaCaret::adjustedRange(text, TextRange(commentStart + 2, 10)), TextRange(paraStart, 0));
    // A selection ending right before the comment's line does not touch it.
    EXPECT_FALSE(TableMetaCaret::adjustedRange(text, TextRange(0, 3)));
    EXPECT_FALSE(TableMetaCaret::adjustedRange(text, TextRange(paraStart, 2)));
}

TEST(TableMetaCaret, BoundaryDeleteJumpsOverTheComment)
{
    const QString text = table + u'\n' + comment + u"\npara"_qs;
    const int rowEnd = int(table.size());
    const int paraStart = rowEnd + 1 + int(comment.size()) + 1;
    EXPECT_EQ(TableMetaCaret::boundaryDelete(text, rowEnd, true), paraStart);
    EXPECT_EQ(TableMetaCaret::boundaryDelete(text, paraStart, false), rowEnd);
    EXPECT_EQ(TableMetaCaret::boundaryDelete(text, rowEnd + 4, false), paraStart);
    EXPECT_FALSE(TableMetaCaret::boundaryDelete(text, paraStart + 1, false));
    const QString atEnd = table + u'\n' + comment;
    EXPECT_EQ(TableMetaCaret::boundaryDelete(atEnd, rowEnd, true), rowEnd);
}

TEST(TableMetaCaret, TrailingLineAndLineEnd)
{
    const QString atEnd = table + u'\n' + comment;
    const auto insertion = TableMetaCaret::ensureTrailingLine(atEnd);
    ASSERT_TRUE(insertion);
    EXPECT_EQ(insertion->range, TextRange(int(atEnd.size()), 0));
    EXPECT_EQ(insertion->replacementText, u"\n");
    EXPECT_EQ(insertion->newCaretLocation, atEnd.size() + 1);
    EXPECT_FALSE(TableMetaCaret::ensureTrailingLine(atEnd + u"\npara"_qs));
    EXPECT_FALSE(TableMetaCaret::metaCommentLineEnd(atEnd, 2));
    EXPECT_EQ(TableMetaCaret::metaCommentLineEnd(atEnd, int(table.size())), int(atEnd.size()));
    EXPECT_EQ(TableMetaCaret::metaCommentLineEnd(u"  "_qs + comment + u"\nx"_qs, 0), int(comment.size()) + 2);
}

TEST(TableMetaCaret, TextWithoutACommentIsLeftAlone)
{
    const QString text = table + u"\npara"_qs;
    EXPECT_FALSE(TableMetaCaret::skipDestination(text, 3));
    EXPECT_FALSE(TableMetaCaret::adjustedRange(text, TextRange(0, 5)));
    EXPECT_FALSE(TableMetaCaret::boundaryDelete(text, int(table.size()), true));
    EXPECT_FALSE(TableMetaCaret::ensureTrailingLine(text));
    EXPECT_FALSE(TableMetaCaret::metaCommentLineEnd(text, 0));
}
