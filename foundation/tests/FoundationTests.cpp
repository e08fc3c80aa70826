#include "foundation/BesideThread.h"
#include "foundation/FreedMemory.h"
#include "foundation/MainThread.h"
#include "foundation/NotificationCenter.h"
#include "foundation/OffMainThread.h"
#include "foundation/OptionalText.h"
#include "foundation/OrderedMap.h"
#include "foundation/Result.h"
#include "foundation/SerialQueue.h"
#include "testing/TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QString>
#include <QThread>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sched.h>
#include <set>
#include <thread>
#include <vector>

using namespace tollvane;

TEST(Result, CarriesValueOrError)
{
    auto good = Result<int, QString>::ok(7);
    auto bad = Result<int, QString>::failure(QStringLiteral("nope"));
    EXPECT_TRUE(good.isOk());
    EXPECT_EQ(good.value(), 7);
    EXPECT_FALSE(bad.isOk());
    EXPECT_EQ(bad.error(), QStringLiteral("nope"));
    EXPECT_EQ(bad.valueOr(3), 3);
    EXPECT_FALSE((Result<void, int>::failure(4).isOk()));
    EXPECT_TRUE((Result<void, int>::ok().isOk()));
}

TEST(SerialQueue, RunsItemsInOrderOnOneThread)
{
    SerialQueue queue(QStringLiteral("com.tollvane.test.queue"));
    std::vector<int> seen;
    std::set<std::thread::id> threads;
    for (int i = 0; i < 200; ++i)
        queue.async([&, i] {
            seen.push_back(i);
            threads.insert(std::this_thread::get_id());
        });
    queue.drain();
    ASSERT_EQ(seen.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(seen[i], i);
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(SerialQueue, SyncFromInsideTheQueueDoesNotDeadlock)
{
    SerialQueue queue(QStringLiteral("com.tollvane.test.reentrant"));
    int value = 0;
    queue.sync([&] { queue.sync([&] { value = 5; }); });
    EXPECT_EQ(value, 5);
}

TEST(SerialQueue, DestructionDrainsPendingWork)
{
    std::atomic<int> count{0};
    {
        SerialQueue queue(QStringLiteral("com.tollvane.test.drain"));
        for (int i = 0; i < 50; ++i)
            queue.async([&] {
                QThread::usleep(100);
                ++count;
            });
    }
    EXPECT_EQ(count.load(), 50);
}

TEST(SerialQueue, DrainEveryRunsTheWorkOfEveryQueueAndWhatTheyHandOn)
{
    std::atomic<int> first {0};
    std::atomic<int> handedOn {0};
    std::atomic<int> ofANewQueue {0};
    std::unique_ptr<SerialQueue> made;
    SerialQueue a(QStringLiteral("com.tollvane.test.everyA"));
    SerialQueue b(QStringLiteral("com.tollvane.test.everyB"));
    auto doomed = std::make_unique<SerialQueue>(QStringLiteral("com.tollvane.test.everyDoomed"));
    for (int i = 0; i < 20; ++i)
        a.async([&] {
            QThread::usleep(200);
            ++first;
        });
    // Work on the second hands more to the first, which a pass may already have drained; and makes a queue of its
    // own with work, as a queue made lazily at the end would be.
    b.async([&] {
        QThread::usleep(2000);
        a.async([&] { ++handedOn; });
        made = std::make_unique<SerialQueue>(QStringLiteral("com.tollvane.test.everyMade"));
        made->async([&] {
            QThread::usleep(2000);
            ++ofANewQueue;
        });
    });
    // A queue that work elsewhere destroys while the drain goes on: no wait on it, no use of it once it is gone.
    b.async([&] { doomed.reset(); });
    SerialQueue::drainEvery();
    EXPECT_EQ(first.load(), 20);
    EXPECT_EQ(handedOn.load(), 1);
    EXPECT_EQ(ofANewQueue.load(), 1);
    EXPECT_EQ(doomed, nullptr);
}

TEST(MainThread, AsyncFromAWorkerRunsOnTheMainThread)
{
    bool ranOnMain = false;
    bool done = false;
    std::thread worker([&] {
        EXPECT_FALSE(MainThread::isMain());
        MainThread::async([&] {
            ranOnMain = MainThread::isMain();
            done = true;
        });
    });
    worker.join();
    ASSERT_TRUE(test::waitFor([&] { return done; }));
    EXPECT_TRUE(ranOnMain);
}

// Runs each job on a thread of its own and waits for it, so the hand-back is posted before the test goes on.
static void onJoinedThread(std::function<void()> job)
{
    std::thread(std::move(job)).join();
}

TEST(OffMainThread, HandsTheResultBackOnTheMainThreadWhileTheReceiverLives)
{
    QObject receiver;
    std::optional<int> got;
    bool workOnMain = true, doneOnMain = false;
    OffMainThread::onPool<int>(
        &receiver,
        [&] {
            workOnMain = MainThread::isMain();
            return 42;
        },
        [&](int value) {
            doneOnMain = MainThread::isMain();
            got = value;
        });
    ASSERT_TRUE(test::waitFor([&] { return got.has_value(); }));
    EXPECT_EQ(*got, 42);
    EXPECT_FALSE(workOnMain);
    EXPECT_TRUE(doneOnMain);
}

TEST(OffMainThread, DropsTheResultWhenTheReceiverIsGoneOrNoLongerWantsIt)
{
    struct Case {
        bool deleteReceiver;
        bool wanted;
        bool delivered;
    };
    for (const Case c : {Case {false, true, true}, Case {true, true, false}, Case {false, false, false}}) {
        auto* receiver = new QObject;
        bool delivered = false;
        bool marker = false;
        OffMainThread::run<QString>(
            onJoinedThread, receiver, [] { return QStringLiteral("result"); },
            [&](const QString&) { delivered = true; }, [&] { return c.wanted; });
        if (c.deleteReceiver)
            delete receiver;
        // Posted after the hand-back, so once it has run the hand-back has had its turn.
        MainThread::async([&] { marker = true; });
        ASSERT_TRUE(test::waitFor([&] { return marker; }));
        EXPECT_EQ(delivered, c.delivered) << c.deleteReceiver << c.wanted;
        if (!c.deleteReceiver)
            delete receiver;
    }
}

TEST(MainThread, AfterWaitsAtLeastTheDelay)
{
    QElapsedTimer timer;
    timer.start();
    qint64 elapsed = -1;
    std::thread worker([&] { MainThread::after(0.05, [&] { elapsed = timer.elapsed(); }); });
    worker.join();
    ASSERT_TRUE(test::waitFor([&] { return elapsed >= 0; }));
    EXPECT_GE(elapsed, 45);
}

TEST(NotificationCenter, DeliversByNameAndSenderAndStopsAfterRemoval)
{
    NotificationCenter center;
    int a = 0, b = 0, all = 0;
    int senderTag = 0;
    auto ta = center.addObserver(QStringLiteral("com.tollvane.a"), [&](const Notification& n) {
        a += n.userInfo.value(QStringLiteral("n")).toInt();
    });
    center.addObserver(QStringLiteral("com.tollvane.b"), [&](const Notification&) { ++b; }, &senderTag);
    center.addObserver(QString(), [&](const Notification&) { ++all; });

    center.post(QStringLiteral("com.tollvane.a"), {{QStringLiteral("n"), 3}});
    center.post(QStringLiteral("com.tollvane.b")); // other sender: filtered
    center.post(QStringLiteral("com.tollvane.b"), {}, &senderTag);
    center.removeObserver(ta);
    center.post(QStringLiteral("com.tollvane.a"), {{QStringLiteral("n"), 3}});
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(all, 4);
}

TEST(NotificationCenter, ObserverRemovedDuringAPostIsNotCalled)
{
    NotificationCenter center;
    NotificationCenter::Token second = 0;
    int secondCalls = 0;
    center.addObserver(QStringLiteral("x"), [&](const Notification&) { center.removeObserver(second); });
    second = center.addObserver(QStringLiteral("x"), [&](const Notification&) { ++secondCalls; });
    center.post(QStringLiteral("x"));
    EXPECT_EQ(secondCalls, 0);
}

TEST(NotificationCenter, ObservationRemovesItselfOnDestruction)
{
    NotificationCenter center;
    int calls = 0;
    {
        NotificationObservation obs(QStringLiteral("x"), [&](const Notification&) { ++calls; }, nullptr, center);
        center.post(QStringLiteral("x"));
    }
    center.post(QStringLiteral("x"));
    EXPECT_EQ(calls, 1);
}

TEST(OrderedMap, KeepsInsertionOrderThroughReplaceAndRemove)
{
    OrderedMap<QString, int> map;
    map.set(QStringLiteral("b"), 1);
    map.set(QStringLiteral("a"), 2);
    map.set(QStringLiteral("c"), 3);
    map.set(QStringLiteral("b"), 10); // keeps its place
    EXPECT_TRUE(map.remove(QStringLiteral("a")));
    EXPECT_FALSE(map.remove(QStringLiteral("zz")));
    map.set(QStringLiteral("a"), 4); // comes back at the end
    std::vector<QString> keys = map.keys();
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0], QStringLiteral("b"));
    EXPECT_EQ(keys[1], QStringLiteral("c"));
    EXPECT_EQ(keys[2], QStringLiteral("a"));
    EXPECT_EQ(*map.find(QStringLiteral("b")), 10);
    EXPECT_EQ(map.value(QStringLiteral("c")).value_or(-1), 3);
    EXPECT_FALSE(map.value(QStringLiteral("zz")).has_value());
}

