#include "editor/textview/EditorPlanners.h"
#include "markdown/MarkdownText.h"
#include "editor/textview/ChainBlocks.h"

#include <QElapsedTimer>
#include <QTextBoundaryFinder>
#include <gtest/gtest.h>
#include <limits>

using namespace tollvane;

using Replacement = EmphasisBoundaryDelete::Replacement;

TEST(EmphasisBoundaryDelete, Decisions)
{
    // "a**xy**b": open (1,2), close (5,2).
    const std::vector<TextRange> two {{1, 2}, {5, 2}};
    EXPECT_EQ(EmphasisBoundaryDelete::decideBackward(7, two), (Replacement {{4, 1}, {}, 4}));
    EXPECT_FALSE(EmphasisBoundaryDelete::decideBackward(5, two)); // at the closing delimiter: borders nothing
    EXPECT_EQ(EmphasisBoundaryDelete::collapsePair({3, 2}, two), (Replacement {{1, 4}, {}, 1}));
    EXPECT_EQ(EmphasisBoundaryDelete::decideForward(1, two), (Replacement {{3, 1}, {}, 3}));
    // "a**x**b": one content character.
    const std::vector<TextRange> one {{1, 2}, {4, 2}};
    EXPECT_EQ(EmphasisBoundaryDelete::decideBackward(6, one), (Replacement {{1, 5}, {}, 1}));
    EXPECT_EQ(EmphasisBoundaryDelete::decideForward(1, one), (Replacement {{1, 5}, {}, 1}));
    // Touching spans "**a****b**": the caret between them acts on the first going back, passes going forward.
    const std::vector<TextRange> touching {{0, 2}, {3, 2}, {5, 2}, {8, 2}};
    EXPECT_EQ(EmphasisBoundaryDelete::decideBackward(5, touching), (Replacement {{0, 5}, {}, 0}));
    EXPECT_FALSE(EmphasisBoundaryDelete::decideForward(5, touching));
    // An unpaired last range is ignored.
    EXPECT_FALSE(EmphasisBoundaryDelete::decideBackward(3, {{1, 2}}));
}

TEST(BlockAtomicDelete, CheckboxMarkerIsDeletedWhole)
{
    const QString text = QStringLiteral("  - [ ] task");
    EXPECT_EQ(BlockAtomicDelete::checkboxMarkerDeleteTarget(text, {8, 0}, false, {}), TextRange(2, 6));
    EXPECT_EQ(BlockAtomicDelete::checkboxMarkerDeleteTarget(text, {7, 0}, false, {}), TextRange(2, 6));
    EXPECT_FALSE(BlockAtomicDelete::checkboxMarkerDeleteTarget(text, {9, 0}, false, {}));
    EXPECT_FALSE(BlockAtomicDelete::checkboxMarkerDeleteTarget(
        QStringLiteral("```\n- [ ] x\n```"), {10, 0}, false, {})); // inside a fence
}

TEST(BlockAtomicDelete, ImageTargets)
{
    const QString text = QStringLiteral("para\n![[a.png]]\nafter");
    EXPECT_EQ(BlockAtomicDelete::imageDeleteTarget(text, 8, false, {}), 1);
    EXPECT_EQ(BlockAtomicDelete::imageDeleteTarget(text, 16, false, {}), 1); // start of the line after
    EXPECT_EQ(BlockAtomicDelete::imageDeleteTarget(text, 4, true, {}), 1); // end of the line before
    EXPECT_FALSE(BlockAtomicDelete::imageDeleteTarget(QStringLiteral("see ![[a.png]] here"), 2, false, {}));
}

