#include "providers/tests/CodexTestSupport.h"

#include <QJsonArray>
#include <QScopeGuard>
#include <QThreadPool>

using namespace tollvane;
using namespace tollvane::test;
using Decision = CodexAuthDecision;

TEST(CodexJWT, ReadsPayloadExpiryAndAccount)
{
    // Payloads whose base64 needs no, one and two "=" pieces of padding.
    for (const char* tag : {"a", "ab", "abc"}) {
        const QString token = jwt({{"exp", 1700000000.5}, {"t", tag}});
        ASSERT_TRUE(CodexJWT::payload(token)) << tag;
        EXPECT_EQ(CodexJWT::expiry(token)->toMSecsSinceEpoch(), 1700000000500LL);
    }
    EXPECT_EQ(CodexJWT::payload(jwt({}) + ".x"), std::nullopt) << "four pieces";
    EXPECT_EQ(CodexJWT::payload("a.b"), std::nullopt);
    EXPECT_EQ(CodexJWT::payload("a.!!!.c"), std::nullopt);
    EXPECT_EQ(CodexJWT::payload("a." + base64url("[1]") + ".c"), std::nullopt) << "not an object";
    EXPECT_EQ(CodexJWT::expiry(jwt({{"exp", "soon"}})), std::nullopt);
    EXPECT_EQ(CodexJWT::chatgptAccountId(jwt({{"chatgpt_account_id", "top"}})), "top");
    EXPECT_EQ(CodexJWT::chatgptAccountId(idToken("nested")), "nested");
    EXPECT_EQ(CodexJWT::chatgptAccountId(jwt({{"sub", "x"}})), std::nullopt);
}

