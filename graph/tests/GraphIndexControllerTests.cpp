#include "graph/GraphBuilder.h"
#include "graph/GraphExport.h"
#include "graph/GraphIndexController.h"
#include "graph/GraphReadKept.h"
#include "graph/GraphUpdater.h"
#include "graph/UnwrittenSidecars.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "packages/TollvaneVaultCrypto/VaultSidecarReconciler.h"
#include "platform/files/AtomicFile.h"
#include "testing/TestEnv.h"
#include "testing/WrittenBytes.h"
#include "vault/VaultChangeSequence.h"
#include "vault/VaultScan.h"
#include "vault/VaultScanCache.h"
#include "vault/VaultSessionEvents.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace tollvane;

namespace {

void writeNote(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

std::optional<VaultGraph> graphOnDisk(const QString& root)
{
    QFile f(GraphPersistPolicy::graphPath(root));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return GraphExport::decode(f.readAll());
}

bool hasReference(const std::optional<VaultGraph>& graph, const QString& fromFile)
{
    if (!graph)
        return false;
    return std::any_of(graph->edges.begin(), graph->edges.end(),
        [&](const GraphEdge& e) { return e.relation == "references" && e.sourceFile == fromFile; });
}

QDateTime graphWritten(const QString& root)
{
    return QFileInfo(GraphPersistPolicy::graphPath(root)).fileTime(QFileDevice::FileModificationTime);
}

// A note as a window's scan would hand it over, named "<name>.md" under the root.
VaultDoc scannedNote(const QString& root, const QString& name, const QString& body)
{
    VaultDoc d;
    d.path = root + "/" + name + ".md";
    d.title = d.filenameStem = name;
    d.setBodyText(body);
    return d;
}

// A vault holding "Plan", and the "Scanned" note linking to it that only a window's docs hold.
struct PlanVault {
    PlanVault() { writeNote(root + "/Plan.md", "---\ntitle: Plan\n---\nThe plan\n"); }
    QTemporaryDir dir;
    const QString root = dir.path();
    const VaultDoc plan = scannedNote(root, "Plan", "The plan");
    const VaultDoc scanned = scannedNote(root, "Scanned", "See [[Plan]]");
};

} // namespace

TEST(GraphIndexController, TheFileOnDiskFollowsAnEditAfterItsAnnouncement)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    writeNote(root + "/Plan.md", "---\ntitle: Plan\n---\nThe plan\n");
    writeNote(root + "/Notes.md", "---\ntitle: Notes\n---\nNothing linked yet\n");
    GraphIndexController controller([root] { return std::optional<QString>(root); });
    controller.start();
    ASSERT_TRUE(test::waitFor([&] { return controller.graphGeneration() == 1; }));
    ASSERT_TRUE(graphOnDisk(root));
    EXPECT_FALSE(hasReference(graphOnDisk(root), "Notes.md"));
    EXPECT_TRUE(QFile::exists(root + "/.tollvane/AGENTS.md"));
    controller.start(); // a second start changes nothing
    EXPECT_EQ(controller.graphGeneration(), 1);

    // A burst of announced edits gives one rebuild, and the file and the shown graph hold the new link.
    writeNote(root + "/Notes.md", "---\ntitle: Notes\n---\nSee [[Plan]]\n");
    VaultChangeSequence::announce();
    VaultChangeSequence::announce();
    ASSERT_TRUE(test::waitFor([&] { return hasReference(graphOnDisk(root), "Notes.md"); }));
    ASSERT_TRUE(test::waitFor([&] { return controller.graphGeneration() == 2; }));
    EXPECT_TRUE(hasReference(controller.currentGraph(), "Notes.md"));
}

// The file is one complete graph that outside agents read whole, so each change rewrites all of it: after a write,
// changes within the file's size over the write rate are shown at once but written together once that wait ends.
TEST(GraphIndexController, ChangesSoonAfterAWriteAreWrittenTogetherWithTheNewest)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    writeNote(root + "/Plan.md", "---\ntitle: Plan\n---\nThe plan\n");
    writeNote(root + "/Notes.md", "---\ntitle: Notes\n---\nNothing linked yet\n");
    writeNote(root + "/Other.md", "---\ntitle: Other\n---\nNothing linked yet\n");
    GraphIndexController controller([root] { return std::optional<QString>(root); });
    controller.start();
    ASSERT_TRUE(test::waitFor([&] { return controller.graphGeneration() == 1 && graphOnDisk(root); }));
    const qint64 bytes = QFileInfo(GraphPersistPolicy::graphPath(root)).size();
    const int spacingMs = test::scaledMs(6000);
    controller.setGraphWriteRate(std::max<qint64>(1, bytes * 1000 / spacingMs));
    QElapsedTimer sinceWrite;
    sinceWrite.start();

    writeNote(root + "/Notes.md", "---\ntitle: Notes\n---\nSee [[Plan]]\n");
    VaultChangeSequence::announce();
    ASSERT_TRUE(test::waitFor([&] { return controller.graphGeneration() == 2; }));
    EXPECT_TRUE(hasReference(controller.currentGraph(), "Notes.md")); // shown at once
    writeNote(root + "/Other.md", "---\ntitle: Other\n---\nSee [[Plan]] too\n");
    VaultChangeSequence::announce();
    ASSERT_TRUE(test::waitFor([&] { return controller.graphGeneration() == 3; }));
    EXPECT_TRUE(hasReference(controller.currentGraph(), "Other.md"));
    const bool held = !hasReference(graphOnDisk(root), "Notes.md");
    if (sinceWrite.elapsed() < spacingMs) {
        EXPECT_TRUE(held);
    }

    // One write brings both; the file never holds the first change alone.
    bool partial = false;
    ASSERT_TRUE(test::waitFor(
        [&] {
            const std::optional<VaultGraph> onDisk = graphOnDisk(root);
            partial = partial || (hasReference(onDisk, "Notes.md") && !hasReference(onDisk, "Other.md"));
            return hasReference(onDisk, "Other.md");
        },
        spacingMs + 10000));
    EXPECT_FALSE(partial);
    EXPECT_TRUE(hasReference(graphOnDisk(root), "Notes.md"));
}

