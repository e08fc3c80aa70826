#include "cleanup/claude/ClaudeWarmSession.h"
#include "cleanup/tests/FakeClaude.h"
#include "testing/QtPrinters.h"
#include "testing/TestEnv.h"

#include <QJsonArray>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using tollvane::CancelSource;
using tollvane::ClaudeStreamRelay;
using tollvane::ClaudeTaskContext;
using tollvane::ClaudeTaskScope;
using tollvane::ClaudeWarmSession;
using WarmKind = ClaudeWarmSession::WarmCleanResult::Kind;

namespace {

const QString kPrompt = QString::fromLatin1(ClaudeWarmSession::dictationSystemPrompt);
const QString kModel = QStringLiteral("claude-haiku-4-5");

// One process serving many messages, as the copilot-less policy of the Parts has it; the tests of reuse need it.
ClaudeWarmSession::Policy reusingPolicy()
{
    return {.framesEachMessage = true, .maxMessagesPerProcess = 20, .disablesThinking = true};
}

class ClaudeWarmSessionTest : public ::testing::Test {
protected:
    ClaudeWarmSession::WarmCleanResult clean(ClaudeWarmSession& session, const QString& text, double timeout = 20)
    {
        return session.clean(m_fake.path(), kModel, kPrompt, text, timeout);
    }
    int spawns() const { return m_fake.callsOfKind("spawn").size(); }
    QList<QJsonObject> messages() const { return m_fake.callsOfKind("message"); }

    tollvane::test::FakeClaude m_fake;
    tollvane::test::LogCapture m_log;
};

TEST_F(ClaudeWarmSessionTest, DictationStartsEachCleanupFromAFreshProcessThatIsAlreadyWarm)
{
    ClaudeWarmSession session(ClaudeWarmSession::dictationPolicy());
    const auto first = clean(session, "um hello there");
    EXPECT_EQ(first.kind, WarmKind::text);
    EXPECT_EQ(first.text, "Hello there.");
    EXPECT_EQ(first.timings.durationMs, 1200);
    EXPECT_EQ(first.timings.durationApiMs, 900);

    // The successor is started as soon as the first is served, before the next dictation asks.
    ASSERT_TRUE(tollvane::test::waitFor([&] { return spawns() == 2; }));
    const auto second = clean(session, "second secret dictation");
    EXPECT_EQ(second.text, "Second secret dictation.");

    const auto sent = messages();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_NE(sent[0]["pid"], sent[1]["pid"]); // no process ever sees two dictations
    EXPECT_TRUE(sent[1]["content"].toString().startsWith(QLatin1String(ClaudeWarmSession::framingSentence)));
    EXPECT_FALSE(sent[1]["content"].toString().contains("hello"));
    EXPECT_EQ(sent[0]["env"]["MAX_THINKING_TOKENS"].toString(), "0");
    EXPECT_FALSE(sent[0]["argv"].toArray().contains(QStringLiteral("--include-partial-messages")));
    EXPECT_EQ(m_log.lines().filter("served message 1 on this process").size(), 2);
}

TEST_F(ClaudeWarmSessionTest, ReusesItsProcessUpToItsShareAndLogsWhichItWas)
{
    ClaudeWarmSession session({.framesEachMessage = true, .maxMessagesPerProcess = 2, .disablesThinking = true});
    for (const char* text : {"one", "two", "three"})
        EXPECT_EQ(clean(session, text).kind, WarmKind::text);
    const auto sent = messages();
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0]["pid"], sent[1]["pid"]);
    EXPECT_NE(sent[1]["pid"], sent[2]["pid"]); // the third message is past the share
    const QStringList lines = m_log.lines();
    EXPECT_TRUE(lines.contains("claude warm session: served message 1 on this process (session=warm, spawned or "
                               "pre-warmed)"));
    EXPECT_TRUE(lines.contains("claude warm session: reused warm process for this message (session=warm)"));
}