TEST(CodexAuthPlan, DecidesUseRefreshOrSignIn)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto at = [&](double seconds) { return jwt({{"exp", double(now.toSecsSinceEpoch()) + seconds}}); };
    const auto auth = [](QString access, QString refresh, std::optional<QString> account, QString id) {
        return CodexAuthJson {"chatgpt", CodexTokens {id, access, refresh, account}, std::nullopt};
    };
    struct Case {
        const char* name;
        std::optional<CodexAuthJson> auth;
        Decision::Value expected;
    };
    const QList<Case> cases = {
        {"nothing stored", std::nullopt, Decision::NeedsLogin {}},
        {"an item of {}", CodexAuthJson::decode("{}"), Decision::NeedsLogin {}},
        {"299 s ahead is due", auth(at(299), "rt", "acct", ""), Decision::Refresh {"rt"}},
        {"301 s ahead is used", auth(at(301), "rt", "acct", ""), Decision::UseAccessToken {at(301), "acct"}},
        {"no expiry is due", auth(jwt({}), "rt", "acct", ""), Decision::Refresh {"rt"}},
        {"not a token is due", auth("opaque", "rt", "acct", ""), Decision::Refresh {"rt"}},
        {"due without a refresh token", auth(at(10), "", "acct", ""), Decision::NeedsLogin {}},
        {"account from the id token", auth(at(900), "rt", std::nullopt, idToken("id-acct")),
            Decision::UseAccessToken {at(900), "id-acct"}},
        {"no account anywhere", auth(at(900), "rt", std::nullopt, jwt({})), Decision::NeedsLogin {}},
        {"an empty stored account wins and fails", auth(at(900), "rt", "", idToken("id-acct")),
            Decision::NeedsLogin {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CodexAuthPlan::decide(c.auth, now, 300), c.expected) << c.name;
}

TEST(CodexAuthJson, ReadsEveryLayoutAndWritesSortedWithoutTheApiKey)
{
    const QByteArray file = R"({"OPENAI_API_KEY":"sk-unused","auth_mode":"chatgpt","extra":1,)"
                            R"("tokens":{"refresh_token":"r","id_token":"i","access_token":"a"},)"
                            R"("last_refresh":"2026-01-01T00:00:00Z"})";
    const auto auth = CodexAuthJson::decode(file);
    ASSERT_TRUE(auth);
    EXPECT_EQ(auth->tokens->accountId, std::nullopt);
    EXPECT_EQ(auth->encode(),
        R"({"auth_mode":"chatgpt","last_refresh":"2026-01-01T00:00:00Z",)"
        R"("tokens":{"access_token":"a","id_token":"i","refresh_token":"r"}})");
    EXPECT_EQ(CodexAuthJson::decode(R"({"tokens":{"id_token":"i","access_token":"a"}})"), std::nullopt)
        << "a required token missing";
    EXPECT_EQ(CodexAuthJson::decode("not json"), std::nullopt);
    EXPECT_EQ(CodexAuthJson::decode("{}")->encode(), "{}");
    EXPECT_EQ(CodexAuthJson::timestamp(QDateTime::fromSecsSinceEpoch(0, Qt::UTC)), "1970-01-01T00:00:00Z");
}

TEST(CodexAuthClient, RefreshReplyMergesWithTheExistingTokens)
{
    const CodexTokens existing {"id-old", "at-old", "rt-old", "acct-old"};
    const auto merged = CodexAuthClient::merge({std::nullopt, "at-new", std::nullopt}, existing, "rt-given");
    EXPECT_EQ(merged, (CodexTokens {"id-old", "at-new", "rt-old", "acct-old"}));
    const auto fresh = CodexAuthClient::merge({idToken("acct-new"), "at-new", "rt-new"}, existing, "rt-given");
    EXPECT_EQ(fresh.accountId, "acct-new");
    EXPECT_EQ(fresh.refreshToken, "rt-new");
    EXPECT_EQ(CodexAuthClient::merge({jwt({}), std::nullopt, std::nullopt}, std::nullopt, "rt-given"),
        (CodexTokens {jwt({}), "", "rt-given", std::nullopt}));
}

TEST(CodexSettings, IdentityDefaultsNameThisSystemAndCanBeChanged)
{
    MemoryUserDefaults defaults;
    const auto s = CodexSettings::read(defaults);
    EXPECT_EQ(s.clientId, CodexSettings::defaultClientId);
    EXPECT_EQ(s.originator, "codex_cli_rs");
    EXPECT_TRUE(s.userAgent.startsWith("codex_cli_rs/0.0 (")) << s.userAgent.toStdString();
    EXPECT_TRUE(s.userAgent.contains(QSysInfo::prettyProductName()));
    EXPECT_FALSE(s.userAgent.contains("macOS"));
    defaults.set("codexClientId", " app_other ");
    defaults.set("codexOriginator", "tollvane");
    defaults.set("codexUserAgent", "Tollvane/1.0");
    defaults.set("codexIssuerURL", "   ");
    const auto changed = CodexSettings::read(defaults);
    EXPECT_EQ(changed.clientId, "app_other");
    EXPECT_EQ(changed.originator, "tollvane");
    EXPECT_EQ(changed.userAgent, "Tollvane/1.0");
    EXPECT_EQ(changed.tokenEndpoint(), QUrl(CodexSettings::defaultIssuer.toString() + "/oauth/token"));
}

// The bearer token went to whatever address the preferences named, plain http included. An override is taken only
// over https to the service's own host, or to a loopback address; anything else falls back to the default.
TEST(CodexSettings, AddressOverridesKeepTheTokensOnTheServiceOrThisMachine)
{
    const struct {
        const char* url;
        bool accepted;
    } cases[] = {
        {"https://auth.openai.com:443/t", true},
        {"HTTPS://AUTH.OPENAI.COM/", true},
        {"http://127.0.0.1:8123", true},
        {"http://localhost:1/x", true},
        {"http://[::1]:9/", true},
        {"http://auth.openai.com", false},
        {"https://attacker.example", false},
        {"https://auth.openai.com.attacker.example", false},
        {"https://user:pw@auth.openai.com", false},
        {"https://auth.openai.com@attacker.example", false},
        {"ftp://auth.openai.com", false},
        {"javascript:alert(1)", false},
        {"not a url", false},
    };
    for (const auto& c : cases) {
        MemoryUserDefaults defaults;
        defaults.set("codexIssuerURL", c.url);
        const auto s = CodexSettings::read(defaults);
        if (c.accepted) {
            EXPECT_NE(s.issuer, CodexSettings::defaultIssuer) << c.url;
        } else {
            EXPECT_EQ(s.issuer, CodexSettings::defaultIssuer) << c.url;
        }
    }
    const struct {
        const char* url;
        bool accepted;
    } responses[] = {
        {"https://chatgpt.com/backend-api/codex/responses", true},
        {"http://127.0.0.1:4000/backend-api/codex/responses", true},
        {"http://chatgpt.com/backend-api/codex/responses", false},
        {"https://collector.example/backend-api/codex/responses", false},
        {"https://auth.openai.com/backend-api/codex/responses", false},
    };
    for (const auto& c : responses) {
        MemoryUserDefaults defaults;
        defaults.set("codexResponsesURL", c.url);
        const auto s = CodexSettings::read(defaults);
        EXPECT_EQ(s.responsesEndpoint == QUrl(QString::fromUtf8(c.url)), c.accepted) << c.url;
        if (!c.accepted) {
            EXPECT_EQ(s.responsesEndpoint, CodexSettings::defaultResponsesEndpoint) << c.url;
        }
    }
}

using CodexStoreTest = CodexFixture;

TEST_F(CodexStoreTest, APassingReadFailureKeepsTheItemAndOnlyAnUndecodableItemIsDeleted)
{
    const auto good = credential(accessToken(3600));
    storeItem(good.encode());

    keychain.failingReads = 1;
    EXPECT_EQ(auth.loadStored(), good) << "one failure, then the retry reads it";

    keychain.failingReads = 2;
    EXPECT_EQ(auth.loadStored(), std::nullopt);
    EXPECT_EQ(item(), good.encode()) << "a locked keyring is no reason to delete";
    EXPECT_EQ(keychain.deletes, 0);
    EXPECT_EQ(auth.loadStored(), good) << "once unlocked the same item serves";

    storeItem("{not json");
    EXPECT_EQ(auth.loadStored(), std::nullopt);
    EXPECT_EQ(item(), std::nullopt) << "an item that reads but does not decode is deleted";
}

TEST_F(CodexStoreTest, LegacyFileMovesIntoTheKeychainWithoutTheApiKey)
{
    writeFile(legacyPath,
        R"({"OPENAI_API_KEY":"sk-x","auth_mode":"chatgpt","tokens":{"id_token":"i","access_token":"a","refresh_token":"r"}})");
    const auto loaded = auth.loadStored();
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(QFile::exists(legacyPath));
    EXPECT_FALSE(item()->contains("OPENAI_API_KEY"));
    EXPECT_EQ(storedCredential(), loaded);

    // A corrupt file stays and counts as signed out; a failed seed keeps the file for the next read.
    writeFile(legacyPath, "{broken");
    keychain.inner.deleteItem(CodexAuthClient::keychainService, CodexAuthClient::keychainAccount);
    EXPECT_EQ(auth.loadStored(), std::nullopt);
    EXPECT_TRUE(QFile::exists(legacyPath));
    writeFile(legacyPath, loaded->encode());
    keychain.failSaves = true;
    EXPECT_EQ(auth.loadStored(), loaded);
    EXPECT_TRUE(QFile::exists(legacyPath));
}

// With no Secret Service the credential went into the store that forgets at exit and the file was deleted: the user
// was signed out at the next start. The file stays until a keyring that lasts holds the credential.
TEST_F(CodexStoreTest, TheLegacyFileStaysWhileOnlyTheForgettingStoreHoldsTheCredential)
{
    const QByteArray file
        = R"({"auth_mode":"chatgpt","tokens":{"id_token":"i","access_token":"a","refresh_token":"r"}})";
    writeFile(legacyPath, file);
    for (int start = 0; start < 2; ++start) {
        MemoryKeychain forgetting; // a fresh one at every start, as after a restart without a keyring
        CodexAuthClient client {{&forgetting, &http, defaults.get(), legacyPath, cliPath, {}}};
        const auto loaded = client.loadStored();
        ASSERT_TRUE(loaded) << "start " << start;
        EXPECT_EQ(loaded->tokens->refreshToken, "r");
        EXPECT_TRUE(QFile::exists(legacyPath)) << "start " << start;
    }
}

TEST_F(CodexStoreTest, SignOutSticksAndTheOtherToolsFileIsImportedOnlyWhenAsked)
{
    const auto cli = credential(accessToken(3600), "rt-cli", "acct-cli");
    QByteArray cliFile = cli.encode();
    cliFile.insert(1, R"("OPENAI_API_KEY":"sk-never",)");
    writeFile(cliPath, cliFile);

    EXPECT_EQ(valid(), std::nullopt) << "nothing stored: the other tool's file is not taken on its own";
    EXPECT_EQ(item(), std::nullopt);

    ASSERT_EQ(auth.importFromCodexCLI(), cli);
    EXPECT_FALSE(item()->contains("sk-never"));
    EXPECT_EQ(valid(), (CodexAuthClient::Credential {cli.tokens->accessToken, "acct-cli"}));

    auth.signOut();
    EXPECT_TRUE(auth.isSignedOut());
    EXPECT_EQ(item(), std::nullopt);
    writeFile(legacyPath, cli.encode()); // a legacy file that reappears is not migrated either
    EXPECT_EQ(valid(), std::nullopt);
    EXPECT_EQ(auth.loadStored(), std::nullopt);
    EXPECT_TRUE(QFile::exists(cliPath)) << "the other tool's file is never touched";

    // The import refuses other modes and empty tokens.
    auto apiKeyMode = cli;
    apiKeyMode.authMode = "apikey";
    writeFile(cliPath, apiKeyMode.encode());
    EXPECT_EQ(auth.importFromCodexCLI(), std::nullopt);
    EXPECT_TRUE(auth.isSignedOut());
    writeFile(cliPath, R"({"tokens":{"id_token":"i","access_token":"a","refresh_token":"r"}})");
    EXPECT_EQ(auth.importFromCodexCLI(), std::nullopt) << "no auth_mode";
}

TEST_F(CodexStoreTest, ConcurrentCallersShareOneRefresh)
{
    storeItem(credential(accessToken(10), "rt-old").encode());
    const QString fresh = accessToken(3600, "fresh");
    server.enqueue("POST", "/oauth/token", tokens(fresh, "rt-rotated").after(300));
    // The answers are shared with the callbacks, which a refresh still running when an assertion ends the test
    // calls later; the callers' tasks are done before the fixture they call into goes.
    struct Answers {
        std::mutex mutex;
        QList<std::optional<CodexAuthClient::Credential>> results;
    };
    const auto answers = std::make_shared<Answers>();
    const auto drain = qScopeGuard([] { QThreadPool::globalInstance()->waitForDone(); });
    for (int i = 0; i < 3; ++i)
        QThreadPool::globalInstance()->start([this, answers] {
            auth.validCredential(QDateTime::currentDateTimeUtc(), [answers](auto c) {
                std::lock_guard lock(answers->mutex);
                answers->results << c;
            });
        });
    QList<std::optional<CodexAuthClient::Credential>> results;
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(answers->mutex);
        results = answers->results;
        return results.size() == 3;
    }));
    EXPECT_EQ(server.requestCount(), 1) << "one refresh for three callers";
    for (const auto& r : results)
        EXPECT_EQ(r, (CodexAuthClient::Credential {fresh, "acct-1"}));
    const auto body = QJsonDocument::fromJson(server.requests().front().body).object();
    EXPECT_EQ(body,
        (QJsonObject {{"client_id", CodexSettings::defaultClientId}, {"grant_type", "refresh_token"},
            {"refresh_token", "rt-old"}}));
    EXPECT_EQ(server.requests().front().header("Content-Type"), "application/json");
    EXPECT_EQ(storedCredential()->tokens->refreshToken, "rt-rotated");

    // A caller whose older token the service rejected gets the stored new one, with no second refresh.
    EXPECT_EQ(awaitResult<std::optional<CodexAuthClient::Credential>>(
                  [&](auto done) { auth.credentialAfterRejection("some-older-token", done); }),
        (CodexAuthClient::Credential {fresh, "acct-1"}));
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(CodexStoreTest, ASignOutDuringARefreshIsNotUndoneByIt)
{
    storeItem(credential(accessToken(10)).encode());
    server.enqueue("POST", "/oauth/token", tokens(accessToken(3600), "rt-2").after(300));
    std::optional<std::optional<CodexAuthClient::Credential>> result;
    auth.validCredential(QDateTime::currentDateTimeUtc(), [&](auto c) { result = c; });
    ASSERT_TRUE(waitFor([&] { return server.requestCount() == 1; }));
    auth.signOut();
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_EQ(item(), std::nullopt);
}