// While the pace holds a changed graph's write back (at a million notes, minutes), the graph the file still holds
// is not kept beside the newer one to compare the next change with: its node and edge lists were a second graph's
// worth of memory after the first edit. Changes undone within the wait still write nothing.
TEST(GraphIndexController, AHeldWriteKeepsNoCopyOfTheGraphTheFileHolds)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    writeNote(root + "/Plan.md", "---\ntitle: Plan\n---\nThe plan\n");
    writeNote(root + "/Notes.md", "---\ntitle: Notes\n---\nSee [[Plan]]\n");
    GraphIndexController controller([root] { return std::optional<QString>(root); });
    controller.start();
    ASSERT_TRUE(test::waitFor([&] { return controller.graphGeneration() == 1 && graphOnDisk(root); }));
    const VaultGraph first = *controller.currentGraph();
    const QByteArray stored = [&] {
        QFile f(GraphPersistPolicy::graphPath(root));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    controller.setGraphWriteRate(1); // a byte a second: every wait outlasts the test

    writeNote(root + "/Notes.md", "---\ntitle: Notes\n---\nSee [[Plan]] and [[New]]\n");
    writeNote(root + "/New.md", "---\ntitle: New\n---\nA new note\n");
    VaultChangeSequence::announce();
    ASSERT_TRUE(test::waitFor([&] { return controller.graphGeneration() == 2; }));
    ASSERT_GT(controller.currentGraph()->edges.size(), first.edges.size());
    ASSERT_FALSE(first.edges.isEmpty());
    // The replaced graph is let go off the main thread: then only this test holds the first one's lists.
    EXPECT_TRUE(test::waitFor([&] { return first.nodes.isDetached() && first.edges.isDetached(); }));

    // Undone before the wait ends: the held write is dropped, and the file stays as it was.
    QFile::remove(root + "/New.md");
    writeNote(root + "/Notes.md", "---\ntitle: Notes\n---\nSee [[Plan]]\n");
    VaultChangeSequence::announce();
    ASSERT_TRUE(test::waitFor([&] { return controller.graphGeneration() == 3; }));
    EXPECT_EQ(*controller.currentGraph(), first);
    controller.stop(); // writes what the pace still holds
    QFile f(GraphPersistPolicy::graphPath(root));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), stored);
}

// A relock may have cut short the step of the last rebuild, so the unlock after it rebuilds with no vault change;
// an unlock with no relock before it does not.
TEST(GraphIndexController, AnUnlockAfterARelockRebuildsOnce)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    writeNote(root + "/Plan.md", "---\ntitle: Plan\n---\nThe plan\n");
    auto steps = std::make_shared<std::atomic<int>>(0);
    GraphIndexController controller([root] { return std::optional<QString>(root); });
    controller.setAfterRebuild([steps](const VaultDocs&, const QString&, qint64, const QString&,
                                   const vaultcrypto::VaultLockState&, const std::function<bool()>&) { ++*steps; });
    controller.start();
    ASSERT_TRUE(test::waitFor([&] { return controller.graphGeneration() == 1; }));
    VaultSessionEvents::shared().announceRelock();
    VaultSessionEvents::shared().announceResolved();
    ASSERT_TRUE(test::waitFor([&] { return controller.graphGeneration() == 2; }));
    EXPECT_EQ(steps->load(), 2);
    VaultSessionEvents::shared().announceResolved();
    EXPECT_FALSE(test::waitFor([&] { return controller.graphGeneration() == 3; }, 1000));
}

TEST(GraphIndexController, TheStepAfterARebuildGetsItsDocsSequenceAndTheGraphsTimestamp)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    writeNote(root + "/Plan.md", "---\ntitle: Plan\n---\nThe plan\n");
    writeNote(root + "/Notes.md", "---\ntitle: Notes\n---\nSee [[Plan]]\n");
    struct Seen {
        QStringList paths;
        QString root;
        qint64 sequence = -1;
        QString generatedAt;
    };
    auto seen = std::make_shared<std::optional<Seen>>();
    auto mutex = std::make_shared<std::mutex>();
    GraphIndexController controller([root] { return std::optional<QString>(root); });
    const qint64 sequence = VaultChangeSequence::current();
    controller.setAfterRebuild(
        [seen, mutex](const VaultDocs& docs, const QString& vaultRoot, qint64 seq, const QString& generatedAt,
            const vaultcrypto::VaultLockState&, const std::function<bool()>&) {
            Seen s {{}, vaultRoot, seq, generatedAt};
            for (const VaultDoc& d : docs)
                s.paths << QFileInfo(d.path).fileName();
            s.paths.sort();
            std::lock_guard lock(*mutex);
            *seen = s;
        });
    controller.start();
    ASSERT_TRUE(test::waitFor([&] { return controller.graphGeneration() == 1; }));
    std::lock_guard lock(*mutex);
    ASSERT_TRUE(*seen);
    EXPECT_EQ((*seen)->paths, (QStringList {"Notes.md", "Plan.md"}));
    EXPECT_EQ((*seen)->root, root);
    EXPECT_GE((*seen)->sequence, sequence);
    // The step runs after the graph is written, with the same timestamp.
    QFile f(GraphPersistPolicy::graphPath(root));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("\"generated_at\":\"" + (*seen)->generatedAt.toUtf8() + "\""));
}

