#include "cleanup/CleanupRouting.h"
#include "providers/CodexProvider.h"
#include "providers/ProviderReply.h"
#include "providers/tests/CodexTestSupport.h"

#include <QJsonArray>

using namespace tollvane;
using namespace tollvane::test;
using CodexResult = CodexProvider::Result;

namespace {

QByteArray event(const QJsonObject& e)
{
    return "event: " + e.value("type").toString().toUtf8()
        + "\ndata: " + QJsonDocument(e).toJson(QJsonDocument::Compact) + "\n\n";
}

QByteArray delta(const char* text)
{
    return event({{"type", "response.output_text.delta"}, {"delta", text}});
}

QByteArray doneItem(const QJsonArray& content)
{
    return event({{"type", "response.output_item.done"}, {"item", QJsonObject {{"content", content}}}});
}

const QByteArray completed = event({{"type", "response.completed"}});

QByteArray joined(const QList<QByteArray>& pieces)
{
    QByteArray all;
    for (const auto& p : pieces)
        all += p;
    return all;
}

} // namespace

TEST(CodexResponses, ReadsTheEventStream)
{
    const QJsonArray hiParts {
        QJsonObject {{"type", "output_text"}, {"text", "Hi"}}, QJsonObject {{"type", "refusal"}, {"text", "no"}}};
    struct Case {
        const char* name;
        QByteArray stream;
        QString text;
        bool failed = false;
    };
    const QList<Case> cases = {
        {"deltas", joined({delta("Hel"), delta("lo"), delta("!"), completed}), "Hello!"},
        {"done item only", doneItem(hiParts), "Hi"},
        {"deltas win over done items", joined({delta("D"), doneItem(hiParts)}), "D"},
        {"nothing after completed", joined({delta("A"), completed, delta("B")}), "A"},
        {"data without a space, an end marker, broken JSON",
            "data:{\"type\":\"response.output_text.delta\",\"delta\":\"x\"}\ndata: [DONE]\ndata: {broken\n", "x"},
        {"data lines are never joined", "data: {\"type\":\"response.output_text.delta\",\ndata: \"delta\":\"y\"}\n",
            ""},
        {"failure event", joined({delta("t"), event({{"type", "response.failed"}})}), "t", true},
        {"no data lines", "event: ping\n\n", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CodexResponses::extractText(c.stream), c.text) << c.name;
        EXPECT_EQ(CodexResponses::sseFailed(c.stream), c.failed) << c.name;
    }
    const auto body = QJsonDocument::fromJson(CodexResponses::requestBody("m", "sys", "usr", "low")).object();
    EXPECT_EQ(body,
        (QJsonObject {{"model", "m"}, {"instructions", "sys"},
            {"input",
                QJsonArray {QJsonObject {{"type", "message"}, {"role", "user"},
                    {"content", QJsonArray {QJsonObject {{"type", "input_text"}, {"text", "usr"}}}}}}},
            {"tool_choice", "auto"}, {"parallel_tool_calls", false}, {"reasoning", QJsonObject {{"effort", "low"}}},
            {"store", false}, {"stream", true}, {"include", QJsonArray {}}}));
}

namespace {

class CodexProviderTest : public CodexFixture {
protected:
    CodexResult complete()
    {
        return awaitResult<CodexResult>([&](auto done) { provider.complete("sys", "um hi", "gpt-5.5", "none", done); });
    }
    QList<FakeHttpRequest> requestsTo(const QByteArray& path)
    {
        QList<FakeHttpRequest> out;
        for (const auto& r : server.requests())
            if (r.path == path)
                out << r;
        return out;
    }
    CodexProvider provider {http, auth};
};

} // namespace

