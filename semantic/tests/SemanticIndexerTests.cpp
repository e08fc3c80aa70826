#include "foundation/FreedMemory.h"
#include "graph/GraphID.h"
#include "semantic/SemanticIndexer.h"
#include "testing/TestEnv.h"
#include "testing/VirtualClock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <pthread.h>

using namespace tollvane;
using vaultcrypto::VaultLockState;

namespace {

// The indexer's world, scripted: a virtual clock every batch advances, a capture switch, the lock state and root,
// and a record of what was embedded, written, slept and published. `duringBatch` runs inside a batch's embed.
struct Scripted {
    test::VirtualClock clock;
    std::mutex mutex;
    std::atomic<bool> free {true};
    VaultLockState lock = VaultLockState::plaintext();
    std::optional<QString> root = QStringLiteral("/V");
    double batchSeconds = 1;
    QList<int> batches;
    QList<std::pair<double, SemanticIndex>> writes;
    QList<double> sleeps;
    QList<SemanticIndexProgress> progress;
    QList<QString> planned;
    std::function<void(int batch)> duringBatch;
    std::function<std::optional<std::vector<float>>(const QString& text)> vectorFor
        = [](const QString&) { return std::optional<std::vector<float>>(std::vector<float>(256, 0.0625f)); };
    std::function<std::optional<SemanticIndexJob>(const SemanticIndexRequest&)> planner;

