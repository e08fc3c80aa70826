#include "cleanup/tests/CleanupTestSupport.h"
#include "testing/QtPrinters.h"
#include "dictation/CleanupProviderResolution.h"
#include "dictation/DictationCleanupAdapters.h"
#include "dictation/EarlyCleanupSession.h"
#include "dictation/WindowCleanup.h"
#include "packages/TollvaneAPIClient/TollvaneAPISession.h"
#include "platform/http/QtHttpClient.h"
#include "platform/keychain/MemoryKeychain.h"
#include "providers/CodexAuth.h"
#include "providers/CodexProvider.h"
#include "providers/OllamaProvider.h"
#include "cleanup/CleanupHealthProbe.h"
#include "dictation/DictationHealthProbes.h"
#include "providers/OpenRouterProvider.h"
#include "providers/TollvaneAPIProvider.h"
#include "testing/FakeHttpServer.h"
#include "testing/TestEnv.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace tollvane;
using test::FakeHttpResponse;
using test::FakeHttpServer;
using test::ScriptedProviders;
using RunWith = CleanupProviderGating::Run;

namespace {

QStringList sentenceChunks(int count)
{
    QStringList chunks;
    for (int i = 0; i < count; ++i)
        chunks << QStringLiteral("Sentence %1 ").arg(i % 10) + QStringLiteral("word ").repeated(6) + "finished.";
    return chunks;
}

class DictationCleanupTest : public test::PrefsFixture {
protected:
    ScriptedProviders providers;
};

// A Claude Code cleaner that answers at once with a fixed output and timings.
class FakeClaude final : public ClaudeDictationCleaner {
public:
    int calls = 0;
    QString lastUser;
    void callAPIRawDetailed(const QString&, const QString& user, double,
        std::function<void(std::optional<QString>, std::optional<ClaudeCallTimings>)> done) override
    {
        ++calls;
        lastUser = user;
        done(QStringLiteral("Cleaned by the tool."), ClaudeCallTimings {1200, 900, std::nullopt, 40});
    }
    std::optional<QString> resolveOrNil(const std::optional<QString>& raw) const override { return raw; }
};

} // namespace

TEST_F(DictationCleanupTest, ProviderResolutionFollowsLocalOnlyAndOnboarding)
{
    EXPECT_EQ(CleanupProviderResolution::resolve(), CleanupProviderGating::Resolution(RunWith {"tollvane"}));
    setPref("hasOnboarded", true);
    EXPECT_EQ(CleanupProviderResolution::resolve(), CleanupProviderGating::Resolution(RunWith {"claude"}));
    setPref("cleanupProvider", "");
    EXPECT_EQ(CleanupProviderResolution::resolve(), CleanupProviderGating::Resolution(RunWith {"claude"}));
    setPref("cleanupProvider", " openrouter");
    EXPECT_EQ(CleanupProviderResolution::resolve(), CleanupProviderGating::Resolution(RunWith {" openrouter"}));
    setPref("localOnlyAI", true);
    EXPECT_EQ(CleanupProviderResolution::resolve(), CleanupProviderGating::Resolution(RunWith {"builtin"}));
}

TEST_F(DictationCleanupTest, TheLocalBadgeStaysOnlyWhenEverythingStaysOnThisMachine)
{
    using R = CleanupProviderGating::Resolution;
    EXPECT_TRUE(CleanupProviderResolution::actualLocalBadgeShows(R(RunWith {"builtin"})));
    EXPECT_TRUE(CleanupProviderResolution::actualLocalBadgeShows(R(RunWith {"ollama"})));
    EXPECT_TRUE(CleanupProviderResolution::actualLocalBadgeShows(R(CleanupProviderGating::RawOnly {"builtin"})));
    EXPECT_FALSE(CleanupProviderResolution::actualLocalBadgeShows(R(RunWith {"openrouter"})));
    setPref("ollamaBaseURL", "http://gpu-box.lan:11434");
    EXPECT_FALSE(CleanupProviderResolution::actualLocalBadgeShows(R(RunWith {"ollama"})));
    setPref("ollamaBaseURL", "http://[::1]:11434");
    EXPECT_TRUE(CleanupProviderResolution::actualLocalBadgeShows(R(RunWith {"ollama"})));
    // The bar's one loopback rule: a mapped IPv6 address is not this machine's loopback name.
    setPref("ollamaBaseURL", "http://[::ffff:127.0.0.1]:11434");
    EXPECT_FALSE(CleanupProviderResolution::actualLocalBadgeShows(R(RunWith {"ollama"})));
    setPref("useClaude", false);
    EXPECT_TRUE(CleanupProviderResolution::actualLocalBadgeShows(R(RunWith {"openrouter"})));
}

