#include "platform/http/QtHttpClient.h"
#include "platform/keychain/MemoryKeychain.h"
#include "providers/OpenRouterProvider.h"
#include "providers/ProviderReply.h"
#include "providers/tests/ProviderTestSupport.h"
#include "testing/FakeHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace tollvane;
using test::FakeHttpResponse;
using test::FakeHttpServer;
using RouterResult = OpenRouterProvider::Result;

namespace {

QByteArray completion(const char* content)
{
    return QJsonDocument(QJsonObject {{"id", "gen-1"},
                             {"choices",
                                 QJsonArray {QJsonObject {{"index", 0},
                                     {"message", QJsonObject {{"role", "assistant"}, {"content", content}}},
                                     {"finish_reason", "stop"}}}}})
        .toJson(QJsonDocument::Compact);
}

class OpenRouterProviderTest : public ::testing::Test {
protected:
    RouterResult complete(const QString& key = "sk-test", double timeout = 2)
    {
        return test::awaitResult<RouterResult>(
            [&](auto done) { provider.complete("sys", "um hi", "openai/gpt-4o-mini", key, timeout, done); });
    }
    FakeHttpServer server;
    QtHttpClient http;
    std::optional<QString> storedKey = QStringLiteral("sk-stored");
    OpenRouterProvider provider {http, server.url("/api/v1/chat/completions"), [this] { return storedKey; }};
};

} // namespace

TEST_F(OpenRouterProviderTest, ChatCompletionRepliesAndFailuresOverTheWire)
{
    struct Case {
        const char* name;
        FakeHttpResponse reply;
        double timeout;
        std::optional<QString> text;
        int status;
        std::optional<QString> errorStart;
    };
    // An event stream with the keep-alive comments the service sends while the model works.
    const auto events = [](QList<QByteArray> pieces, bool done) {
        pieces.prepend(": OPENROUTER PROCESSING\n\n");
        if (done)
            pieces << "data: [DONE]\n\n";
        FakeHttpResponse sse = FakeHttpResponse::sse(pieces, 20);
        return sse;
    };
    const QList<QByteArray> chunks = {
        R"(data: {"choices":[{"delta":{"role":"assistant","content":"Hi"}}]})"
        "\n\n",
        R"(data: {"choices":[{"delta":{"content":" there."}}]})"
        "\n\n",
    };
    // The connection closes inside an event; Qt may still call the reply whole, the cut event tells.
    FakeHttpResponse cut = events(QList<QByteArray>(chunks) << R"(data: {"choices":[{"del)", false);
    cut.cutAfterChunks = true;
    FakeHttpResponse keepAliveJson = FakeHttpResponse::json(200, "\n\n   " + completion("Padded."));

    const QList<Case> cases = {
        {"success", FakeHttpResponse::json(200, completion("Hi there.")), 2, "Hi there.", 200, std::nullopt},
        {"event stream", events(chunks, true), 2, "Hi there.", 200, std::nullopt},
        {"keep-alive white space before the JSON", keepAliveJson, 2, "Padded.", 200, std::nullopt},
        {"slow first byte", FakeHttpResponse::json(200, completion("Late.")).after(400), 2, "Late.", 200, std::nullopt},
        {"first byte after the time-out", FakeHttpResponse::json(200, completion("x")).after(1500), 0.3, std::nullopt,
            0, ""},
        {"stream cut mid-way", cut, 2, std::nullopt, 0, ""},
        {"stream without [DONE]", events(chunks, false), 2, std::nullopt, 200, "empty response"},
        {"401", FakeHttpResponse::json(401, R"({"error":{"message":"No auth credentials found","code":401}})"), 2,
            std::nullopt, 401, R"({"error":{"message":"No auth)"},
        {"429 with retry-after",
            FakeHttpResponse::json(429, R"({"error":{"message":"Rate limit exceeded"}})")
                .withHeader("Retry-After", "3"),
            2, std::nullopt, 429, R"({"error")"},
        {"500", FakeHttpResponse::text(500, "upstream\nfailure\n"), 2, std::nullopt, 500, "upstream failure"},
        {"malformed JSON", FakeHttpResponse::json(200, R"({"choices":[{"message":)"), 2, std::nullopt, 200,
            "empty response"},
        {"empty reply", FakeHttpResponse::json(200, completion("")), 2, std::nullopt, 200, "empty response"},
        {"no choices", FakeHttpResponse::json(200, R"({"choices":[]})"), 2, std::nullopt, 200, "empty response"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = server.requestCount();
        server.enqueue("POST", "/api/v1/chat/completions", c.reply);
        const RouterResult result = complete("sk-test", c.timeout);
        EXPECT_EQ(result.text, c.text);
        EXPECT_EQ(result.status, c.status);
        if (!c.errorStart) {
            EXPECT_EQ(result.error, std::nullopt);
        } else {
            ASSERT_TRUE(result.error.has_value());
            EXPECT_FALSE(result.error->isEmpty());
            EXPECT_TRUE(result.error->startsWith(*c.errorStart)) << result.error->toStdString();
        }
        test::waitFor([&] { return server.requestCount() > before; }, 2000);
        EXPECT_EQ(server.requestCount(), before + 1) << "never retried";
    }
}

TEST_F(OpenRouterProviderTest, SendsTheKeyAndTheNonStreamingBody)
{
    server.enqueue("POST", "/api/v1/chat/completions", FakeHttpResponse::json(200, completion("Ok.")));
    EXPECT_EQ(complete().text, "Ok.");
    const auto request = server.requests().front();
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-test");
    EXPECT_EQ(request.header("X-Title"), "Tollvane");
    EXPECT_EQ(request.header("HTTP-Referer"), OpenRouterProvider::referer);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    const auto body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body["model"], "openai/gpt-4o-mini");
    EXPECT_EQ(body["stream"], false);
    EXPECT_EQ(body["temperature"], 0);
    const auto messages = body["messages"].toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toObject()["role"], "system");
    EXPECT_EQ(messages[1].toObject()["content"], "um hi");
}