    SemanticIndexer::Environment environment()
    {
        SemanticIndexer::Environment env;
        env.embed = [this](const QList<std::pair<QString, QString>>& docs) {
            int batch;
            {
                std::lock_guard g(mutex);
                batches << int(docs.size());
                batch = int(batches.size());
            }
            if (duringBatch)
                duringBatch(batch);
            clock.advance(batchSeconds);
            QList<SemanticIndexer::Vector> out;
            for (const auto& [title, text] : docs)
                out << vectorFor(text);
            return out;
        };
        env.canRun = [this] { return free.load(); };
        env.lockState = [this] {
            std::lock_guard g(mutex);
            return lock;
        };
        env.vaultRoot = [this] {
            std::lock_guard g(mutex);
            return root;
        };
        env.persist = [this](const SemanticIndex& index, const QString&, const VaultLockState&) {
            std::lock_guard g(mutex);
            writes.append({clock.now(), index});
            return true;
        };
        env.now = [this] { return clock.now(); };
        env.sleep = [this](double s) {
            std::lock_guard g(mutex);
            sleeps << s;
        };
        env.onProgress = [this](const SemanticIndexProgress& p) {
            std::lock_guard g(mutex);
            progress << p;
        };
        env.plan = [this](const SemanticIndexRequest& request) {
            {
                std::lock_guard g(mutex);
                planned << request.vaultRoot;
            }
            return planner ? planner(request) : std::nullopt;
        };
        return env;
    }
};

SemanticIndexJob job(int items, const QString& root = QStringLiteral("/V"), const QString& prefix = QStringLiteral("n"))
{
    SemanticIndexJob j;
    j.vaultRoot = root;
    j.header = SemanticIndexStep::currentHeader();
    for (int i = 0; i < items; ++i) {
        const QString path = prefix + QStringLiteral("%1.md").arg(i % 7);
        j.items.append({{path, i / 7, i, i, quint64(1000 + i)}, QStringLiteral("T"), QStringLiteral("text %1").arg(i)});
    }
    j.isBackfill = items > SemanticIndexStep::backfillItems;
    return j;
}

constexpr int wait = 20000;

TEST(SemanticIndexer, EmbedsInBatchesPublishingProgressAndPausingABackfill)
{
    Scripted s;
    SemanticIndexer indexer(s.environment());
    indexer.enqueue(job(70));
    ASSERT_TRUE(indexer.waitUntilIdle(wait));
    EXPECT_EQ(s.batches, (QList<int> {32, 32, 6}));
    EXPECT_EQ(s.progress, (QList<SemanticIndexProgress> {{0, 70}, {32, 70}, {64, 70}, {70, 70}}));
    EXPECT_EQ(s.sleeps, (QList<double> {0.25, 0.25}));
    ASSERT_EQ(s.writes.size(), 1);
    const QList<SemanticIndexRow>& rows = s.writes[0].second.rows;
    ASSERT_EQ(rows.size(), 70);
    // Sorted by path, then chunk, whatever order the items came in.
    for (qsizetype i = 1; i < rows.size(); ++i)
        EXPECT_TRUE(
            rows[i - 1].path < rows[i].path || (rows[i - 1].path == rows[i].path && rows[i - 1].chunk < rows[i].chunk));
    EXPECT_EQ(rows[0].vector[0], 0x2c00); // 0.0625 as a half float
}

// A vault's worth of paths, written in any form: the rows go by each path's composed code points, then by chunk.
TEST(SemanticIndexer, WritesTheRowsOfManyNotesInTheOrderOfTheirComposedPaths)
{
    SemanticIndexJob j;
    j.vaultRoot = QStringLiteral("/V");
    j.header = SemanticIndexStep::currentHeader();
    for (int i = 0; i < 1200; ++i) {
        // Both forms of "é", a letter past the surrogates and plain ASCII, in no order; a path has one or two rows.
        const int n = (i * 37) % 1000;
        const QString e = QStringLiteral("e") + QChar(0x0301), composed = QString(QChar(0x00e9));
        const QString face = QString::fromUcs4(U"\U0001F600");
        const QString name = (n % 4 == 0          ? e
                                     : n % 4 == 1 ? composed
                                     : n % 4 == 2 ? face
                                                  : QStringLiteral("n"))
            + QStringLiteral("%1.md").arg(n);
        j.items.append(
            {{name, i / 1000, i, i, quint64(1000 + i)}, QStringLiteral("T"), QStringLiteral("text %1").arg(i)});
    }
    Scripted s;
    SemanticIndexer indexer(s.environment());
    indexer.enqueue(j);
    ASSERT_TRUE(indexer.waitUntilIdle(wait));
    ASSERT_FALSE(s.writes.isEmpty());
    const QList<SemanticIndexRow>& rows = s.writes.last().second.rows;
    ASSERT_EQ(rows.size(), 1200);
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QString a = rows[i - 1].path.normalized(QString::NormalizationForm_C);
        const QString b = rows[i].path.normalized(QString::NormalizationForm_C);
        EXPECT_TRUE(GraphID::scalarLess(a, b) || (a == b && rows[i - 1].chunk < rows[i].chunk))
            << a.toStdString() << " before " << b.toStdString();
    }
}

TEST(SemanticIndexer, WritesNothingForNothingToDoAndAtOnceForDroppedRowsEvenDuringACapture)
{
    Scripted s;
    s.free = false;
    SemanticIndexer indexer(s.environment());
    indexer.enqueue(job(0));
    ASSERT_TRUE(indexer.waitUntilIdle(wait));
    EXPECT_TRUE(s.writes.isEmpty());
    SemanticIndexJob dropped = job(0);
    dropped.droppedRowCount = 1;
    indexer.enqueue(dropped);
    ASSERT_TRUE(indexer.waitUntilIdle(wait));
    EXPECT_EQ(s.writes.size(), 1);
}

