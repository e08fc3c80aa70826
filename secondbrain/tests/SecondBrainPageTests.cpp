#include "secondbrain/SecondBrainPage.h"

#include <gtest/gtest.h>

namespace tollvane {
namespace {

using PageValues = SecondBrainPageMemo::Values;
using TreeRow = SecondBrainPagesTree::Row;
using PageOutcome = SecondBrainMaintainer::CompileOutcome::Case;
using PageFailure = SecondBrainCompileFailure;
using PageAge = SecondBrainRelativeTime::Age;

VaultDoc pageDoc(const QString& path, const QString& body = {})
{
    VaultDoc d;
    d.path = path;
    d.setBodyText(body);
    return d;
}

SecondBrainCompileReceipt pageReceipt(const QString& source, PageOutcome outcome, std::optional<QDateTime> at = {},
    QList<SecondBrainPagePill::CompiledPage> pages = {})
{
    SecondBrainCompileReceipt r;
    r.sourceRelativePath = source;
    r.outcome.kind = outcome;
    r.completedAt = at;
    r.writtenWikiPages = pages;
    return r;
}

TEST(SecondBrainPageMemoTest, ValuesFromTheScannedNotes)
{
    const VaultDocs docs {pageDoc("/v/second-brain/wiki/concepts/idea.MDLOCK", "sealed idea"),
        pageDoc("/v/second-brain/wiki/Idea.MD"), pageDoc("/v/second-brain/index.md", "first index"),
        pageDoc("/v/second-brain/index.mdlock", "second index"), pageDoc("/v/second-brain/log.md", "the log"),
        pageDoc("/v/second-brain/inbox/capture.md"), pageDoc("/v/second-brain/inbox/.processed/old.md"),
        pageDoc("/v/second-brain/inbox/sub/x.md"), pageDoc("/elsewhere/note.md")};
    for (const QString& root : {QStringLiteral("/v"), QStringLiteral("/v/")}) {
        const PageValues v = PageValues::build(docs, root);
        EXPECT_EQ(v.relativePaths,
            (QStringList {"second-brain/wiki/concepts/idea.md", "second-brain/wiki/Idea.MD", "second-brain/index.md",
                "second-brain/index.md", "second-brain/log.md", "second-brain/inbox/capture.md",
                "second-brain/inbox/.processed/old.md", "second-brain/inbox/sub/x.md"}));
        ASSERT_EQ(v.wikiPages.size(), 1);
        EXPECT_EQ(v.wikiPages[0].path, "second-brain/wiki/concepts/idea.md");
        EXPECT_EQ(v.wikiPages[0].text, "sealed idea");
        EXPECT_EQ(v.indexText, "first index");
        EXPECT_EQ(v.logText, "the log");
        EXPECT_EQ(v.inboxFilenames, QStringList {"capture.md"});
        EXPECT_TRUE(v.health.linted);
    }
    const PageValues none = PageValues::build(docs, std::nullopt);
    EXPECT_TRUE(none.relativePaths.isEmpty());
    EXPECT_FALSE(none.health.linted);
    // An index naming pages of a wiki that has none: not linted, yet its drift is found.
    const PageValues indexOnly = PageValues::build({pageDoc("/v/second-brain/index.md", "- [[ghost]]\n")}, QStringLiteral("/v"));
    EXPECT_FALSE(indexOnly.health.linted);
    EXPECT_FALSE(indexOnly.lintFindings.isEmpty());
}

TEST(SecondBrainPageMemoTest, BuildsAndChecksOncePerKey)
{
    SecondBrainPageMemo memo;
    int reads = 0;
    const auto docs = [&] {
        ++reads;
        return VaultDocs {pageDoc("/v/a.md")};
    };
    const std::optional<QString> root = QStringLiteral("/v");
    struct Step {
        qint64 generation;
        std::optional<QString> root;
        int builds;
    } steps[] = {{1, root, 1}, {1, root, 1}, {2, root, 2}, {2, QStringLiteral("/w"), 3}, {2, std::nullopt, 4}, {2, std::nullopt, 4}};
    for (const Step& s : steps) {
        memo.values(s.generation, s.root, docs);
        EXPECT_EQ(memo.builds, s.builds);
    }
    EXPECT_EQ(reads, 4);

    int checks = 0;
    const auto check = [&](const QString&) {
        ++checks;
        return false;
    };
    EXPECT_FALSE(memo.isScaffolded(1, std::nullopt, check));
    EXPECT_EQ(checks, 0);
    EXPECT_EQ(memo.scaffoldChecks, 0);
    memo.isScaffolded(1, root, check);
    memo.isScaffolded(1, root, check);
    EXPECT_EQ(checks, 1);
    memo.forgetScaffoldAnswer();
    memo.isScaffolded(1, root, check);
    EXPECT_EQ(checks, 2);
}

TEST(SecondBrainPagesTreeTest, RowsFollowExpansionAndSearch)
{
    const QStringList paths {"second-brain/wiki/concepts/deep/nested/idea.md", "second-brain/wiki/concepts/Beta.md",
        "second-brain/wiki/concepts/alpha.md", "second-brain/wiki/sources/Cafe notes.md",
        "second-brain/inbox/.processed/old.md", "second-brain/wiki/overview.md", "second-brain/index.md"};
    const auto names = [](const QList<TreeRow>& rows) {
        QStringList out;
        for (const TreeRow& r : rows)
            out << (r.isDirectory ? QStringLiteral("%1(%2%3)").arg(r.name).arg(*r.fileCount).arg(r.isExpanded ? "+" : "") : r.name);
        return out.join(' ');
    };
    const QSet<QString> expanded = SecondBrainPagesTree::defaultExpanded(paths);
    struct Case {
        const char* query;
        QSet<QString> expanded;
        const char* rows;
    } cases[] = {
        {"", expanded,
            "concepts(3+) alpha.md Beta.md idea.md entities(0+) sources(1+) Cafe notes.md synthesis(0+) inbox(1+) old.md"},
        {"  ", {}, "concepts(3) entities(0) sources(1) synthesis(0) inbox(1)"},
        {" Concepts ", {}, "concepts(3+) alpha.md Beta.md idea.md"},
        {"café", {}, "sources(1+) Cafe notes.md"},
        {"ALPHA", {}, "concepts(1+) alpha.md"},
        {"nothing at all", expanded, ""},
        {"inbox", {}, "inbox(1+) old.md"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(SecondBrainPagesTree::rows(paths, c.expanded, QString::fromUtf8(c.query))), c.rows) << c.query;
    EXPECT_EQ(names(SecondBrainPagesTree::rows({}, {}, QStringLiteral("inbox"))), "inbox(0+)");

    QStringList many;
    for (int i = 0; i < 21; ++i)
        many << QStringLiteral("second-brain/wiki/entities/e%1.md").arg(i);
    EXPECT_FALSE(SecondBrainPagesTree::defaultExpanded(many).contains("second-brain/wiki/entities"));
    many.removeLast();
    EXPECT_TRUE(SecondBrainPagesTree::defaultExpanded(many).contains("second-brain/wiki/entities"));

    for (const auto& [name, shown] : {std::pair {"Plan.md", "Plan"}, {"notes.txt.md", "notes.txt"}, {"Report.MD", "Report.MD"},
             {"Idea.mdlock", "Idea"}, {"notes.txt", "notes.txt"}})
        EXPECT_EQ(SecondBrainPagesTree::displayName(QString::fromUtf8(name)), QString::fromUtf8(shown));
}

TEST(SecondBrainGraphFilterTest, KeepsTheWikiAndWhatItReaches)
{
    const auto node = [](const char* id, const char* file) {
        GraphNode n;
        n.id = QString::fromLatin1(id);
        n.sourceFile = QString::fromLatin1(file);
        return n;
    };
    const auto edge = [](const char* s, const char* t) {
        GraphEdge e;
        e.source = QString::fromLatin1(s);
        e.target = QString::fromLatin1(t);
        return e;
    };
    VaultGraph g;
    g.nodes = {node("note", "notes/n.md"), node("other", "notes/o.md"), node("w2", "second-brain/wiki/b.md"),
        node("w1", "second-brain/wiki/a.md"), node("sib", "second-brain/wikis/x.md")};
    g.edges = {edge("note", "w1"), edge("note", "other"), edge("w1", "note"), edge("w2", "w1"), edge("sib", "w1")};
    const VaultGraph cut = SecondBrainGraphFilter::apply(g, QStringLiteral("second-brain/wiki/"));
    QStringList ids;
    for (const GraphNode& n : cut.nodes)
        ids << n.id;
    EXPECT_EQ(ids, (QStringList {"note", "w2", "w1"}));
    ASSERT_EQ(cut.edges.size(), 2);
    EXPECT_EQ(cut.edges[0].source, "w1");
    EXPECT_EQ(cut.edges[1].source, "w2");
    EXPECT_TRUE(SecondBrainGraphFilter::apply({{node("note", "n.md")}, {}}, QStringLiteral("second-brain/wiki/")).nodes.isEmpty());
}

TEST(SecondBrainDashboardTest, StatsCountPagesSourcesQueueLinksAndOrphans)
{
    const QString log = QStringLiteral("- 2025-01-01: compiled [src:sb-1]\n- 2025-01-02: again [src:sb-1]\n");
    const PageValues v = PageValues::build({pageDoc("/v/second-brain/wiki/sources/a.md", "alone"), pageDoc("/v/second-brain/log.md", log),
                                       pageDoc("/v/second-brain/inbox/new.md")},
        QStringLiteral("/v"));
    const auto s = SecondBrainDashboardStats::compute(v, std::nullopt);
    EXPECT_EQ(s, (SecondBrainDashboardStats::Stats {1, 1, 1, 0, v.health.report.orphanCount}));
    EXPECT_EQ(s.orphanPages, 1);
    EXPECT_EQ(SecondBrainDashboardStats::compute(PageValues::build({}, QStringLiteral("/v")), std::nullopt),
        SecondBrainDashboardStats::Stats {});
}

TEST(SecondBrainDashboardTest, GateAndProviderNames)
{
    using D = SecondBrainMaintainerGate::Decision;
    EXPECT_EQ(SecondBrainMaintainerGate::decide(false, true, "ollama"), (D {true, {}}));
    EXPECT_EQ(SecondBrainMaintainerGate::decide(true, true, "ollama"), (D {false, "builtin"}));
    EXPECT_EQ(SecondBrainMaintainerGate::decide(true, false, "ollama"), (D {false, "ollama"}));
    for (const auto& [id, name] : {std::pair {"builtin", "Tollvane Local"}, {"ollama", "Ollama"}, {"claude", "Claude"},
             {"chatgpt", "ChatGPT"}, {"openrouter", "OpenRouter"}, {"tollvane", "Tollvane Cloud"}, {"mystery", "mystery"}})
        EXPECT_EQ(SecondBrainStatusPill::providerDisplayName(QString::fromLatin1(id)), QString::fromLatin1(name));
}

TEST(SecondBrainDashboardTest, FailuresRowsAndActivity)
{
    const QString a = QStringLiteral("second-brain/inbox/a.md");
    const QString b = QStringLiteral("second-brain/inbox/b.md");
    struct Case {
        QList<PageOutcome> outcomes;
        std::optional<PageFailure> failure;
    } cases[] = {
        {{PageOutcome::parseFailed, PageOutcome::compiled}, std::nullopt},
        {{PageOutcome::compiled, PageOutcome::providerUnavailable}, PageFailure::providerUnavailable},
        {{PageOutcome::writeRefusedLocked}, PageFailure::writeFailed},
        {{PageOutcome::writeFailed, PageOutcome::skippedEmpty}, std::nullopt},
        {{PageOutcome::parseFailed}, PageFailure::responseUnparsable},
        {{PageOutcome::providerUnavailable, PageOutcome::refusedOutsideVault}, PageFailure::outsideVault},
    };
    for (const Case& c : cases) {
        QList<SecondBrainCompileReceipt> receipts;
        for (PageOutcome o : c.outcomes)
            receipts << pageReceipt(a, o);
        const auto map = SecondBrainInboxFailures::byFilename(receipts);
        EXPECT_EQ(map.contains("a.md") ? std::optional(map.value("a.md")) : std::nullopt, c.failure);
    }
    EXPECT_TRUE(SecondBrainInboxFailures::byFilename({pageReceipt("second-brain/inbox/sub/b.md", PageOutcome::parseFailed),
                                                         pageReceipt("notes/c.md", PageOutcome::parseFailed)})
                    .isEmpty());

    const QList<SecondBrainCompileReceipt> receipts {pageReceipt(a, PageOutcome::parseFailed), pageReceipt(a, PageOutcome::parseFailed),
        pageReceipt(b, PageOutcome::writeFailed), pageReceipt(a, PageOutcome::parseFailed)};
    const auto failures = SecondBrainActivityFeed::failures(receipts);
    EXPECT_EQ(failures, (QList<SecondBrainActivityFeed::Failure> {{"a.md", PageFailure::responseUnparsable}, {"b.md", PageFailure::writeFailed}}));
    const auto items = SecondBrainActivityFeed::items({{QStringLiteral("2025-01-01"), QStringLiteral("line")}}, failures);
    ASSERT_EQ(items.size(), 3);
    EXPECT_TRUE(items[0].failure && items[1].failure && !items[2].failure);

    using S = SecondBrainInboxRow::State::Case;
    const PageAge five {PageAge::Case::minutes, 5};
    const auto rows = SecondBrainInboxRow::rows({"c.md", "a.md", "b.md"}, QStringLiteral("a.md"), {{"x.md", five}},
        {{"b.md", PageFailure::writeFailed}});
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0], (SecondBrainInboxRow::Row {"a.md", {S::compiling, {}, {}}}));
    EXPECT_EQ(rows[1], (SecondBrainInboxRow::Row {"b.md", {S::failed, PageFailure::writeFailed, {}}}));
    EXPECT_EQ(rows[2], (SecondBrainInboxRow::Row {"c.md", {S::queued, {}, {}}}));
    EXPECT_EQ(rows[3], (SecondBrainInboxRow::Row {"x.md", {S::compiled, {}, five}}));

