#include "platform/fswatch/RecursiveFileWatcher.h"
#include "testing/TestEnv.h"
#include "vault/OwnWriteLedger.h"
#include "vault/VaultRootWatcher.h"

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
