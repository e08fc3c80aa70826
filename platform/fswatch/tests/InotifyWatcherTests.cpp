#include "platform/fswatch/InotifyWatcher.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

using namespace tollvane;

namespace {

struct Collector {
    std::mutex mutex;
    std::vector<FileEventBatch> batches;

    RecursiveFileWatcher::Callback callback()
    {
        return [this](const FileEventBatch& b) {
            std::lock_guard lock(mutex);
            batches.push_back(b);
        };
    }
    QStringList allPaths()
    {
        std::lock_guard lock(mutex);
        QStringList out;
        for (const auto& b : batches)
            out << b.paths;
        return out;
    }
    size_t count()
    {
        std::lock_guard lock(mutex);
        return batches.size();
    }
    bool sawPath(const QString& p) { return allPaths().contains(p); }
};

void writeFile(const QString& path, const QByteArray& bytes = "x")
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(InotifyWatcher, ReportsChangesAnywhereInTheTree)
{
    const QString root = test::makeTempDir(QStringLiteral("watch"));
    QDir(root).mkpath(QStringLiteral("a/b"));
    InotifyWatcher watcher;
    Collector seen;
    ASSERT_TRUE(watcher.start(root, 0.05, seen.callback()));
    EXPECT_EQ(watcher.watchCount(), 3);

    writeFile(root + QStringLiteral("/a/b/deep.md"));
    writeFile(root + QStringLiteral("/top.md"));
    ASSERT_TRUE(test::waitFor([&] {
        return seen.sawPath(root + QStringLiteral("/a/b/deep.md")) && seen.sawPath(root + QStringLiteral("/top.md"));
    }));
    QFile::remove(root + QStringLiteral("/top.md"));
    ASSERT_TRUE(test::waitFor([&] { return seen.count() >= 2; }));
}

TEST(InotifyWatcher, FollowsFoldersCreatedAfterStartIncludingTheirFirstFiles)
{
    const QString root = test::makeTempDir(QStringLiteral("watch"));
    InotifyWatcher watcher;
    Collector seen;
    ASSERT_TRUE(watcher.start(root, 0.05, seen.callback()));
    // The file may land before the new folder's watch exists; it must still be reported.
    QDir(root).mkpath(QStringLiteral("new/inner"));
    writeFile(root + QStringLiteral("/new/inner/first.md"));
    ASSERT_TRUE(test::waitFor([&] { return seen.sawPath(root + QStringLiteral("/new/inner/first.md")); }));
    ASSERT_TRUE(test::waitFor([&] { return watcher.watchCount() == 3; }));
    writeFile(root + QStringLiteral("/new/inner/second.md"));
    ASSERT_TRUE(test::waitFor([&] { return seen.sawPath(root + QStringLiteral("/new/inner/second.md")); }));
}

TEST(InotifyWatcher, CoalescesABurstIntoOneBatchWithEachPathOnce)
{
    const QString root = test::makeTempDir(QStringLiteral("watch"));
    InotifyWatcher watcher;
    Collector seen;
    ASSERT_TRUE(watcher.start(root, 0.3, seen.callback()));
    for (int i = 0; i < 20; ++i)
        writeFile(root + QStringLiteral("/same.md"), QByteArray::number(i));
    ASSERT_TRUE(test::waitFor([&] { return seen.count() >= 1; }));
    QThread::msleep(400);
    ASSERT_EQ(seen.count(), 1u);
    EXPECT_EQ(seen.allPaths(), QStringList {root + QStringLiteral("/same.md")});
}

TEST(InotifyWatcher, DropsWatchesOfRemovedFoldersAndIgnoresLinkLoops)
{
    const QString root = test::makeTempDir(QStringLiteral("watch"));
    QDir(root).mkpath(QStringLiteral("gone/sub"));
    QFile::link(root, root + QStringLiteral("/loop"));
    InotifyWatcher watcher;
    Collector seen;
    ASSERT_TRUE(watcher.start(root, 0.05, seen.callback()));
    EXPECT_EQ(watcher.watchCount(), 3);
    QDir(root + QStringLiteral("/gone")).removeRecursively();
    ASSERT_TRUE(test::waitFor([&] { return watcher.watchCount() == 1; }));
}

TEST(InotifyWatcher, RefusesAMissingRootAndStopsCleanly)
{
    InotifyWatcher watcher;
    Collector seen;
    EXPECT_FALSE(watcher.start(test::testHome() + QStringLiteral("/no-such-folder"), 0.05, seen.callback()));
    EXPECT_FALSE(watcher.isWatching());

    const QString root = test::makeTempDir(QStringLiteral("watch"));
    ASSERT_TRUE(watcher.start(root, 0.05, seen.callback()));
    EXPECT_TRUE(watcher.isWatching());
    watcher.stop();
    EXPECT_FALSE(watcher.isWatching());
    writeFile(root + QStringLiteral("/after.md"));
    QThread::msleep(150);
    EXPECT_EQ(seen.count(), 0u);
}