TEST(GraphIndexController, ARebuildTakesTheDocsPublishedForItsRootWhenTheyCoverTheChangesSeen)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    writeNote(root + "/Plan.md", "---\ntitle: Plan\n---\nThe plan\n");
    VaultDoc published;
    published.path = root + "/Published.md";
    published.title = "Published";
    published.filenameStem = "Published";
    published.setBodyText("See [[Plan]]");
    VaultDoc plan = published;
    plan.path = root + "/Plan.md";
    plan.title = plan.filenameStem = "Plan";
    plan.setBodyText("The plan");
    // Docs of another root, or older than the changes seen, are not taken: the vault on disk is scanned.
    VaultChangeSequence::announce();
    VaultScanCache::shared().publish({plan, published}, root + "-elsewhere", VaultChangeSequence::current());
    GraphIndexController scanning([root] { return std::optional<QString>(root); });
    scanning.start();
    ASSERT_TRUE(test::waitFor([&] { return scanning.graphGeneration() == 1; }));
    EXPECT_FALSE(hasReference(scanning.currentGraph(), "Published.md"));

    ASSERT_TRUE(VaultScanCache::shared().publish({plan, published}, root, VaultChangeSequence::current()));
    GraphIndexController cached([root] { return std::optional<QString>(root); });
    cached.start();
    ASSERT_TRUE(test::waitFor([&] { return cached.graphGeneration() == 1; }));
    EXPECT_TRUE(hasReference(cached.currentGraph(), "Published.md"));
}

// A large vault's rebuild takes a while, and every change meanwhile handed the rebuilds' thread one more rebuild,
// each holding its own generation of every note until it had run (five generations of a million notes after an
// edit). The newest takes the place of the one still waiting: that one never runs, and its docs are let go at once.
TEST(GraphIndexController, ARebuildWaitingItsTurnGivesWayToANewerOne)
{
    const PlanVault vault;
    const QString& root = vault.root;
    struct Gate {
        std::mutex mutex;
        std::condition_variable turn;
        bool entered = false;
        bool open = false;
        QList<qint64> sequences;
    };
    auto gate = std::make_shared<Gate>();
    GraphIndexController controller([root] { return std::optional<QString>(root); });
    controller.setAfterRebuild([gate](const VaultDocs&, const QString&, qint64 sequence, const QString&,
                                   const vaultcrypto::VaultLockState&, const std::function<bool()>&) {
        std::unique_lock lock(gate->mutex);
        gate->sequences << sequence;
        gate->entered = true;
        gate->turn.notify_all();
        gate->turn.wait(lock, [&] { return gate->open; });
    });
    const auto publish = [&](const QList<VaultDoc>& docs) {
        VaultChangeSequence::announce();
        const qint64 sequence = VaultChangeSequence::current();
        EXPECT_TRUE(VaultScanCache::shared().publish(docs, root, sequence));
        return sequence;
    };
    const qint64 first = publish({vault.plan});
    controller.start();
    {
        std::unique_lock lock(gate->mutex);
        ASSERT_TRUE(gate->turn.wait_for(lock, std::chrono::seconds(30), [&] { return gate->entered; }));
    }
    // Two changes while the first rebuild runs; each list is one of its own, as a scan's is.
    VaultDocs second {vault.plan, scannedNote(root, "Second", "See [[Plan]]")};
    publish(second);
    ASSERT_TRUE(test::waitFor([&] { return controller.rebuildsHandedOn() == 2; }));
    const qint64 third = publish({vault.plan, vault.scanned});
    ASSERT_TRUE(test::waitFor([&] { return controller.rebuildsHandedOn() == 3; }));
    // Nobody but this test holds the list the newest change replaced.
    EXPECT_TRUE(test::waitFor([&] { return second.isDetached(); }));

    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->turn.notify_all();
    ASSERT_TRUE(test::waitFor([&] { return hasReference(controller.currentGraph(), "Scanned.md"); }));
    std::lock_guard lock(gate->mutex);
    EXPECT_EQ(gate->sequences, (QList<qint64> {first, third}));
    EXPECT_EQ(controller.graphGeneration(), 2);
}

// At launch the window's scan is still reading the vault when the graph starts: the graph waits for its docs rather
// than reading every note a second time beside it.
TEST(GraphIndexController, ARebuildJoinsTheScanInFlightForItsRoot)
{
    const PlanVault vault;
    const QString& root = vault.root;
    const VaultDoc &plan = vault.plan, &scanned = vault.scanned;
    VaultChangeSequence::announce();
    std::atomic<bool> release = false;
    QFuture<VaultDocs> inFlight = VaultScanCache::shared().scan(root, VaultChangeSequence::current(), [&] {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return VaultDocs {plan, scanned};
    });
    GraphIndexController joining([root] { return std::optional<QString>(root); });
    joining.start();
    release = true;
    ASSERT_TRUE(test::waitFor([&] { return joining.graphGeneration() == 1; }));
    // Only the scan in flight knew of this note; a scan of the folder would not.
    EXPECT_TRUE(hasReference(joining.currentGraph(), "Scanned.md"));
    ASSERT_TRUE(test::waitFor([&] { return inFlight.isFinished(); }));
}

// After an outside change both the window and the graph wait out the same burst; a graph that found the window's
// scan not yet begun read the whole vault again, and held every note's text twice (hundreds of MB at 100,000 notes).
TEST(GraphIndexController, ARebuildWaitsForTheWindowsScanOfTheChange)
{
    const PlanVault vault;
    const QString& root = vault.root;
    const VaultDoc &plan = vault.plan, &scanned = vault.scanned;
    ASSERT_TRUE(VaultScanCache::shared().publish({plan}, root, VaultChangeSequence::current()));
    VaultChangeSequence::announce(); // the change the window has not scanned yet
    GraphIndexController waiting([root] { return std::optional<QString>(root); });
    waiting.start();
    QCoreApplication::processEvents();
    EXPECT_EQ(waiting.graphGeneration(), 0);
    ASSERT_TRUE(VaultScanCache::shared().publish({plan, scanned}, root, VaultChangeSequence::current()));
    ASSERT_TRUE(test::waitFor([&] { return waiting.graphGeneration() == 1; }));
    // Only the window's docs knew of this note; a scan of the folder would not.
    EXPECT_TRUE(hasReference(waiting.currentGraph(), "Scanned.md"));
}