TEST(SemanticIndexer, SupersededRunsCarryTheirVectorsToTheNextRunOfTheSameVault)
{
    Scripted s;
    SemanticIndexer indexer(s.environment());
    // During the second batch a newer scan of the same vault arrives: the run stops at the third batch.
    s.duringBatch = [&](int batch) {
        if (batch == 2)
            indexer.enqueue(job(96));
    };
    indexer.enqueue(job(96));
    ASSERT_TRUE(indexer.waitUntilIdle(wait));
    // 64 carried over: the newer run embeds only the last 32.
    EXPECT_EQ(s.batches, (QList<int> {32, 32, 32}));
    ASSERT_EQ(s.writes.size(), 1);
    EXPECT_EQ(s.writes[0].second.rows.size(), 96);

    // A next run of another vault takes nothing from a carry.
    s.batches.clear();
    s.duringBatch = [&](int batch) {
        if (batch == 2)
            indexer.enqueue(job(96));
    };
    indexer.enqueue(job(96));
    ASSERT_TRUE(indexer.waitUntilIdle(wait));
    s.batches.clear();
    s.duringBatch = nullptr;
    {
        std::lock_guard g(s.mutex);
        s.root = QStringLiteral("/W");
    }
    indexer.enqueue(job(64, QStringLiteral("/W")));
    ASSERT_TRUE(indexer.waitUntilIdle(wait));
    EXPECT_EQ(s.batches, (QList<int> {32, 32}));
}

TEST(SemanticIndexer, PlansOnlyTheNewestOfTheRequestsThatWaited)
{
    Scripted s;
    std::mutex gate;
    gate.lock();
    s.planner = [](const SemanticIndexRequest& r) { return std::optional<SemanticIndexJob>(job(1, r.vaultRoot)); };
    s.duringBatch = [&](int batch) {
        if (batch == 1) {
            gate.lock();
            gate.unlock();
        }
    };
    SemanticIndexer indexer(s.environment());
    indexer.enqueue(SemanticIndexRequest {{}, QStringLiteral("/V")});
    ASSERT_TRUE(test::waitFor([&] {
        std::lock_guard g(s.mutex);
        return s.batches.size() == 1;
    }));
    for (const char* root : {"/A", "/B", "/V"})
        indexer.enqueue(SemanticIndexRequest {{}, QString::fromLatin1(root)});
    gate.unlock();
    ASSERT_TRUE(indexer.waitUntilIdle(wait));
    EXPECT_EQ(s.planned, (QList<QString> {QStringLiteral("/V"), QStringLiteral("/V")}));
}

TEST(SemanticIndexer, DropsAPlannedJobWhenANewerRequestCameDuringPlanning)
{
    Scripted s;
    SemanticIndexer* self = nullptr;
    int plans = 0;
    s.planner = [&](const SemanticIndexRequest& r) {
        if (++plans == 1)
            self->enqueue(SemanticIndexRequest {{}, QStringLiteral("/V")});
        return std::optional<SemanticIndexJob>(job(3, r.vaultRoot));
    };
    SemanticIndexer indexer(s.environment());
    self = &indexer;
    indexer.enqueue(SemanticIndexRequest {{}, QStringLiteral("/V")});
    ASSERT_TRUE(indexer.waitUntilIdle(wait));
    EXPECT_EQ(plans, 2);
    EXPECT_EQ(s.batches, (QList<int> {3}));
}

// Planning a whole vault frees its work after the launch's last hand-back of freed memory, and the run it plans may
// take hours: the memory is asked back while that run goes on, and again once the job is dropped.
TEST(SemanticIndexer, AsksForTheFreedMemoryBackOncePlannedAndOnceDone)
{
    Scripted s;
    std::mutex gate;
    gate.lock();
    s.planner = [](const SemanticIndexRequest& r) { return std::optional<SemanticIndexJob>(job(3, r.vaultRoot)); };
    s.duringBatch = [&](int) {
        gate.lock();
        gate.unlock();
    };
    const int before = FreedMemory::released();
    SemanticIndexer indexer(s.environment());
    indexer.enqueue(SemanticIndexRequest {{}, QStringLiteral("/V")});
    EXPECT_TRUE(test::waitFor([&] { return FreedMemory::released() > before; }, wait)); // the batch still held
    const int planned = FreedMemory::released();
    gate.unlock();
    ASSERT_TRUE(indexer.waitUntilIdle(wait));
    EXPECT_TRUE(test::waitFor([&] { return FreedMemory::released() > planned; }, wait));
}