TEST(FreedMemory, ABurstOfRequestsFromManyThreadsGivesOneHandBack)
{
    const int before = FreedMemory::released();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 50; ++i)
                FreedMemory::releaseSoon();
        });
    for (std::thread& t : threads)
        t.join();
    ASSERT_TRUE(test::waitFor([&] { return FreedMemory::released() > before; }, 20000));
    EXPECT_EQ(FreedMemory::released(), before + 1);
}

namespace {

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong();
    return 0;
}

} // namespace

// A large heap's freed memory goes back while the thread that made it keeps allocating: the C library's trim held
// that thread's arena for as long as it walked and released the heap, and at a million notes the window's threads,
// which allocate every event, stood still for hundreds of milliseconds. An allocation now waits for no more than a
// few pages' bookkeeping, and the memory still goes back.
TEST(FreedMemory, AHandBackReturnsTheMemoryWhileAnotherThreadAllocatesWithoutWaiting)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator is not the program's";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizer's allocator is not the program's";
#endif
#endif
    constexpr size_t blockBytes = 9000;
    constexpr size_t heapBytes = size_t(600) << 20;
    const int before = FreedMemory::released();
    bool handedBack = false;
    qint64 heldKiB = 0, returnedKiB = 0;
    double longestMs = 0;
    std::thread allocating([&] {
        // Fifteen blocks in sixteen freed: free runs between live blocks, in this thread's arena.
        std::vector<char*> blocks(heapBytes / blockBytes);
        for (char*& b : blocks) {
            b = static_cast<char*>(std::malloc(blockBytes));
            std::memset(b, 1, blockBytes);
        }
        for (size_t i = 0; i < blocks.size(); ++i)
            if (i % 16) {
                std::free(blocks[i]);
                blocks[i] = nullptr;
            }
        const auto allocate = [](size_t bytes) {
            char* volatile p = static_cast<char*>(std::malloc(bytes));
            p[0] = 1;
            std::free(p);
        };
        for (size_t bytes = 64; bytes <= 64 << 10; bytes *= 2)
            allocate(bytes);
        heldKiB = residentKiB();
        FreedMemory::releaseSoon();
        QElapsedTimer waited;
        waited.start();
        for (size_t n = 0; FreedMemory::released() == before && waited.elapsed() < test::scaledMs(20000); ++n) {
            QElapsedTimer one;
            one.start();
            allocate(64 + n % 512);
            allocate(20000 + (n % 7) * 4096);
            longestMs = std::max(longestMs, one.nsecsElapsed() / 1e6);
        }
        handedBack = FreedMemory::released() > before;
        returnedKiB = heldKiB - residentKiB();
        for (char* b : blocks)
            std::free(b);
    });
    allocating.join();
    ASSERT_TRUE(handedBack);
    EXPECT_GT(returnedKiB, qint64(heapBytes / 2 / 1024)) << "of " << heldKiB << " KiB resident";
    EXPECT_LT(longestMs, 25 * test::timingScale());
}

