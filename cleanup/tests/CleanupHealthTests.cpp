#include "foundation/OffMainThread.h"
#include "cleanup/CleanupHealth.h"
#include "cleanup/CleanupHealthModel.h"
#include "packages/TollvaneAPIClient/TollvaneAPISession.h"
#include "cleanup/CleanupHealthProbe.h"
#include "cleanup/CleanupProviderStatus.h"
#include "cleanup/claude/ClaudePathSearch.h"
#include "cleanup/tests/FakeClaude.h"
#include "testing/QtPrinters.h"
#include "platform/notify/MemoryDesktopNotifications.h"
#include "testing/TestEnv.h"

#include <QCoreApplication>
#include <QFile>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <gtest/gtest.h>

using tollvane::CleanupHealth;
using tollvane::CleanupHealthCopy;
using tollvane::CleanupHealthModel;
using tollvane::CleanupHealthProbe;
using tollvane::CleanupHealthRetry;
using tollvane::CleanupProviderStatus;
using P = CleanupHealth::Provider;
using S = CleanupHealth::State;
using O = CleanupHealth::CallOutcome;
using ProbeOutcome = CleanupHealthRetry::ProbeOutcome;
using Effect = apiclient::TollvaneAPIDecision::HealthEffect;

namespace {

TEST(CleanupHealth, SelectsTheProviderFromTheSwitchAndTheIdentifier)
{
    EXPECT_EQ(CleanupHealth::selected(false, "ollama"), P::none);
    EXPECT_EQ(CleanupHealth::selected(true, "ollama"), P::ollama);
    EXPECT_EQ(CleanupHealth::selected(true, "tollvane"), P::tollvane);
    EXPECT_EQ(CleanupHealth::selected(true, "claude"), P::claude);
    EXPECT_EQ(CleanupHealth::selected(true, "something-new"), P::claude);
    EXPECT_EQ(CleanupHealth::selected(true, " ollama "), P::claude); // identifiers match exactly
}

TEST(CleanupHealth, ReducesASignalByTheFirstRuleThatApplies)
{
    struct Case {
        CleanupHealth::Signal signal;
        S state;
    };
    const QList<Case> cases {
        {{P::none, false, O::unreachable}, S::disabled()},
        {{P::claude, false, O::unreachable}, S::dead(CleanupHealth::DeadReason::noCredential)},
        {{P::tollvane, false, O::unknown}, S::dead(CleanupHealth::DeadReason::noCredential)},
        {{P::ollama, false, O::unknown}, S::ok()}, // local providers need no credential
        {{P::builtin, false, O::unreachable}, S::degraded(CleanupHealth::DegradedReason::providerUnreachable)},
        {{P::chatgpt, true, O::structuringFailed}, S::degraded(CleanupHealth::DegradedReason::structuringFailed)},
        {{P::openrouter, true, O::fellBackToRaw}, S::degraded(CleanupHealth::DegradedReason::fellBackToRaw)},
        {{P::claude, true, O::ok}, S::ok()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CleanupHealth::reduce(c.signal), c.state) << CleanupHealth::describe(c.state).toStdString();
}

TEST(CleanupHealth, AnnouncesEveryChangeAndAFirstStateOtherThanOk)
{
    const S unreachable = S::degraded(CleanupHealth::DegradedReason::providerUnreachable);
    EXPECT_FALSE(CleanupHealth::shouldNotify(std::nullopt, S::ok()));
    EXPECT_TRUE(CleanupHealth::shouldNotify(std::nullopt, S::disabled()));
    EXPECT_FALSE(CleanupHealth::shouldNotify(unreachable, unreachable));
    EXPECT_TRUE(CleanupHealth::shouldNotify(unreachable, S::degraded(CleanupHealth::DegradedReason::fellBackToRaw)));
    EXPECT_TRUE(CleanupHealth::shouldNotify(unreachable, S::ok()));
    EXPECT_EQ(CleanupHealth::hostedEffectSignal(Effect::needsSignIn),
        (CleanupHealth::Signal {P::tollvane, false, O::unknown}));
    EXPECT_EQ(
        CleanupHealth::hostedEffectSignal(Effect::quiet), (CleanupHealth::Signal {P::tollvane, true, O::unknown}));
    EXPECT_FALSE(CleanupHealth::hostedEffectSignal(Effect::healthy));
    EXPECT_FALSE(CleanupHealth::hostedEffectSignal(Effect::unreachable));
}

TEST(CleanupHealthCopy, MessagesNameTheProvider)
{
    const S unreachable = S::degraded(CleanupHealth::DegradedReason::providerUnreachable);
    EXPECT_EQ(CleanupHealthCopy::message(unreachable, P::ollama), "Tidying up degraded: Ollama isn't responding.");
    EXPECT_EQ(CleanupHealthCopy::message(unreachable, P::none), "Tidying up degraded: AI provider isn't responding.");
    EXPECT_EQ(CleanupHealthCopy::message(S::dead(CleanupHealth::DeadReason::noCredential), P::none),
        "Tidying up is off: install Claude Code and sign in to turn it back on.");
    EXPECT_FALSE(CleanupHealthCopy::message(S::ok(), P::claude));
    EXPECT_FALSE(CleanupHealthCopy::degradationNotificationBody(S::disabled(), P::claude));
    EXPECT_EQ(
        CleanupHealthCopy::degradationNotificationBody(S::dead(CleanupHealth::DeadReason::noCredential), P::openrouter),
        "Tidying up is off: add your OpenRouter API key in Settings to turn it back on. Open Tollvane to fix it.");
}

// The model with signals the test sets, a private provider status and notifications kept in memory.
class CleanupHealthModelTest : public ::testing::Test {
protected:
    void SetUp() override { tollvane::DesktopNotifications::setShared(m_notices); }
    void TearDown() override
    {
        CleanupHealthRetry::setProbe({});
        tollvane::DesktopNotifications::setShared(nullptr);
    }

    std::unique_ptr<CleanupHealthModel> makeModel()
    {
        auto model = std::make_unique<CleanupHealthModel>(
            CleanupHealthModel::Sources {[this] { return useClaude; }, [this] { return provider; },
                [this] { return localOnly; }, [this] { return signedIn; }, [this] { return effect; },
                [this] { return openRouterKey.load(); }},
            m_status);
        settle();
        return model;
    }
    // Lets the background key read come back.
    void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QThreadPool::globalInstance()->waitForDone();
            tollvane::OffMainThread::waitingPool().waitForDone(); // the key read
            QCoreApplication::processEvents();
        }
    }
    QStringList healthLines() const { return m_log.lines().filter("cleanup health: "); }