TEST(CleanupProviderResolution, GlossaryCapsUserAndVaultTermsAndAddsTheBuiltInOnes)
{
    CleanupProviderResolution::GlossarySources sources;
    sources.customTerms = "Kubernetes\nkubernetes\nPostgres";
    sources.people = {"Ada Lovelace"};
    sources.builtinTech = {"postgres", "GraphQL"};
    EXPECT_EQ(CleanupProviderResolution::buildGlossary(sources),
        (QStringList {"Kubernetes", "Postgres", "Ada Lovelace", "GraphQL"}));

    QStringList many;
    for (int i = 0; i < 70; ++i)
        many << QStringLiteral("Term%1").arg(QChar(u'A' + i % 26)) + QString(i / 26 + 1, u'x');
    sources.customTerms = many.join('\n');
    const QStringList glossary = CleanupProviderResolution::buildGlossary(sources);
    EXPECT_EQ(glossary.mid(0, 50), many.mid(0, 50));
    EXPECT_FALSE(glossary.contains("Ada Lovelace")) << "no vault name past the cap";
    EXPECT_EQ(glossary.mid(50), (QStringList {"postgres", "GraphQL"}));
}

TEST_F(DictationCleanupTest, FourCloudWindowsRunThreeAtATimeAndComeBackInOrder)
{
    const QStringList windows = {"one.", "two.", "three.", "four."};
    std::optional<QList<CleanupWindowing::WindowResult>> results;
    WindowCleanup::cleanWindowsThroughPool(windows, {}, "openrouter", CleanupIntensity::standard, CleanupTone::standard,
        providers.completions(), [&](auto r) { results = r; });
    ASSERT_EQ(providers.pending.size(), 3u);
    providers.answer(1, "Two.");
    ASSERT_EQ(providers.pending.size(), 3u) << "the fourth starts when a slot is released";
    EXPECT_EQ(ScriptedProviders::userTextOf(providers.pending.back()), "four.");
    providers.answer(2, "Four.");
    providers.answer(1, std::nullopt);
    providers.answer(0, "One.");
    ASSERT_TRUE(results);
    EXPECT_EQ(*results,
        (QList<CleanupWindowing::WindowResult> {CleanupWindowing::Cleaned {"One."}, CleanupWindowing::Cleaned {"Two."},
            CleanupWindowing::Unreachable {}, CleanupWindowing::Cleaned {"Four."}}));
    std::optional<QList<CleanupWindowing::WindowResult>> none;
    WindowCleanup::cleanWindowsThroughPool({}, {}, "openrouter", CleanupIntensity::standard, CleanupTone::standard,
        providers.completions(), [&](auto r) { none = r; });
    EXPECT_TRUE(none && none->isEmpty());
}

