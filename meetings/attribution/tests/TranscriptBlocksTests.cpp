#include "meetings/attribution/MeetingDisplayResolution.h"
#include "meetings/attribution/TranscriptBlocks.h"
#include "meetings/attribution/TranscriptRender.h"
#include "meetings/attribution/TranscriptTurns.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

TranscriptTurn turn(
    TranscriptSpeaker speaker, QStringList lines, std::optional<qint64> index = {}, std::optional<QString> name = {})
{
    TranscriptTurn t;
    t.speaker = speaker;
    t.lines = std::move(lines);
    t.speakerIndex = index;
    t.speakerName = std::move(name);
    return t;
}

// A sentence of exactly `length` characters ending in a full stop, then one space.
QString sentence(int length)
{
    return QString(length - 1, u'w') + u'.';
}

constexpr auto me = TranscriptSpeaker::me;
constexpr auto them = TranscriptSpeaker::them;

} // namespace

TEST(TranscriptBlocks, CutsLongRunsAtSentenceEndsWithinTheLimit)
{
    QStringList ten;
    for (int i = 0; i < 10; ++i)
        ten.append(sentence(99)); // joined with single spaces: 100 characters a sentence
    const auto blocks = TranscriptBlocks::group({turn(me, {ten.join(u' ')})}, 700, false);
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[0].text().size(), 699); // seven sentences and the six spaces between them
    EXPECT_EQ(blocks[1].text().size(), 299); // the space after the seventh is not kept
    const QString long900 = QString(900, u'x');
    EXPECT_EQ(TranscriptBlocks::group({turn(me, {long900})}, 700, false).size(), 1);
    const QString exactly700 = QString(350, u'a') + u'.' + QString(349, u'b');
    EXPECT_EQ(TranscriptBlocks::splitAtSentenceBoundaries(exactly700, 700), QStringList({exactly700}));
}

TEST(TranscriptBlocks, RunsMergeBySpeakerIndexOnlyWithNumberedLabels)
{
    const QList<TranscriptTurn> turns = {turn(them, {s("a")}, 1), turn(them, {s("b")}, 2)};
    const auto merged = TranscriptBlocks::groupWithOwners(turns, 700, false);
    ASSERT_EQ(merged.size(), 1);
    EXPECT_EQ(merged[0].ownerIndices, QList<int>({0, 1}));
    EXPECT_EQ(TranscriptBlocks::copyText({merged[0].turn}), s("Them: a b"));
    const auto apart = TranscriptBlocks::group(turns, 700, true);
    EXPECT_EQ(TranscriptBlocks::copyText(apart), s("Speaker 1: a\n\nSpeaker 2: b"));
}

TEST(TranscriptBlocks, BlankTurnsGoAndNamesCompareTrimmed)
{
    const QList<TranscriptTurn> turns = {turn(me, {s("  "), s("")}), turn(them, {s("x")}, {}, s(" Ann ")),
        turn(them, {s("y")}, {}, s("Ann")), turn(them, {s("z")}, {}, s("  ")), turn(them, {s("w")})};
    const auto blocks = TranscriptBlocks::groupWithOwners(turns, 700, false);
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[0].ownerIndices, QList<int>({1, 2}));
    EXPECT_EQ(blocks[1].ownerIndices, QList<int>({3, 4}));
    EXPECT_EQ(TranscriptBlocks::copyText({blocks[0].turn, blocks[1].turn}), s("Ann: x y\n\nThem: z w"));
    EXPECT_EQ(TranscriptBlocks::copyText({turn(me, {s("hi")}, {}, s("Someone"))}), s("Me: hi"));
    EXPECT_EQ(TranscriptBlocks::copyText({}), s(""));
}

TEST(TranscriptBlocks, PreviewMarkerIsStrippedOnlyAfterASpace)
{
    const auto out = TranscriptBlocks::stripPreviewSuffix(
        {turn(me, {s("still going …  ")}), turn(me, {s("no space…")}), turn(me, {s("a"), s("b …")})});
    EXPECT_EQ(out[0].lines, QStringList({s("still going")}));
    EXPECT_EQ(out[1].lines, QStringList({s("no space…")}));
    EXPECT_EQ(out[2].lines, QStringList({s("a b")}));
}

TEST(TranscriptRender, CopiesTheTranscriptAsSpeakerParagraphs)
{
    const QString body = s("Summary\n\n## Transcript\n\nMe: one\nMe: two\nThem: three\n\n## Raw transcript\nraw");
    EXPECT_EQ(TranscriptRender::copyText(body),
        s("Summary\n\n## Transcript\n\nMe: one two\n\nThem: three\n\n## Raw transcript\nraw"));
    EXPECT_EQ(TranscriptRender::copyText(s("Plain note")), s("Plain note"));
    EXPECT_EQ(TranscriptRender::copyText(s("a\n## Transcript\nno turns here")), s("a\n## Transcript\nno turns here"));
}

