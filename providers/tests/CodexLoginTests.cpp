#include "providers/CodexLogin.h"
#include "providers/tests/CodexTestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <algorithm>
#include <memory>
#include <vector>

using namespace tollvane;
using namespace tollvane::test;
using Flow = CodexLoginFlow;
using Kind = CodexLoginFlow::LoginError::Kind;

TEST(CodexPKCE, VerifierStateAndChallengeAreBase64UrlOfTheRightLengths)
{
    const QString verifier = CodexPKCE::verifier();
    const QString state = CodexPKCE::state();
    EXPECT_EQ(verifier.size(), 86);
    EXPECT_EQ(state.size(), 43);
    EXPECT_NE(CodexPKCE::verifier(), verifier);
    for (const QString& value : {verifier, state, CodexPKCE::challenge(verifier)})
        for (QChar bad : {u'+', u'/', u'='})
            EXPECT_FALSE(value.contains(bad)) << value.toStdString();
    // The worked example of RFC 7636, appendix B.
    EXPECT_EQ(CodexPKCE::challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
        "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(CodexOAuth, AuthorizeAddressAndTokenBody)
{
    MemoryUserDefaults defaults;
    const auto settings = CodexSettings::read(defaults);
    const QString redirect = CodexOAuth::redirectURI(1455);
    EXPECT_EQ(redirect, "http://localhost:1455/auth/callback");
    const QUrl url = CodexOAuth::authorizeURL(settings, redirect, "chal-_", "st.~");
    EXPECT_EQ(url.path(), "/oauth/authorize");
    EXPECT_EQ(url.query(QUrl::FullyEncoded),
        "response_type=code&client_id=" + CodexSettings::defaultClientId
            + "&redirect_uri=http://localhost:1455/auth/callback"
              "&scope=openid%20profile%20email%20offline_access%20api.connectors.read%20api.connectors.invoke"
              "&code_challenge=chal-_&code_challenge_method=S256&id_token_add_organizations=true"
              "&codex_cli_simplified_flow=true&originator=codex_cli_rs&state=st.~");
    EXPECT_EQ(CodexOAuth::tokenExchangeBody(settings, redirect, "a+b/c=d", "v-._~"),
        "grant_type=authorization_code&code=a%2Bb%2Fc%3Dd&redirect_uri=http%3A%2F%2Flocalhost%3A1455%2Fauth%2Fcallback"
        "&client_id="
            + CodexSettings::defaultClientId.toUtf8() + "&code_verifier=v-._~");
}

TEST(CodexLoginFlow, ReadsCallbackRequests)
{
    struct Case {
        const char* name;
        QByteArray request;
        Flow::CallbackParams expected;
    };
    const QList<Case> cases = {
        {"callback", "GET /auth/callback?code=c%2Bd+e&state=s1 HTTP/1.1\r\nHost: localhost\r\n\r\n",
            {"/auth/callback", "c+d+e", "s1"}},
        {"LF only", "GET /auth/callback?state=s1&code=x HTTP/1.1\nHost: localhost\n\n", {"/auth/callback", "x", "s1"}},
        {"first item counts", "GET /auth/callback?code=1&code=2 HTTP/1.1\r\n\r\n",
            {"/auth/callback", "1", std::nullopt}},
        {"favicon", "GET /favicon.ico HTTP/1.1\r\n\r\n", {"/favicon.ico", std::nullopt, std::nullopt}},
        {"no space on the first line", "GET\r\n\r\n", {}},
        {"nothing", "\r\n\r\n", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Flow::parseCallbackRequest(c.request), c.expected) << c.name;
}

TEST(CodexLoginFlow, StateCheckAndTokenReplies)
{
    EXPECT_EQ(Flow::authorizationCode({"/auth/callback", "c", "s"}, "s").value(), "c");
    EXPECT_EQ(Flow::authorizationCode({"/auth/callback", "c", std::nullopt}, "s").error().kind, Kind::stateMismatch);
    EXPECT_EQ(Flow::authorizationCode({"/auth/callback", "", "s"}, "s").error().kind, Kind::missingCode);
    EXPECT_EQ(Flow::authorizationCode({"/auth/callback", std::nullopt, "x"}, "s").error().kind, Kind::stateMismatch);

    EXPECT_TRUE(Flow::acceptTokenResponse(200, R"({"id_token":"i","access_token":"a","refresh_token":""})"));
    EXPECT_TRUE(Flow::acceptTokenResponse(std::nullopt, R"({"id_token":"i","access_token":"a","refresh_token":"r"})"));
    EXPECT_EQ(Flow::acceptTokenResponse(200, R"({"id_token":"","access_token":"a","refresh_token":"r"})").error().kind,
        Kind::tokenParseFailed);
    EXPECT_EQ(
        Flow::acceptTokenResponse(200, R"({"id_token":"i","access_token":"a"})").error().kind, Kind::tokenParseFailed);
    const auto refused = Flow::acceptTokenResponse(400, "{}");
    EXPECT_EQ(refused.error().kind, Kind::tokenExchangeFailed);
    EXPECT_EQ(refused.error().description(), "Token exchange failed with HTTP 400.");
    EXPECT_EQ(
        (Flow::LoginError {Kind::timedOut, {}}).description(), "Timed out waiting for the browser sign-in (300s).");
    const QByteArray page = Flow::successResponse();
    const qsizetype split = page.indexOf("\r\n\r\n");
    EXPECT_TRUE(page.startsWith("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "));
    EXPECT_TRUE(page.mid(0, split).endsWith("\r\nConnection: close"));
    EXPECT_TRUE(page.contains("Content-Length: " + QByteArray::number(page.size() - split - 4) + "\r\n"));
    EXPECT_TRUE(page.mid(split + 4).startsWith("<!doctype html>"));
}

namespace {

// The listener kept any number of connections that never finished their request: 300 of them stayed open. Idle
// ones are closed after 5 s, at most a few are kept open at once (the oldest gives way), and the browser's real
// callback still gets through.
TEST(CodexCallbackListener, HalfSentRequestsAreClosedAndCannotCrowdOutTheCallback)
{
    CodexCallbackListener listener(QStringLiteral("expected-state"));
    ASSERT_FALSE(listener.listen(0));
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 300; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, listener.port());
        QTcpSocket* raw = socket.get();
        // The event loop turns while waiting, so the listener accepts as a browser's connections come.
        ASSERT_TRUE(waitFor([raw] { return raw->state() == QAbstractSocket::ConnectedState; }, 5000)) << i;
        socket->write("GET /auth/callback?state=");
        socket->flush();
        idle.push_back(std::move(socket));
    }
    const auto stillOpen = [&] {
        return std::count_if(idle.begin(), idle.end(),
            [](const auto& s) { return s->state() == QAbstractSocket::ConnectedState; });
    };
    EXPECT_TRUE(waitFor([&] { return stillOpen() <= CodexCallbackListener::maxOpenSockets; }, 5000)) << stillOpen();

    std::optional<Flow::CallbackParams> received;
    QObject::connect(&listener, &CodexCallbackListener::callbackReceived,
        [&](const Flow::CallbackParams& params) { received = params; });
    QTcpSocket browser;
    browser.connectToHost(QHostAddress::LocalHost, listener.port());
    ASSERT_TRUE(browser.waitForConnected(2000));
    browser.write("GET /auth/callback?code=c1&state=expected-state HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_TRUE(waitFor([&] { return received.has_value(); }, 5000));
    EXPECT_EQ(received ? received->code : std::optional<QString>(), QStringLiteral("c1"));

    // Those left waiting are closed once their time is up.
    EXPECT_TRUE(waitFor([&] { return stillOpen() == 0; }, CodexCallbackListener::idleTimeoutMs + 5000)) << stillOpen();
}

// A sign-in whose "browser" first sends stray requests to the listener, then follows the authorization
// address with a real HTTP client: the fake sign-in service redirects it to the loopback callback.
class CodexLoginTest : public CodexFixture {
protected:
    enum class Browser { follow, wrongStateOnly, codeless, nothing };

    Result<CodexAuthJson, Flow::LoginError> signIn(Browser browser, int timeoutMs = 5000)
    {
        CodexLogin login({&auth, &http, [this, browser](const QUrl& url) { open(url, browser); }, 0, timeoutMs});
        std::optional<Result<CodexAuthJson, Flow::LoginError>> outcome;
        login.login([&](auto r) { outcome = std::move(r); });
        EXPECT_TRUE(waitFor([&] { return outcome.has_value(); }, timeoutMs + 5000));
        EXPECT_FALSE(login.isRunning());
        return outcome.value_or(Result<CodexAuthJson, Flow::LoginError>::failure({Kind::timedOut, {}}));
    }

    int get(const QUrl& url, bool follow = false)
    {
        HttpRequest request;
        request.url = url;
        request.followRedirects = follow;
        request.timeout = 5;
        std::optional<HttpOutcome> outcome;
        browserClient.send(request, [&](HttpOutcome o) { outcome = std::move(o); });
        EXPECT_TRUE(waitFor([&] { return outcome.has_value(); }, 10000));
        if (!outcome || !*outcome)
            return -1;
        pages << outcome->value().body;
        return outcome->value().response.status;
    }

    void open(const QUrl& authorize, Browser browser)
    {
        authorizeURL = authorize;
        const QUrlQuery query(authorize);
        const QUrl callback(query.queryItemValue("redirect_uri", QUrl::FullyDecoded));
        const QString state = query.queryItemValue("state", QUrl::FullyDecoded);
        // The login is still waiting while these run: the event loop turns inside get(). A connection that
        // sends nothing, a favicon and a callback of an old tab are all passed over.
        QTcpSocket silent;
        silent.connectToHost(QHostAddress::LocalHost, callback.port());
        EXPECT_TRUE(silent.waitForConnected(2000));
        silent.close();
        strayStatuses << get(callback.resolved(QUrl("/favicon.ico")));
        strayStatuses << get(QUrl(callback.toString() + "?code=stolen&state=old-tab"));
        if (browser == Browser::wrongStateOnly || browser == Browser::nothing)
            return;
        QByteArray location = callback.toEncoded() + "?state=" + QUrl::toPercentEncoding(state);
        if (browser == Browser::follow)
            location += "&code=auth-code-1";
        server.enqueue("GET", "/oauth/authorize", FakeHttpResponse::text(302, "").withHeader("Location", location));
        finalStatus = get(authorize, true);
    }

    QtHttpClient browserClient;
    QUrl authorizeURL;
    QList<int> strayStatuses;
    QList<QByteArray> pages;
    int finalStatus = 0;
};

} // namespace

TEST_F(CodexLoginTest, BrowserRedirectCodeExchangeAndTheStoredCredential)
{
    const QString id = idToken("acct-9");
    server.enqueue("POST", "/oauth/token",
        FakeHttpResponse::json(200,
            QJsonDocument(QJsonObject {{"id_token", id}, {"access_token", "at-1"}, {"refresh_token", "rt-1"}})
                .toJson()));
    auth.signOut(); // a sign-in ends a sign-out
    const auto result = signIn(Browser::follow);
    ASSERT_TRUE(result) << result.error().description().toStdString();
    EXPECT_EQ(strayStatuses, (QList<int> {404, 404})) << "stray requests are answered and ignored";
    EXPECT_EQ(finalStatus, 200);
    EXPECT_TRUE(pages.back().contains("Signed in ✅"));

    const auto stored = storedCredential();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored, result.value());
    EXPECT_EQ(stored->authMode, "chatgpt");
    EXPECT_EQ(stored->tokens, (CodexTokens {id, "at-1", "rt-1", "acct-9"}));
    EXPECT_TRUE(QDateTime::fromString(*stored->lastRefresh, Qt::ISODate).isValid());
    EXPECT_FALSE(auth.isSignedOut());

    // The exchange carries the code, the same redirect address, and the verifier behind the challenge.
    const auto exchange = server.requests().back();
    EXPECT_EQ(exchange.header("Content-Type"), "application/x-www-form-urlencoded");
    const QUrlQuery form(QString::fromUtf8(exchange.body));
    EXPECT_EQ(form.queryItemValue("code"), "auth-code-1");
    const QUrlQuery asked(authorizeURL);
    EXPECT_EQ(form.queryItemValue("redirect_uri", QUrl::FullyDecoded),
        asked.queryItemValue("redirect_uri", QUrl::FullyDecoded));
    EXPECT_EQ(CodexPKCE::challenge(form.queryItemValue("code_verifier", QUrl::FullyDecoded)),
        asked.queryItemValue("code_challenge"));
    EXPECT_TRUE(log.contains("🔐 codex-login: ChatGPT sign-in complete; credential persisted"));
}

TEST_F(CodexLoginTest, FailuresLeaveTheStoredCredentialAndFreeThePort)
{
    const auto before = credential(accessToken(3600));
    storeItem(before.encode());
    struct Case {
        const char* name;
        Browser browser;
        std::optional<FakeHttpResponse> token;
        Kind kind;
        int timeoutMs = 5000;
        int tokenCopies = 1;
    };
    const QList<Case> cases = {
        {"exchange refused", Browser::follow, FakeHttpResponse::json(400, R"({"error":"invalid_grant"})"),
            Kind::tokenExchangeFailed},
        {"empty id token", Browser::follow,
            FakeHttpResponse::json(200, R"({"id_token":"","access_token":"a","refresh_token":"r"})"),
            Kind::tokenParseFailed},
        {"not JSON", Browser::follow, FakeHttpResponse::text(200, "<html>"), Kind::tokenParseFailed},
        // Qt sends a request again once when a reused connection closes unanswered.
        {"token endpoint drops the connection", Browser::follow, FakeHttpResponse::drop(), Kind::transport, 5000, 2},
        {"callback without a code", Browser::codeless, std::nullopt, Kind::missingCode},
        {"only stray requests: waits for the time-out", Browser::wrongStateOnly, std::nullopt, Kind::timedOut, 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        strayStatuses.clear();
        for (int i = 0; c.token && i < c.tokenCopies; ++i)
            server.enqueue("POST", "/oauth/token", *c.token);
        const auto result = signIn(c.browser, c.timeoutMs);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, c.kind) << result.error().description().toStdString();
        EXPECT_EQ(item(), before.encode());
    }

    // A port another program holds fails the sign-in at once.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost));
    CodexLogin busy({&auth, &http, [](const QUrl&) {}, taken.serverPort(), 1000});
    std::optional<Result<CodexAuthJson, Flow::LoginError>> outcome;
    busy.login([&](auto r) { outcome = std::move(r); });
    ASSERT_TRUE(outcome) << "a taken port fails at once, before any browser";
    EXPECT_EQ(outcome->error().kind, Kind::listenerFailed);
    EXPECT_TRUE(outcome->error().description().startsWith("Loopback listener failed: "));
}

TEST_F(CodexLoginTest, TheTimeOutClosesThePort)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    CodexLogin login({&auth, &http, [](const QUrl&) {}, port, 300});
    std::optional<Result<CodexAuthJson, Flow::LoginError>> outcome;
    login.login([&](auto r) { outcome = std::move(r); });
    EXPECT_FALSE(probe.listen(QHostAddress::LocalHost, port)) << "listening while the sign-in waits";
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome->error().kind, Kind::timedOut);
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, port)) << "free again right after";
}