TEST_F(DictationCleanupTest, EarlyCleanupFreezesAndCleansWhileSpeakingAndJoinsAtRelease)
{
    setPref("cleanupProvider", "builtin");
    EarlyCleanupSession session(providers.completions());
    bool badge = true;
    QStringList chunks;
    for (const QString& chunk : sentenceChunks(40)) {
        chunks << chunk;
        session.spawnIfEligible(chunks, {}, std::nullopt, badge);
    }
    EXPECT_TRUE(badge);
    const QStringList frozen = session.earlyCleanup().frozenWindows;
    ASSERT_GE(frozen.size(), 1);
    ASSERT_EQ(session.pendingCount(), frozen.size());
    ASSERT_EQ(providers.pending.size(), 1u) << "the local pool holds one";
    providers.immediate
        = [](const ScriptedProviders::Call& call) { return ScriptedProviders::userTextOf(call).trimmed(); };
    providers.answer(0, ScriptedProviders::userTextOf(providers.pending.front()).trimmed());

    const QString text = EarlyCleanup::joinCollapsingWhitespace(chunks);
    std::optional<EarlyCleanupSession::Released> released;
    session.release(text, CleanupPlan::decide(CleanupIntensity::standard, QStringLiteral("builtin")), {},
        [&](auto r) { released = r; });
    ASSERT_TRUE(released);
    EXPECT_TRUE(released->usedEarlyResults);
    EXPECT_EQ(released->windows.mid(0, frozen.size()), frozen);
    EXPECT_EQ(released->windows.join(QString()), text);
    EXPECT_FALSE(released->joined.fellBack);
    EXPECT_EQ(DictationCleanupPool::sharedOllama().activeCount(), 0);
}

TEST_F(DictationCleanupTest, EarlyCleanupDoesNothingWhenOffOrVerbatimAndDiscardsAChangedFront)
{
    setPref("cleanupProvider", "builtin");
    bool badge = true;
    setPref("useClaude", false);
    EarlyCleanupSession off(providers.completions());
    off.spawnIfEligible(sentenceChunks(60), {}, std::nullopt, badge);
    EXPECT_FALSE(off.resolution());
    setPref("useClaude", true);

    setPref("cleanupIntensity", "Verbatim ");
    EarlyCleanupSession verbatim(providers.completions());
    verbatim.spawnIfEligible(sentenceChunks(60), {}, std::nullopt, badge);
    EXPECT_EQ(verbatim.intensity(), CleanupIntensity::verbatim);
    EXPECT_TRUE(verbatim.earlyCleanup().frozenWindows.isEmpty());
    EXPECT_TRUE(providers.calls.isEmpty());
    setPref("cleanupIntensity", "standard");

    providers.immediate = [](const ScriptedProviders::Call&) { return QStringLiteral("Clean."); };
    EarlyCleanupSession session(providers.completions());
    session.spawnIfEligible(sentenceChunks(40), {}, std::nullopt, badge);
    ASSERT_FALSE(session.earlyCleanup().frozenWindows.isEmpty());
    std::optional<EarlyCleanupSession::Released> released;
    session.release("A different start. " + sentenceChunks(40).join(' '),
        CleanupPlan::decide(CleanupIntensity::standard, QStringLiteral("builtin")), {}, [&](auto r) { released = r; });
    ASSERT_TRUE(released);
    EXPECT_FALSE(released->usedEarlyResults);
    EXPECT_EQ(session.pendingCount(), 0);
}

TEST_F(DictationCleanupTest, LocalOnlySwitchedOnMidCaptureStopsEarlyWindowsForTheCloud)
{
    setPref("cleanupProvider", "claude");
    EarlyCleanupSession session(providers.completions());
    bool badge = true;
    // Hold the cloud pool so the early jobs have to wait for a slot.
    for (int i = 0; i < 3; ++i)
        DictationCleanupPool::shared().acquire([] {});
    session.spawnIfEligible(sentenceChunks(80), {}, std::nullopt, badge);
    EXPECT_FALSE(badge);
    const qsizetype frozen = session.earlyCleanup().frozenWindows.size();
    ASSERT_GE(frozen, 1);
    setPref("localOnlyAI", true);
    session.spawnIfEligible(sentenceChunks(120), {}, std::nullopt, badge);
    EXPECT_EQ(session.earlyCleanup().frozenWindows.size(), frozen) << "nothing new frozen";
    for (int i = 0; i < 3; ++i)
        DictationCleanupPool::shared().release();
    EXPECT_TRUE(providers.calls.isEmpty()) << "jobs granted a slot in local-only mode send nothing";
    std::optional<QList<CleanupWindowing::WindowResult>> results;
    session.cancelAndAwaitEarlyResults([&](auto r) { results = r; });
    ASSERT_TRUE(results);
    for (const auto& r : *results)
        EXPECT_TRUE(std::holds_alternative<CleanupWindowing::Unreachable>(r));
    EXPECT_EQ(DictationCleanupPool::shared().activeCount(), 0);
}