TEST(BlockAtomicDelete, TableBreakingDeletionsKeepTheTableAndTheTextOutsideTheSelection)
{
    const QString text = QStringLiteral("intro text\n| a | b |\n| --- | --- |\n| c | d |\nafter");
    const int mid = 5; // "intro| text"
    const int inTable = int(text.indexOf(QStringLiteral("| c"))) + 2;
    const TextRange reachesIn = TextRange::fromBounds(mid, inTable);
    EXPECT_EQ(BlockAtomicDelete::tablePostConditionTarget(text, reachesIn, {}), 1);
    // Only the selected paragraph text goes; the line feed before the table stays, so the table stays whole.
    EXPECT_EQ(BlockAtomicDelete::tableSafeDeletion(text, reachesIn), TextRange::fromBounds(mid, 10));
    // Joining the header to the delimiter row would break the table: refused.
    const int joint = int(text.indexOf(QStringLiteral("| ---"))) - 1;
    EXPECT_EQ(BlockAtomicDelete::tableSafeDeletion(text, {joint, 1}), TextRange(joint, 0));
    // A deletion inside a cell keeps the table a table: not this rule's business.
    EXPECT_FALSE(BlockAtomicDelete::tableSafeDeletion(text, {int(text.indexOf(u'a')), 1}));
    // Far from any table, the cheap gate skips the check.
    EXPECT_FALSE(BlockAtomicDelete::tablePostConditionTarget(QStringLiteral("x\ny\nz\nw"), {4, 1}, {}));
}

TEST(BlockAtomicDelete, ProposedDeletionCoversWholeCharacters)
{
    const QString text = QStringLiteral("a\U0001F600b");
    EXPECT_EQ(BlockAtomicDelete::proposedDeletionRange(text, {3, 0}, false), TextRange(1, 2));
    EXPECT_EQ(BlockAtomicDelete::proposedDeletionRange(text, {1, 0}, true), TextRange(1, 2));
    EXPECT_FALSE(BlockAtomicDelete::proposedDeletionRange(text, {0, 0}, false));
}

// The deletion's graphemes are found around the caret only; at every caret of texts with clusters next to line
// feeds (CR LF, a combining mark after a feed, emoji with modifiers, flags) they match the whole text's.
TEST(BlockAtomicDelete, ProposedDeletionAroundTheCaretMatchesTheWholeText)
{
    const QString texts[] = {
        QStringLiteral("ab\r\ncd"),
        QStringLiteral("\n\u0301x\n"),
        QStringLiteral("x\n\U0001F44D\U0001F3FD\ny"),
        QStringLiteral("\U0001F1E9\U0001F1EA\n\U0001F1EB\U0001F1F7"),
        QStringLiteral("e\u0301\r\n\r\n"),
        QStringLiteral("\n"),
    };
    for (const QString& text : texts)
        for (int c = 0; c <= text.size(); ++c)
            for (const bool forward : {false, true}) {
                QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
                std::optional<TextRange> whole;
                finder.setPosition(c);
                if (forward && c < text.size()) {
                    const qsizetype next = finder.toNextBoundary();
                    whole = TextRange::fromBounds(c, next < 0 ? int(text.size()) : int(next));
                } else if (!forward && c > 0) {
                    const qsizetype previous = finder.toPreviousBoundary();
                    whole = TextRange::fromBounds(previous < 0 ? 0 : int(previous), c);
                }
                EXPECT_EQ(BlockAtomicDelete::proposedDeletionRange(text, {c, 0}, forward), whole)
                    << text.toStdString() << " caret " << c << (forward ? " forward" : " backward");
            }
}

// The outlines behind the table rule are cached per text; asking again after other texts, and for a text one
// line edit away, answers as a fresh parse does.
TEST(BlockAtomicDelete, TableRuleAnswersTheSameThroughTheOutlineCaches)
{
    const QString table = QStringLiteral("| a | b |\n| --- | --- |\n| c | d |\n");
    const QString text = QStringLiteral("intro\n") + table + QStringLiteral("after");
    const int joint = int(text.indexOf(QStringLiteral("| ---"))) - 1;
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(BlockAtomicDelete::tableSafeDeletion(text, {joint, 1}), TextRange(joint, 0));
        EXPECT_FALSE(BlockAtomicDelete::tableSafeDeletion(text, {1, 1}));
        // The same note with the header line edited: still a table, still guarded.
        QString edited = text;
        edited.insert(int(text.indexOf(u'a')), u'x');
        EXPECT_EQ(BlockAtomicDelete::tableSafeDeletion(edited, {joint + 1, 1}), TextRange(joint + 1, 0));
        // The header made a plain line: no table left to break.
        QString plain = text;
        plain.remove(int(text.indexOf(QStringLiteral("| ---"))), 14);
        EXPECT_FALSE(BlockAtomicDelete::tablePostConditionTarget(plain, {joint, 1}, {}));
    }
}