// A window's scan that has ended is published only once its tasks and folders are counted (seconds in a large
// vault, longer on a slow machine): a graph started in between found nothing in flight and nothing published, and
// read the whole vault itself beside the window's copy.
TEST(GraphIndexController, ARebuildWaitsForTheWindowTakingInTheScanThatJustEnded)
{
    const PlanVault vault;
    const QString& root = vault.root;
    const VaultDoc &plan = vault.plan, &scanned = vault.scanned;
    VaultChangeSequence::announce();
    const qint64 sequence = VaultChangeSequence::current();
    QFuture<VaultDocs> ended
        = VaultScanCache::shared().scan(root, sequence, [&] { return VaultDocs {plan, scanned}; }, false);
    ASSERT_TRUE(test::waitFor([&] { return ended.isFinished(); }));
    ASSERT_FALSE(VaultScanCache::shared().hasScanInFlight());
    GraphIndexController waiting([root] { return std::optional<QString>(root); });
    waiting.start();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(waiting.graphGeneration(), 0);
    ASSERT_TRUE(VaultScanCache::shared().publish(ended.result(), root, sequence));
    ASSERT_TRUE(test::waitFor([&] { return waiting.graphGeneration() == 1; }));
    // Only the window's docs knew of this note; a scan of the folder would not.
    EXPECT_TRUE(hasReference(waiting.currentGraph(), "Scanned.md"));
}

// A window's first scan of a large vault can outlast the patience on a slow machine: the graph read the vault itself
// beside it and its step kept the second copy of every note for good.
TEST(GraphIndexController, ARebuildOutwaitsItsPatienceWhileTheWindowIsStillReading)
{
    const PlanVault vault;
    const QString& root = vault.root;
    const VaultDoc &plan = vault.plan, &scanned = vault.scanned;
    ASSERT_TRUE(VaultScanCache::shared().publish({plan}, root, VaultChangeSequence::current()));
    std::atomic<bool> release = false;
    QFuture<VaultDocs> reading = VaultScanCache::shared().scan(root, VaultChangeSequence::current(), [&] {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return VaultDocs {plan};
    });
    VaultChangeSequence::announce(); // a change after the window's scan began
    GraphIndexController waiting([root] { return std::optional<QString>(root); });
    waiting.setWindowScanPatience(20);
    waiting.start();
    // Many times the patience, and no graph of its own.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 400)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(waiting.graphGeneration(), 0);
    // The window publishes what it read: the graph is built from it.
    ASSERT_TRUE(VaultScanCache::shared().publish({plan, scanned}, root, VaultChangeSequence::current()));
    ASSERT_TRUE(test::waitFor([&] { return waiting.graphGeneration() == 1; }));
    EXPECT_TRUE(hasReference(waiting.currentGraph(), "Scanned.md"));
    release = true;
    ASSERT_TRUE(test::waitFor([&] { return reading.isFinished(); }));
}

// Every launch wrote the whole graph again, the same notes or not.
TEST(GraphIndexController, TheGraphIsWrittenOnlyWhenItChanged)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    writeNote(root + "/Plan.md", "---\ntitle: Plan\n---\nThe plan\n");
    writeNote(root + "/Notes.md", "---\ntitle: Notes\n---\nSee [[Plan]]\n");
    const QString path = GraphPersistPolicy::graphPath(root);
    const auto stamp = [&] {
        return QFileInfo(path).exists() ? QFileInfo(path).fileTime(QFileDevice::FileModificationTime) : QDateTime();
    };
    QDateTime written;
    {
        GraphIndexController first([root] { return std::optional<QString>(root); });
        first.start();
        ASSERT_TRUE(test::waitFor([&] { return first.graphGeneration() == 1; }));
        written = stamp();
        ASSERT_TRUE(written.isValid());
    }
    // A later launch over the same vault, past the file system's time resolution.
    test::waitFor([] { return false; }, 20);
    GraphIndexController second([root] { return std::optional<QString>(root); });
    second.start();
    ASSERT_TRUE(test::waitFor([&] { return second.graphGeneration() == 1; }));
    EXPECT_EQ(stamp(), written);

    // A change the graph does not see (a body edit without links) writes nothing either; a new link does.
    writeNote(root + "/Plan.md", "---\ntitle: Plan\n---\nThe plan, longer\n");
    VaultChangeSequence::announce();
    ASSERT_TRUE(test::waitFor([&] { return second.graphGeneration() == 2; }));
    EXPECT_EQ(stamp(), written);
    writeNote(root + "/Plan.md", "---\ntitle: Plan\n---\nSee [[Notes]]\n");
    VaultChangeSequence::announce();
    ASSERT_TRUE(test::waitFor([&] { return hasReference(graphOnDisk(root), "Plan.md"); }));
    EXPECT_NE(stamp(), written);
}