TEST_F(ClaudeWarmSessionTest, ATimedOutMessageKillsTheProcessAndTheNextOneRespawns)
{
    ClaudeWarmSession session(reusingPolicy());
    EXPECT_EQ(clean(session, "slow one", 1.0).kind, WarmKind::timedOut);
    EXPECT_TRUE(m_log.contains("claude warm session: message timed out after 1s, killing for respawn"));
    EXPECT_EQ(session.processId(), 0);
    EXPECT_EQ(clean(session, "fast one").text, "Fast one.");
    EXPECT_EQ(spawns(), 2);
}

TEST_F(ClaudeWarmSessionTest, AnErrorResultIsUnavailableAndKeepsTheProcess)
{
    ClaudeWarmSession session(reusingPolicy());
    for (const char* text : {"apierror", "notsigned", "refuse"}) {
        const auto result = clean(session, text);
        // A refusal is an answer; the cleanup guard, not the session, turns it away.
        EXPECT_EQ(result.kind, QByteArray(text) == "refuse" ? WarmKind::text : WarmKind::unavailable) << text;
    }
    EXPECT_EQ(spawns(), 1);
}

TEST_F(ClaudeWarmSessionTest, ACrashIsUnavailableAndTheNextMessageRespawns)
{
    ClaudeWarmSession session(reusingPolicy());
    EXPECT_EQ(clean(session, "crash now").kind, WarmKind::unavailable);
    EXPECT_EQ(clean(session, "after").text, "After.");
    EXPECT_EQ(spawns(), 2);
}

TEST_F(ClaudeWarmSessionTest, ReadsASplitTerminalLineWholeAndSkipsGarbageAndStrayLines)
{
    ClaudeWarmSession session(reusingPolicy());
    EXPECT_EQ(clean(session, "garbage then split").text, "Garbage then split.");
    // The stray result written after the terminal line belongs to no message.
    EXPECT_EQ(clean(session, "next").text, "Next.");
}

TEST_F(ClaudeWarmSessionTest, RelaysTextDeltasOnlyToACallerWithARelay)
{
    ClaudeWarmSession session(ClaudeWarmSession::agentPolicy());
    auto relay = std::make_shared<ClaudeStreamRelay>();
    std::mutex lock;
    QStringList deltas;
    relay->publish = [&](const QString& d) {
        std::lock_guard guard(lock);
        deltas << d;
    };
    ClaudeTaskContext context;
    context.streamRelay = relay;
    {
        ClaudeTaskScope scope(context);
        EXPECT_EQ(clean(session, "deltas please").text, "Deltas please.");
    }
    EXPECT_EQ(deltas, (QStringList {"Deltas ", "please. "}));
    const auto sent = messages();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0]["argv"].toArray().contains(QStringLiteral("--include-partial-messages")));
    EXPECT_FALSE(sent[0]["content"].toString().contains(QLatin1String(ClaudeWarmSession::framingSentence)));
    EXPECT_TRUE(sent[0]["env"]["MAX_THINKING_TOKENS"].isNull());
}

TEST_F(ClaudeWarmSessionTest, AnotherKeyOrALongIdleReplacesTheProcess)
{
    ClaudeWarmSession session(reusingPolicy());
    QDateTime now = QDateTime::currentDateTimeUtc();
    std::mutex lock;
    session.setClock([&] {
        std::lock_guard guard(lock);
        return now;
    });
    clean(session, "a");
    clean(session, "b"); // same key: reused
    EXPECT_EQ(spawns(), 1);
    session.clean(m_fake.path(), "other-model", kPrompt, "c", 20);
    EXPECT_EQ(spawns(), 2);
    {
        std::lock_guard guard(lock);
        now = now.addSecs(181);
    }
    session.clean(m_fake.path(), "other-model", kPrompt, "d", 20);
    EXPECT_EQ(spawns(), 3);
}

TEST_F(ClaudeWarmSessionTest, TheIdleWatchdogStopsAnUnusedProcess)
{
    ClaudeWarmSession session(reusingPolicy(), 0.3);
    session.preWarm(m_fake.path(), kModel, kPrompt);
    EXPECT_NE(session.processId(), 0);
    EXPECT_TRUE(tollvane::test::waitFor([&] { return session.processId() == 0; }, 5000));
}