// Without a model every batch would come back empty after cutting its notes again and resting: the run embeds
// nothing, rests never, and still writes at once what the plan dropped.
TEST(SemanticIndexer, WithoutAModelARunWalksNoChunkAndWritesOnlyWhatThePlanChanged)
{
    Scripted s;
    SemanticIndexer::Environment env = s.environment();
    std::atomic<int> asked {0};
    env.canEmbed = [&] {
        ++asked;
        return false;
    };
    SemanticIndexer indexer(env);
    indexer.enqueue(job(70));
    ASSERT_TRUE(indexer.waitUntilIdle(wait));
    EXPECT_TRUE(s.batches.isEmpty());
    EXPECT_TRUE(s.sleeps.isEmpty());
    EXPECT_EQ(s.progress, (QList<SemanticIndexProgress> {{0, 70}})); // what the log tells
    EXPECT_TRUE(s.writes.isEmpty());
    EXPECT_EQ(asked, 1);
    SemanticIndexJob dropped = job(70);
    dropped.keptRows = {{QStringLiteral("kept.md"), 0, 1, 1, 7, std::vector<quint16>(256, 1)}};
    dropped.droppedRowCount = 1;
    indexer.enqueue(dropped);
    ASSERT_TRUE(indexer.waitUntilIdle(wait));
    EXPECT_TRUE(s.batches.isEmpty());
    ASSERT_EQ(s.writes.size(), 1);
    EXPECT_EQ(s.writes[0].second.rows, dropped.keptRows);
}

// A run lasts hours: neither it nor a parked one holds the scan's list of notes it was planned from, so the list a
// change replaces is freed, and the newer one is let go too once planned. The worker has a name of its own.
TEST(SemanticIndexer, HoldsNoListOfTheScansNotesWhileItRuns)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    Scripted s;
    s.root = root;
    s.free = false;
    QByteArray worker;
    s.planner = [&](const SemanticIndexRequest& r) {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        worker = name;
        return SemanticIndexer::defaultPlan(r);
    };
    VaultDocs first;
    for (int i = 0; i < 70; ++i) {
        VaultDoc d;
        d.path = root + QStringLiteral("/n%1.md").arg(i);
        d.title = QStringLiteral("N%1").arg(i);
        d.setBodyText(QStringLiteral("Words of note %1.").arg(i));
        first << d;
    }
    SemanticIndexer indexer(s.environment());
    indexer.enqueue(SemanticIndexRequest {first, root});
    ASSERT_TRUE(test::waitFor([&] { return indexer.isParked(); }));
    EXPECT_TRUE(first.isDetached());
    EXPECT_EQ(worker, "semanticIndex");
    VaultDocs second = first;
    second[3].setBodyText(QStringLiteral("Changed."));
    indexer.enqueue(SemanticIndexRequest {second, root});
    EXPECT_TRUE(first.isDetached());
    s.free = true;
    indexer.captureEnded();
    ASSERT_TRUE(indexer.waitUntilIdle(wait));
    EXPECT_TRUE(second.isDetached());
    ASSERT_EQ(s.writes.size(), 1);
    EXPECT_EQ(s.writes[0].second.rows.size(), 70);
    EXPECT_EQ(s.batches, (QList<int> {32, 32, 6}));
}

TEST(SemanticIndexer, ParksWhileACaptureRunsUntilItEnds)
{
    Scripted s;
    s.free = false;
    SemanticIndexer indexer(s.environment());
    indexer.enqueue(job(40));
    ASSERT_TRUE(test::waitFor([&] { return indexer.isParked(); }));
    EXPECT_TRUE(s.batches.isEmpty());
    // A wake-up while the capture still runs parks it again.
    indexer.captureEnded();
    ASSERT_TRUE(test::waitFor([&] { return indexer.isParked(); }));
    EXPECT_TRUE(s.batches.isEmpty());
    // A capture starting during a batch holds the next one.
    s.duringBatch = [&](int) { s.free = false; };
    s.free = true;
    indexer.captureEnded();
    ASSERT_TRUE(test::waitFor([&] { return indexer.isParked() && s.batches.size() == 1; }));
    s.duringBatch = nullptr;
    s.free = true;
    indexer.captureEnded();
    ASSERT_TRUE(indexer.waitUntilIdle(wait));
    EXPECT_EQ(s.batches, (QList<int> {32, 8}));
    EXPECT_EQ(s.writes.size(), 1);
}