// The rebuild runs on a pool of its own: with every thread of the shared pool held (as the raster painter's waits
// and long jobs hold them), the graph is still built.
TEST(GraphIndexController, ARebuildDoesNotWaitForTheSharedPool)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    writeNote(root + "/Plan.md", "---\ntitle: Plan\n---\nThe plan\n");
    QThreadPool* shared = QThreadPool::globalInstance();
    std::mutex mutex;
    std::condition_variable wake;
    bool open = false;
    std::atomic<int> holding {0};
    for (int i = 0; i < shared->maxThreadCount(); ++i)
        shared->start([&] {
            ++holding;
            std::unique_lock lock(mutex);
            wake.wait(lock, [&] { return open; });
        });
    ASSERT_TRUE(test::waitFor([&] { return holding.load() == shared->maxThreadCount(); }));
    GraphIndexController controller([root] { return std::optional<QString>(root); });
    controller.start();
    const bool built = test::waitFor([&] { return controller.graphGeneration() == 1; });
    {
        std::lock_guard lock(mutex);
        open = true;
    }
    wake.notify_all();
    shared->waitForDone();
    EXPECT_TRUE(built);
}

namespace {

// A step after a rebuild held as a million notes' refresh is, until the quit cuts it; bounded, so a fault fails the
// test. A rebuild handed meanwhile waits behind it.
struct HeldStep {
    std::mutex mutex;
    std::condition_variable changed;
    int runs = 0;
    bool cancelSeen = false;
    bool ended = false;

    static GraphIndexController::AfterRebuild of(const std::shared_ptr<HeldStep>& step)
    {
        return [step](const VaultDocs&, const QString&, qint64, const QString&, const vaultcrypto::VaultLockState&,
                   const std::function<bool()>& cancelled) {
            {
                std::lock_guard lock(step->mutex);
                ++step->runs;
            }
            step->changed.notify_all();
            QDeadlineTimer deadline(test::scaledMs(20000));
            while (!cancelled() && !deadline.hasExpired())
                std::this_thread::yield();
            std::lock_guard lock(step->mutex);
            step->cancelSeen = cancelled();
            step->ended = true;
        };
    }
    bool waitRuns(int count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(
            lock, std::chrono::milliseconds(test::scaledMs(10000)), [&] { return runs == count; });
    }
};

} // namespace

// Nothing at the process's end waits for the rebuilds' thread: a quit that came while a large vault's rebuild ran
// left it reading statics the exit was already destroying. The quit cuts the running step short and waits for it
// before the event loop returns, and no change after it starts another rebuild.
TEST(GraphIndexController, AQuitEndsTheRunningRebuildBeforeTheEventLoopReturns)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    writeNote(root + "/Plan.md", "---\ntitle: Plan\n---\nThe plan\n");
    auto step = std::make_shared<HeldStep>();
    GraphIndexController controller([root] { return std::optional<QString>(root); });
    controller.setAfterRebuild(HeldStep::of(step));
    controller.start();
    ASSERT_TRUE(step->waitRuns(1));
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    {
        std::lock_guard lock(step->mutex);
        EXPECT_TRUE(step->ended);
        EXPECT_TRUE(step->cancelSeen);
    }

    writeNote(root + "/Notes.md", "---\ntitle: Notes\n---\nSee [[Plan]]\n");
    VaultChangeSequence::announce();
    EXPECT_FALSE(test::waitFor(
        [&] {
            std::lock_guard lock(step->mutex);
            return step->runs > 1;
        },
        GraphIndexController::debounceMs + 1500));
    // Nor is the stopped rebuild's graph taken in afterwards: it would hand the graph it replaces to the thread.
    EXPECT_EQ(controller.graphGeneration(), 0);
}

// The quit makes the files beside the notes from the notes as saved. A change announced as the quit came (the open
// note's last save), its rebuild still in its pause, was lost: written by neither the quit nor the run, it left the
// next launch to write the files again. Built and written by the quit, it leaves the next launch nothing to write.
TEST(GraphIndexController, AQuitBuildsTheChangeNoRebuildWasHandedYetAndTheNextLaunchWritesNothing)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    writeNote(root + "/Plan.md", "---\ntitle: Plan\n---\nThe plan\n");
    writeNote(root + "/Notes.md", "---\ntitle: Notes\n---\nNothing linked yet\n");
    auto stepBodies = std::make_shared<QStringList>();
    {
        GraphIndexController run([root] { return std::optional<QString>(root); });
        run.setAfterRebuild([stepBodies](const VaultDocs& docs, const QString&, qint64, const QString&,
                                const vaultcrypto::VaultLockState&, const std::function<bool()>&) {
            for (const VaultDoc& doc : docs)
                if (doc.title == QLatin1String("Notes"))
                    *stepBodies << doc.bodyText();
        });
        run.start();
        ASSERT_TRUE(test::waitFor([&] { return run.graphGeneration() == 1 && graphOnDisk(root); }));
        writeNote(root + "/Notes.md", "---\ntitle: Notes\n---\nSee [[Plan]]\n");
        VaultChangeSequence::announce();
        run.stop();
        EXPECT_TRUE(hasReference(graphOnDisk(root), "Notes.md"));
        // The step after the rebuild (the copilot's digests) had the note as saved too.
        EXPECT_TRUE(stepBodies->value(stepBodies->size() - 1).contains(QStringLiteral("See [[Plan]]")))
            << stepBodies->join(QStringLiteral(" | ")).toStdString();
    }
    const auto written = graphWritten(root);
    test::waitFor([] { return false; }, 20); // past the file system's time resolution
    GraphIndexController next([root] { return std::optional<QString>(root); });
    next.start();
    ASSERT_TRUE(test::waitFor([&] { return next.graphGeneration() == 1; }));
    EXPECT_EQ(graphWritten(root), written);
}