TEST(EarlyCleanupSession, SuffixWindowsBySize)
{
    EXPECT_TRUE(EarlyCleanupSession::releaseSuffixWindows("", "ollama").isEmpty());
    EXPECT_EQ(EarlyCleanupSession::releaseSuffixWindows(QString(700, u'a'), "ollama").size(), 1);
    const QString paragraph = QString(398, u'b') + "\n\n";
    EXPECT_EQ(EarlyCleanupSession::releaseSuffixWindows(paragraph + paragraph, "ollama"),
        (QStringList {paragraph, paragraph}));
    const QString words = QStringLiteral("Word word word end. ").repeated(90);
    EXPECT_EQ(EarlyCleanupSession::releaseSuffixWindows(words, "openrouter").size(), 1); // 1,800 characters
    EXPECT_GT(EarlyCleanupSession::releaseSuffixWindows(words + "x", "openrouter").size(), 1);
}

TEST_F(DictationCleanupTest, AdaptersRecordTimingsAndTheClaudeToolGetsItsPrompt)
{
    FakeClaude claude;
    auto boxes = std::make_shared<DictationCleanupAdapters::Boxes>();
    DictationCleanupServices services;
    services.claude = &claude;
    const auto adapters
        = DictationCleanupAdapters::make(services, CleanupIntensity::standard, CleanupTone::casual, boxes);
    std::optional<std::optional<QString>> empty;
    adapters.claudeClean("", {}, [&](auto t) { empty = t; });
    EXPECT_EQ(*empty, QString(""));
    EXPECT_EQ(claude.calls, 0);
    std::optional<std::optional<QString>> cleaned;
    adapters.claudeClean("um hi", {"Tollvane"}, [&](auto t) { cleaned = t; });
    EXPECT_EQ(*cleaned, "Cleaned by the tool.");
    EXPECT_TRUE(claude.lastUser.endsWith("<<<TRANSCRIPT>>>\num hi\n<<<END TRANSCRIPT>>>"));
    EXPECT_TRUE(claude.lastUser.contains("casual, conversational register"));
    EXPECT_EQ(boxes->claude.representative()->durationMs, 1200);

    // Providers not configured give no answer.
    std::optional<std::optional<QString>> none;
    adapters.openRouterComplete("s", "u", [&](auto t) { none = t; });
    EXPECT_EQ(*none, std::nullopt);
}

namespace tollvane::test {
CleanupRouting::Outcome awaitResultOf(const QString& raw, const QString& provider, const CleanupCompletions& adapters)
{
    std::optional<CleanupRouting::Outcome> outcome;
    CleanupRouting::cleaned({raw, {}, provider, "m", "a"}, adapters, [&](CleanupRouting::Outcome o) { outcome = o; });
    EXPECT_TRUE(waitFor([&] { return outcome.has_value(); }, 10000));
    return outcome.value_or(CleanupRouting::Outcome {});
}
} // namespace tollvane::test

namespace {

// One dictation cleaned end to end through each HTTP provider and its fake server.
class ProviderRoadTest : public test::PrefsFixture {
protected:
    void SetUp() override
    {
        PrefsFixture::SetUp();
        session.setAccessTokenHook([](auto done) { done(QStringLiteral("tok")); });
        session.setRefreshedAccessTokenHook([](auto done) { done(std::nullopt); });
        setPref("ollamaBaseURL", server.baseUrl());
        services.ollama = &ollama;
        services.openRouter = &openRouter;
        services.tollvane = &cloud;
    }
    CleanupRouting::Outcome clean(const QString& provider, const QString& raw)
    {
        const auto adapters
            = DictationCleanupAdapters::make(services, CleanupIntensity::standard, CleanupTone::standard, boxes);
        return test::awaitResultOf(raw, provider, adapters);
    }