TEST(SemanticIndexer, ACaptureEndingBetweenTheTestAndParkingDoesNotLeaveItParked)
{
    Scripted s;
    SemanticIndexer* self = nullptr;
    std::atomic<int> asked {0};
    SemanticIndexer::Environment env = s.environment();
    env.canRun = [&] {
        if (++asked == 1) {
            self->captureEnded(); // the capture ends right after it was seen running
            return false;
        }
        return true;
    };
    SemanticIndexer indexer(env);
    self = &indexer;
    indexer.enqueue(job(2));
    ASSERT_TRUE(indexer.waitUntilIdle(wait));
    EXPECT_EQ(s.batches, (QList<int> {2}));
}

TEST(SemanticIndexer, AbandonsTheRunUnwrittenWhenTheVaultLocksOrItsFolderChanges)
{
    for (const char* change : {"lock", "root", "cleared"}) {
        Scripted s;
        s.duringBatch = [&](int) {
            std::lock_guard g(s.mutex);
            if (std::string(change) == "lock")
                s.lock = VaultLockState::locked();
            else if (std::string(change) == "root")
                s.root = QStringLiteral("/Other");
            else
                s.root.reset();
        };
        SemanticIndexer indexer(s.environment());
        indexer.enqueue(job(10));
        ASSERT_TRUE(indexer.waitUntilIdle(wait));
        EXPECT_EQ(s.batches, (QList<int> {10})) << change;
        EXPECT_TRUE(s.writes.isEmpty()) << change;
    }
}

TEST(SemanticIndexer, KeepsWritingWhenTheJobsRootNamesTheConfiguredFolderInAnotherForm)
{
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("vault"));
    ASSERT_TRUE(QDir().mkpath(real));
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(real, link));
    for (const QString& jobRoot : {real + u'/', link, real + QStringLiteral("/./")}) {
        Scripted s;
        s.root = real;
        SemanticIndexer indexer(s.environment());
        indexer.enqueue(job(3, jobRoot));
        ASSERT_TRUE(indexer.waitUntilIdle(wait));
        EXPECT_EQ(s.writes.size(), 1) << jobRoot.toStdString();
    }
}

TEST(SemanticIndexer, LeavesOutVectorsThatAreMissingShortOrNotFinite)
{
    Scripted s;
    s.vectorFor = [](const QString& text) -> std::optional<std::vector<float>> {
        if (text == u"text 1")
            return std::nullopt;
        if (text == u"text 2")
            return std::vector<float>(255, 0.1f);
        std::vector<float> v(256, 0.1f);
        if (text == u"text 3")
            v[200] = NAN;
        return v;
    };
    SemanticIndexer indexer(s.environment());
    indexer.enqueue(job(5));
    ASSERT_TRUE(indexer.waitUntilIdle(wait));
    ASSERT_EQ(s.writes.size(), 1);
    QList<quint64> hashes;
    for (const SemanticIndexRow& row : s.writes[0].second.rows)
        hashes << row.hash;
    std::sort(hashes.begin(), hashes.end());
    EXPECT_EQ(hashes, (QList<quint64> {1000, 1004}));
}

