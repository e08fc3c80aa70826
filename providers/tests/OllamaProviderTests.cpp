#include "platform/http/QtHttpClient.h"
#include "providers/CleanupWarmPolicy.h"
#include "providers/OllamaProvider.h"
#include "providers/tests/ProviderTestSupport.h"
#include "testing/FakeHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace tollvane;
using test::FakeHttpResponse;
using test::FakeHttpServer;
using OllamaResult = OllamaProvider::Result;

namespace {

// A runtime with a model file whose runs answer as scripted.
class ScriptedRuntime final : public LocalModelRuntime {
public:
    std::optional<QString> path = QStringLiteral("/models/blobs/sha256-abc");
    std::optional<QString> reply = QStringLiteral("Cleaned.");
    Fewshot lastFewshot;
    int lastContext = 0;
    int warmLoads = 0;

    std::optional<QString> builtinModelPath() override { return path; }
    void complete(const QString&, const QString&, const Fewshot& fewshot, const QString&, int contextTokens,
        std::function<void(LocalCompletion)> done) override
    {
        lastFewshot = fewshot;
        lastContext = contextTokens;
        LocalCompletion completion;
        completion.text = reply;
        completion.timings.evalCount = 7;
        done(completion);
    }
    void warmLoad(const QString&, int, const QString&, const Fewshot&, std::function<bool()>,
        std::function<void(bool)> done) override
    {
        ++warmLoads;
        done(true);
    }
    void unload() override { }
};

QByteArray chatReply(const char* content)
{
    return QJsonDocument(
        QJsonObject {{"model", "llama3.2"}, {"message", QJsonObject {{"role", "assistant"}, {"content", content}}},
            {"done", true}, {"load_duration", 1999999}, {"prompt_eval_duration", 5000000}, {"prompt_eval_count", 42},
            {"eval_duration", 7000000}, {"eval_count", 9}})
        .toJson(QJsonDocument::Compact);
}

class OllamaProviderTest : public ::testing::Test {
protected:
    OllamaResult complete(double timeout = 2)
    {
        return test::awaitResult<OllamaResult>([&](auto done) {
            provider.complete("sys", "um hello", {{"u1", "a1"}}, "llama3.2", server.baseUrl(), timeout, 8192, done);
        });
    }
    FakeHttpServer server;
    QtHttpClient http;
    ScriptedRuntime runtime;
    OllamaProvider provider {http, runtime};
};

} // namespace

TEST_F(OllamaProviderTest, ChatRepliesAndFailuresOverTheWire)
{
    struct Case {
        const char* name;
        FakeHttpResponse reply;
        double timeout;
        std::optional<QString> text;
        int status;
        std::optional<QString> errorStart; // "" for any non-empty error
        bool timings;
    };
    FakeHttpResponse ndjson;
    ndjson.headers = {{"Content-Type", "application/x-ndjson"}};
    ndjson.chunks = test::lines({R"({"message":{"role":"assistant","content":"Hello"},"done":false})",
        R"({"message":{"role":"assistant","content":" there."},"done":false})",
        R"({"message":{"role":"assistant","content":""},"done":true,"eval_count":2,"load_duration":3000000})"});
    ndjson.chunkIntervalMs = 20;
    // The connection closes inside the third line; Qt may still call the reply whole, the cut line tells.
    FakeHttpResponse cut = ndjson;
    cut.chunks = cut.chunks.mid(0, 2) << R"({"message":{"role":"assis)";
    cut.cutAfterChunks = true;
    FakeHttpResponse unfinished = ndjson;
    unfinished.chunks = unfinished.chunks.mid(0, 2);

    const QList<Case> cases = {
        {"success", FakeHttpResponse::json(200, chatReply("Hello there.")), 2, "Hello there.", 200, std::nullopt, true},
        {"streamed NDJSON", ndjson, 2, "Hello there.", 200, std::nullopt, true},
        {"slow first byte", FakeHttpResponse::json(200, chatReply("Late.")).after(400), 2, "Late.", 200, std::nullopt,
            true},
        {"first byte after the time-out", FakeHttpResponse::json(200, chatReply("Late.")).after(1500), 0.3,
            std::nullopt, 0, "", false},
        {"stream cut mid-way", cut, 2, std::nullopt, 0, "", false},
        {"stream ended before done", unfinished, 2, std::nullopt, 200, "empty response", true},
        {"401", FakeHttpResponse::json(401, R"({"error":"unauthorized"})"), 2, std::nullopt, 401,
            R"({"error":"unauthorized"})", false},
        {"429 with retry-after", FakeHttpResponse::json(429, "slow down\n").withHeader("Retry-After", "5"), 2,
            std::nullopt, 429, "slow down", false},
        {"500", FakeHttpResponse::text(500, "line one\nline two\n" + QByteArray(400, 'x')), 2, std::nullopt, 500,
            "line one line two xxx", false},
        {"malformed JSON", FakeHttpResponse::json(200, R"({"message":{"content":"x")"), 2, std::nullopt, 200,
            "empty response", true},
        {"empty reply", FakeHttpResponse::json(200, chatReply("")), 2, std::nullopt, 200, "empty response", true},
        {"no body", FakeHttpResponse::json(200, ""), 2, std::nullopt, 200, "empty response", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = server.requestCount();
        server.enqueue("POST", "/api/chat", c.reply);
        const OllamaResult result = complete(c.timeout);
        EXPECT_EQ(result.text, c.text);
        EXPECT_EQ(result.status, c.status);
        if (!c.errorStart) {
            EXPECT_EQ(result.error, std::nullopt);
        } else {
            ASSERT_TRUE(result.error.has_value());
            EXPECT_FALSE(result.error->isEmpty());
            EXPECT_TRUE(result.error->startsWith(*c.errorStart)) << result.error->toStdString();
            EXPECT_LE(result.error->size(), 300);
        }
        EXPECT_EQ(result.stageTimings.has_value(), c.timings);
        EXPECT_EQ(result.rawResponseData.has_value(), c.status != 0);
        test::waitFor([&] { return server.requestCount() > before; }, 2000);
        EXPECT_EQ(server.requestCount(), before + 1) << "never retried";
    }
}