// The copy used to find "## Transcript" anywhere in the text: a level-three heading, a sentence or a code block
// holding those words was cut there and reflowed, and a "### Transcript" heading lost a hash sign.
TEST(TranscriptRender, CopyLeavesTextThatOnlyContainsTheHeadingWordsUnchanged)
{
    const std::vector<QString> bodies = {
        s("Notes\n\n### Transcript highlights\nMe: a quote\nThem: another"),
        s("We said ## Transcript is where it goes.\nMe: not a transcript"),
        s("```\n## Transcript\nMe: code sample\n```\n"),
        s("Two\n## Transcript\nMe: a\n## Transcript\nMe: b"),
    };
    for (const QString& body : bodies)
        EXPECT_EQ(TranscriptRender::copyText(body), body) << body.toStdString();
    // A real transcript after such text is still found and rendered.
    EXPECT_EQ(TranscriptRender::copyText(s("```\n## Transcript\n```\n## Transcript\nMe: a\r\nMe: b\r\n")),
        s("```\n## Transcript\n```\n## Transcript\n\nMe: a b"));
}

TEST(MeetingDisplayResolution, BlocksOfOneCleaningRunShareTheirKey)
{
    QStringList longText;
    for (int i = 0; i < 10; ++i)
        longText.append(sentence(99));
    const QList<TranscriptTurn> turns = {turn(me, {longText.join(u' ')}), turn(them, {s("tail")})};
    const auto cleaningAll = [](const QList<TranscriptTurn>& t, const MeetingLiveCleanupState&, bool) {
        auto lines = MeetingLiveCleanupRender::rawLines(t, {}, true);
        lines[0].isCleaning = true;
        return lines;
    };
    const auto r = MeetingDisplayResolution::resolve(turns, {}, true, 700, cleaningAll);
    ASSERT_EQ(r.turns.size(), 3);
    EXPECT_EQ(r.cleaningIndices, QSet<int>({0, 1}));
    EXPECT_EQ(r.blockKeys, QList<int>({0, 0, 1}));
    EXPECT_EQ(r.cleaningOwnerKeys, QList<QSet<int>>({{0}, {0}, {}}));
    const auto raw = MeetingDisplayResolution::resolve(turns, {}, true, 700);
    EXPECT_TRUE(raw.cleaningIndices.isEmpty());
    EXPECT_EQ(MeetingDisplayResolution::resolve({}, {}, false, 700), MeetingDisplayResolution {});
}

TEST(MeetingDisplayResolution, MemoKeyChangesWithContentNotWithEntryOrder)
{
    const auto turns = TranscriptTurns::parse(s("Me: a\nThem: b"));
    MeetingLiveCleanupState a;
    a.entries.insert(0, {s("a"), {MeetingLiveCleanupStatus::Kind::cleaned, s("A")}});
    a.entries.insert(1, {s("b"), {MeetingLiveCleanupStatus::Kind::pending, {}}});
    const auto key = MeetingDisplayResolutionMemoKey::make(turns, a, true);
    EXPECT_EQ(key, MeetingDisplayResolutionMemoKey::make(turns, a, true));
    EXPECT_NE(key, MeetingDisplayResolutionMemoKey::make(turns, a, false));
    MeetingLiveCleanupState b = a;
    b.entries[0].status.cleanedText = s("A!");
    EXPECT_NE(key, MeetingDisplayResolutionMemoKey::make(turns, b, true));
    EXPECT_NE(key, MeetingDisplayResolutionMemoKey::make(TranscriptTurns::parse(s("Me: a\nThem: c")), a, true));

    MeetingDisplayResolutionCache cache;
    cache.resolution(turns, a, true, 700);
    cache.resolution(turns, a, true, 700);
    EXPECT_EQ(cache.resolveCount(), 1);
    cache.resolution(turns, b, true, 700);
    EXPECT_EQ(cache.resolveCount(), 2);
}

TEST(TranscriptPinning, OnlyAGrowingStreamFollowsWithoutAnimation)
{
    const TranscriptPinning::Revision base {3, s("r3"), true, 1, 10};
    TranscriptPinning::Revision streamed = base;
    streamed.streamedLength = 20;
    EXPECT_EQ(TranscriptPinning::scrollAnimationSeconds(base, streamed), std::nullopt);
    TranscriptPinning::Revision added = streamed;
    added.rowCount = 4;
    EXPECT_EQ(TranscriptPinning::scrollAnimationSeconds(base, added), 0.18);
    EXPECT_EQ(TranscriptPinning::scrollAnimationSeconds(base, base), 0.18);
}
