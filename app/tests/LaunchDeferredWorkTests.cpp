#include "app/LaunchDeferredWork.h"
#include "foundation/MainThread.h"
#include "testing/TestEnv.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

// Each job notes itself and posts a marker for the next main-loop turn: when jobs get a turn each, every
// marker lands before the next job.
std::function<void()> job(QStringList& trace, const QString& name)
{
    return [&trace, name] {
        trace << name;
        MainThread::async([&trace, name] { trace << name + QStringLiteral("-turn"); });
    };
}

} // namespace

TEST(LaunchDeferredWork, JobsWaitForTheFirstFrameThenRunOnePerTurnInOrder)
{
    LaunchDeferredWork work(30.0);
    QStringList trace;
    for (const char* name : {"graph", "warm", "engine", "ingest", "phone"})
        work.afterFirstFrame(job(trace, QString::fromLatin1(name)));
    test::waitFor([] { return false; }, 50);
    EXPECT_TRUE(trace.isEmpty());
    EXPECT_FALSE(work.isReleased());

    work.markFirstFrame();
    work.markFirstFrame(); // a second signal starts no second drain
    ASSERT_TRUE(test::waitFor([&] { return trace.size() == 10; }));
    EXPECT_EQ(trace,
        (QStringList {"graph", "graph-turn", "warm", "warm-turn", "engine", "engine-turn", "ingest", "ingest-turn",
            "phone", "phone-turn"}));
}

TEST(LaunchDeferredWork, WithoutAFirstFrameTheFallbackReleasesTheJobs)
{
    LaunchDeferredWork work(0.3);
    QStringList trace;
    QElapsedTimer clock;
    clock.start();
    work.afterFirstFrame(job(trace, QStringLiteral("a")));
    test::waitFor([] { return false; }, 100);
    work.afterFirstFrame(job(trace, QStringLiteral("b"))); // the fallback counts from the first job
    ASSERT_TRUE(test::waitFor([&] { return trace.size() == 4; }));
    EXPECT_GE(clock.elapsed(), 280);
    EXPECT_LT(clock.elapsed(), 1500 * test::timingScale());
    EXPECT_EQ(trace, (QStringList {"a", "a-turn", "b", "b-turn"}));
}

TEST(LaunchDeferredWork, AnEarlyFirstFrameWinsAndTheLaterFallbackDoesNothing)
{
    LaunchDeferredWork work(0.4);
    int runs = 0;
    work.afterFirstFrame([&] { ++runs; });
    work.markFirstFrame();
    ASSERT_TRUE(test::waitFor([&] { return runs == 1; }));
    test::waitFor([] { return false; }, 600); // past the fallback
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(work.pendingCount(), 0u);
}

TEST(LaunchDeferredWork, AJobHandedInAfterTheReleaseRunsOnTheNextTurn)
{
    LaunchDeferredWork work(30.0);
    work.markFirstFrame();
    bool ran = false;
    work.afterFirstFrame([&] { ran = true; });
    EXPECT_FALSE(ran); // not inline
    ASSERT_TRUE(test::waitFor([&] { return ran; }, 1000));
}

TEST(LaunchDeferredWork, ADestroyedQueueRunsNothingMore)
{
    QStringList trace;
    {
        LaunchDeferredWork work(0.1);
        work.afterFirstFrame(job(trace, QStringLiteral("never")));
        work.markFirstFrame();
    }
    test::waitFor([] { return false; }, 250);
    EXPECT_TRUE(trace.isEmpty());
}

// A quit during the launch: what has not run by then never starts; a later launch in the same process
// queues and runs its own jobs.
TEST(LaunchDeferredWork, TerminationCancelsWhatHasNotRun)
{
    LaunchDeferredWork work(30.0);
    QStringList trace;
    work.afterFirstFrame(job(trace, QStringLiteral("a")));
    work.afterFirstFrame(job(trace, QStringLiteral("b")));
    work.markFirstFrame(); // the drain is posted, not yet run
    work.cancelPending();
    test::waitFor([] { return false; }, 100);
    EXPECT_TRUE(trace.isEmpty()) << trace.join(u',').toStdString();
    EXPECT_EQ(work.pendingCount(), 0u);
    work.afterFirstFrame(job(trace, QStringLiteral("c")));
    ASSERT_TRUE(test::waitFor([&] { return trace.size() == 2; }));
    EXPECT_EQ(trace, (QStringList {"c", "c-turn"}));
}

// The vault-wide jobs run after the first-frame jobs, and only once the first scan is shown, in whichever order
// the two signals come.
TEST(LaunchDeferredWork, ScanJobsWaitForTheFirstScanShownAsWellAsTheFirstFrame)
{
    for (const bool scanFirst : {false, true}) {
        SCOPED_TRACE(scanFirst ? "scan shown first" : "first frame first");
        LaunchDeferredWork work(30.0, 30.0);
        QStringList trace;
        work.afterFirstScan(job(trace, QStringLiteral("graph")));
        work.afterFirstFrame(job(trace, QStringLiteral("frame")));
        work.afterFirstScan(job(trace, QStringLiteral("warm")));
        if (scanFirst) {
            work.markFirstScanShown();
            test::waitFor([] { return false; }, 50);
            EXPECT_TRUE(trace.isEmpty());
            work.markFirstFrame();
        } else {
            work.markFirstFrame();
            ASSERT_TRUE(test::waitFor([&] { return trace.size() == 2; }));
            test::waitFor([] { return false; }, 50);
            EXPECT_EQ(trace, (QStringList {"frame", "frame-turn"}));
            EXPECT_FALSE(work.isScanReleased());
            work.markFirstScanShown();
        }
        ASSERT_TRUE(test::waitFor([&] { return trace.size() == 6; }));
        EXPECT_EQ(trace, (QStringList {"frame", "frame-turn", "graph", "graph-turn", "warm", "warm-turn"}));
        bool late = false;
        work.afterFirstScan([&] { late = true; });
        EXPECT_FALSE(late); // not inline
        ASSERT_TRUE(test::waitFor([&] { return late; }, 1000));
    }
}

// A window that never shows a scan (no vault, a scan that never ends) holds the jobs only for a while.
TEST(LaunchDeferredWork, WithoutAScanShownTheScanFallbackReleasesTheJobs)
{
    LaunchDeferredWork work(30.0, 0.3);
    bool ran = false;
    work.afterFirstScan([&] { ran = true; });
    test::waitFor([] { return false; }, 400);
    EXPECT_FALSE(ran); // the scan fallback counts from the first frame
    QElapsedTimer clock;
    clock.start();
    work.markFirstFrame();
    ASSERT_TRUE(test::waitFor([&] { return ran; }));
    EXPECT_GE(clock.elapsed(), 280);
}

TEST(LaunchDeferredWork, TerminationCancelsScanJobsToo)
{
    LaunchDeferredWork work(30.0, 30.0);
    bool ran = false;
    work.afterFirstScan([&] { ran = true; });
    work.markFirstFrame();
    work.cancelPending();
    EXPECT_EQ(work.pendingCount(), 0u);
    work.markFirstScanShown();
    test::waitFor([] { return false; }, 100);
    EXPECT_FALSE(ran);
}