TEST_F(OllamaProviderTest, SendsOneNonStreamingChatRequestWithTheFewshotPairs)
{
    server.enqueue("POST", "/api/chat", FakeHttpResponse::json(200, chatReply("Hi.")));
    const OllamaResult result = complete();
    ASSERT_EQ(result.stageTimings->loadMs, 1);
    EXPECT_EQ(result.stageTimings->promptEvalMs, 5);
    EXPECT_EQ(result.stageTimings->promptEvalCount, 42);
    EXPECT_EQ(result.stageTimings->evalMs, 7);
    EXPECT_EQ(result.stageTimings->evalCount, 9);
    ASSERT_EQ(server.requestCount(), 1);
    const auto request = server.requests().front();
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    const auto body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body["model"], "llama3.2");
    EXPECT_EQ(body["stream"], false);
    EXPECT_EQ(body["keep_alive"], "30m");
    EXPECT_EQ(body["options"].toObject()["temperature"], 0);
    EXPECT_EQ(body["options"].toObject()["num_ctx"], 8192);
    const QJsonArray messages = body["messages"].toArray();
    ASSERT_EQ(messages.size(), 4);
    EXPECT_EQ(messages[0].toObject()["role"], "system");
    EXPECT_EQ(messages[1].toObject()["content"], "u1");
    EXPECT_EQ(messages[2].toObject()["role"], "assistant");
    EXPECT_EQ(messages[3].toObject()["content"], "um hello");

    EXPECT_EQ(OllamaProvider::chatMessages("", {}, "x").size(), 2);
}