    bool useClaude = true;
    QString provider = "claude";
    bool localOnly = false;
    bool signedIn = false;
    std::optional<Effect> effect;
    struct Key {
        std::mutex lock;
        QString value;
        QString load()
        {
            std::lock_guard guard(lock);
            return value;
        }
    } openRouterKey;

    CleanupProviderStatus m_status;
    std::shared_ptr<tollvane::MemoryDesktopNotifications> m_notices
        = std::make_shared<tollvane::MemoryDesktopNotifications>();
    tollvane::test::LogCapture m_log;
};

TEST_F(CleanupHealthModelTest, CleanupTurnedOffIsDisabledAndLoggedWithoutANotice)
{
    useClaude = false;
    const auto model = makeModel();
    EXPECT_EQ(model->state(), S::disabled());
    EXPECT_EQ(model->provider(), P::none);
    EXPECT_EQ(healthLines(), QStringList {"cleanup health: disabled"});
    EXPECT_TRUE(m_notices->posted().isEmpty());
}

TEST_F(CleanupHealthModelTest, AMissingOpenRouterKeyIsDeadAnnouncedOnce)
{
    provider = "openrouter";
    const auto model = makeModel();
    EXPECT_EQ(model->state(), S::dead(CleanupHealth::DeadReason::noCredential));
    model->refresh();
    settle();
    EXPECT_EQ(healthLines(), QStringList {"[cleanup.no_credential] cleanup health: dead(noCredential)"});
    ASSERT_EQ(m_notices->posted().size(), 1);
    EXPECT_EQ(m_notices->posted()[0].title, "Tollvane needs attention");
    EXPECT_EQ(m_notices->posted()[0].body,
        "Tidying up is off: add your OpenRouter API key in Settings to turn it "
        "back on. Open Tollvane to fix it.");
    {
        std::lock_guard guard(openRouterKey.lock);
        openRouterKey.value = "sk-or-key";
    }
    model->refresh();
    settle();
    EXPECT_EQ(model->state(), S::ok());
}