TEST_F(CodexProviderTest, CredentialsTokenEndpointAndStreamFailuresOverTheWire)
{
    const QByteArray responses = "/backend-api/codex/responses";
    const QString live = accessToken(3600, "live");
    const QString renewed = accessToken(3600, "renewed");
    FakeHttpResponse hello = FakeHttpResponse::sse({delta("Hel"), delta("lo"), delta("!"), completed}, 20);
    FakeHttpResponse cut = FakeHttpResponse::sse({delta("Hel"), delta("lo")}, 20);
    cut.cutAfterChunks = true;
    const FakeHttpResponse unauthorized
        = FakeHttpResponse::json(401, "{\"error\":\"token revoked\",\n\"code\":\"invalid_token\"}\n");

    struct Case {
        const char* name;
        std::optional<QString> storedAccess; // none: nothing stored
        QList<FakeHttpResponse> tokenReplies;
        QList<FakeHttpResponse> responseReplies;
        std::optional<QString> text;
        int status;
        QString error; // start of the error; empty for none
        QString bearer; // the token the last responses request carried
        QString storedRefresh; // empty: the stored one stays
    };
    const QList<Case> cases = {
        {"valid token, SSE deltas", live, {}, {hello}, "Hello!", 200, "", live, ""},
        {"due token refreshed, refresh token rotated", accessToken(60), {tokens(renewed, "rt-rotated")}, {hello},
            "Hello!", 200, "", renewed, "rt-rotated"},
        {"refresh answered 401", accessToken(60), {FakeHttpResponse::json(401, R"({"error":"invalid_grant"})")}, {},
            std::nullopt, 0, "AUTH_NEEDED", "", ""},
        {"expired refresh token", accessToken(60),
            {FakeHttpResponse::json(400, R"({"error":{"code":"refresh_token_expired"}})")}, {}, std::nullopt, 0,
            "AUTH_NEEDED", "", ""},
        {"refresh reply not JSON", accessToken(60), {FakeHttpResponse::text(200, "oops")}, {}, std::nullopt, 0,
            "AUTH_NEEDED", "", ""},
        {"no credential at all", std::nullopt, {}, {}, std::nullopt, 0, "AUTH_NEEDED", "", ""},
        {"401, then refresh and one more try", live, {tokens(renewed, std::nullopt)}, {unauthorized, hello}, "Hello!",
            200, "", renewed, ""},
        {"401, and the refresh fails", live, {FakeHttpResponse::json(400, "{}")}, {unauthorized}, std::nullopt, 401,
            R"({"error":"token revoked", "code":"invalid_token"})", live, ""},
        {"stream cut in the middle", live, {}, {cut}, std::nullopt, 0, "", live, ""},
        {"response.failed", live, {}, {FakeHttpResponse::sse({delta("x"), event({{"type", "response.failed"}})})},
            std::nullopt, 200, "stream reported response.failed", live, ""},
        {"200 without data lines", live, {}, {FakeHttpResponse::sse({"event: ping\n\n"})}, std::nullopt, 200,
            "empty response", live, ""},
        {"server error", live, {}, {FakeHttpResponse::text(500, "  upstream\nfailure\n")}, std::nullopt, 500,
            "upstream failure", live, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString refreshToken = QStringLiteral("rt-") + c.name;
        keychain.inner.deleteItem(CodexAuthClient::keychainService, CodexAuthClient::keychainAccount);
        if (c.storedAccess)
            storeItem(credential(*c.storedAccess, refreshToken).encode());
        const int tokensBefore = requestsTo("/oauth/token").size();
        const int responsesBefore = requestsTo(responses).size();
        for (const auto& r : c.tokenReplies)
            server.enqueue("POST", "/oauth/token", r);
        for (const auto& r : c.responseReplies)
            server.enqueue("POST", responses, r);

        const CodexResult result = complete();
        EXPECT_EQ(result.text, c.text);
        EXPECT_EQ(result.status, c.status);
        if (c.error.isEmpty() && c.text) {
            EXPECT_EQ(result.error, std::nullopt);
        } else {
            ASSERT_TRUE(result.error);
            EXPECT_TRUE(result.error->startsWith(c.error)) << result.error->toStdString();
            EXPECT_LE(result.error->size(), 300);
        }
        EXPECT_EQ(requestsTo("/oauth/token").size() - tokensBefore, c.tokenReplies.size());
        const auto sent = requestsTo(responses);
        ASSERT_EQ(sent.size() - responsesBefore, c.responseReplies.size()) << "never retried beyond one refresh";
        if (!c.bearer.isEmpty()) {
            EXPECT_EQ(sent.back().header("Authorization"), "Bearer " + c.bearer.toUtf8());
        }
        if (c.storedAccess) {
            EXPECT_EQ(
                storedCredential()->tokens->refreshToken, c.storedRefresh.isEmpty() ? refreshToken : c.storedRefresh);
        }
    }
}

TEST_F(CodexProviderTest, SendsTheIdentityFromTheSettings)
{
    storeItem(credential(accessToken(3600)).encode());
    server.enqueue("POST", "/backend-api/codex/responses", FakeHttpResponse::sse({delta("ok")}));
    defaults->set("codexOriginator", "tollvane_linux");
    EXPECT_EQ(complete().text, "ok");
    const auto request = server.requests().back();
    EXPECT_EQ(request.header("ChatGPT-Account-ID"), "acct-1");
    EXPECT_EQ(request.header("Accept"), "text/event-stream");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("originator"), "tollvane_linux");
    EXPECT_EQ(request.header("User-Agent"), CodexSettings::defaultUserAgent().toUtf8());
    EXPECT_FALSE(request.header("User-Agent")->contains("macOS"));
}