TEST_F(OpenRouterProviderTest, AnEmptyKeySendsNothing)
{
    const RouterResult result = complete("");
    EXPECT_EQ(result.error, "no API key");
    EXPECT_EQ(result.status, 0);
    storedKey.reset();
    EXPECT_EQ(test::awaitResult<std::optional<QString>>([&](auto done) { provider.complete("s", "u", 2, done); }),
        std::nullopt);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(OpenRouterProviderTest, TheStoredKeyAndModelAreUsed)
{
    server.enqueue("POST", "/api/v1/chat/completions", FakeHttpResponse::json(200, completion("Done.")));
    EXPECT_EQ(
        test::awaitResult<std::optional<QString>>([&](auto done) { provider.complete("s", "u", 2, done); }), "Done.");
    const auto request = server.requests().front();
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-stored");
    EXPECT_EQ(QJsonDocument::fromJson(request.body).object()["model"], "anthropic/claude-3.5-haiku");
}

TEST(OpenRouterConnectionTest, OutcomeOfEachStatus)
{
    using T = OpenRouterConnectionTest;
    const std::vector<std::tuple<int, std::optional<QString>, std::optional<QString>, T::Outcome>> cases = {
        {0, std::nullopt, QStringLiteral("no API key"), T::MissingKey {}},
        {0, std::nullopt, QStringLiteral("timed out"), T::Failed {"timed out"}},
        {0, std::nullopt, std::nullopt, T::Failed {"no connection"}},
        {200, QStringLiteral("OK"), std::nullopt, T::Ok {}},
        {200, std::nullopt, QStringLiteral("empty response"), T::Failed {"empty response"}},
        {200, QStringLiteral(""), std::nullopt, T::Failed {"empty response"}},
        {400, std::nullopt, std::nullopt, T::ModelUnavailable {}},
        {404, std::nullopt, std::nullopt, T::ModelUnavailable {}},
        {401, std::nullopt, std::nullopt, T::InvalidKey {}},
        {403, std::nullopt, std::nullopt, T::InvalidKey {}},
        {402, std::nullopt, std::nullopt, T::OutOfCredit {}},
        {429, std::nullopt, QStringLiteral("slow down"), T::Failed {"HTTP 429: slow down"}},
        {503, std::nullopt, std::nullopt, T::Failed {"HTTP 503"}},
    };
    for (const auto& [status, text, error, expected] : cases)
        EXPECT_EQ(T::outcome(status, text, error), expected) << status;
    EXPECT_EQ(OpenRouterCatalog::models().size(), 6);
    EXPECT_EQ(OpenRouterCatalog::models().front().id, "anthropic/claude-3.5-haiku");
}

TEST(OpenRouterProvider, TheDefaultKeyLoaderReadsTheKeychainItem)
{
    auto keychain = std::make_shared<MemoryKeychain>();
    Keychain::setShared(keychain);
    EXPECT_EQ(OpenRouterProvider::loadStoredKey(), std::nullopt);
    ASSERT_TRUE(keychain->saveData("sk-from-keychain", "com.omberlyn.tollvane.openrouter-key", "openRouterAPIKey"));
    EXPECT_EQ(OpenRouterProvider::loadStoredKey(), "sk-from-keychain");
    Keychain::setShared(nullptr);
}

// A reply larger than any answer is refused as it arrives, with a clear error, instead of being held whole.
TEST_F(OpenRouterProviderTest, AnOversizedReplyStopsAtTheCapWithAClearError)
{
    server.enqueue("POST", "/api/v1/chat/completions",
        FakeHttpResponse::json(200, completion(QByteArray(ProviderReply::maxReplyBytes, 'x').constData())));
    const RouterResult result = complete("sk-test", 20);
    EXPECT_FALSE(result.text);
    EXPECT_EQ(result.error, ProviderReply::tooLargeMessage());
}
