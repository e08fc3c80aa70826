#include "cleanup/CleanupProviderCommit.h"
#include "cleanup/EarlyCleanup.h"
#include "cleanup/PromptStarvationPolicy.h"
#include "cleanup/TollvaneCleanupTelemetry.h"
#include "cleanup/tests/CleanupTestSupport.h"
#include "testing/QtPrinters.h"
#include "testing/TestEnv.h"

#include <gtest/gtest.h>

using namespace tollvane;

TEST(TollvaneCleanupTelemetry, ParsesBodyAndServerTiming)
{
    auto telemetry = TollvaneCleanupTelemetryParse::parseBody(
        R"({"model":"m1","attempts":[{"duration_ms":400},{"duration_ms":412.7},{"other":1}]})");
    EXPECT_EQ(telemetry.model, "m1");
    EXPECT_EQ(telemetry.attempts, 3);
    EXPECT_EQ(telemetry.modelMs, 812);
    EXPECT_EQ(TollvaneCleanupTelemetryParse::parseBody("not json"), TollvaneCleanupTelemetry {});
    EXPECT_FALSE(TollvaneCleanupTelemetryParse::parseBody(R"({"attempts":[1,2]})").attempts);

    const auto entries
        = TollvaneCleanupTelemetryParse::parseServerTiming(QByteArray("db;dur=12.9, cache;desc=\"hit\", ;dur=4"));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0], (TollvaneCleanupTelemetry::ServerTimingEntry {"db", 12}));
    EXPECT_TRUE(TollvaneCleanupTelemetryParse::parseServerTiming(QByteArray(" \t")).isEmpty());
    EXPECT_TRUE(TollvaneCleanupTelemetryParse::parseServerTiming(std::nullopt).isEmpty());
    EXPECT_TRUE(TollvaneCleanupTelemetryParse::parseServerTiming(QByteArray("a;dur=nan,b;dur=x")).isEmpty());
}

// Durations that each fit but not their sum overflowed a signed integer (undefined behaviour) on a hostile answer:
// the model time is then unknown, and so is an overhead that does not fit.
TEST(TollvaneCleanupTelemetry, DurationsTooLargeToAddUpGiveNoModelTime)
{
    const auto telemetry = TollvaneCleanupTelemetryParse::parseBody(
        R"({"model":"m","attempts":[{"duration_ms":9.1e18},{"duration_ms":9.1e18}]})");
    EXPECT_EQ(telemetry.attempts, 2);
    EXPECT_FALSE(telemetry.modelMs) << *telemetry.modelMs;
    EXPECT_EQ(
        TollvaneCleanupTelemetryParse::parseBody(R"({"attempts":[{"duration_ms":-9.1e18},{"duration_ms":-9.1e18}]})")
            .modelMs,
        std::nullopt);

    TollvaneCleanupTelemetry far;
    far.modelMs = 9'100'000'000'000'000'000;
    far.totalMs = -9'100'000'000'000'000'000;
    EXPECT_EQ(far.enrichmentSuffix(), ", model_ms=9100000000000000000");
}

TEST(TollvaneCleanupTelemetry, SuffixListsOnlyWhatIsKnown)
{
    EXPECT_EQ(TollvaneCleanupTelemetry {}.enrichmentSuffix(), "");
    TollvaneCleanupTelemetry client;
    client.clientMs = 950;
    EXPECT_EQ(client.enrichmentSuffix(), ", client_ms=950");
    TollvaneCleanupTelemetry full;
    full.model = "m";
    full.attempts = 2;
    full.modelMs = 812;
    full.totalMs = 900;
    full.clientMs = 5;
    full.serverTiming = {{"db", 12}, {"app", 3}};
    EXPECT_EQ(
        full.enrichmentSuffix(), ", model=m attempts=2 model_ms=812 server_overhead_ms=88 client_ms=5 st=db:12,app:3");
    TollvaneCleanupTelemetry noAttempts;
    noAttempts.totalMs = 900;
    EXPECT_EQ(noAttempts.enrichmentSuffix(), "");
}

