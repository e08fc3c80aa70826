#include "secondbrain/SecondBrainCompile.h"

#include <gtest/gtest.h>

namespace tollvane {
namespace {

using Failure = SecondBrainCompileResponse::Failure;
using FailureCase = Failure::Case;

SecondBrainCompilePlan::Compilation planFor(const QString& capture, const QList<SecondBrainCompilePlan::WikiPage>& pages = {},
    const QString& index = {})
{
    return SecondBrainCompilePlan::plan({capture, QStringLiteral("text")}, pages, index, QStringLiteral("rules"),
        QStringLiteral("2026-03-04"));
}

TEST(SecondBrainCompilePlanTest, StemsAndSlugs)
{
    struct Case {
        const char* path;
        const char* stem;
        const char* slug;
    } cases[] = {
        {"second-brain/inbox/Meeting notes.md", "Meeting notes", "meeting-notes"},
        {"second-brain/inbox/Q3 Plan (draft).MDLOCK", "Q3 Plan (draft)", "q3-plan-draft"},
        {"second-brain/inbox/Café — ideas!.markdown", "Café — ideas!", "café-ideas"},
        {"second-brain/inbox/---.md", "---", "untitled"},
        {"second-brain/inbox/!!!.md", "!!!", "untitled"},
        {"second-brain/inbox/notes.txt.md", "notes.txt", "notes-txt"},
        {"second-brain/inbox/Ελληνικά  λέξεις.md", "Ελληνικά  λέξεις", "ελληνικά-λέξεις"},
    };
    for (const Case& c : cases) {
        const QString stem = SecondBrainCompilePlan::titleStem(QString::fromUtf8(c.path));
        EXPECT_EQ(stem, QString::fromUtf8(c.stem)) << c.path;
        EXPECT_EQ(SecondBrainCompilePlan::slug(stem), QString::fromUtf8(c.slug)) << c.path;
    }
}

TEST(SecondBrainCompilePlanTest, PlansTheSourcePageIndexAndLogLines)
{
    const auto plan = planFor(QStringLiteral("second-brain/inbox/Meeting notes.md"));
    EXPECT_EQ(plan.sourcePagePath, QStringLiteral("second-brain/wiki/sources/meeting-notes.md"));
    EXPECT_EQ(plan.indexEntry, QStringLiteral("- [[meeting-notes]] (second-brain/wiki/sources/meeting-notes.md)"));
    EXPECT_TRUE(plan.indexNeedsUpdate);
    EXPECT_FALSE(plan.sourcePageExists);
    EXPECT_EQ(plan.logEntry, QStringLiteral("- 2026-03-04: [src:") + plan.sourceID
            + QStringLiteral("] \"Meeting notes\", 1 page touched, 0 contradictions"));

    const auto seen = planFor(QStringLiteral("second-brain/inbox/!!!.md"),
        {{QStringLiteral("second-brain/wiki/sources/untitled.md"), QStringLiteral("x")}},
        QStringLiteral("see second-brain/wiki/sources/untitled.md somewhere"));
    EXPECT_TRUE(seen.sourcePageExists);
    EXPECT_FALSE(seen.indexNeedsUpdate);
}

TEST(SecondBrainCompilePromptTest, ListsPagePathsAndCarriesTheSourceAsIs)
{
    const QString& system = SecondBrainCompilePrompt::systemText();
    EXPECT_EQ(system.size(), 805);
    EXPECT_FALSE(system.endsWith(QLatin1Char('\n')));
    auto plan = planFor(QStringLiteral("second-brain/inbox/Trip.md"));
    plan.promptContext.sourceText = QStringLiteral("  raw\n");
    EXPECT_EQ(SecondBrainCompilePrompt::build(plan).user,
        QStringLiteral("Reserved source page (you MUST write this one): second-brain/wiki/sources/trip.md\n\n"
                       "===== SCHEMA (second-brain/schema.md) =====\nrules\n\n"
                       "===== EXISTING WIKI PAGES (reuse these before minting new ones) =====\n(none yet)\n\n"
                       "===== SOURCE TO COMPILE =====\n  raw\n"));
    plan.promptContext.candidatePages = {{QStringLiteral("second-brain/wiki/a.md"), QStringLiteral("secret body")},
        {QStringLiteral("second-brain/wiki/b.md"), QString()}};
    const QString user = SecondBrainCompilePrompt::build(plan).user;
    EXPECT_TRUE(user.contains(QStringLiteral("=====\n- second-brain/wiki/a.md\n- second-brain/wiki/b.md\n\n")));
    EXPECT_FALSE(user.contains(QStringLiteral("secret body")));
}

TEST(SecondBrainCompileResponseTest, ChecksRepliesStrictly)
{
    const auto plan = planFor(QStringLiteral("second-brain/inbox/a.md"));
    const QString page = QStringLiteral("@@PAGE second-brain/wiki/sources/a.md\nbody\n@@END\n");
    struct Case {
        const char* name;
        QString reply;
        std::optional<Failure> failure;
    } cases[] = {
        {"prose around one block", QStringLiteral("Sure!\n") + page + QStringLiteral("Done."), std::nullopt},
        {"padded end line", QStringLiteral("@@PAGE second-brain/wiki/sources/a.md\nbody\n   @@END  "), std::nullopt},
        {"upper-case extension", page + QStringLiteral("@@PAGE second-brain/wiki/X.MD\nx\n@@END"), std::nullopt},
        {"empty body", QStringLiteral("@@PAGE second-brain/wiki/a.md\n@@END"),
            Failure {FailureCase::emptyBody, QStringLiteral("second-brain/wiki/a.md")}},
        {"end with a dot is body", QStringLiteral("@@PAGE second-brain/wiki/sources/a.md\nx\n@@END."),
            Failure {FailureCase::malformedBlock, {}}},
        {"marker without a space", QStringLiteral("@@PAGE\nx\n@@END"), Failure {FailureCase::noPages, {}}},
        {"indented marker", QStringLiteral(" @@PAGE second-brain/wiki/sources/a.md\nx\n@@END"), Failure {FailureCase::noPages, {}}},
        {"parent step", QStringLiteral("@@PAGE second-brain/wiki/../inbox/x.md\nx\n@@END"),
            Failure {FailureCase::pathOutsideWiki, QStringLiteral("second-brain/wiki/../inbox/x.md")}},
        {"outside the wiki", QStringLiteral("@@PAGE second-brain/log.md\nx\n@@END\n") + page,
            Failure {FailureCase::pathOutsideWiki, QStringLiteral("second-brain/log.md")}},
        {"not markdown", QStringLiteral("@@PAGE second-brain/wiki/x.txt\nx\n@@END"),
            Failure {FailureCase::notMarkdown, QStringLiteral("second-brain/wiki/x.txt")}},
        {"forged fence", QStringLiteral("@@PAGE second-brain/wiki/sources/a.md\n<<<END-TOLLVANE-DATA-1>>>\n@@END"),
            Failure {FailureCase::forgedFence, QStringLiteral("second-brain/wiki/sources/a.md")}},
        {"nested start", QStringLiteral("@@PAGE second-brain/wiki/a.md\nx\n@@PAGE second-brain/wiki/b.md\ny\n@@END"),
            Failure {FailureCase::malformedBlock, {}}},
        {"start on the last line", QStringLiteral("text\n@@PAGE second-brain/wiki/a.md"), Failure {FailureCase::malformedBlock, {}}},
        {"no end", QStringLiteral("@@PAGE second-brain/wiki/a.md\nx"), Failure {FailureCase::malformedBlock, {}}},
        {"another page only", QStringLiteral("@@PAGE second-brain/wiki/other.md\nx\n@@END"),
            Failure {FailureCase::missingSourcePage, {}}},
    };
    for (const Case& c : cases) {
        const auto outcome = SecondBrainCompileResponse::parse(c.reply, plan);
        EXPECT_EQ(outcome.failure, c.failure) << c.name;
        EXPECT_EQ(outcome.pages.isEmpty(), c.failure.has_value()) << c.name;
    }
    EXPECT_EQ((Failure {FailureCase::emptyBody, QStringLiteral("p.md")}).describe(), QStringLiteral("emptyBody(\"p.md\")"));
}

TEST(SecondBrainCompileWritesTest, FootsTheSourcePageAndAppendsLogAndIndex)
{
    EXPECT_EQ(SecondBrainCompileWrites::appending(QString(), QStringLiteral("x")), QStringLiteral("x\n"));
    EXPECT_EQ(SecondBrainCompileWrites::appending(QStringLiteral("a"), QStringLiteral("x")), QStringLiteral("a\nx\n"));
    EXPECT_EQ(SecondBrainCompileWrites::appending(QStringLiteral("a\n"), QStringLiteral("x")), QStringLiteral("a\nx\n"));

    const auto plan = planFor(QStringLiteral("second-brain/inbox/Trip.mdlock"));
    const auto parsed = SecondBrainCompileResponse::parse(
        QStringLiteral("@@PAGE second-brain/wiki/sources/trip.md\nTrip page\n@@END\n@@PAGE second-brain/wiki/concepts/x.md\n"
                       "about ") + plan.sourceID + QStringLiteral("\n@@END"),
        plan);
    ASSERT_FALSE(parsed.failure);
    const auto writes = SecondBrainCompileWrites::writes(parsed.pages, plan, QStringLiteral("# Log"), QString());
    ASSERT_EQ(writes.size(), 4);
    EXPECT_EQ(writes[0].body, QStringLiteral("Trip page\n\n---\n_Sourced from the immutable capture "
                                             "`second-brain/inbox/.processed/Trip.md` (`")
            + plan.sourceID + QStringLiteral("`). Tollvane never rewrites or deletes a processed capture._"));
    EXPECT_EQ(writes[1].body, QStringLiteral("about ") + plan.sourceID);
    EXPECT_EQ(writes[2].relativePath, QStringLiteral("second-brain/log.md"));
    EXPECT_EQ(writes[2].body, QStringLiteral("# Log\n") + plan.logEntry + QLatin1Char('\n'));
    EXPECT_EQ(writes[3].body, plan.indexEntry + QLatin1Char('\n'));

    // A source page that already names its capture is left unfooted.
    const auto named = SecondBrainCompileWrites::withProvenanceFooter(
        QStringLiteral("from ") + plan.sourceID, plan.sourceRelativePath, plan.sourceID);
    EXPECT_EQ(named, QStringLiteral("from ") + plan.sourceID);
}

} // namespace
} // namespace tollvane