TEST_F(CodexProviderTest, ACleanupThroughTheProviderReturnsTheStreamedText)
{
    storeItem(credential(accessToken(3600)).encode());
    server.enqueue("POST", "/backend-api/codex/responses",
        FakeHttpResponse::sse({delta("So the meeting "), delta("is on Friday."), completed}, 20));
    CleanupCompletions completions;
    completions.codexComplete = [this](const QString& system, const QString& user, TextCompletion done) {
        provider.complete(system, user, std::move(done));
    };
    const QString raw = "um so the meeting is uh on friday";
    std::optional<CleanupRouting::Outcome> outcome;
    CleanupRouting::cleaned({raw, {}, "chatgpt", "", ""}, completions, [&](auto o) { outcome = o; });
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }, 10000));
    EXPECT_EQ(outcome->text, "So the meeting is on Friday.");
    EXPECT_FALSE(outcome->fellBack);
    const auto body = QJsonDocument::fromJson(server.requests().back().body).object();
    EXPECT_EQ(body.value("reasoning").toObject().value("effort"), "none");
    EXPECT_TRUE(body.value("input")
                    .toArray()
                    .at(0)
                    .toObject()
                    .value("content")
                    .toArray()
                    .at(0)
                    .toObject()
                    .value("text")
                    .toString()
                    .contains("meeting is uh on friday"));

    // Signed out: no answer, and the raw transcript is delivered.
    auth.signOut();
    outcome.reset();
    CleanupRouting::cleaned({raw, {}, "chatgpt", "", ""}, completions, [&](auto o) { outcome = o; });
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }, 10000));
    EXPECT_EQ(outcome->text, raw);
    EXPECT_TRUE(outcome->unreachable);
}

// A reply that never ends used to be kept whole in memory: the event stream stops at the cap with a clear error.
TEST_F(CodexProviderTest, AnEndlessEventStreamStopsAtTheCapWithAClearError)
{
    storeItem(credential(accessToken(3600)).encode());
    const QByteArray piece = delta(QByteArray(64 * 1024, 'x').constData());
    QList<QByteArray> pieces;
    for (qint64 sent = 0; sent <= ProviderReply::maxReplyBytes + piece.size(); sent += piece.size())
        pieces << piece;
    server.enqueue("POST", "/backend-api/codex/responses", FakeHttpResponse::sse(pieces));
    const CodexResult result = complete();
    EXPECT_FALSE(result.text);
    EXPECT_EQ(result.error, ProviderReply::tooLargeMessage());
}
