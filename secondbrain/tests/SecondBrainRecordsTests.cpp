#include "secondbrain/SecondBrainRecords.h"

#include "testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace tollvane {
namespace {

TEST(SecondBrainArchiveTest, DestinationNamesAvoidTakenNames)
{
    struct Case {
        const char* name;
        QStringList taken;
        const char* expected;
    } cases[] = {
        {"a.md", {}, "a.md"},
        {"a.md", {"a.md"}, "a-2.md"},
        {"a.md", {"a.md", "a-2.md"}, "a-3.md"},
        {"notes.tar.gz", {"notes.tar.gz"}, "notes.tar-2.gz"},
        {"README", {"README"}, "README-2"},
        {".hidden", {".hidden"}, ".hidden-2"},
        {"x.", {"x."}, "x-2"},
    };
    for (const Case& c : cases) {
        const QSet<QString> taken(c.taken.begin(), c.taken.end());
        EXPECT_EQ(SecondBrainProcessedArchive::destinationName(QString::fromUtf8(c.name), taken), QString::fromUtf8(c.expected))
            << c.name;
    }
}

TEST(SecondBrainArchiveTest, MovesTheCaptureIntoProcessedUnderAFreeName)
{
    const QString inbox = test::makeTempDir(QStringLiteral("inbox"));
    QDir().mkpath(inbox + QStringLiteral("/.processed"));
    QFile old(inbox + QStringLiteral("/.processed/a.md"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("earlier");
    old.close();
    QFile capture(inbox + QStringLiteral("/a.md"));
    ASSERT_TRUE(capture.open(QIODevice::WriteOnly));
    capture.write("later");
    capture.close();
    const auto moved = SecondBrainArchiveExecutor::archive(inbox + QStringLiteral("/a.md"));
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, inbox + QStringLiteral("/.processed/a-2.md"));
    EXPECT_FALSE(QFile::exists(inbox + QStringLiteral("/a.md")));
    EXPECT_FALSE(SecondBrainArchiveExecutor::archive(inbox + QStringLiteral("/gone.md")));
}

TEST(SecondBrainLogTest, SourceTagsAndTailEntries)
{
    struct Case {
        const char* line;
        std::optional<QString> id;
    } cases[] = {
        {"- 2026-03-01: [src: sb-1f ] \"x\"", QStringLiteral("sb-1f")},
        {"[src:]", std::nullopt},
        {"[src:sb-1f", std::nullopt},
        {"[src:sb-1] and [src:sb-2]", QStringLiteral("sb-1")},
        {"no tag", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SecondBrainLog::sourceID(QString::fromUtf8(c.line)), c.id) << c.line;
    EXPECT_EQ(SecondBrainLog::compiledSourceIDs(QStringLiteral("# Log\n- x [src:sb-1]\nfree [src:sb-2] text\n")),
        (QSet<QString> {QStringLiteral("sb-1"), QStringLiteral("sb-2")}));

    using Entry = SecondBrainLogTail::Entry;
    EXPECT_EQ(SecondBrainLogTail::recent(
                  QStringLiteral("# Log\n- 2026-03-01: one\n- 2026-03-02: two\n- three\n"), 2),
        (QList<Entry> {{QStringLiteral("2026-03-02"), QStringLiteral("two")}, {std::nullopt, QStringLiteral("three")}}));
    EXPECT_EQ(SecondBrainLogTail::recent(QStringLiteral("- 2026-03-04: note:\n- 2026-3-04: x\n- 2026-03-04x\n- 2026-03-04"), 9),
        (QList<Entry> {{QStringLiteral("2026-03-04"), QStringLiteral("note")}, {std::nullopt, QStringLiteral("2026-3-04: x")},
            {std::nullopt, QStringLiteral("2026-03-04x")}, {QStringLiteral("2026-03-04"), QString()}}));
    EXPECT_TRUE(SecondBrainLogTail::recent(QStringLiteral("- a"), 0).isEmpty());
}

TEST(SecondBrainReceiptStoreTest, KeepsTheLatestFiftyAndOnlyWikiPagesOfTheWrites)
{
    SecondBrainReceiptStore store;
    const auto batch = [](int from, int count) {
        QList<SecondBrainCompileReceipt> receipts;
        for (int i = from; i < from + count; ++i)
            receipts.append({QStringLiteral("second-brain/inbox/%1.md").arg(i), {}, {}, std::nullopt});
        return receipts;
    };
    int changes = 0;
    QObject::connect(&store, &SecondBrainReceiptStore::receiptsChanged, [&] { ++changes; });
    store.record(batch(0, 40));
    store.record({});
    store.record(batch(40, 30));
    EXPECT_EQ(changes, 2);
    ASSERT_EQ(store.receipts().size(), 50);
    EXPECT_EQ(store.receipts().first().sourceRelativePath, QStringLiteral("second-brain/inbox/20.md"));

    const QList<SecondBrainCompileResponse::PageWrite> writes {
        {QStringLiteral("second-brain/wiki/sources/a.md"), QStringLiteral("x"), true, std::nullopt},
        {QStringLiteral("second-brain/log.md"), QStringLiteral("x"), true, QStringLiteral("l")},
        {QStringLiteral("second-brain/index.md"), QStringLiteral("x"), true, QStringLiteral("i")}};
    EXPECT_EQ(SecondBrainCompileReceipt::writtenWikiPagesFrom(writes),
        (QList<SecondBrainPagePill::CompiledPage> {{QStringLiteral("second-brain/wiki/sources/a.md"), true}}));
}

TEST(SecondBrainRelativeTimeTest, CoarseAgesAtTheirBoundaries)
{
    using Case = SecondBrainRelativeTime::Age::Case;
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    const std::pair<qint64, SecondBrainRelativeTime::Age> cases[] = {{59, {Case::justNow, 0}}, {60, {Case::minutes, 1}},
        {3599, {Case::minutes, 59}}, {3600, {Case::hours, 1}}, {86399, {Case::hours, 23}}, {86400, {Case::days, 1}},
        {-500, {Case::justNow, 0}}};
    for (const auto& [ago, age] : cases)
        EXPECT_EQ(SecondBrainRelativeTime::age(now.addSecs(-ago), now), age) << ago;
}

} // namespace
} // namespace tollvane