// Read and written as std::optional<QString>: absence, a null text, an empty one and a text stay four states through
// copies, moves and the conversions both ways, and compare as the optional compares them.
TEST(OptionalText, KeepsTheFourStatesOfAnOptionalText)
{
    static_assert(sizeof(OptionalText) == sizeof(QString));
    const std::optional<QString> states[] = {std::nullopt, QString(), QStringLiteral(""), QStringLiteral("draft")};
    for (const std::optional<QString>& state : states) {
        SCOPED_TRACE(
            state ? (state->isNull() ? "null" : qPrintable(QLatin1Char('"') + *state + QLatin1Char('"'))) : "absent");
        const OptionalText text = state;
        EXPECT_EQ(text.has_value(), state.has_value());
        EXPECT_EQ(bool(text), bool(state));
        const std::optional<QString> back = text;
        EXPECT_EQ(back, state);
        if (state) {
            EXPECT_EQ(back->isNull(), state->isNull());
        }
        OptionalText copied = text;
        const OptionalText moved = std::move(copied);
        EXPECT_TRUE(moved == text);
        EXPECT_EQ(moved.value_or(QStringLiteral("none")), state.value_or(QStringLiteral("none")));
        EXPECT_EQ(text == std::nullopt, state == std::nullopt);
        EXPECT_EQ(text == QStringLiteral("draft"), state == QStringLiteral("draft"));
        for (const std::optional<QString>& other : states) {
            EXPECT_EQ(text == OptionalText(other), state == other);
            EXPECT_EQ(text == other, state == other);
        }
    }
    OptionalText text = QStringLiteral("a");
    text->append(u'b');
    EXPECT_EQ(*text, QStringLiteral("ab"));
    text = std::nullopt;
    EXPECT_FALSE(text.has_value());
    EXPECT_THROW((void)text.value(), std::bad_optional_access);
    text.emplace(QStringLiteral("c"));
    EXPECT_EQ(text, QStringLiteral("c"));
    text.reset();
    EXPECT_EQ(text, OptionalText());
}

