#include "accounts/tests/AuthFixture.h"
#include "accounts/AuthCallback.h"
#include "accounts/AuthCloudHooks.h"
#include "foundation/MainThread.h"
#include "packages/TollvaneAPIClient/TollvaneAPISession.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <thread>

using namespace tollvane;
using test::FakeHttpResponse;

namespace {

// A keychain that answers every call as a locked one does.
class LockedKeychain final : public Keychain {
public:
    Result<void, KeychainError> saveData(const QByteArray&, const QString&, const QString&) override { return fail<void>(); }
    Result<std::optional<QByteArray>, KeychainError> loadData(const QString&, const QString&) override
    {
        return fail<std::optional<QByteArray>>();
    }
    Result<bool, KeychainError> deleteItem(const QString&, const QString&) override
    {
        ++deletes;
        return fail<bool>();
    }
    QString backendName() const override { return QStringLiteral("locked"); }
    int deletes = 0;

private:
    template<typename T> static Result<T, KeychainError> fail()
    {
        return Result<T, KeychainError>::failure({KeychainError::Code::locked, QStringLiteral("locked")});
    }
};

using AuthServiceTest = test::AuthFixture;

} // namespace

TEST_F(AuthServiceTest, SignsInByLinkKeepsTheSessionInTheKeychainAndRestoresIt)
{
    auto auth = make(keychain);
    QString signedInAs;
    auth->onSignIn = [&](const QString& id) { signedInAs = id; };
    ASSERT_TRUE(signIn(*auth));
    EXPECT_TRUE(auth->isSignedIn());
    EXPECT_EQ(auth->email(), QStringLiteral("ana@example.org"));
    EXPECT_EQ(auth->phase(), AuthService::Phase::signedIn);
    EXPECT_EQ(signedInAs, QStringLiteral("0B6E0D3C-8A61-4D56-9D5F-3F6A7F0E2A11"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(requests[0].body.contains("\"email\":\"ana@example.org\""));
    // The code is exchanged with the verifier whose challenge went out with the link request.
    const QJsonObject exchange = QJsonDocument::fromJson(requests[1].body).object();
    const QByteArray verifier = exchange.value(QLatin1String("code_verifier")).toString().toLatin1();
    EXPECT_TRUE(requests[0].body.contains(
        QByteArray("\"code_challenge\":\"")
        + QCryptographicHash::hash(verifier, QCryptographicHash::Sha256).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
    EXPECT_EQ(exchange.value(QLatin1String("auth_code")).toString(), QStringLiteral("the-code"));
    ASSERT_TRUE(test::waitFor([&] { return stored().has_value(); }));

    auto relaunched = make(keychain);
    bool restored = false;
    relaunched->restore([&] { restored = true; });
    ASSERT_TRUE(test::waitFor([&] { return restored; }));
    EXPECT_TRUE(relaunched->isSignedIn());
    EXPECT_EQ(relaunched->email(), QStringLiteral("ana@example.org"));
    std::optional<std::optional<QString>> token;
    relaunched->currentAccessToken([&](std::optional<QString> t) { token = t; });
    ASSERT_TRUE(test::waitFor([&] { return token.has_value(); }));
    EXPECT_EQ(*token, QStringLiteral("at-1"));
}

TEST_F(AuthServiceTest, CallbacksNobodyAskedForOrCarryingTokensChangeNothing)
{
    auto auth = make(keychain);
    const QList<QUrl> unwanted {
        QUrl(QStringLiteral("tollvane://auth-callback?code=planted")),
        QUrl(QStringLiteral("tollvane://auth-callback#access_token=a&refresh_token=r")),
    };
    for (const QUrl& url : unwanted) {
        std::optional<bool> done;
        EXPECT_TRUE(auth->handleCallback(url, [&](bool ok) { done = ok; }));
        ASSERT_TRUE(test::waitFor([&] { return done.has_value(); }));
        EXPECT_FALSE(*done);
        EXPECT_EQ(auth->phase(), AuthService::Phase::idle);
        EXPECT_FALSE(auth->lastError());
    }
    EXPECT_FALSE(auth->handleCallback(QUrl(QStringLiteral("tollvane://pair?v=1"))));

    // Even with a sign-in pending, a link with tokens is not applied.
    server.enqueue("POST", "/auth/v1/otp", FakeHttpResponse::json(200, "{}"));
    auth->sendMagicLink(QStringLiteral("ana@example.org"));
    ASSERT_TRUE(test::waitFor([&] { return auth->phase() == AuthService::Phase::awaitingCode; }));
    std::optional<bool> done;
    auth->handleCallback(unwanted[1], [&](bool ok) { done = ok; });
    ASSERT_TRUE(test::waitFor([&] { return done.has_value(); }));
    EXPECT_FALSE(auth->isSignedIn());
    EXPECT_EQ(auth->phase(), AuthService::Phase::awaitingCode);
    EXPECT_EQ(server.requestCount(), 1) << "nothing was exchanged";
    EXPECT_FALSE(stored());
}

TEST_F(AuthServiceTest, SendFailuresAndABadCodeSayWhatHappened)
{
    auto auth = make(keychain);
    auth->sendMagicLink(QStringLiteral("not-an-address"));
    EXPECT_EQ(auth->lastError(), QString::fromUtf8(AuthService::invalidEmailError));
    EXPECT_EQ(auth->phase(), AuthService::Phase::idle);
    EXPECT_EQ(server.requestCount(), 0);

    server.enqueue("POST", "/auth/v1/otp", FakeHttpResponse::json(429, R"({"msg":"email rate limit exceeded"})"));
    auth->sendMagicLink(QStringLiteral("ana@example.org"));
    ASSERT_TRUE(test::waitFor([&] { return auth->phase() == AuthService::Phase::idle && auth->lastError(); }));
    EXPECT_TRUE(auth->lastError()->startsWith(QStringLiteral("Too many sign-in emails")));
    EXPECT_FALSE(auth->isSignInPending());

    server.enqueue("POST", "/auth/v1/otp", FakeHttpResponse::json(200, "{}"));
    server.enqueue("POST", "/auth/v1/token", FakeHttpResponse::json(400, R"({"error":"invalid grant"})"));
    auth->sendMagicLink(QStringLiteral("ana@example.org"));
    ASSERT_TRUE(test::waitFor([&] { return auth->phase() == AuthService::Phase::awaitingCode; }));
    std::optional<bool> done;
    auth->handleCallback(QUrl(QStringLiteral("tollvane://auth-callback?code=stale")), [&](bool ok) { done = ok; });
    ASSERT_TRUE(test::waitFor([&] { return done.has_value(); }));
    EXPECT_FALSE(*done);
    EXPECT_EQ(auth->phase(), AuthService::Phase::awaitingCode);
    EXPECT_EQ(auth->lastError(), QString::fromUtf8(AuthService::codeFailedError));
    auth->resetInFlightPhase();
    EXPECT_EQ(auth->phase(), AuthService::Phase::idle);
    EXPECT_FALSE(auth->lastError());

    auth->signInWithGoogle();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].path(), QStringLiteral("/auth/v1/authorize"));
    EXPECT_TRUE(auth->isSignInPending());
}

TEST_F(AuthServiceTest, WithoutABackendEverySignInSaysItIsNotSetUpHere)
{
    const struct {
        const char* project;
        const char* redirect;
    } builds[] {{"", "https://web.example/auth/callback"}, {"", ""}, {"http://127.0.0.1:1", ""}};
    for (const auto& build : builds) {
        AuthService::Settings settings {HttpAccountsBackend::Configuration::forProject(
                                            QUrl(QString::fromLatin1(build.project)), QStringLiteral("pk")),
            AuthCallback::redirectURL(QString::fromLatin1(build.redirect))};
        AuthService auth(settings, http, keychain);
        auth.openInBrowser = [](const QUrl&) { return true; };
        auth.sendMagicLink(QStringLiteral("ana@example.org"));
        ASSERT_TRUE(test::waitFor([&] { return auth.phase() == AuthService::Phase::idle && auth.lastError(); }))
            << build.project;
        EXPECT_EQ(auth.lastError(), QString::fromUtf8(AuthService::notConfiguredError)) << build.project;
        auth.signInWithGoogle();
        EXPECT_EQ(auth.lastError(), QString::fromUtf8(AuthService::notConfiguredError)) << build.project;
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(AuthServiceTest, AFailedSignOutStillForgetsTheSession)
{
    auto auth = make(keychain);
    ASSERT_TRUE(signIn(*auth));
    ASSERT_TRUE(test::waitFor([&] { return stored().has_value(); }));
    server.enqueue("POST", "/auth/v1/logout", FakeHttpResponse::drop());
    int signedOut = 0;
    auth->onSignOut = [&] { ++signedOut; };
    bool done = false;
    auth->signOut([&] { done = true; });
    ASSERT_TRUE(test::waitFor([&] { return done; }));
    EXPECT_FALSE(auth->isSignedIn());
    EXPECT_EQ(signedOut, 1);
    ASSERT_TRUE(test::waitFor([&] { return !stored().has_value(); }));

    auto relaunched = make(keychain);
    bool restored = false;
    relaunched->restore([&] { restored = true; });
    ASSERT_TRUE(test::waitFor([&] { return restored; }));
    EXPECT_FALSE(relaunched->isSignedIn());
}

TEST_F(AuthServiceTest, ALockedKeychainKeepsTheItemAndADamagedOneLosesIt)
{
    LockedKeychain locked;
    auto auth = make(locked);
    bool restored = false;
    auth->restore([&] { restored = true; });
    ASSERT_TRUE(test::waitFor([&] { return restored; }));
    EXPECT_FALSE(auth->isSignedIn());
    EXPECT_EQ(locked.deletes, 0) << "a refused read never deletes";

    ASSERT_TRUE(keychain.saveData("not json", QString::fromLatin1(AuthSessionStore::service),
        QString::fromLatin1(AuthSessionStore::account)).isOk());
    AuthSessionStore store(keychain);
    EXPECT_FALSE(store.load().session);
    EXPECT_FALSE(stored());
}

TEST_F(AuthServiceTest, RecordsNeedASignedInUserAndReadTheirAnswers)
{
    auto auth = make(keychain);
    std::optional<std::optional<QString>> grant;
    auth->createDeviceGrant([&](std::optional<QString> g) { grant = g; });
    ASSERT_TRUE(test::waitFor([&] { return grant.has_value(); }));
    EXPECT_FALSE(*grant);
    EXPECT_EQ(server.requestCount(), 0);

    ASSERT_TRUE(signIn(*auth));
    server.enqueue("POST", "/functions/v1/create-device-grant", FakeHttpResponse::json(201, R"({"ok":true,"token_hash":"g"})"));
    server.enqueue("POST", "/functions/v1/create-device-grant", FakeHttpResponse::json(200, R"({"ok":true,"token_hash":"g"})"));
    server.enqueue("POST", "/functions/v1/delete-account", FakeHttpResponse::json(404, "{}"));
    server.enqueue("POST", "/functions/v1/delete-account", FakeHttpResponse::json(200, R"({"deleted":true,"diagnosticsRemoved":3})"));
    for (const std::optional<QString>& expected : {std::optional<QString>(), std::optional<QString>(QStringLiteral("g"))}) {
        grant.reset();
        auth->createDeviceGrant([&](std::optional<QString> g) { grant = g; });
        ASSERT_TRUE(test::waitFor([&] { return grant.has_value(); }));
        EXPECT_EQ(*grant, expected);
    }
    for (const AccountDeletionPlan::DeletionOutcome& expected :
        {AccountDeletionPlan::DeletionOutcome::failure(), AccountDeletionPlan::DeletionOutcome {true, 3}}) {
        std::optional<AccountDeletionPlan::DeletionOutcome> outcome;
        auth->deleteAccount([&](AccountDeletionPlan::DeletionOutcome o) { outcome = o; });
        ASSERT_TRUE(test::waitFor([&] { return outcome.has_value(); }));
        EXPECT_EQ(*outcome, expected);
    }
    EXPECT_TRUE(auth->isSignedIn()) << "deleting does not sign out by itself";
    EXPECT_EQ(server.requests().back().header("Authorization"), QByteArray("Bearer at-1"));
}

TEST_F(AuthServiceTest, AnExpiredTokenIsRefreshedAndAFailedRefreshFallsBackToIt)
{
    const QByteArray expired = QByteArray(test::sessionJson).replace("\"expires_in\":3600", "\"expires_in\":0");
    server.enqueue("POST", "/auth/v1/otp", FakeHttpResponse::json(200, "{}"));
    server.enqueue("POST", "/auth/v1/token", FakeHttpResponse::json(200, expired));
    auto auth = make(keychain);
    auth->sendMagicLink(QStringLiteral("ana@example.org"));
    ASSERT_TRUE(test::waitFor([&] { return auth->phase() == AuthService::Phase::awaitingCode; }));
    auth->handleCallback(QUrl(QStringLiteral("tollvane://auth-callback?code=c")));
    ASSERT_TRUE(test::waitFor([&] { return auth->isSignedIn(); }));

    server.enqueue("POST", "/auth/v1/token", FakeHttpResponse::json(500, "{}"));
    std::optional<std::optional<QString>> token;
    auth->currentAccessToken([&](std::optional<QString> t) { token = t; });
    ASSERT_TRUE(test::waitFor([&] { return token.has_value(); }));
    EXPECT_EQ(*token, QStringLiteral("at-1")) << "the held token, expired as it is";

    server.enqueue("POST", "/auth/v1/token",
        FakeHttpResponse::json(200, QByteArray(test::sessionJson).replace("at-1", "at-2")));
    server.enqueue("POST", "/functions/v1/create-device-grant", FakeHttpResponse::json(200, R"({"ok":true,"token_hash":"g"})"));
    std::optional<std::optional<QString>> grant;
    auth->createDeviceGrant([&](std::optional<QString> g) { grant = g; });
    ASSERT_TRUE(test::waitFor([&] { return grant.has_value(); }));
    EXPECT_EQ(server.requests().back().header("Authorization"), QByteArray("Bearer at-2"));
    EXPECT_EQ(server.requests()[server.requestCount() - 2].query, "grant_type=refresh_token");
    ASSERT_TRUE(test::waitFor([&] { return stored() && stored()->contains("at-2"); })) << "the refreshed session is kept";
}

TEST_F(AuthServiceTest, TheCloudSessionTakesTheAccountsTokensOnAnyThreadAndNoneOnceSignedOutOrGone)
{
    apiclient::TollvaneAPISession session;
    auto auth = make(keychain);
    AuthCloudHooks::install(*auth, session);
    // What the cloud session hands a caller on a worker thread, and whether the answer came on the main one.
    const auto tokenFrom = [&](bool refreshed) {
        std::optional<std::optional<QString>> token;
        bool onMain = false;
        std::thread worker([&] {
            const auto done = [&](std::optional<QString> t) {
                onMain = MainThread::isMain();
                token = t;
            };
            refreshed ? session.refreshedAccessToken(done) : session.accessToken(done);
        });
        worker.join();
        EXPECT_TRUE(test::waitFor([&] { return token.has_value(); }));
        EXPECT_TRUE(onMain);
        return token.value_or(std::nullopt);
    };

    EXPECT_FALSE(session.isSignedIn());
    EXPECT_EQ(tokenFrom(false), std::nullopt);
    EXPECT_EQ(tokenFrom(true), std::nullopt);

    ASSERT_TRUE(signIn(*auth));
    bool signedIn = false;
    std::thread([&] { signedIn = session.isSignedIn(); }).join();
    EXPECT_TRUE(signedIn);
    EXPECT_EQ(tokenFrom(false), QStringLiteral("at-1"));
    server.enqueue("POST", "/auth/v1/token",
        FakeHttpResponse::json(200, QByteArray(test::sessionJson).replace("at-1", "at-2")));
    EXPECT_EQ(tokenFrom(true), QStringLiteral("at-2"));
    EXPECT_EQ(server.requests().back().query, "grant_type=refresh_token");
    EXPECT_EQ(tokenFrom(false), QStringLiteral("at-2"));

    server.enqueue("POST", "/auth/v1/logout", FakeHttpResponse::json(204, ""));
    bool out = false;
    auth->signOut([&] { out = true; });
    ASSERT_TRUE(test::waitFor([&] { return out; }));
    EXPECT_FALSE(session.isSignedIn());
    EXPECT_EQ(tokenFrom(false), std::nullopt);

    ASSERT_TRUE(signIn(*auth));
    EXPECT_TRUE(session.isSignedIn());
    auth.reset();
    EXPECT_FALSE(session.isSignedIn());
    EXPECT_EQ(tokenFrom(false), std::nullopt);
    EXPECT_EQ(tokenFrom(true), std::nullopt);
}