// A quit with no time for the files (a million notes' take half a minute to write) writes none of them: the write
// the pace held back is dropped, and the file stays as the run left it. The next launch finds it behind the notes
// and writes it once; the launch after that writes nothing.
TEST(GraphIndexController, AQuitWithNoTimeForTheFilesLeavesThemToTheNextLaunchWhichWritesThemOnce)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    writeNote(root + "/Plan.md", "---\ntitle: Plan\n---\nThe plan\n");
    writeNote(root + "/Notes.md", "---\ntitle: Notes\n---\nNothing linked yet\n");
    {
        GraphIndexController run([root] { return std::optional<QString>(root); });
        run.start();
        ASSERT_TRUE(test::waitFor([&] { return run.graphGeneration() == 1 && graphOnDisk(root); }));
        run.setGraphWriteRate(1); // a byte a second: the change's write is held past the quit
        writeNote(root + "/Notes.md", "---\ntitle: Notes\n---\nSee [[Plan]]\n");
        VaultChangeSequence::announce();
        ASSERT_TRUE(test::waitFor([&] { return run.graphGeneration() == 2; }));
        ASSERT_TRUE(run.sidecarPacing()->holdsAny());
        const auto before = graphWritten(root);
        run.setQuitBudget(0);
        run.stop();
        EXPECT_EQ(graphWritten(root), before);
        EXPECT_FALSE(run.sidecarPacing()->holdsAny());
    }
    QDateTime rebuilt;
    {
        GraphIndexController next([root] { return std::optional<QString>(root); });
        next.start();
        ASSERT_TRUE(test::waitFor([&] { return hasReference(graphOnDisk(root), "Notes.md"); }));
        rebuilt = graphWritten(root);
    }
    test::waitFor([] { return false; }, 20);
    GraphIndexController after([root] { return std::optional<QString>(root); });
    after.start();
    ASSERT_TRUE(test::waitFor([&] { return after.graphGeneration() == 1; }));
    EXPECT_EQ(graphWritten(root), rebuilt);
}