    FakeHttpServer server;
    QtHttpClient http;
    MissingLocalModelRuntime runtime;
    OllamaProvider ollama {http, runtime};
    OpenRouterProvider openRouter {
        http, server.url("/api/v1/chat/completions"), [] { return std::optional<QString>("k"); }};
    apiclient::TollvaneAPISession session;
    QStringList log;
    TollvaneAPIProvider cloud {{&http, &session, [this] { return std::optional(server.baseUrl()); },
        [this](const QString& line) { log << line; }, "1.0", true}};
    DictationCleanupServices services;
    std::shared_ptr<DictationCleanupAdapters::Boxes> boxes = std::make_shared<DictationCleanupAdapters::Boxes>();
};

} // namespace

TEST_F(ProviderRoadTest, EachProviderDeliversCleanedTextOrTheRawTranscript)
{
    const QString raw = "um so the meeting is uh on friday";
    struct Case {
        QString provider;
        QByteArray path;
        FakeHttpResponse success;
    };
    const QList<Case> cases = {
        {"ollama", "/api/chat",
            FakeHttpResponse::json(
                200, R"({"message":{"content":"So the meeting is on Friday."},"done":true,"eval_count":3})")},
        {"openrouter", "/api/v1/chat/completions",
            FakeHttpResponse::json(200, R"({"choices":[{"message":{"content":"So the meeting is on Friday."}}]})")},
        {"tollvane", "/v1/process", FakeHttpResponse::json(200, R"({"output":"So the meeting is on Friday."})")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.provider.toStdString());
        server.enqueue("POST", c.path, c.success);
        const auto cleaned = clean(c.provider, raw);
        EXPECT_EQ(cleaned.text, "So the meeting is on Friday.");
        EXPECT_FALSE(cleaned.fellBack);

        server.enqueue("POST", c.path, FakeHttpResponse::json(500, R"({"error":"internal"})"));
        log.clear();
        const auto failed = clean(c.provider, raw);
        EXPECT_EQ(failed.text, raw);
        EXPECT_TRUE(failed.fellBack);
        EXPECT_TRUE(failed.unreachable);
    }
    EXPECT_EQ(log.size(), 1);
    EXPECT_TRUE(log.front().startsWith("[tollvane.request_failed kind=dictation failure=unreachable status=500"));
    EXPECT_EQ(boxes->ollama.captured().size(), 1);
    EXPECT_EQ(boxes->ollama.representative()->evalCount, 3);
    EXPECT_EQ(boxes->tollvane.captured().size(), 2) << "one telemetry value per cloud call";

    // The built-in path without a runtime: the model is missing and the raw text is delivered.
    const auto builtin = clean("builtin", raw);
    EXPECT_EQ(builtin.text, raw);
    EXPECT_TRUE(builtin.unreachable);
}

TEST_F(ProviderRoadTest, AWindowedOllamaCleanupRecordsOneTimingPerWindow)
{
    // Three paragraphs of about 560 characters: three windows, cleaned one at a time on the local pool.
    const QString paragraph = sentenceChunks(11).join(' ');
    const QString raw = paragraph + "\n\n" + paragraph + "\n\n" + paragraph;
    for (int i = 1; i <= 3; ++i)
        server.enqueue("POST", "/api/chat",
            FakeHttpResponse::json(200,
                QStringLiteral(R"({"message":{"content":"Window %1."},"done":true,"load_duration":%2})")
                    .arg(i)
                    .arg(i * 1000000)
                    .toUtf8()));
    const auto cleaned = clean("ollama", raw);
    EXPECT_EQ(cleaned.windowCount, 3);
    EXPECT_EQ(cleaned.text, "Window 1.\n\nWindow 2.\n\nWindow 3.");
    ASSERT_EQ(boxes->ollama.captured().size(), 3);
    EXPECT_EQ(boxes->ollama.representative()->loadMs, 1) << "the entry recorded first";
    // Blank preferences fall back to the defaults.
    setPref("ollamaBaseURL", "   ");
    setPref("ollamaModel", "");
    EXPECT_EQ(CleanupPrefs::ollamaBaseURL(), "http://127.0.0.1:11434");
    EXPECT_EQ(CleanupPrefs::ollamaModel(), "llama3.2");
}