TEST_F(ClaudeWarmSessionTest, PreWarmingAFreshProcessSpawnsNothing)
{
    ClaudeWarmSession session(reusingPolicy());
    session.preWarm(m_fake.path(), kModel, kPrompt);
    const qint64 warmed = session.processId();
    session.preWarm(m_fake.path(), kModel, kPrompt);
    EXPECT_EQ(session.processId(), warmed);
    EXPECT_EQ(clean(session, "x").kind, WarmKind::text);
    EXPECT_EQ(spawns(), 1);
    EXPECT_EQ(messages()[0]["pid"].toInteger(), warmed);
}

TEST_F(ClaudeWarmSessionTest, AFailedSpawnIsUnavailableAndLogged)
{
    ClaudeWarmSession session(reusingPolicy());
    const auto result = session.clean("/nonexistent/claude", kModel, kPrompt, "x", 5);
    EXPECT_EQ(result.kind, WarmKind::unavailable);
    EXPECT_EQ(m_log.lines().filter("claude warm session: spawn failed at /nonexistent/claude: ").size(), 1);
}

// A caller on its own thread with its own cancel switch.
struct Caller {
    std::shared_ptr<CancelSource> source = std::make_shared<CancelSource>();
    std::future<ClaudeWarmSession::WarmCleanResult> result;

    void start(ClaudeWarmSession& session, const QString& binary, const QString& text)
    {
        result = std::async(std::launch::async, [this, &session, binary, text] {
            ClaudeTaskContext context;
            context.terminateOnCancel = true;
            context.cancellation = source;
            ClaudeTaskScope scope(context);
            return session.clean(binary, kModel, kPrompt, text, 20);
        });
    }
};

TEST_F(ClaudeWarmSessionTest, CallersAreServedInTurnAndACancelledWaiterLeavesAtOnce)
{
    ClaudeWarmSession session(reusingPolicy());
    Caller first, middle, last;
    first.start(session, m_fake.path(), "slow first");
    ASSERT_TRUE(tollvane::test::waitFor([&] { return messages().size() == 1; }, 10000));
    middle.start(session, m_fake.path(), "middle");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    last.start(session, m_fake.path(), "last");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    middle.source->cancel();
    ASSERT_EQ(middle.result.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(middle.result.get().kind, WarmKind::cancelled);
    EXPECT_EQ(first.result.get().text, "Slow first.");
    EXPECT_EQ(last.result.get().text, "Last.");

    const auto sent = messages();
    ASSERT_EQ(sent.size(), 2); // the cancelled caller never reached the process
    EXPECT_EQ(sent[0]["pid"], sent[1]["pid"]);
}

TEST_F(ClaudeWarmSessionTest, CancellingTheServedCallerStopsTheChildAndPassesTheSlotOn)
{
    ClaudeWarmSession session(reusingPolicy());
    Caller served, next;
    served.start(session, m_fake.path(), "slow served");
    ASSERT_TRUE(tollvane::test::waitFor([&] { return messages().size() == 1; }, 10000));
    next.start(session, m_fake.path(), "next");
    served.source->cancel();
    EXPECT_EQ(served.result.get().kind, WarmKind::cancelled);
    EXPECT_TRUE(m_log.contains("claude warm session: cancelled, child terminated"));
    EXPECT_EQ(next.result.get().text, "Next.");
    EXPECT_EQ(spawns(), 2);
}

TEST_F(ClaudeWarmSessionTest, WithoutTerminateOnCancelACancellationChangesNothing)
{
    ClaudeWarmSession session(reusingPolicy());
    auto source = std::make_shared<CancelSource>();
    source->cancel();
    ClaudeTaskContext context;
    context.cancellation = source;
    ClaudeTaskScope scope(context);
    EXPECT_EQ(clean(session, "x").kind, WarmKind::text);
}

} // namespace