// What a quit with no time for the files records: a rebuild handed a change made in the run and cut before it met
// its file leaves the file behind (every launch of a row too short for a large vault's rebuild began it again only
// to compare it with the file, and none ever wrote it); the next launch writes it. The launch's first rebuild cut
// short leaves the graph unrecorded (its file may hold the notes already, and the next launch compares), unless the
// launch's scan found a note changed after the file was written (while the program was closed): that is a change of
// the run. A file the record named at launch stays named, and a step of no change cut short (in a launch catching the
// graph's file up, or with nothing recorded) is not named: its file is as the last quit left it.
TEST(GraphIndexController, AQuitRecordsAFileBehindOnlyWhereAChangeOrTheRecordSaysSo)
{
    // A launch held in its step after the first rebuild ("step.json"), quit there with no time for the files.
    const auto quitInTheStep = [](const QString& root) {
        auto step = std::make_shared<HeldStep>();
        GraphIndexController run([root] { return std::optional<QString>(root); });
        run.setAfterRebuild(HeldStep::of(step), QStringLiteral("step.json"));
        run.start();
        ASSERT_TRUE(step->waitRuns(1));
        run.setQuitBudget(0);
        run.stop();
    };
    {
        SCOPED_TRACE("a change's rebuild cut");
        QTemporaryDir dir;
        const QString root = dir.path();
        writeNote(root + "/Plan.md", "---\ntitle: Plan\n---\nThe plan\n");
        writeNote(root + "/Notes.md", "---\ntitle: Notes\n---\nNothing linked yet\n");
        {
            auto step = std::make_shared<HeldStep>();
            GraphIndexController run([root] { return std::optional<QString>(root); });
            run.setAfterRebuild(HeldStep::of(step));
            run.start();
            ASSERT_TRUE(step->waitRuns(1));
            ASSERT_TRUE(graphOnDisk(root));
            writeNote(root + "/Notes.md", "---\ntitle: Notes\n---\nSee [[Plan]]\n");
            VaultChangeSequence::announce();
            ASSERT_TRUE(test::waitFor([&] { return run.rebuildsHandedOn() == 2; }));
            run.setQuitBudget(0);
            run.stop();
        }
        EXPECT_EQ(UnwrittenSidecars::read(root), QStringList {QStringLiteral("graph.json")});
        EXPECT_FALSE(hasReference(graphOnDisk(root), "Notes.md"));
        GraphIndexController next([root] { return std::optional<QString>(root); });
        next.start();
        EXPECT_TRUE(test::waitFor([&] { return hasReference(graphOnDisk(root), "Notes.md"); }));
        EXPECT_TRUE(test::waitFor([&] { return UnwrittenSidecars::read(root).isEmpty(); }));
    }
    {
        SCOPED_TRACE("the launch's first rebuild cut");
        QTemporaryDir dir;
        const QString root = dir.path();
        writeNote(root + "/Plan.md", "---\ntitle: Plan\n---\nThe plan\n");
        UnwrittenSidecars::add(root, {QStringLiteral("step.json")}); // the step goes first, and holds
        ASSERT_NO_FATAL_FAILURE(quitInTheStep(root));
        EXPECT_EQ(UnwrittenSidecars::read(root), QStringList {QStringLiteral("step.json")});
    }
    {
        SCOPED_TRACE("the step cut in a launch catching the graph's file up");
        QTemporaryDir dir;
        const QString root = dir.path();
        writeNote(root + "/Plan.md", "---\ntitle: Plan\n---\nThe plan\n");
        UnwrittenSidecars::add(root, {QStringLiteral("graph.json")});
        auto step = std::make_shared<HeldStep>();
        {
            GraphIndexController run([root] { return std::optional<QString>(root); });
            run.setAfterRebuild(HeldStep::of(step), QStringLiteral("step.json"));
            run.start();
            ASSERT_TRUE(step->waitRuns(1));
            ASSERT_TRUE(graphOnDisk(root));
            run.setQuitBudget(0);
            run.stop();
        }
        // Its file is as the launch before made it: the next launch's step checks it after the graph, as ever.
        EXPECT_TRUE(UnwrittenSidecars::read(root).isEmpty());
    }
    // A run that wrote the graph's file and quit with nothing left behind.
    const auto writtenAndQuit = [](const QString& root) {
        GraphIndexController run([root] { return std::optional<QString>(root); });
        run.start();
        EXPECT_TRUE(test::waitFor([&] { return run.graphGeneration() == 1 && graphOnDisk(root); }));
        run.stop();
        EXPECT_TRUE(UnwrittenSidecars::read(root).isEmpty());
        test::waitFor([] { return false; }, 20); // past the file system's time resolution
    };
    {
        SCOPED_TRACE("the step cut in a launch with nothing recorded and nothing changed");
        QTemporaryDir dir;
        const QString root = dir.path();
        writeNote(root + "/Plan.md", "---\ntitle: Plan\n---\nThe plan\n");
        writtenAndQuit(root);
        ASSERT_NO_FATAL_FAILURE(quitInTheStep(root));
        // Its file is as the last quit left it, current: named, every other launch of a row checked it first.
        EXPECT_TRUE(UnwrittenSidecars::read(root).isEmpty());
    }
    {
        SCOPED_TRACE("a note changed while the program was closed, the launch's first rebuild cut");
        QTemporaryDir dir;
        const QString root = dir.path();
        writeNote(root + "/Plan.md", "---\ntitle: Plan\n---\nThe plan\n");
        writeNote(root + "/Notes.md", "---\ntitle: Notes\n---\nNothing linked yet\n");
        writtenAndQuit(root);
        writeNote(root + "/Notes.md", "---\ntitle: Notes\n---\nSee [[Plan]]\n");
        UnwrittenSidecars::add(root, {QStringLiteral("step.json")}); // the step goes first, and holds
        ASSERT_NO_FATAL_FAILURE(quitInTheStep(root));
        EXPECT_EQ(UnwrittenSidecars::read(root), (QStringList {QStringLiteral("step.json"), QStringLiteral("graph.json")}));
        EXPECT_FALSE(hasReference(graphOnDisk(root), "Notes.md"));
        GraphIndexController next([root] { return std::optional<QString>(root); });
        next.start();
        EXPECT_TRUE(test::waitFor([&] { return hasReference(graphOnDisk(root), "Notes.md"); }));
    }
    {
        SCOPED_TRACE("a note changed while the program was closed, its graph the same");
        QTemporaryDir dir;
        const QString root = dir.path();
        writeNote(root + "/Plan.md", "---\ntitle: Plan\n---\nThe plan\n");
        writtenAndQuit(root);
        const auto graphBytes = [&] {
            QFile f(GraphPersistPolicy::graphPath(root));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray before = graphBytes();
        writeNote(root + "/Plan.md", "---\ntitle: Plan\n---\nThe plan, longer now\n");
        {
            GraphIndexController run([root] { return std::optional<QString>(root); });
            run.start();
            ASSERT_TRUE(test::waitFor([&] { return run.sidecarPacing()->knows(QStringLiteral("graph.json")); }));
            run.stop();
        }
        // Found current, not written again; and no later launch finds the note newer than it.
        EXPECT_EQ(graphBytes(), before);
        EXPECT_GE(graphWritten(root), QFileInfo(root + "/Plan.md").lastModified());
        EXPECT_FALSE(QFile::exists(GraphReadKept::path(root)));
    }
}

namespace {

// A vault whose graph's text is some megabytes: a write of it hands on several pieces.
void writeManyNotes(const QString& root, int count)
{
    const QString title = QStringLiteral("A title long enough to make the graph's text a few megabytes ").repeated(5);
    for (int i = 0; i < count; ++i)
        writeNote(root + QStringLiteral("/n/%1.md").arg(i),
            QStringLiteral("---\ntitle: %1 %2\ntags: [red, blue]\n---\nSee [[%3]]\n")
                .arg(title)
                .arg(i)
                .arg((i + 1) % count)
                .toUtf8());
}

VaultGraph graphOfNotes(const QString& root)
{
    return GraphBuilder::build(VaultLibrary::scan(root, {}, vaultcrypto::VaultLockState::plaintext()), root);
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// A quit that cut the graph's write short keeps what it wrote; the next launch over the same notes writes only the
// rest, and the file is the text the cut write began (its time stamp too). Whatever else the next launch finds (a
// note changed, a part longer than its record, a part the vault's encryption sealed, the record gone or unreadable)
// it still lands the current graph whole and leaves nothing kept.
TEST(GraphIndexController, ALaunchContinuesTheGraphsFileACutWriteKept)
{
    GraphPersistPolicy::setKeptRecordBytes(1); // a record after every piece
    const auto restore
        = qScopeGuard([] { GraphPersistPolicy::setKeptRecordBytes(GraphPersistPolicy::keptRecordBytes); });
    const QString began = QStringLiteral("2000-01-01T00:00:00Z");
    struct Case {
        const char* name;
        bool continues;
        std::function<void(const QString& root)> between;
    };
    const std::vector<Case> cases {
        {"same notes", true, [](const QString&) {}},
        {"part longer than its record", true,
            [](const QString& root) {
                QFile part(AtomicFile::partPath(GraphPersistPolicy::graphPath(root)));
                ASSERT_TRUE(part.open(QIODevice::Append));
                part.write(QByteArray(4000, 'x'));
            }},
        {"a note changed", false,
            [](const QString& root) { writeNote(root + "/n/7.md", "---\ntitle: Renamed\n---\nSee [[3]]\n"); }},
        {"part sealed by the vault's encryption", false,
            [](const QString& root) {
                const QString part = AtomicFile::partPath(GraphPersistPolicy::graphPath(root));
                vaultcrypto::VaultSidecarReconciler::sealOnDisk(root, SecureBytes(QByteArray(32, '\x07')),
                    vaultcrypto::VaultSidecarReconciler::sidecarRelativePaths());
                QFile sealed(part);
                ASSERT_TRUE(sealed.open(QIODevice::ReadOnly));
                ASSERT_TRUE(vaultcrypto::VaultSidecarReconciler::isSealed(sealed.read(64)));
            }},
        {"record gone", false,
            [](const QString& root) { ASSERT_TRUE(QFile::remove(GraphPersistPolicy::keptRecordPath(root))); }},
        {"record unreadable", false,
            [](const QString& root) {
                ASSERT_TRUE(AtomicFile::write(GraphPersistPolicy::keptRecordPath(root), "{\"bytes\":\"many\""));
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString root = dir.path();
        const QString graphFile = GraphPersistPolicy::graphPath(root);
        writeManyNotes(root, 5000);
        const VaultGraph before = graphOfNotes(root);
        const QByteArray whole = GraphExport::json(before, began);
        ASSERT_GT(whole.size(), 4 << 20);
        int pieces = 0;
        ASSERT_FALSE(GraphPersistPolicy::persist(
            before, began, root, vaultcrypto::VaultLockState::plaintext(), [&] { return ++pieces > 3; }));
        ASSERT_FALSE(QFile::exists(graphFile));
        const qint64 kept = QFileInfo(AtomicFile::partPath(graphFile)).size();
        ASSERT_GE(kept, 2 << 20);
        UnwrittenSidecars::add(root, {QStringLiteral("graph.json")}); // as the quit records it
        c.between(root);

        const qint64 wroteBefore = test::writtenBytes();
        GraphIndexController next([root] { return std::optional<QString>(root); });
        next.start();
        ASSERT_TRUE(test::waitFor([&] { return next.graphGeneration() == 1; }, 20000));
        const qint64 wrote = test::writtenBytes() - wroteBefore;
        const QByteArray written = fileBytes(graphFile);
        if (c.continues) {
            EXPECT_TRUE(written == whole) << written.left(80).toStdString();
            // The rest, the guide, a record or so and what the catching-up build read (a few bytes an edge):
            // nothing of the part again.
            EXPECT_LT(wrote, whole.size() - kept + (512 << 10));
        } else {
            const std::optional<VaultGraph> current = GraphExport::decode(written);
            ASSERT_TRUE(current);
            EXPECT_EQ(*current, graphOfNotes(root));
            EXPECT_FALSE(written.contains(began.toUtf8()));
        }
        EXPECT_FALSE(QFile::exists(AtomicFile::partPath(graphFile)));
        EXPECT_FALSE(QFile::exists(GraphPersistPolicy::keptRecordPath(root)));
        EXPECT_TRUE(UnwrittenSidecars::read(root).isEmpty());
    }
}

// A launch whose graph's file a quit left behind takes what an earlier launch's cut build read (its part beside the
// notes), lands the current graph, and then keeps nothing of the read: the next launches read the vault as ever.
TEST(GraphIndexController, ALaunchCatchingTheGraphUpTakesWhatACutBuildReadAndLeavesNothingOfIt)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    writeManyNotes(root, 9000);
    const QString part = AtomicFile::partPath(GraphReadKept::path(root));
    {
        // As a launch's whole build cut by its quit leaves it.
        GraphUpdater cut;
        cut.setKeepsReading(true);
        cut.update(VaultLibrary::scan(root, {}, vaultcrypto::VaultLockState::plaintext()), root,
            [&cut] { return cut.lastNotesRead() > 0; });
        ASSERT_EQ(cut.lastNotesRead(), 4096);
        ASSERT_TRUE(QFile::exists(part));
    }
    UnwrittenSidecars::add(root, {QStringLiteral("graph.json")});
    GraphIndexController next([root] { return std::optional<QString>(root); });
    next.start();
    ASSERT_TRUE(test::waitFor([&] { return next.graphGeneration() == 1; }, 20000));
    const std::optional<VaultGraph> written = GraphExport::decode(fileBytes(GraphPersistPolicy::graphPath(root)));
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, graphOfNotes(root));
    EXPECT_TRUE(test::waitFor([&] { return UnwrittenSidecars::read(root).isEmpty(); }));
    EXPECT_FALSE(QFile::exists(part));
    EXPECT_FALSE(QFile::exists(GraphReadKept::path(root)));
}

// A burst of changes longer than a file's wait writes the file once, after the burst, with the newest: each change
// that came after the wait was written as it came, so a large vault's file went to disk once per wait while the
// changes lasted.
TEST(SidecarWritePacing, ABurstLongerThanTheWaitIsWrittenOnceAfterIt)
{
    const qint64 waitMs = test::scaledMs(2000);
    SidecarWritePacing pacing(1000); // a thousand bytes a second: a file of `waitMs` bytes waits `waitMs`
    const auto never = [] { return false; };
    std::vector<int> written;
    const auto writeOf = [&](int change) {
        return [&written, change, waitMs](bool, const std::function<bool()>&) -> std::optional<qint64> {
            written.push_back(change);
            return waitMs;
        };
    };
    EXPECT_EQ(pacing.offer("file", writeOf(0), never), 0); // the first write goes at once
    ASSERT_EQ(written, std::vector<int> {0});

    QElapsedTimer burst;
    burst.start();
    int change = 0;
    while (burst.elapsed() < waitMs * 3 / 2) {
        pacing.offer("file", writeOf(++change), never);
        pacing.writeDue(never);
        test::waitFor([] { return false; }, 50);
    }
    EXPECT_EQ(written, std::vector<int> {0}) << "written during the burst";
    ASSERT_TRUE(test::waitFor(
        [&] {
            pacing.writeDue(never);
            return written.size() > 1;
        },
        int(waitMs * 3)));
    EXPECT_EQ(written, (std::vector<int> {0, change}));
}