TEST(PromptStarvationPolicy, EscalatesOncePerSpellAfterThirtySeconds)
{
    using P = PromptPresentation<int>;
    PromptStarvationPolicy<int> policy;
    const auto deferred = [](int s) { return std::optional<P>(P {P::Kind::deferred, s}); };
    const auto shown = [](int s) { return std::optional<P>(P {P::Kind::shown, s}); };
    EXPECT_FALSE(policy.observe(deferred(1), 0));
    EXPECT_FALSE(policy.observe(deferred(1), 29.9));
    EXPECT_EQ(policy.observe(deferred(1), 30), 1);
    EXPECT_FALSE(policy.observe(deferred(1), 45));

    PromptStarvationPolicy<int> restart;
    restart.observe(deferred(1), 0);
    restart.observe(shown(1), 10);
    EXPECT_FALSE(restart.observe(deferred(1), 20));
    EXPECT_FALSE(restart.observe(deferred(1), 49));
    EXPECT_EQ(restart.observe(deferred(1), 50), 1);

    PromptStarvationPolicy<int> two;
    two.observe(deferred(1), 0);
    two.observe(deferred(2), 10);
    EXPECT_EQ(two.observe(deferred(1), 30), 1);
    EXPECT_FALSE(two.observe(deferred(2), 30));
    EXPECT_EQ(two.observe(deferred(2), 40), 2);
    two.observe(std::nullopt, 41); // forgets every source, escalated ones too
    EXPECT_FALSE(two.observe(deferred(1), 42));
    EXPECT_EQ(two.observe(deferred(1), 72), 1);
}

class CleanupProviderCommitTest : public test::PrefsFixture {
protected:
    void SetUp() override
    {
        PrefsFixture::SetUp();
        auto& hooks = CleanupProviderCommit::effects();
        hooks.analyticsConfigured = [] { return true; };
        hooks.recordEvent = [this](const QString& event, const QString& p) { events << event + '=' + p; };
        hooks.unloadBuiltinModel = [this] { ++unloads; };
    }
    void TearDown() override
    {
        CleanupProviderCommit::effects() = {};
        PrefsFixture::TearDown();
    }
    QStringList events;
    int unloads = 0;
};

TEST_F(CleanupProviderCommitTest, CloudCleanupRemembersTheProviderItReplacedOnce)
{
    setPref("cleanupProvider", "ollama");
    CleanupProviderCommit::commit("tollvane");
    EXPECT_EQ(CleanupPrefs::cleanupProvider(), "tollvane");
    EXPECT_EQ(CleanupPrefs::cloudCleanupPreviousProvider(), "ollama");
    CleanupProviderCommit::commit("tollvane");
    EXPECT_EQ(CleanupPrefs::cloudCleanupPreviousProvider(), "ollama");
    EXPECT_EQ(events, (QStringList {"cleanup_provider_changed=tollvane", "cleanup_provider_changed=tollvane"}));

    EXPECT_EQ(CloudCleanupToggle::turnOn("  \n").previousProvider, std::nullopt);
    EXPECT_EQ(CloudCleanupToggle::turnOn(" claude ").previousProvider, "claude");
}

TEST_F(CleanupProviderCommitTest, OnlyACommitOfAnotherProviderUnloadsTheBuiltInModel)
{
    CleanupProviderCommit::commit("builtin");
    EXPECT_EQ(unloads, 0);
    CleanupProviderCommit::commit("openrouter");
    EXPECT_EQ(unloads, 1);
}

TEST_F(CleanupProviderCommitTest, TheClaimTellsACommitFromADirectWrite)
{
    CleanupProviderCommit::commit("chatgpt");
    EXPECT_TRUE(ProviderChangeOwnership::consume("chatgpt"));
    EXPECT_FALSE(ProviderChangeOwnership::consume("chatgpt")) << "already consumed";
    CleanupProviderCommit::commit("claude");
    ProviderChangeOwnership::invalidateFromArbitraryWriter();
    ASSERT_TRUE(test::waitFor([] { return !ProviderChangeOwnership::claim(); }));
}

