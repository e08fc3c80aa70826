#include "meetings/preview/LiveTailSplit.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

using Kind = LiveTailSplit::Row::Kind;

TEST(LiveTailSplit, CutsTheTailIntoSentenceRowsWithTheirCommittedAndProvisionalParts)
{
    using Rows = QList<LiveTailSplit::Row>;
    const struct {
        const char* name;
        const char* committed;
        const char* tail;
        Rows rows;
    } cases[] = {
        {"nothing", "", "  \n", {}},
        {"a committed sentence and a provisional one", "We agreed.", "Ship it Friday.",
            {{"3#0", "We agreed.", "", Kind::sealed}, {"3#1", "", "Ship it Friday.", Kind::provisional}}},
        {"one sentence across both, no terminator", "We should", "ship it",
            {{"3#0", "We should", "ship it", Kind::fragment}}},
        {"one sentence across both, ended", "  We should ", " ship it. ",
            {{"3#0", "We should", "ship it.", Kind::provisional}}},
        {"only provisional words", "", "so the plan", {{"3#0", "", "so the plan", Kind::fragment}}},
        {"an abbreviation does not end the sentence", "Dr. Smith agreed.", "Good.",
            {{"3#0", "Dr. Smith agreed.", "", Kind::sealed}, {"3#1", "", "Good.", Kind::provisional}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LiveTailSplit::plan(QString::fromUtf8(c.committed), QString::fromUtf8(c.tail), 3), c.rows) << c.name;
}

TEST(LiveTailSplit, SealsOnlyOnceASteppedTextArrives)
{
    EXPECT_EQ(LiveTailSplit::seal(QStringLiteral("We agreed."), std::nullopt, 1), LiveTailSplit::Seal {});
    EXPECT_EQ(LiveTailSplit::seal(QStringLiteral("We agreed."), QStringLiteral(" \n"), 1), LiveTailSplit::Seal {});
    const LiveTailSplit::Seal sealed
        = LiveTailSplit::seal(QStringLiteral("We agreed. Then we"), QStringLiteral("Then we left."), 1);
    EXPECT_TRUE(sealed.shouldSeal);
    EXPECT_EQ(sealed.rows,
        (QList<LiveTailSplit::Row> {{"1#0", "We agreed.", "", Kind::sealed}, {"1#1", "Then we", "", Kind::fragment}}));
}

TEST(LiveTailRowWave, ShowsAPreviewOnlyForUnsealedRowsWithWords)
{
    EXPECT_TRUE(LiveTailRowWave::previewIsEmpty(Kind::sealed, QStringLiteral("words")));
    EXPECT_TRUE(LiveTailRowWave::previewIsEmpty(Kind::fragment, QStringLiteral(" \n")));
    EXPECT_FALSE(LiveTailRowWave::previewIsEmpty(Kind::fragment, QStringLiteral("ship it")));
    EXPECT_FALSE(LiveTailRowWave::previewIsEmpty(Kind::provisional, QStringLiteral("ship it")));
}

} // namespace