// The gate scanned out from the deletion answers as the walk over the whole note's lines does.
TEST(BlockAtomicDelete, TheLocalTableGateAnswersLikeTheWholeNote)
{
    const QString texts[] = {
        QStringLiteral("intro\n| a | b |\n| --- | --- |\n| c | d |\nafter\nmore"),
        QStringLiteral("---\ntitle: x\n---\n| a |\n| --- |\nend"),
        QStringLiteral("one\n```\n| not | a table |\n```\n| a |\n| - |\n\nlast"),
        QStringLiteral("| h |\n| --- |\n"),
        QStringLiteral("plain\nlines\nonly"),
    };
    for (const QString& text : texts) {
        const auto ranges = MarkdownEditorLineRanges::lineRanges(MarkdownText::splitLines(text));
        for (int at = 0; at <= text.size(); ++at)
            for (int length : {0, 1, 3}) {
                if (at + length > text.size())
                    continue;
                EXPECT_EQ(BlockAtomicDelete::tablePostConditionTarget(text, {at, length}, {}),
                    BlockAtomicDelete::tablePostConditionTarget(text, {at, length}, ranges))
                    << text.toStdString() << " at " << at << " length " << length;
            }
    }
}

// Whether a deletion leaves a table character on a line that is no table line, by marking every character.
bool tableCharacterStrands(const QString& text, TextRange del)
{
    const auto ranges = MarkdownEditorLineRanges::lineRanges(MarkdownText::splitLines(text));
    std::vector<char> tagged(size_t(text.size()), 0);
    for (const auto& span : ChainBlocks::outline(text))
        if (span.kind == BlockKind::table)
            for (int l = span.lineRange.lowerBound; l < span.lineRange.upperBound; ++l)
                for (int p = ranges[size_t(l)].location; p < ranges[size_t(l)].end(); ++p)
                    tagged[size_t(p)] = 1;
    tagged.erase(tagged.begin() + del.location, tagged.begin() + del.end());
    QString after = text;
    after.remove(del.location, del.length);
    const auto afterRanges = MarkdownEditorLineRanges::lineRanges(MarkdownText::splitLines(after));
    const auto afterSpans = ChainBlocks::outline(after);
    for (size_t line = 0; line < afterRanges.size(); ++line) {
        const int s = ChainBlocks::spanHolding(afterSpans, int(line));
        if (s >= 0 && afterSpans[size_t(s)].kind == BlockKind::table)
            continue;
        for (int p = afterRanges[line].location; p < afterRanges[line].end(); ++p)
            if (tagged[size_t(p)])
                return true;
    }
    return false;
}

TEST(BlockAtomicDelete, TheTableRuleFollowsEveryKeptTableCharacter)
{
    const QString texts[] = {
        QStringLiteral("intro\n| a | b |\n| --- | --- |\n| c | d |\nafter"),
        QStringLiteral("| h | i |\n|---|---|\n| 1 | 2 |\n\n| x |\n| - |\n| y |"),
    };
    for (const QString& text : texts) {
        const auto ranges = MarkdownEditorLineRanges::lineRanges(MarkdownText::splitLines(text));
        for (int at = 0; at < text.size(); ++at)
            for (int length : {1, 2, 5, 12}) {
                if (at + length > text.size())
                    continue;
                EXPECT_EQ(BlockAtomicDelete::tablePostConditionTarget(text, {at, length}, ranges).has_value(),
                    tableCharacterStrands(text, {at, length}))
                    << text.toStdString() << " at " << at << " length " << length;
            }
    }
}

TEST(TrailingBlock, Materialization)
{
    EXPECT_FALSE(TrailingBlock::materialization(QString()));
    EXPECT_FALSE(TrailingBlock::materialization(QStringLiteral("x\n")));
    EXPECT_EQ(TrailingBlock::materialization(QStringLiteral("| a |")),
        (TrailingBlock::Materialization {{5, 0}, QStringLiteral("\n"), 6}));
}