TEST_F(CleanupHealthModelTest, ClaudeCodeGoingMissingAndComingBackFollowsThePathSearch)
{
    const auto model = makeModel();
    EXPECT_EQ(model->state(), S::ok());
    tollvane::NotificationCenter::shared().post(
        tollvane::ClaudePathSearch::authChangedNotification, {{"expired", true}});
    ASSERT_TRUE(tollvane::test::waitFor([&] { return model->state().kind == S::Kind::dead; }));
    tollvane::NotificationCenter::shared().post(
        tollvane::ClaudePathSearch::authChangedNotification, {{"expired", false}});
    ASSERT_TRUE(tollvane::test::waitFor([&] { return model->state() == S::ok(); }));
    EXPECT_TRUE(healthLines().contains("cleanup health: ok"));
    EXPECT_EQ(m_notices->posted().size(), 1); // only for dead
}

TEST_F(CleanupHealthModelTest, LocalOnlyShowsTheBuiltInModel)
{
    localOnly = true;
    const auto model = makeModel();
    EXPECT_EQ(model->provider(), P::builtin);
    EXPECT_EQ(model->state(), S::ok());
}

TEST_F(CleanupHealthModelTest, AnUnreachableProbeDegradesAndAReachableOneClears)
{
    provider = "ollama";
    const auto model = makeModel();
    ProbeOutcome answer = ProbeOutcome::unreachable;
    CleanupHealthRetry::setProbe([&](P, std::function<void(ProbeOutcome)> done) { done(answer); });
    bool finished = false;
    model->probeAndReportNow(P::ollama, [&] { finished = true; });
    settle();
    EXPECT_TRUE(finished);
    EXPECT_EQ(model->state(), S::degraded(CleanupHealth::DegradedReason::providerUnreachable));
    EXPECT_EQ(
        CleanupHealthCopy::message(model->state(), model->provider()), "Tidying up degraded: Ollama isn't responding.");
    EXPECT_TRUE(healthLines().contains("[cleanup.provider_unreachable] cleanup health: degraded(providerUnreachable)"));

    answer = ProbeOutcome::reachable;
    model->retry();
    settle();
    EXPECT_EQ(model->state(), S::ok());
    EXPECT_EQ(model->probeState(), CleanupHealthRetry::ProbeState::idle);
}

TEST_F(CleanupHealthModelTest, AProbeThatSentNothingClearsNothing)
{
    provider = "ollama";
    m_status.report("ollama", true);
    const auto model = makeModel();
    ASSERT_EQ(model->state(), S::degraded(CleanupHealth::DegradedReason::providerUnreachable));
    CleanupHealthRetry::setProbe([](P, std::function<void(ProbeOutcome)> done) { done(ProbeOutcome::skipped); });
    model->retry();
    settle();
    EXPECT_EQ(model->state(), S::degraded(CleanupHealth::DegradedReason::providerUnreachable));
    EXPECT_EQ(model->probeState(), CleanupHealthRetry::ProbeState::idleFailed);
}

