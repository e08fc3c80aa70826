#pragma once
#include "accounts/AuthService.h"
#include "accounts/AuthSessionStore.h"
#include "platform/http/QtHttpClient.h"
#include "platform/keychain/MemoryKeychain.h"
#include "testing/FakeHttpServer.h"
#include "testing/TestEnv.h"

#include <gtest/gtest.h>

namespace tollvane::test {

inline const QByteArray sessionJson
    = R"({"access_token":"at-1","refresh_token":"rt-1","expires_in":3600,"user":{"id":"0b6e0d3c-8a61-4d56-9d5f-3f6a7f0e2a11","email":"ana@example.org"}})";

// An account service over a fake backend and an in-memory keychain, with the e-mailed-link sign-in at hand.
class AuthFixture : public ::testing::Test {
public:
    std::unique_ptr<AuthService> make(Keychain& chain)
    {
        AuthService::Settings settings {HttpAccountsBackend::Configuration::forProject(server.url(QString()), QStringLiteral("pk")),
            QUrl(QStringLiteral("https://web.example/auth/callback"))};
        auto auth = std::make_unique<AuthService>(settings, http, chain);
        auth->openInBrowser = [this](const QUrl& url) {
            opened << url;
            return true;
        };
        return auth;
    }
    std::optional<QByteArray> stored()
    {
        return keychain.loadData(QString::fromLatin1(AuthSessionStore::service), QString::fromLatin1(AuthSessionStore::account))
            .value();
    }
    bool signIn(AuthService& auth)
    {
        server.enqueue("POST", "/auth/v1/otp", FakeHttpResponse::json(200, "{}"));
        server.enqueue("POST", "/auth/v1/token", FakeHttpResponse::json(200, sessionJson));
        auth.sendMagicLink(QStringLiteral("  Ana@Example.org\n"));
        if (!test::waitFor([&] { return auth.phase() == AuthService::Phase::awaitingCode; }))
            return false;
        std::optional<bool> done;
        EXPECT_TRUE(auth.handleCallback(QUrl(QStringLiteral("tollvane://auth-callback?code=the-code")),
            [&](bool ok) { done = ok; }));
        return test::waitFor([&] { return done.has_value(); }) && *done;
    }

    FakeHttpServer server;
    QtHttpClient http;
    MemoryKeychain keychain;
    QList<QUrl> opened;
};

} // namespace tollvane::test