    using LogRow = SecondBrainActivityFeed::LogRow;
    EXPECT_EQ(SecondBrainActivityFeed::logRow("compiled x [src:sb-12ab34cd]"), (LogRow {"compiled x", QStringLiteral("src:34cd")}));
    EXPECT_EQ(SecondBrainActivityFeed::logRow("[src:abc] short"), (LogRow {"short", QStringLiteral("src:abc")}));
    EXPECT_EQ(SecondBrainActivityFeed::logRow("no tag here"), (LogRow {"no tag here", std::nullopt}));
}

TEST(SecondBrainDashboardTest, ReceiptViewsAndPills)
{
    const QDateTime now = QDateTime::fromString("2025-03-03T12:00:00Z", Qt::ISODate);
    const QString page = QStringLiteral("second-brain/wiki/sources/a.md");
    const QList<SecondBrainCompileReceipt> receipts {
        pageReceipt("second-brain/inbox/old.md", PageOutcome::compiled, now.addSecs(-3600), {{page, false}}),
        pageReceipt("second-brain/inbox/failed.md", PageOutcome::parseFailed, now.addSecs(-60)),
        pageReceipt("second-brain/inbox/untimed.md", PageOutcome::compiled),
        pageReceipt("notes/outside.md", PageOutcome::compiled, now),
        pageReceipt("second-brain/inbox/new.md", PageOutcome::compiled, now.addSecs(-300), {{page, true}}),
    };
    const auto recent = SecondBrainReceiptViews::recentlyCompiled(receipts, now);
    ASSERT_EQ(recent.size(), 2);
    EXPECT_EQ(recent[0].filename, "new.md");
    EXPECT_EQ(recent[1].filename, "old.md");
    EXPECT_EQ(SecondBrainReceiptViews::lastCompiled(receipts),
        (QList<SecondBrainPagePill::CompiledPage> {{page, false}, {page, true}}));
    EXPECT_EQ(SecondBrainReceiptViews::newestUpdatedAge(receipts, now), SecondBrainRelativeTime::age(now, now));
    EXPECT_FALSE(SecondBrainReceiptViews::newestUpdatedAge({}, now));

    using P = SecondBrainPagePills::Pill;
    EXPECT_EQ(SecondBrainPagePills::pill(page, SecondBrainReceiptViews::lastCompiled(receipts)), P::isNew);
    EXPECT_EQ(SecondBrainPagePills::pill(page, {{page, true}, {page, false}}), P::updated);
    EXPECT_FALSE(SecondBrainPagePills::pill("second-brain/wiki/other.md", {{page, true}}));
}

} // namespace
} // namespace tollvane