TEST_F(CleanupHealthModelTest, WithoutAProbeEveryRetryIsUnreachable)
{
    const auto model = makeModel();
    model->retry();
    settle();
    EXPECT_EQ(m_status.degradedProvider(), "claude");
    EXPECT_EQ(model->state(), S::degraded(CleanupHealth::DegradedReason::providerUnreachable));
    EXPECT_EQ(model->probeState(), CleanupHealthRetry::ProbeState::idleFailed);
}

TEST_F(CleanupHealthModelTest, TheCloudsLastHealthEffectDecidesWhenSignedIn)
{
    provider = "tollvane";
    const auto signedOut = makeModel();
    EXPECT_EQ(signedOut->state(), S::dead(CleanupHealth::DeadReason::noCredential));

    signedIn = true;
    effect = Effect::needsSignIn;
    EXPECT_EQ(makeModel()->state(), S::dead(CleanupHealth::DeadReason::noCredential));
    effect = Effect::quiet;
    m_status.report("tollvane", true);
    EXPECT_EQ(makeModel()->state(), S::ok());
    effect = Effect::healthy;
    EXPECT_EQ(makeModel()->state(), S::degraded(CleanupHealth::DegradedReason::providerUnreachable));
}

// By default the sign-in is the cloud session's, which the account feeds; a sign-in re-evaluated clears the prompt.
TEST_F(CleanupHealthModelTest, TheDefaultSignInIsTheCloudSessionsAndASignInIsTakenAtOnce)
{
    provider = "tollvane";
    apiclient::TollvaneAPISession& session = apiclient::TollvaneAPISession::shared();
    session.setIsSignedInHook([this] { return signedIn; });
    CleanupHealthModel::Sources sources {[this] { return useClaude; }, [this] { return provider; },
        [this] { return localOnly; }, CleanupHealthModel::defaultSources().cloudSignedIn, [this] { return effect; },
        [this] { return openRouterKey.load(); }};
    CleanupHealthModel model(sources, m_status);
    settle();
    EXPECT_EQ(model.state(), S::dead(CleanupHealth::DeadReason::noCredential));
    signedIn = true;
    model.reapplyCachedSignal();
    EXPECT_EQ(model.state(), S::ok());
    session.setIsSignedInHook({});
}

// --- The retry probe

class CleanupHealthProbeTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (const char* key : {"ollama", "builtin", "chatgpt"})
            CleanupHealthProbe::setCompletion(key, {});
        qunsetenv("FAKE_CLAUDE_MODE");
    }
    // Counts the path searches (each posts the auth notification).
    std::atomic<int> searches {0};
    tollvane::NotificationObservation observation {
        tollvane::ClaudePathSearch::authChangedNotification, [this](const tollvane::Notification&) { ++searches; }};
    tollvane::test::FakeClaude m_fake;
    tollvane::test::TestPrefs m_prefs {m_fake.path()};
};

TEST_F(CleanupHealthProbeTest, LocalOnlySkipsEveryProviderButTheBuiltInModel)
{
    m_prefs.set("localOnlyAI", true);
    std::atomic<int> builtinCalls {0};
    CleanupHealthProbe::setCompletion("builtin", [&](const QString& raw) {
        ++builtinCalls;
        return std::optional<QString>(raw);
    });
    CleanupHealthProbe::setCompletion("ollama", [](const QString&) -> std::optional<QString> {
        ADD_FAILURE() << "local-only mode must not ask Ollama";
        return std::nullopt;
    });
    for (P p : {P::ollama, P::claude, P::tollvane, P::none})
        EXPECT_EQ(CleanupHealthProbe::probeNow(p), ProbeOutcome::skipped);
    EXPECT_EQ(searches, 0);
    EXPECT_TRUE(m_fake.calls().isEmpty());
    EXPECT_EQ(CleanupHealthProbe::probeNow(P::builtin), ProbeOutcome::reachable);
    EXPECT_EQ(builtinCalls, 1);
}

