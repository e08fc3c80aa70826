#include "dictation/bar/CodexConnectionProbe.h"
#include "dictation/bar/IndicatorTickSource.h"
#include "dictation/bar/tests/BarTestSupport.h"
#include "testing/TestEnv.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

using namespace tollvane;

TEST(IndicatorTickSource, TicksOnceOnAppearingThenEverySecond)
{
    test::ManualBarScheduler clock;
    std::vector<QDateTime> ticks;
    IndicatorTickSource source([&](const QDateTime& at) { ticks.push_back(at); }, clock);
    source.appear();
    ASSERT_EQ(ticks.size(), 1u);
    clock.advance(3.5);
    ASSERT_EQ(ticks.size(), 4u);
    EXPECT_EQ(ticks[0].secsTo(ticks[3]), 3);
}

TEST(IndicatorTickSource, GoingAwayWithinASecondTicksExactlyOnce)
{
    test::ManualBarScheduler clock;
    int ticks = 0;
    IndicatorTickSource source([&](const QDateTime&) { ++ticks; }, clock);
    source.appear();
    clock.advance(0.5);
    source.disappear();
    clock.advance(10);
    EXPECT_EQ(ticks, 1);
}

TEST(IndicatorTickSource, AppearingAgainAHundredTimesKeepsOneTickASecond)
{
    test::ManualBarScheduler clock;
    int ticks = 0;
    IndicatorTickSource source([&](const QDateTime&) { ++ticks; }, clock);
    source.appear();
    for (int i = 0; i < 100; ++i)
        source.appear();
    clock.advance(5);
    EXPECT_EQ(ticks, 6);
    EXPECT_EQ(clock.pendingCount(), 1u);
    // Hidden and shown again: a fresh first tick, still one chain.
    source.disappear();
    source.appear();
    clock.advance(2);
    EXPECT_EQ(ticks, 9);
}

TEST(CodexConnectionProbe, ReadsOffTheMainThreadAndAnswersOnIt)
{
    QObject context;
    QThread* readOn = nullptr;
    QThread* answeredOn = nullptr;
    std::optional<bool> answer;
    CodexConnectionProbe::isConnected(
        [&] {
            readOn = QThread::currentThread();
            return true;
        },
        &context,
        [&](bool connected) {
            answeredOn = QThread::currentThread();
            answer = connected;
        });
    ASSERT_TRUE(test::waitFor([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
    EXPECT_NE(readOn, QThread::currentThread());
    EXPECT_EQ(answeredOn, QThread::currentThread());
}

TEST(CodexConnectionProbe, DropsTheAnswerWhenTheCallerIsGone)
{
    auto context = std::make_unique<QObject>();
    std::atomic<bool> read {false};
    bool answered = false;
    CodexConnectionProbe::isConnected(
        [&] {
            QThread::msleep(50);
            read = true;
            return false;
        },
        context.get(), [&](bool) { answered = true; });
    context.reset();
    ASSERT_TRUE(test::waitFor([&] { return read.load(); }));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}