TEST_F(ProviderRoadTest, AChatGPTCleanupDeliversTheStreamedText)
{
    // A signed-in credential whose access token is good for an hour.
    const auto claims = [](const QJsonObject& o) {
        return "e30."
            + QJsonDocument(o)
                  .toJson(QJsonDocument::Compact)
                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
            + ".c2ln";
    };
    const QByteArray access = claims({{"exp", double(QDateTime::currentSecsSinceEpoch() + 3600)}});
    MemoryKeychain keychain;
    keychain.saveData(R"({"auth_mode":"chatgpt","tokens":{"access_token":")" + access
            + R"(","account_id":"acct-1","id_token":"i","refresh_token":"r"}})",
        CodexAuthClient::keychainService, CodexAuthClient::keychainAccount);
    setPref("codexResponsesURL", server.url("/backend-api/codex/responses").toString());
    CodexAuthClient auth({&keychain, &http, nullptr, test::makeTempDir() + "/legacy.json", "", {}});
    CodexProvider codex(http, auth);
    services.codexComplete = [&codex](const QString& system, const QString& user, TextCompletion done) {
        codex.complete(system, user, std::move(done));
    };
    server.enqueue("POST", "/backend-api/codex/responses",
        FakeHttpResponse::sse({"data: {\"type\":\"response.output_text.delta\",\"delta\":\"So the meeting \"}\n\n",
                                  "data: {\"type\":\"response.output_text.delta\",\"delta\":\"is on Friday.\"}\n\n",
                                  "data: {\"type\":\"response.completed\"}\n\n"},
            20));
    const auto cleaned = clean("chatgpt", "um so the meeting is uh on friday");
    EXPECT_EQ(cleaned.text, "So the meeting is on Friday.");
    EXPECT_FALSE(cleaned.fellBack);
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer " + access);
}

// The health retry reaches each provider through the same adapters a dictation uses, not only the Claude Code
// tool: without them every other provider answered unreachable.
TEST_F(ProviderRoadTest, TheHealthRetryProbeReachesEachHttpProviderThroughTheDictationAdapters)
{
    DictationHealthProbes::install(services, std::chrono::seconds(10));
    struct Case {
        CleanupHealth::Provider provider;
        QByteArray path;
        FakeHttpResponse answer;
    };
    const QList<Case> cases = {
        {CleanupHealth::Provider::ollama, "/api/chat",
            FakeHttpResponse::json(200, R"({"message":{"content":"ping"},"done":true})")},
        {CleanupHealth::Provider::openrouter, "/api/v1/chat/completions",
            FakeHttpResponse::json(200, R"({"choices":[{"message":{"content":"ping"}}]})")},
        {CleanupHealth::Provider::tollvane, "/v1/process", FakeHttpResponse::json(200, R"({"output":"ping"})")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        server.enqueue("POST", c.path, c.answer);
        std::optional<CleanupHealthRetry::ProbeOutcome> outcome;
        CleanupHealthProbe::probe(c.provider, [&](CleanupHealthRetry::ProbeOutcome o) { outcome = o; });
        ASSERT_TRUE(test::waitFor([&] { return outcome.has_value(); }, 15000));
        EXPECT_EQ(*outcome, CleanupHealthRetry::ProbeOutcome::reachable);

        server.enqueue("POST", c.path, FakeHttpResponse::json(500, R"({"error":"internal"})"));
        outcome.reset();
        CleanupHealthProbe::probe(c.provider, [&](CleanupHealthRetry::ProbeOutcome o) { outcome = o; });
        ASSERT_TRUE(test::waitFor([&] { return outcome.has_value(); }, 15000));
        EXPECT_EQ(*outcome, CleanupHealthRetry::ProbeOutcome::unreachable);
    }
    // The adapters point into this fixture.
    for (const char* key : {"ollama", "builtin", "openrouter", "chatgpt", "tollvane"})
        CleanupHealthProbe::setCompletion(QString::fromLatin1(key), {});
}