TEST(SemanticIndexer, WritesCheckpointsAtLeastTenSecondsApartAndNoneWithoutRows)
{
    Scripted s;
    s.batchSeconds = 4;
    SemanticIndexer indexer(s.environment());
    indexer.enqueue(job(32 * 8));
    ASSERT_TRUE(indexer.waitUntilIdle(wait));
    // Checkpoints after batches 3 and 6 (12 s and 24 s), then the final write after batch 8.
    QList<double> times;
    for (const auto& [at, index] : s.writes)
        times << at;
    EXPECT_EQ(times, (QList<double> {12, 24, 32}));
    EXPECT_EQ(s.writes[0].second.rows.size(), 96);

    Scripted empty;
    empty.batchSeconds = 4;
    empty.vectorFor = [](const QString&) { return std::nullopt; };
    SemanticIndexer nothing(empty.environment());
    nothing.enqueue(job(32 * 8));
    ASSERT_TRUE(nothing.waitUntilIdle(wait));
    EXPECT_TRUE(empty.writes.isEmpty());
}

TEST(SemanticIndexer, StopWakesAParkedWorkerAndEndsItsRunUnwritten)
{
    Scripted s;
    s.free = false;
    auto indexer = std::make_unique<SemanticIndexer>(s.environment());
    indexer->enqueue(job(40));
    ASSERT_TRUE(test::waitFor([&] { return indexer->isParked(); }));
    indexer->stop(); // joins: returns only once the worker has ended
    EXPECT_TRUE(indexer->waitUntilIdle(0));
    indexer->enqueue(job(1));
    EXPECT_TRUE(indexer->waitUntilIdle(0));
    indexer.reset();
    EXPECT_TRUE(s.batches.isEmpty());
    EXPECT_TRUE(s.writes.isEmpty());
}

TEST(SemanticIndexer, StopDuringABatchWritesNothing)
{
    Scripted s;
    std::atomic<bool> inBatch {false}, released {false};
    s.duringBatch = [&](int) {
        inBatch = true;
        while (!released)
            std::this_thread::yield();
    };
    SemanticIndexer indexer(s.environment());
    indexer.enqueue(job(10));
    ASSERT_TRUE(test::waitFor([&] { return inBatch.load(); }));
    indexer.requestStop();
    released = true;
    indexer.stop();
    EXPECT_TRUE(s.writes.isEmpty());
}

} // namespace

#include "meetings/session/MeetingSession.h"
#include "semantic/SemanticIndexWiring.h"

#include <QCoreApplication>

namespace {

TEST(SemanticCaptureObserver, HoldsTheIndexerWhileADictationOrAMeetingCaptures)
{
    using M = MeetingState;
    const struct {
        bool recording, processing;
        MeetingState meeting;
        bool runnable;
    } cases[] = {
        {false, false, M::idle, true},
        {false, false, M::saved, true},
        {false, false, M::failed, true},
        {true, false, M::idle, false},
        {false, true, M::idle, false},
        {false, false, M::recording, false},
        {false, false, M::paused, false},
        {false, false, M::transcribing, false},
        {false, false, M::structuring, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SemanticCaptureObserver::runnable(c.recording, c.processing, c.meeting), c.runnable)
            << int(c.meeting) << c.recording << c.processing;
}

TEST(SemanticCaptureObserver, WakesTheIndexerOnlyWhenACaptureEnds)
{
    SemanticCaptureFlag flag;
    bool capturing = true;
    int wakeUps = 0;
    SemanticCaptureObserver observer(
        flag, [&] { return !capturing; }, [&] { ++wakeUps; });
    // Started during a capture: the flag drops at once and nothing is sent.
    observer.start();
    EXPECT_FALSE(flag.value());
    EXPECT_EQ(wakeUps, 0);
    observer.recheck();
    EXPECT_EQ(wakeUps, 0);
    capturing = false;
    observer.recheckAfterHop(); // the check runs a main-loop turn later
    EXPECT_FALSE(flag.value());
    ASSERT_TRUE(test::waitFor([&] { return wakeUps == 1; }));
    EXPECT_TRUE(flag.value());
    observer.recheck();
    observer.recheck();
    EXPECT_EQ(wakeUps, 1);
    capturing = true;
    observer.recheck();
    EXPECT_FALSE(flag.value());
    EXPECT_EQ(wakeUps, 1);
}

} // namespace
