#include "markdown/LineRunCache.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <random>

using namespace tollvane;
using namespace tollvane::MarkdownEditorStyle;
using Kind = LineGlobalizeKind;

namespace {

QString note(int lines)
{
    QStringList list;
    for (int i = 0; i < lines; ++i)
        list << QStringLiteral("line %1 with *some* text").arg(i);
    return list.join(u'\n');
}

// Every line's runs relative to the whole text, lexed from scratch.
std::vector<std::vector<LineRun>> fullLex(const QString& text)
{
    LineRunCache fresh;
    coreLineRuns(text, fresh);
    std::vector<std::vector<LineRun>> out(size_t(fresh.lineCount()));
    for (int i = 0; i < fresh.lineCount(); ++i)
        for (int k = 0; k < int(fresh.localRuns(i).size()); ++k)
            out[size_t(i)].push_back(fresh.globalRun(i, k));
    return out;
}

std::vector<std::vector<LineRun>> cached(const LineRunCache& cache)
{
    std::vector<std::vector<LineRun>> out(size_t(cache.lineCount()));
    for (int i = 0; i < cache.lineCount(); ++i)
        for (int k = 0; k < int(cache.localRuns(i).size()); ++k)
            out[size_t(i)].push_back(cache.globalRun(i, k));
    return out;
}

} // namespace

TEST(LineRunCache, SecondPassOverTheSameTextReusesEveryLineVerbatim)
{
    LineRunCache cache;
    const QString text = note(20);
    coreLineRuns(text, cache);
    EXPECT_EQ(cache.recomputedLineCount(), 20);
    coreLineRuns(text, cache);
    EXPECT_EQ(cache.recomputedLineCount(), 0);
    EXPECT_EQ(cache.reusedLineCount(), 20);
    for (Kind k : cache.lastPassLineKinds())
        EXPECT_EQ(k, Kind::verbatim);
}

TEST(LineRunCache, TypingInOneLineRelexesThatLineAndShiftsTheRest)
{
    LineRunCache cache;
    QString text = note(100);
    coreLineRuns(text, cache);
    const int at = int(text.indexOf(u"line 3 ")) + 5;
    text.insert(at, u'x');
    coreLineRuns(text, cache);
    EXPECT_EQ(cache.recomputedLineCount(), 1);
    EXPECT_EQ(cache.globalizedLineCount(), 1);
    const auto& kinds = cache.lastPassLineKinds();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(kinds[size_t(i)], Kind::verbatim);
    EXPECT_EQ(kinds[3], Kind::fresh);
    for (int i = 4; i < 100; ++i)
        EXPECT_EQ(kinds[size_t(i)], Kind::shifted);
    EXPECT_EQ(cached(cache), fullLex(text));
}

TEST(LineRunCache, TypingAFenceRelexesEveryLaterLineAndRemovingItAgain)
{
    LineRunCache cache;
    QString text = note(10);
    coreLineRuns(text, cache);
    const int lineStart = int(text.indexOf(u"line 5 "));
    text.insert(lineStart, u"```");
    coreLineRuns(text, cache);
    EXPECT_EQ(cache.recomputedLineCount(), 5);
    EXPECT_TRUE(cache.entryState(9).inFence);
    text.remove(lineStart, 3);
    coreLineRuns(text, cache);
    EXPECT_EQ(cache.recomputedLineCount(), 5);
    EXPECT_FALSE(cache.entryState(9).inFence);
}

TEST(LineRunCache, InsertingALineAtTheTopFailsTheReuseOfEveryLine)
{
    LineRunCache cache;
    QString text = note(10);
    coreLineRuns(text, cache);
    text.prepend(u"new\n");
    coreLineRuns(text, cache);
    EXPECT_EQ(cache.recomputedLineCount(), 11);
    EXPECT_EQ(cached(cache), fullLex(text));
}

TEST(LineRunCache, ResetForcesAFullLex)
{
    LineRunCache cache;
    const QString text = note(5);
    coreLineRuns(text, cache);
    cache.reset();
    EXPECT_EQ(cache.lineCount(), 0);
    coreLineRuns(text, cache);
    EXPECT_EQ(cache.recomputedLineCount(), 5);
}