TEST(CleanupProviderStatus, ReportsFlipDegradedBothWays)
{
    auto& status = CleanupProviderStatus::shared();
    int changes = 0;
    QObject::connect(&status, &CleanupProviderStatus::degradedChanged, [&] { ++changes; });
    status.report("ollama", true);
    EXPECT_TRUE(status.degraded());
    EXPECT_EQ(status.degradedProvider(), "ollama");
    status.report("ollama", false);
    EXPECT_FALSE(status.degraded());
    EXPECT_EQ(status.degradedProvider(), std::nullopt);
    EXPECT_EQ(changes, 2);
}

namespace {
// Settled chunks of whole sentences, `count` characters in all (about).
QStringList chunksOf(int sentencesCount)
{
    QStringList chunks;
    for (int i = 0; i < sentencesCount; ++i)
        chunks << QStringLiteral("Sentence %1 ").arg(i % 10) + QStringLiteral("word ").repeated(6) + "finished.";
    return chunks;
}
} // namespace

TEST(EarlyCleanup, FreezesOnlyPastTheMinimumAndHoldsBackTheTail)
{
    // 51 characters a sentence with its joining space.
    EarlyCleanup local {"ollama", {}};
    const QStringList shortChunks = chunksOf(26); // 1,325 characters
    EXPECT_TRUE(local.freeze(shortChunks).isEmpty());

    const QStringList chunks = chunksOf(40); // 2,039 characters: 1,439 after the tail, windows of 600
    const QStringList frozen = local.freeze(chunks);
    ASSERT_FALSE(frozen.isEmpty());
    EXPECT_EQ(local.frozenWindows, frozen);
    const QString text = EarlyCleanup::joinCollapsingWhitespace(chunks);
    EXPECT_TRUE(text.startsWith(frozen.join(QString())));
    EXPECT_LE(frozen.join(QString()).size(), text.size() - 600);
    EXPECT_TRUE(local.freeze(chunks).isEmpty()) << "nothing new the second time";

    // The front changed under the frozen windows: nothing more is frozen.
    QStringList changed = chunksOf(60);
    changed[0] = "Something else entirely was said at the start.";
    EXPECT_TRUE(local.freeze(changed).isEmpty());
    EXPECT_EQ(local.frozenWindows, frozen);

    EarlyCleanup cloud {"openrouter", {}};
    EXPECT_TRUE(cloud.freeze(chunksOf(52)).isEmpty()); // 2,651 characters: at most 2,700 freezes nothing
    const QStringList cloudFrozen = cloud.freeze(chunksOf(80)); // 4,079: 3,179 after the 900 held back
    ASSERT_EQ(cloudFrozen.size(), 2);
    for (const QString& window : cloudFrozen)
        EXPECT_LE(window.size(), 1500);
}

TEST(EarlyCleanup, TheLocalMinimumIs1351Characters)
{
    // 26 sentences (1,325 characters with their spaces) and a last chunk that brings the text to 1,350 or 1,351.
    const auto settled = [](int lastLength) {
        QStringList chunks = chunksOf(26);
        chunks << QString(lastLength - 1, u'z') + u'.';
        return chunks;
    };
    ASSERT_EQ(EarlyCleanup::joinCollapsingWhitespace(settled(24)).size(), 1350);
    EarlyCleanup below {"ollama", {}};
    EXPECT_TRUE(below.freeze(settled(24)).isEmpty());
    EarlyCleanup at {"ollama", {}};
    const QStringList frozen = at.freeze(settled(25));
    ASSERT_FALSE(frozen.isEmpty());
    EXPECT_LE(frozen.join(QString()).size(), 751) << "only the front before the 600 held back";
}