TEST_F(CleanupHealthProbeTest, OnlyTheClaudeProviderLooksForClaudeCode)
{
    CleanupHealthProbe::setCompletion("ollama", [](const QString& raw) { return std::optional<QString>(raw); });
    EXPECT_EQ(CleanupHealthProbe::probeNow(P::ollama), ProbeOutcome::reachable);
    EXPECT_EQ(CleanupHealthProbe::probeNow(P::openrouter), ProbeOutcome::unreachable); // nothing installed for it
    EXPECT_EQ(searches, 0);
    EXPECT_TRUE(m_fake.calls().isEmpty());
}

TEST_F(CleanupHealthProbeTest, ClaudeAndNoneAreProbedThroughTheDictationRoute)
{
    EXPECT_EQ(CleanupHealthProbe::probeNow(P::none), ProbeOutcome::reachable);
    EXPECT_GE(searches, 1);
    const auto sent = m_fake.callsOfKind("message");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0]["content"].toString().contains("<<<TRANSCRIPT>>>\nping\n<<<END TRANSCRIPT>>>"));

    // The warm session may already have started its next process, so the mode goes in a file it reads per message.
    QFile mode(m_fake.folder() + QStringLiteral("/mode"));
    ASSERT_TRUE(mode.open(QIODevice::WriteOnly));
    mode.write("notsigned");
    mode.close();
    EXPECT_EQ(CleanupHealthProbe::probeNow(P::claude), ProbeOutcome::unreachable);
}

TEST_F(CleanupHealthProbeTest, AnyAnswerCountsEvenOneTheGuardWouldRefuse)
{
    CleanupHealthProbe::setCompletion(
        "chatgpt", [](const QString&) { return std::optional<QString>("I'm sorry, I can't help with that."); });
    CleanupHealthProbe::setCompletion("ollama", [](const QString&) { return std::optional<QString>(); });
    EXPECT_EQ(CleanupHealthProbe::probeNow(P::chatgpt), ProbeOutcome::reachable);
    EXPECT_EQ(CleanupHealthProbe::probeNow(P::ollama), ProbeOutcome::unreachable);

    ProbeOutcome delivered = ProbeOutcome::skipped;
    bool onMain = false;
    CleanupHealthProbe::probe(P::chatgpt, [&](ProbeOutcome o) {
        delivered = o;
        onMain = QThread::currentThread() == qApp->thread();
    });
    ASSERT_TRUE(tollvane::test::waitFor([&] { return delivered != ProbeOutcome::skipped; }));
    EXPECT_EQ(delivered, ProbeOutcome::reachable);
    EXPECT_TRUE(onMain);
}

TEST_F(CleanupHealthProbeTest, AProbeWaitingForTheMainThreadLeavesTheSharedPoolFree)
{
    // As the dictation probes do: the answer comes once the main thread has asked the provider.
    auto asked = std::make_shared<QSemaphore>(0);
    auto waiting = std::make_shared<QSemaphore>(0);
    CleanupHealthProbe::setCompletion("ollama", [asked, waiting](const QString& raw) -> std::optional<QString> {
        waiting->release();
        if (!asked->tryAcquire(1, 5000))
            return std::nullopt;
        return raw;
    });
    QThreadPool& shared = *QThreadPool::globalInstance();
    const int threads = shared.maxThreadCount();
    shared.setMaxThreadCount(1); // a one-core machine
    ProbeOutcome delivered = ProbeOutcome::skipped;
    CleanupHealthProbe::probe(P::ollama, [&](ProbeOutcome o) { delivered = o; });
    ASSERT_TRUE(waiting->tryAcquire(1, 5000));
    // The main thread hands part of its work to the shared pool and waits for it, as the raster painter does.
    auto painted = std::make_shared<QSemaphore>(0);
    shared.start([painted] { painted->release(); });
    const bool ran = painted->tryAcquire(1, 2000);
    asked->release();
    shared.setMaxThreadCount(threads);
    EXPECT_TRUE(ran);
    ASSERT_TRUE(tollvane::test::waitFor([&] { return delivered != ProbeOutcome::skipped; }));
    EXPECT_EQ(delivered, ProbeOutcome::reachable);
}

} // namespace
