#include "secondbrain/WikiFeedBackfill.h"

#include "secondbrain/SecondBrainTree.h"
#include "vault/tests/VaultFixture.h"

#include <QFile>
#include <gtest/gtest.h>

namespace tollvane {
namespace {

using Kind = WikiFeedPlan::SourceKind;
using Note = WikiFeedBackfillPlan::Note;
using vaultcrypto::VaultLockState;

QString feedRead(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<none>");
}

TEST(WikiFeedBackfillTest, EligibilityAndKinds)
{
    struct Case {
        const char* path;
        std::optional<Kind> kind;
    } cases[] = {
        {"notes/Idea.MD", Kind::dictation},
        {"notes/Idea.mdlock", std::nullopt},
        {"notes/Idea.txt", std::nullopt},
        {"notes/long.markdown", Kind::dictation},
        {"meetings/2024-05-01 Standup.md", Kind::meeting},
        {"Meetings/Standup.md", Kind::dictation},
        {"archive/meetings/x.md", Kind::dictation},
        {"second-brain/wiki/a.md", std::nullopt},
        {"second-brains.md", Kind::dictation},
        {"Home.md", std::nullopt},
        {"How to use Tollvane.md", std::nullopt},
        {"projects/Home.md", Kind::dictation},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WikiFeedBackfillClassify::classify(QString::fromUtf8(c.path)), c.kind) << c.path;
    EXPECT_EQ(WikiFeedBackfillPlan::eligible({"/v/a.md", "/elsewhere/b.md", "/v/Home.md", "/v/meetings/m.md"}, "/v"),
        (QList<Note> {{"a.md", Kind::dictation, 0}, {"meetings/m.md", Kind::meeting, 3}}));
}

TEST(WikiFeedBackfillTest, BatchesWalkInOrder)
{
    QList<Note> notes;
    for (int i = 59; i >= 0; --i)
        notes << Note {QStringLiteral("n%1.md").arg(i, 2, 10, QLatin1Char('0')), Kind::dictation, i};
    struct Case {
        qint64 cursor;
        qsizetype count;
        const char* first;
        qint64 next;
        bool last;
    } cases[] = {{0, 25, "n00.md", 25, false}, {25, 25, "n25.md", 50, false}, {50, 10, "n50.md", 60, true},
        {-3, 25, "n00.md", 25, false}, {80, 0, "", 60, true}};
    for (const Case& c : cases) {
        const auto batch = WikiFeedBackfillPlan::nextBatch(notes, c.cursor, 25);
        EXPECT_EQ(batch.notes.size(), c.count) << c.cursor;
        EXPECT_EQ(batch.notes.isEmpty() ? QString() : batch.notes.first().relativePath, QString::fromLatin1(c.first));
        EXPECT_EQ(batch.nextCursor, c.next);
        EXPECT_EQ(batch.isLast, c.last);
    }
    EXPECT_TRUE(WikiFeedBackfillPlan::nextBatch(notes.mid(10), 25, 25).isLast);
    const auto tied = WikiFeedBackfillPlan::nextBatch({{"b.md", Kind::dictation, 1}, {"a.md", Kind::dictation, 1}}, 0, 25);
    EXPECT_EQ(tied.notes.first().relativePath, "a.md");
}

TEST(WikiFeedBackfillTest, LedgerParse)
{
    const QString text = QStringLiteral("a\t1\n\n  b\t2  \nc\n\td\ne\t\na\t3\n");
    EXPECT_EQ(WikiFeedLedger::parse(text), (QHash<QString, QString> {{"a", "3"}, {"b", "2"}}));
    EXPECT_TRUE(WikiFeedLedger::parse(QString()).isEmpty());
}

TEST(WikiFeedBackfillTest, TheLastBatchAppendsOneLineToTheLog)
{
    const QDateTime at = QDateTime::fromString("2025-03-03T23:30:00-05:00", Qt::ISODate);
    const auto now = [at] { return at; };
    QList<Note> notes;
    for (int i = 0; i < 26; ++i)
        notes << Note {QStringLiteral("n%1.md").arg(i), Kind::dictation, i};
    const VaultLockState plain = VaultLockState::plaintext();

    // A missing log is created with just the line; the first of two batches writes nothing.
    test::FixtureVault vault;
    vault.mkdir(SecondBrainPaths::root);
    auto first = WikiFeedBackfillRunner::runOneBatch(vault.root, notes, 0, {0, 0, 26}, plain, now);
    EXPECT_EQ(first.progress, (WikiFeedBackfillProgress {0, 25, 26}));
    EXPECT_FALSE(first.complete);
    EXPECT_FALSE(QFile::exists(vault.path(SecondBrainPaths::log)));
    auto second = WikiFeedBackfillRunner::runOneBatch(vault.root, notes, first.nextCursor, first.progress, plain, now);
    EXPECT_TRUE(second.complete);
    EXPECT_EQ(second.nextCursor, 26);
    EXPECT_EQ(feedRead(vault.path(SecondBrainPaths::log)), "- 2025-03-04: [wiki-feed-backfill] fed 0, skipped 26, of 26 notes\n");

    // An existing log without a final line break keeps its text.
    test::FixtureVault kept;
    kept.write(SecondBrainPaths::log, "# Log\n- 2025-01-01: old");
    WikiFeedBackfillRunner::runOneBatch(kept.root, notes.mid(0, 3), 0, {0, 0, 3}, plain, now);
    EXPECT_EQ(feedRead(kept.path(SecondBrainPaths::log)),
        "# Log\n- 2025-01-01: old\n- 2025-03-04: [wiki-feed-backfill] fed 0, skipped 3, of 3 notes\n");

    // A log that exists but does not decode is left as it is, and so is one under a locked vault.
    test::FixtureVault broken;
    const QByteArray garbage("\xff\xfe\x00 not text", 12);
    broken.write(SecondBrainPaths::log, garbage);
    WikiFeedBackfillRunner::runOneBatch(broken.root, notes.mid(0, 1), 0, {0, 0, 1}, plain, now);
    QFile raw(broken.path(SecondBrainPaths::log));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_EQ(raw.readAll(), garbage);
    test::FixtureVault locked;
    locked.mkdir(SecondBrainPaths::root);
    const auto lockedRun = WikiFeedBackfillRunner::runOneBatch(locked.root, notes.mid(0, 1), 0, {0, 0, 1}, VaultLockState::locked(), now);
    EXPECT_TRUE(lockedRun.complete);
    EXPECT_FALSE(QFile::exists(locked.path(SecondBrainPaths::log)));

    // A cursor past the end completes at once and writes nothing.
    test::FixtureVault done;
    done.mkdir(SecondBrainPaths::root);
    const auto past = WikiFeedBackfillRunner::runOneBatch(done.root, notes.mid(0, 3), 40, {0, 0, 3}, plain, now);
    EXPECT_TRUE(past.complete);
    EXPECT_EQ(past.nextCursor, 40);
    EXPECT_FALSE(QFile::exists(done.path(SecondBrainPaths::log)));
}

} // namespace
} // namespace tollvane
