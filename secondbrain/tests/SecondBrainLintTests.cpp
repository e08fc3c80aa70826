#include "secondbrain/SecondBrainLint.h"

#include <gtest/gtest.h>

namespace tollvane {
namespace {

using Finding = SecondBrainLint::Finding;
using Reason = SecondBrainLint::Reason;
using Page = SecondBrainLint::Page;

const QString topic = QStringLiteral("second-brain/wiki/Topic.md");

TEST(SecondBrainLintTest, WikilinkTargetsResolveByPageKey)
{
    struct Case {
        const char* link;
        bool resolves;
    } cases[] = {
        {"[[Topic|another name]]", true},
        {"[[Topic#Section]]", true},
        {"[[ topic ]]", true},
        {"[[TOPIC]]", true},
        {"[[Topic.md]]", false},
        {"[[sources/Topic]]", false},
    };
    for (const Case& c : cases) {
        const QList<Page> pages {{topic, QStringLiteral("x")},
            {QStringLiteral("second-brain/wiki/b.md"), QString::fromUtf8(c.link)}};
        EXPECT_EQ(SecondBrainLint::brokenWikilinks(pages).isEmpty(), c.resolves) << c.link;
    }
    EXPECT_TRUE(SecondBrainLint::wikilinkTargets(QStringLiteral("[[]] [[ |x]]")).isEmpty());
    EXPECT_EQ(SecondBrainLint::wikilinkTargets(QStringLiteral("[[a]] [[b\nc]] [[unclosed [[d]]")),
        (QStringList {QStringLiteral("a"), QStringLiteral("b\nc"), QStringLiteral("unclosed [[d")}));
    EXPECT_EQ(SecondBrainLint::wikilinkTargets(QStringLiteral("[[a]] [[never closed")), QStringList {QStringLiteral("a")});
}

TEST(SecondBrainLintTest, FindsBrokenLinksOrphansAndIndexDrift)
{
    const QString index = QStringLiteral("- [[listed]]\n- second-brain/wiki/by-path.md\n- wiki/short.md\n- [[gone]]\n");
    const QList<Page> pages {
        {QStringLiteral("second-brain/wiki/listed.md"), QStringLiteral("[[missing]] [[missing]] [[missing]]")},
        {QStringLiteral("second-brain/wiki/by-path.md"), QStringLiteral("[[by-path]]")},
        {QStringLiteral("second-brain/wiki/short.md"), QStringLiteral("[[short]] [[linked]]")},
        {QStringLiteral("second-brain/wiki/linked.md"), QStringLiteral("body")},
    };
    const QList<Finding> expected {
        {pages[0].path, Reason::brokenWikilink, QStringLiteral("unresolved [[missing]]")},
        {pages[0].path, Reason::brokenWikilink, QStringLiteral("unresolved [[missing]]")},
        {pages[0].path, Reason::brokenWikilink, QStringLiteral("unresolved [[missing]]")},
        {pages[2].path, Reason::orphanPage, QStringLiteral("no inbound links and not in index")},
        {QString(), Reason::indexDanglingEntry, QStringLiteral("index references missing page [[gone]]")},
        {pages[2].path, Reason::indexMissingPage, QStringLiteral("page missing from index")},
        {pages[3].path, Reason::indexMissingPage, QStringLiteral("page missing from index")},
    };
    EXPECT_EQ(SecondBrainLint::findings(pages, index), expected);
    EXPECT_EQ(SecondBrainWikiHealth::report(pages, index), (SecondBrainWikiHealth::Report {4, 3, 1, 3, true}));
}

TEST(SecondBrainLintTest, SharedKeysAndAnEmptyWiki)
{
    const QList<Page> pages {{QStringLiteral("a/Note.md"), QStringLiteral("[[note]]")}, {QStringLiteral("b/Note.md"), QString()},
        {QStringLiteral("c/third.md"), QStringLiteral("[[note]]")}};
    QStringList orphans;
    for (const auto& f : SecondBrainLint::orphans(pages, {}))
        orphans << f.page;
    EXPECT_EQ(orphans, QStringList {QStringLiteral("c/third.md")});

    const auto empty = SecondBrainLint::findings({}, QStringLiteral("[[x]]"));
    EXPECT_EQ(empty, (QList<Finding> {{QString(), Reason::indexDanglingEntry, QStringLiteral("index references missing page [[x]]")}}));
    EXPECT_EQ(SecondBrainWikiHealth::report({}, {}), (SecondBrainWikiHealth::Report {0, 0, 0, 0, true}));
}

TEST(SecondBrainLintTest, LogLinesSummaryAndRows)
{
    EXPECT_EQ(SecondBrainLintLogLines::entry(QStringLiteral("2026-05-01"), {12, 0, 0, 0, true}),
        QStringLiteral("- 2026-05-01: [lint] clean, 12 wiki pages"));
    EXPECT_EQ(SecondBrainLintLogLines::entry(QStringLiteral("2026-05-01"), {5, 1, 0, 2, true}),
        QStringLiteral("- 2026-05-01: [lint] 3 findings (broken links 1, orphan pages 0, index drift 2)"));
    EXPECT_EQ(SecondBrainWikiHealth::summarize({QStringLiteral("second-brain/wiki/a.md"), QStringLiteral("second-brain/wiki/x/b.md"),
                  QStringLiteral("second-brain/wiki/c.MD"), QStringLiteral("second-brain/log.md")})
                  .wikiPageCount,
        2);

    QList<Finding> many;
    for (int i = 0; i < 25; ++i)
        many.append({i == 0 ? QString() : QStringLiteral("p%1").arg(i), Reason::orphanPage, QStringLiteral("d")});
    const auto rows = SecondBrainLintPresentation::rows(many, 20);
    ASSERT_EQ(rows.size(), 20);
    EXPECT_EQ(rows[0], (SecondBrainLintPresentation::Row {QStringLiteral("Orphan page"), QStringLiteral("(index)"), QStringLiteral("d")}));
    EXPECT_TRUE(SecondBrainLintPresentation::rows(many, 0).isEmpty());
}

} // namespace
} // namespace tollvane