TEST_F(OllamaProviderTest, AnInvalidBaseURLSendsNothing)
{
    const OllamaResult result = test::awaitResult<OllamaResult>(
        [&](auto done) { provider.complete("s", "u", {}, "m", "not a url", 1, 8192, done); });
    EXPECT_EQ(result.error, "invalid baseURL");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(OllamaProviderTest, TagsGiveAvailabilityAndTheInstalledModels)
{
    server.enqueue("GET", "/api/tags",
        FakeHttpResponse::json(200, R"({"models":[{"name":"beta"},{"name":"Alpha"},{"name":"alpha"},{"size":1}]})"));
    EXPECT_EQ(
        test::awaitResult<QStringList>([&](auto done) { provider.listInstalledModels(server.baseUrl(), 2, done); }),
        (QStringList {"Alpha", "beta"}));
    server.enqueue("GET", "/api/tags", FakeHttpResponse::json(200, R"({"models":[]})"));
    EXPECT_TRUE(test::awaitResult<bool>([&](auto done) { provider.isAvailable(server.baseUrl(), done); }));
    server.enqueue("GET", "/api/tags", FakeHttpResponse::json(500, "{}"));
    EXPECT_FALSE(test::awaitResult<bool>([&](auto done) { provider.isAvailable(server.baseUrl(), done); }));
    server.enqueue("GET", "/api/tags", FakeHttpResponse::json(500, "{}"));
    EXPECT_TRUE(test::awaitResult<QStringList>([&](auto done) {
        provider.listInstalledModels(server.baseUrl(), 2, done);
    }).isEmpty());
    const QString closed = server.baseUrl();
    server.close();
    EXPECT_FALSE(test::awaitResult<bool>([&](auto done) { provider.isAvailable(closed, done); }));
}

TEST(OllamaModelCatalog, OptionsAndNormalization)
{
    EXPECT_EQ(OllamaModelCatalog::parse(R"({"models":[{"name":"Alpha"},{"name":"alpha"},{"name":"beta"}]})"),
        (QStringList {"Alpha", "beta"}));
    EXPECT_TRUE(OllamaModelCatalog::parse("[]").isEmpty());
    EXPECT_EQ(OllamaModelCatalog::options({}, "  "), QStringList {"llama3.2"});
    EXPECT_EQ(OllamaModelCatalog::options({"b", "a"}, "c"), (QStringList {"a", "b", "c"}));
    EXPECT_EQ(OllamaModelCatalog::normalized("llama3.2"), std::nullopt);
    EXPECT_EQ(OllamaModelCatalog::normalized(" qwen3 "), "qwen3");
    EXPECT_EQ(OllamaModelCatalog::normalized("  "), "llama3.2");
}

TEST_F(OllamaProviderTest, TheBuiltInPathRunsTheRuntimeOrReportsTheModelMissing)
{
    const OllamaResult ran = test::awaitResult<OllamaResult>([&](auto done) {
        provider.completeBuiltinDictationDetailed("sys", "text", CleanupIntensity::light, CleanupTone::formal, done);
    });
    EXPECT_EQ(ran.text, "Cleaned.");
    EXPECT_EQ(ran.status, 200);
    EXPECT_EQ(ran.stageTimings->evalCount, 7);
    EXPECT_EQ(runtime.lastContext, 8192);
    EXPECT_EQ(runtime.lastFewshot,
        LocalPromptLineages::fewshot(LocalPromptLineage::qwen, CleanupIntensity::light, CleanupTone::formal));

    runtime.reply = std::nullopt;
    const OllamaResult failed = test::awaitResult<OllamaResult>([&](auto done) {
        provider.completeBuiltinDictationDetailed("s", "t", CleanupIntensity::standard, CleanupTone::standard, done);
    });
    EXPECT_EQ(failed.error, "llama.cpp completion failed");
    EXPECT_EQ(failed.status, 0);

    // No runtime in this build: the same as a model not downloaded.
    MissingLocalModelRuntime missing;
    OllamaProvider withoutRuntime(http, missing);
    const OllamaResult absent = test::awaitResult<OllamaResult>([&](auto done) {
        withoutRuntime.completeBuiltinDictationDetailed(
            "s", "t", CleanupIntensity::standard, CleanupTone::standard, done);
    });
    EXPECT_EQ(absent.error, "missing model");
    EXPECT_EQ(absent.latencyMs, 0);
    EXPECT_FALSE(absent.stageTimings);
    EXPECT_EQ(test::awaitResult<std::optional<QString>>(
                  [&](auto done) { withoutRuntime.completeBuiltin("s", "t", {}, 4096, done); }),
        std::nullopt);
}

TEST_F(OllamaProviderTest, WarmUpOnlyForLocalProvidersAndWithTheRealPrompt)
{
    EXPECT_TRUE(CleanupWarmPolicy::shouldWarm("ollama", true, CleanupIntensity::light));
    EXPECT_TRUE(CleanupWarmPolicy::shouldWarm("builtin", true, CleanupIntensity::standard));
    for (const QString p : {"claude", "chatgpt", "openrouter", "tollvane"})
        EXPECT_FALSE(CleanupWarmPolicy::shouldWarm(p, true, CleanupIntensity::standard));
    EXPECT_FALSE(CleanupWarmPolicy::shouldWarm("ollama", true, CleanupIntensity::verbatim));
    EXPECT_FALSE(CleanupWarmPolicy::shouldWarm("ollama", false, CleanupIntensity::standard));

    const auto body = QJsonDocument::fromJson(
        *CleanupWarmPolicy::warmRequestBody("llama3.2", {"Tollvane"}, CleanupIntensity::standard, CleanupTone::casual))
                          .object();
    EXPECT_EQ(body["options"].toObject()["num_predict"], 8);
    const auto messages = body["messages"].toArray();
    EXPECT_EQ(messages.last().toObject()["content"], "Ready.");
    EXPECT_TRUE(messages.first().toObject()["content"].toString().contains("Tollvane"));
    const int pairs
        = int(LocalPromptLineages::fewshot(LocalPromptLineage::generic, CleanupIntensity::standard, CleanupTone::casual)
                  .size());
    EXPECT_EQ(messages.size(), 2 + 2 * pairs);

    // The built-in warm-up loads through the runtime; without a model it touches nothing.
    bool finished = false;
    CleanupWarmPolicy::performWarm(
        "builtin", {}, CleanupIntensity::standard, CleanupTone::standard, [] { return false; }, provider, runtime,
        [&] { finished = true; });
    EXPECT_TRUE(finished);
    EXPECT_EQ(runtime.warmLoads, 1);
    runtime.path = std::nullopt;
    CleanupWarmPolicy::performWarm(
        "builtin", {}, CleanupIntensity::standard, CleanupTone::standard, [] { return false; }, provider, runtime);
    EXPECT_EQ(runtime.warmLoads, 1);
}