// The incremental pass equals a lex from scratch after any sequence of edits.
TEST(LineRunCache, IncrementalLexEqualsAFullLexAfterRandomEdits)
{
    const QString pieces[] = {u"```"_qs, u"```swift"_qs, u"\n"_qs, u"# "_qs, u"**"_qs, u"*"_qs, u"`"_qs, u"[["_qs,
        u"]]"_qs, u"- [ ] "_qs, u"> "_qs, u"| a | b |"_qs, u"x"_qs, u"/*"_qs, u"*/"_qs, u"\"\"\""_qs, u"é"_qs, u"\r"_qs,
        u"1. "_qs, u"😀"_qs};
    std::mt19937 rng(20240501);
    LineRunCache cache;
    LineRunCache told; // is told the stretch each edit changed, as the editor does
    QString text = u"```python\nx = 1\n```\n# Title\n- [ ] task **b**\nplain [[link]]"_qs;
    coreLineRuns(text, cache);
    coreLineRuns(text, told);
    for (int step = 0; step < 3000; ++step) {
        const int op = int(rng() % 4);
        const int at = text.isEmpty() ? 0 : int(rng() % (text.size() + 1));
        TextRange changed(at, 0);
        if (op < 2 || text.isEmpty()) {
            const QString& piece = pieces[rng() % std::size(pieces)];
            text.insert(at, piece);
            changed.length = int(piece.size());
        } else if (op == 2 && at < text.size()) {
            text[at] = pieces[rng() % std::size(pieces)].at(0); // same length: lines stay in place
            changed.length = 1;
        } else {
            const int length = int(rng() % 6);
            text.remove(at, length);
        }
        coreLineRuns(text, cache);
        ASSERT_EQ(cached(cache), fullLex(text)) << "step " << step;
        coreLineRuns(text, told, changed);
        ASSERT_EQ(cached(told), cached(cache)) << "step " << step;
        const auto lines = text.split(u'\n');
        ASSERT_EQ(told.lineCount(), lines.size());
        for (int i = 0; i < told.lineCount(); ++i)
            ASSERT_EQ(told.line(i).toString(), lines[i]) << "step " << step << " line " << i;
        if (text.size() > 4000) {
            text = text.left(1000);
            coreLineRuns(text, told);
        }
    }
}

TEST(LineRunCache, CodeBlockRangesAndExpandedActiveLines)
{
    const QString text = u"```\na\n```\nb\n```"_qs;
    const auto blocks = codeBlockRanges(text);
    EXPECT_EQ(blocks, (std::vector<CodeBlockRange> {{0, 2}, {4, std::nullopt}}));

    EXPECT_EQ(expandedActiveLines({1}, 5, blocks), (QSet<int> {0, 1, 2}));
    EXPECT_EQ(expandedActiveLines({3}, 5, blocks), (QSet<int> {3}));
    const auto unclosed = codeBlockRanges(u"x\n```\na\nb"_qs);
    EXPECT_EQ(expandedActiveLines({3}, 4, unclosed), (QSet<int> {1, 3}));
    EXPECT_TRUE(expandedActiveLines({}, 5, blocks).isEmpty());
    // A list item's fence: from the item's line to its indented closing line, or to the item's end.
    EXPECT_EQ(codeBlockRanges(u"- ```\n  a\n  ```\n- b\n- ```\n  c\nd"_qs),
        (std::vector<CodeBlockRange> {{0, 2}, {4, 5}}));
}

TEST(LineRunCache, ActiveLinesOfCaretsAndSelections)
{
    const QString text = u"abc\n\ndef"_qs; // lines at 0 (3), 4 (0), 5 (3)
    EXPECT_EQ(activeLineIndices(text, {3, 0}), (QSet<int> {0}));
    EXPECT_EQ(activeLineIndices(text, {4, 0}), (QSet<int> {1}));
    EXPECT_EQ(activeLineIndices(text, {1, 3}), (QSet<int> {0})); // ends exactly at line 1's start
    EXPECT_EQ(activeLineIndices(text, {1, 5}), (QSet<int> {0, 1, 2})); // starts before the empty line
    EXPECT_EQ(activeLineIndices(text, {4, 2}), (QSet<int> {2})); // starts on the empty line
}

TEST(LineRunCache, QuoteLines)
{
    EXPECT_EQ(quoteLineIndices(u"> a\nb\n  > c\n> [!note] x"_qs), (QSet<int> {0, 2}));
}