TEST(BesideThread, LeavesItsMakersProcessorAndKeepsEveryProcessorAllowed)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    if (CPU_COUNT(&allowed) < 2)
        GTEST_SKIP() << "one processor only";
    std::vector<int> processors;
    for (int c = 0; c < CPU_SETSIZE && processors.size() < 2; ++c)
        if (CPU_ISSET(c, &allowed))
            processors.push_back(c);
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int c : processors)
        CPU_SET(c, &two);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processors[0], &one);
    // On its own thread, so the test's affinity stays as it was.
    std::thread([&] {
        ASSERT_EQ(::sched_setaffinity(0, sizeof two, &two), 0);
        EXPECT_EQ(BesideThread::leave(processors[0]), processors[1]);
        cpu_set_t after;
        CPU_ZERO(&after);
        ASSERT_EQ(::sched_getaffinity(0, sizeof after, &after), 0);
        EXPECT_TRUE(CPU_EQUAL(&after, &two));

        // Allowed one processor, there is nowhere to go.
        ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
        EXPECT_EQ(BesideThread::leave(processors[0]), -1);
        // A processor the thread may not use is no reason to move.
        ASSERT_EQ(::sched_setaffinity(0, sizeof two, &two), 0);
        for (int c = 0; c < CPU_SETSIZE; ++c) {
            if (!CPU_ISSET(c, &two)) {
                EXPECT_EQ(BesideThread::leave(c), -1);
                break;
            }
        }

        // A thread started beside this one runs its body with every processor its maker may use.
        cpu_set_t seen;
        CPU_ZERO(&seen);
        BesideThread::start([&] { ::sched_getaffinity(0, sizeof seen, &seen); }).join();
        EXPECT_TRUE(CPU_EQUAL(&seen, &two));
    }).join();
}

// A process that ends without the application's own end (a test program) still tells the waiting pool's work that
// the end has come, and gives it a moment, while the application object is still there: a keychain read started as
// a test program ended reached Qt's D-Bus after the application object was gone, and crashed there.
TEST(OffMainThread, TheApplicationObjectsEndTellsTheWaitingWorkAndWaitsForIt)
{
    const char* const child = "TOLLVANE_TEST_WAITING_WORK_MARKER";
    if (!qEnvironmentVariableIsSet(child)) {
        const QString marker = test::makeTempDir(QStringLiteral("end")) + QStringLiteral("/told");
        const test::ChildTestRun run = test::runTestsInChild(
            QStringLiteral("OffMainThread.TheApplicationObjectsEndTellsTheWaitingWorkAndWaitsForIt"),
            {QString::fromLatin1(child) + QLatin1Char('=') + marker});
        test::expectChildPassed(run, 1);
        QFile told(marker);
        ASSERT_TRUE(told.open(QIODevice::ReadOnly)) << "the waiting work was never told";
        EXPECT_EQ(told.readAll(), QByteArray("told, the application object still there"));
        return;
    }
    const QString marker = qEnvironmentVariable(child);
    OffMainThread::waitingPool().start([marker] {
        while (!OffMainThread::endHasCome())
            QThread::msleep(1);
        QFile told(marker);
        if (told.open(QIODevice::WriteOnly))
            told.write(QCoreApplication::instance() ? "told, the application object still there" : "told too late");
    });
}
