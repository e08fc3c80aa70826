#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/fswatch/tests/FakeFileWatcher.h"
#include "testing/TestEnv.h"
#include "vault/OwnWriteLedger.h"
#include "vault/VaultChangeJournal.h"
#include "vault/VaultChangeSequence.h"
#include "vault/VaultIncrementalScan.h"
#include "vault/VaultRescanCoordinator.h"
#include "vault/VaultRootWatcher.h"
#include "vault/tests/VaultFixture.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

using namespace tollvane;

TEST(VaultRootWatchPlan, RefreshesOnlyForNotesAndFoldersUnderTheRoot)
{
    const QString root = QStringLiteral("/home/u/Vault");
    struct Case {
        const char* path;
        bool refresh;
    };
    const Case cases[] = {
        {"/home/u/Vault/ideas/Plan.md", true},
        {"/home/u/Vault/Plan.MD", true},
        {"/home/u/Vault/new folder", true},
        {"/home/u/Vault/ideas/#1f2e3d", false}, // an atomic save's transient name, gone again
        {"/home/u/Vault/secret.mdlock", true}, // sealed notes are notes too
        {"/home/u/Vault/attachments/pic.png", false},
        {"/home/u/Vault/.tollvane/versions/a.md", false},
        {"/home/u/Vault/ideas/.draft.md", false},
        {"/home/u/Vault", false},
        {"/home/u/Vault2/Plan.md", false},
        {"/home/u/Other/Plan.md", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(VaultRootWatchPlan::shouldRefresh({QString::fromUtf8(c.path)}, root), c.refresh);
    }
    EXPECT_FALSE(VaultRootWatchPlan::shouldRefresh({}, root));
    EXPECT_TRUE(VaultRootWatchPlan::shouldRefresh(
        {QStringLiteral("/home/u/Vault/a.png"), QStringLiteral("/home/u/Vault/b.md")}, root));
}

TEST(VaultRootWatcher, StartingTwiceMakesOneStreamAndOverflowAnnounces)
{
    FakeFileWatcher* fake = nullptr;
    int made = 0;
    std::atomic<int> announced {0};
    VaultRootWatcher watcher(
        QStringLiteral("/v"), [&] { ++announced; },
        [&] {
            ++made;
            auto w = std::make_unique<FakeFileWatcher>();
            fake = w.get();
            return w;
        });
    watcher.start();
    watcher.start();
    EXPECT_EQ(made, 1);
    fake->deliver({{QStringLiteral("/v/x.png")}, false});
    fake->deliver({{}, true});
    watcher.waitUntilIdle();
    EXPECT_EQ(announced.load(), 1);
}

TEST(VaultRootWatcher, AnnouncesOutsideChangesOnceAndDropsOwnWrites)
{
    const QString root = test::makeTempDir(QStringLiteral("vault"));
    QDir(root).mkpath(QStringLiteral("ideas"));
    OwnWriteLedger ledger;
    std::atomic<int> announced {0};
    VaultRootWatcher watcher(
        root, [&] { ++announced; }, {}, &ledger);
    watcher.start();
    ASSERT_TRUE(watcher.isWatching());

    // Our own write: recorded right after it lands, so its events are echoes.
    {
        QFile f(root + QStringLiteral("/ideas/own.md"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mine");
    }
    ledger.record(root + QStringLiteral("/ideas/own.md"));
    QThread::msleep(500);
    watcher.waitUntilIdle();
    EXPECT_EQ(announced.load(), 0);

    // Another program's write.
    {
        QFile f(root + QStringLiteral("/ideas/theirs.md"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("theirs");
    }
    ASSERT_TRUE(test::waitFor([&] { return announced.load() >= 1; }));
    QThread::msleep(400);
    watcher.waitUntilIdle();
    EXPECT_EQ(announced.load(), 1);
}

TEST(VaultRootWatcher, SeesSealedNotesAndNewFoldersAndDropsOwnAtomicWrites)
{
    const QString root = test::makeTempDir(QStringLiteral("vault"));
    OwnWriteLedger ledger;
    std::atomic<int> announced {0};
    VaultRootWatcher watcher(
        root, [&] { ++announced; }, {}, &ledger);
    watcher.start();
    ASSERT_TRUE(watcher.isWatching());
    const auto settle = [&] {
        QThread::msleep(450);
        watcher.waitUntilIdle();
    };

    // An own write the way the writer makes it: a temporary file renamed over the note, stamped right after.
    const auto written = vaultcrypto::VaultFileIO::writeNote(
        QStringLiteral("mine"), root + QStringLiteral("/Own.md"), vaultcrypto::VaultLockState::plaintext());
    ASSERT_EQ(written.kind, vaultcrypto::VaultFileIO::WriteResult::Case::wrote);
    ledger.record(written.path);
    settle();
    EXPECT_EQ(announced.load(), 0);

    // Another program changes a sealed note: announced once for the burst.
    {
        QFile f(root + QStringLiteral("/Secret.mdlock"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("QUON...");
        f.flush();
        f.write("more");
    }
    ASSERT_TRUE(test::waitFor([&] { return announced.load() >= 1; }));
    settle();
    EXPECT_EQ(announced.load(), 1);

    ASSERT_TRUE(QDir(root).mkdir(QStringLiteral("New folder")));
    ASSERT_TRUE(test::waitFor([&] { return announced.load() >= 2; }));
    settle();
    EXPECT_EQ(announced.load(), 2);

    // An outside edit of our own note inside the echo window is no echo.
    {
        QFile f(written.path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(" and theirs");
    }
    ASSERT_TRUE(test::waitFor([&] { return announced.load() >= 3; }));
}

// The whole road of a change: file events, the announcement, the debounced rescan and the records it rereads.
TEST(VaultRootWatcher, AnOutsideEditReachesTheRecordsThroughOneRescanAndAnOwnSaveThroughNone)
{
    test::FixtureVault v;
    v.write(QStringLiteral("ideas/Plan.md"), "---\ntitle: Plan\n---\nold");
    v.write(QStringLiteral("Other.md"), "other");
    const auto state = vaultcrypto::VaultLockState::plaintext();
    OwnWriteLedger ledger;

    std::optional<VaultScanMemo> memo;
    VaultDocs docs;
    int scans = 0, reads = 0;
    std::unique_ptr<VaultRescanCoordinator> coordinator;
    const auto rescan = [&] {
        VaultScanPass pass = VaultLibrary::scan(v.root, {}, state, coordinator->scanStarting(), memo);
        memo = pass.memo;
        docs = pass.docs;
        reads += pass.reads;
        ++scans;
    };
    coordinator = std::make_unique<VaultRescanCoordinator>(0.1, rescan);
    coordinator->startObserving();
    rescan();
    ASSERT_EQ(docs.size(), 2);
    reads = 0;

    VaultRootWatcher watcher(v.root, {}, {}, &ledger); // announces on the process-wide change sequence
    watcher.start();
    ASSERT_TRUE(watcher.isWatching());
    const auto bodyOf = [&](const QString& stem) {
        for (const VaultDoc& d : docs) {
            if (d.filenameStem == stem)
                return d.bodyText();
        }
        return QString();
    };

    // Our own save: written, stamped, announced, and patched into the records by the model itself.
    const auto written
        = vaultcrypto::VaultFileIO::writeNote(QStringLiteral("mine"), v.path(QStringLiteral("Other.md")), state);
    ASSERT_EQ(written.kind, vaultcrypto::VaultFileIO::WriteResult::Case::wrote);
    ledger.record(written.path);
    coordinator->claimOwnWrite(VaultChangeSequence::announce());
    test::waitFor([] { return false; }, 600);
    EXPECT_EQ(scans, 1);

    // Another program edits a note: one rescan, which rereads that note alone.
    {
        QFile f(v.path(QStringLiteral("ideas/Plan.md")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("---\ntitle: Plan\n---\nnew from outside");
    }
    ASSERT_TRUE(test::waitFor([&] { return scans >= 2; }));
    test::waitFor([] { return false; }, 500);
    EXPECT_EQ(scans, 2);
    EXPECT_EQ(reads, 2); // the edited note, and the own save the records were never rescanned for
    EXPECT_EQ(bodyOf(QStringLiteral("Plan")), QStringLiteral("new from outside"));
    EXPECT_EQ(bodyOf(QStringLiteral("Other")), QStringLiteral("mine"));
    watcher.stop();
}

// The journal answers with paths only while every change since the asked sequence came from a watcher following the
// whole tree since before the data was walked.
TEST(VaultChangeJournal, KnowsThePathsOnlyWhileEveryChangeCameWithThem)
{
    VaultChangeJournal journal;
    const QString root = QStringLiteral("/journal/v");
    const QString note = root + QStringLiteral("/a.md");
    const int follower = 0;
    const int second = 0;
    const qint64 before = VaultChangeSequence::current();
    journal.announce(root, {note});
    EXPECT_EQ(journal.epoch(root), 0);
    EXPECT_FALSE(journal.pathsSince(root, before, 0).has_value()) << "nobody follows the tree";

    journal.follow(root, &follower);
    const qint64 epoch = journal.epoch(root);
    ASSERT_NE(epoch, 0);
    const qint64 walked = VaultChangeSequence::current();
    EXPECT_FALSE(journal.pathsSince(root, walked, 0).has_value()) << "data walked before the watches were all set";
    EXPECT_EQ(journal.pathsSince(root, walked, epoch), QSet<QString>());
    journal.announce(root, {note});
    EXPECT_EQ(journal.pathsSince(root, walked, epoch), QSet<QString>({note}));
    EXPECT_FALSE(journal.pathsSince(QStringLiteral("/journal/other"), walked, epoch).has_value());

    const qint64 written = VaultChangeSequence::announce(); // a writer's change, without paths
    EXPECT_FALSE(journal.pathsSince(root, walked, epoch).has_value());
    EXPECT_EQ(journal.pathsSince(root, written, epoch), QSet<QString>());

    // A second watcher coming and going leaves the follow as it was; the last one going ends it for good.
    journal.follow(root, &second);
    journal.unfollow(root, &second);
    EXPECT_EQ(journal.pathsSince(root, written, epoch), QSet<QString>());
    journal.unfollow(root, &follower);
    EXPECT_FALSE(journal.pathsSince(root, written, epoch).has_value());
    journal.follow(root, &follower);
    EXPECT_NE(journal.epoch(root), epoch);
    EXPECT_FALSE(journal.pathsSince(root, written, epoch).has_value());
}

TEST(VaultChangeJournal, ForgetsTheOldestPastItsBound)
{
    VaultChangeJournal journal;
    const QString root = QStringLiteral("/journal/bound");
    const int follower = 0;
    journal.follow(root, &follower);
    const qint64 walked = VaultChangeSequence::current();
    for (qsizetype i = 0; i <= VaultChangeJournal::maxAnnouncements; ++i)
        journal.announce(root, {root + QStringLiteral("/n%1.md").arg(i)});
    EXPECT_FALSE(journal.pathsSince(root, walked, journal.epoch(root)).has_value());
    EXPECT_EQ(journal.pathsSince(root, VaultChangeSequence::current() - 1, journal.epoch(root))->size(), 1);
}

// The watcher follows only once its stream watches every folder, and stops at a folder it could not watch: a change
// after that point counts as one without paths, so the rescan walks the vault and finds what the stream missed.
TEST(VaultRootWatcher, FollowsTheTreeOnlyWhileEveryFolderIsWatched)
{
    FakeFileWatcher* fake = nullptr;
    VaultChangeJournal journal;
    OwnWriteLedger ledger;
    const QString root = QStringLiteral("/follow/v");
    const QString note = root + QStringLiteral("/a.md");
    VaultRootWatcher watcher(
        root, {},
        [&] {
            auto w = std::make_unique<FakeFileWatcher>();
            fake = w.get();
            return w;
        },
        &ledger, &journal);
    watcher.start();
    fake->deliver({{note}, false});
    watcher.waitUntilIdle();
    EXPECT_EQ(journal.epoch(root), 0) << "the watches are not all set yet";

    FileEventBatch registered;
    registered.wholeTree = true;
    fake->deliver(registered);
    watcher.waitUntilIdle();
    const qint64 epoch = journal.epoch(root);
    ASSERT_NE(epoch, 0);
    const qint64 walked = VaultChangeSequence::current();
    fake->deliver({{note, root + QStringLiteral("/pic.png")}, false});
    watcher.waitUntilIdle();
    EXPECT_EQ(journal.pathsSince(root, walked, epoch), QSet<QString>({note, root + QStringLiteral("/pic.png")}));

    // An overflow while following announces without paths.
    const qint64 later = VaultChangeSequence::current();
    fake->deliver({{}, true});
    watcher.waitUntilIdle();
    EXPECT_FALSE(journal.pathsSince(root, later, epoch).has_value());

    FileEventBatch lost;
    lost.paths = {root + QStringLiteral("/b.md")};
    lost.wholeTree = false;
    fake->deliver(lost);
    watcher.waitUntilIdle();
    EXPECT_EQ(journal.epoch(root), 0);

    fake->deliver(registered);
    watcher.waitUntilIdle();
    EXPECT_NE(journal.epoch(root), 0);
    watcher.stop();
    EXPECT_EQ(journal.epoch(root), 0);
}