TEST(ConcealedCaretSkip, Offsets)
{
    using D = ConcealedCaretSkip::Direction;
    EXPECT_EQ(ConcealedCaretSkip::adjustedOffset(5, D::left, {{2, 6}}), 2);
    EXPECT_EQ(ConcealedCaretSkip::adjustedOffset(5, D::right, {{2, 6}}), 8);
    EXPECT_EQ(ConcealedCaretSkip::adjustedOffset(5, D::none, {{2, 6}}), 2);
    EXPECT_FALSE(ConcealedCaretSkip::adjustedOffset(2, D::none, {{2, 6}}));
    EXPECT_EQ(ConcealedCaretSkip::visibleCharacterAdvance(5, 6, D::right, {{5, 1}}), 7);
    EXPECT_EQ(ConcealedCaretSkip::visibleCharacterAdvance(5, 6, D::right, {{5, 1}, {6, 2}}), 9);
    EXPECT_EQ(ConcealedCaretSkip::visibleCharacterAdvance(7, 6, D::left, {{5, 2}}), 4);
    EXPECT_FALSE(ConcealedCaretSkip::visibleCharacterAdvance(0, 0, D::left, {}));
}

TEST(EditorMeasure, Columns)
{
    using L = EditorMeasure::Layout;
    EXPECT_EQ(EditorMeasure::pageLayout(1000), (L {172, 108, 720}));
    EXPECT_EQ(EditorMeasure::pageLayout(600), (L {64, 0, 536}));
    EXPECT_EQ(EditorMeasure::pageLayout(40).columnWidth, 0);
    EXPECT_EQ(EditorMeasure::pageLayout(std::numeric_limits<double>::infinity()), (L {64, 0, 720}));
    EXPECT_EQ(EditorMeasure::compactLayout(5).columnWidth, 0);
    EXPECT_EQ(EditorMeasure::compactLayout(std::numeric_limits<double>::infinity()).columnWidth, 712);
}

TEST(EditorFindCore, DocumentRanges)
{
    EXPECT_EQ(EditorFindCore::documentRanges({{1, 0, 0}}, QStringLiteral("a\n")), (std::vector<EditorFindRange> {{2, 0}}));
    const QString emoji = QStringLiteral("\U0001F600 cat\nline two");
    EXPECT_EQ(EditorFindCore::documentRanges({{0, 2, 3}}, emoji), (std::vector<EditorFindRange> {{3, 3}}));
    EXPECT_EQ(EditorFindCore::documentRanges({{1, 5, 3}}, emoji), (std::vector<EditorFindRange> {{12, 3}}));
    EXPECT_EQ(EditorFindCore::documentRanges({{1, 20, 1}, {7, 0, 1}}, emoji),
        (std::vector<EditorFindRange> {{15, 0}, {15, 0}}));
}

// Matches given out of order land on their own text, and a line of 20,000 matches maps in about the time the
// same matches take one to a line: each line's characters are walked once, not once per match.
TEST(EditorFindCore, DocumentRangesWalkEachLineOnce)
{
    const QString mixed = QStringLiteral("ab\U0001F600c\nxy");
    EXPECT_EQ(EditorFindCore::documentRanges({{1, 1, 1}, {0, 3, 1}, {0, 0, 3}}, mixed),
        (std::vector<EditorFindRange> {{7, 1}, {4, 1}, {0, 4}}));

    constexpr int count = 20000;
    std::vector<EditorFindMatch> oneLine, oneEach;
    for (int i = 0; i < count; ++i) {
        oneLine.push_back({0, i, 1});
        oneEach.push_back({i, 0, 1});
    }
    const QString line(count, u'[');
    QString lines = QStringLiteral("[\n").repeated(count);
    const auto fastest = [](const std::vector<EditorFindMatch>& matches, const QString& text) {
        qint64 best = std::numeric_limits<qint64>::max();
        for (int run = 0; run < 3; ++run) {
            QElapsedTimer timer;
            timer.start();
            const auto ranges = EditorFindCore::documentRanges(matches, text);
            best = std::min(best, timer.nsecsElapsed());
            EXPECT_EQ(ranges.back().length, 1);
        }
        return best;
    };
    const qint64 many = fastest(oneEach, lines);
    const qint64 long_ = fastest(oneLine, line);
    EXPECT_LT(long_, 4 * many + 2'000'000) << "one line " << long_ / 1000 << " us, one a line " << many / 1000 << " us";
}
