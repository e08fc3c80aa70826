#include "platform/fswatch/InotifyWatcher.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <unistd.h>
#include <vector>

using namespace tollvane;

namespace {

struct Collector {
    std::mutex mutex;
    std::vector<FileEventBatch> batches; // the ones with events
    std::vector<std::pair<bool, int>> coverage; // each coverage report alone, with the watch count at its time
    const InotifyWatcher* watcher = nullptr;

    RecursiveFileWatcher::Callback callback()
    {
        return [this](const FileEventBatch& b) {
            std::lock_guard lock(mutex);
            if (b.paths.isEmpty() && !b.overflowed && b.wholeTree)
                coverage.emplace_back(*b.wholeTree, watcher ? watcher->watchCount() : -1);
            else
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
    // The folders below the root are registered on the watcher's thread.
    ASSERT_TRUE(test::waitFor([&] { return watcher.watchCount() == 3; }));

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
    // The window is wide enough that a loaded machine still finishes the burst inside it.
    ASSERT_TRUE(watcher.start(root, 1.0, seen.callback()));
    for (int i = 0; i < 20; ++i)
        writeFile(root + QStringLiteral("/same.md"), QByteArray::number(i));
    ASSERT_TRUE(test::waitFor([&] { return seen.count() >= 1; }));
    QThread::msleep(1100);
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
    ASSERT_TRUE(test::waitFor([&] { return watcher.watchCount() == 3; }));
    QDir(root + QStringLiteral("/gone")).removeRecursively();
    ASSERT_TRUE(test::waitFor([&] { return watcher.watchCount() == 1; }));
}

TEST(InotifyWatcher, WatchesARootReachedThroughALinkUnderTheLinkPath)
{
    const QString real = test::makeTempDir(QStringLiteral("watch"));
    QDir(real).mkpath(QStringLiteral("sub"));
    const QString link = real + QStringLiteral("-link");
    ASSERT_TRUE(QFile::link(real, link));
    InotifyWatcher watcher;
    Collector seen;
    ASSERT_TRUE(watcher.start(link, 0.05, seen.callback()));
    ASSERT_TRUE(test::waitFor([&] { return watcher.watchCount() == 2; }));
    writeFile(real + QStringLiteral("/sub/note.md"));
    ASSERT_TRUE(test::waitFor([&] { return seen.sawPath(link + QStringLiteral("/sub/note.md")); }));
    watcher.stop();
    QFile::remove(link);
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

TEST(InotifyWatcher, AnEventQueueOverflowIsReportedSoTheReceiverLooksAtEverything)
{
    QFile limitFile(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
    ASSERT_TRUE(limitFile.open(QIODevice::ReadOnly));
    const int limit = limitFile.readAll().trimmed().toInt();
    if (limit <= 0 || limit > 200000)
        GTEST_SKIP() << "inotify queue limit " << limit << " is too large to fill in a test";

    const QString root = test::makeTempDir(QStringLiteral("watch"));
    std::atomic<bool> release {false};
    std::atomic<bool> blocked {false};
    std::mutex mutex;
    std::vector<FileEventBatch> batches;
    InotifyWatcher watcher;
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag = true; } // a failed assertion must not leave the watcher's thread held
    } guard {release};
    // The first batch holds the watcher's thread, so nothing drains the kernel's queue while it fills up.
    ASSERT_TRUE(watcher.start(root, 0.02, [&](const FileEventBatch& b) {
        {
            std::lock_guard lock(mutex);
            batches.push_back(b);
        }
        blocked = true;
        while (!release.load())
            QThread::msleep(5);
    }));
    writeFile(root + QStringLiteral("/first.md"));
    ASSERT_TRUE(test::waitFor([&] { return blocked.load(); }));

    // Each new file gives at least a create and a close event.
    const QByteArray base = QFile::encodeName(root);
    for (int i = 0; i < limit / 2 + 100; ++i) {
        const QByteArray path = base + "/n" + QByteArray::number(i) + ".md";
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    release = true;
    ASSERT_TRUE(test::waitFor([&] {
        std::lock_guard lock(mutex);
        return std::any_of(batches.begin(), batches.end(), [](const FileEventBatch& b) { return b.overflowed; });
    }));
    watcher.stop();
}

// The stream says once that it watches the whole tree, after the last folder's watch is set.
TEST(InotifyWatcher, ReportsTheWholeTreeWatchedOnceTheFirstRegistrationEnds)
{
    const QString root = test::makeTempDir(QStringLiteral("watch"));
    for (int i = 0; i < 40; ++i)
        QDir(root).mkpath(QStringLiteral("f%1/g").arg(i));
    InotifyWatcher watcher;
    Collector seen;
    seen.watcher = &watcher;
    ASSERT_TRUE(watcher.start(root, 0.05, seen.callback()));
    ASSERT_TRUE(test::waitFor([&] {
        std::lock_guard lock(seen.mutex);
        return !seen.coverage.empty();
    }));
    std::lock_guard lock(seen.mutex);
    ASSERT_EQ(seen.coverage.size(), 1u);
    EXPECT_TRUE(seen.coverage.front().first);
    EXPECT_EQ(seen.coverage.front().second, 81);
}
