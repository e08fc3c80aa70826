// The account's road in the real program on a private X server, against a fake accounts backend on loopback and
// a private Secret Service: the sign-in by an e-mailed link whose callback arrives through a second start, the
// session kept across a relaunch in the keychain only, a phone paired from the QR code on screen, and the
// deletion of the account. The phone is this test: it reads the code from a screenshot and opens the key with
// libsodium.
#include "app/tests/VaultRoadFixture.h"
#include "packages/TollvaneVaultCrypto/PairingPayload.h"
#include "packages/TollvaneVaultCrypto/VaultKeyFile.h"
#include "packages/TollvaneVaultCrypto/VaultMasterKey.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "testing/SodiumPairingPhone.h"
#include "platform/keychain/SecretServiceKeychain.h"
#include "testing/FakeHttpServer.h"
#include "testing/PrivateSecretService.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::road;
using vaultcrypto::PairingPayload;
using vaultcrypto::VaultCryptoEnvelope;
using vaultcrypto::VaultKDFFloor;
using vaultcrypto::VaultKDFParams;
using vaultcrypto::VaultKeyFile;
using vaultcrypto::VaultMasterKey;
using tollvane::test::FakeHttpResponse;

namespace {

constexpr char kRoadPassword[] = "correct horse battery";
const QByteArray kAccessToken = "at-road-7c1f";
const QByteArray kRefreshToken = "rt-road-93ab";
const QByteArray kRoadSession = R"({"access_token":"at-road-7c1f","refresh_token":"rt-road-93ab","expires_in":3600,)"
                                R"("user":{"id":"0b6e0d3c-8a61-4d56-9d5f-3f6a7f0e2a11","email":"ana@example.org"}})";

class AccountRoad : public VaultRoadBase<::testing::TestWithParam<const char*>> {
protected:
    // The keyring of the test's own needs a process that has not met a session bus yet: in the whole suite the
    // case runs again in a child.
    static bool runsHere() { return qEnvironmentVariableIsSet("TOLLVANE_ACCOUNT_ROAD"); }
    static void runInChild()
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const test::ChildTestRun run = test::runTestsInChild(
            QString::fromLatin1(info->test_suite_name()) + QLatin1Char('.') + QString::fromLatin1(info->name()),
            {QStringLiteral("TOLLVANE_ACCOUNT_ROAD=1")});
        ASSERT_TRUE(run.notRun.isEmpty()) << run.notRun.toStdString();
        test::expectChildPassed(run, 1);
    }

    void SetUp() override
    {
        if (!runsHere())
            return;
        const test::PrivateSecretService& session = test::PrivateSecretService::start();
        TOLLVANE_REQUIRE_SECRET_SERVICE(session);
        bus = session.address();
        startDesk();
        vault = test::makeTempDir(QStringLiteral("vault"));
        key = VaultMasterKey::derive(SecureBytes(QByteArray::fromHex("9e885d952ad362caeb4efe34a8e91bd2"))).value();
        const auto blob = VaultMasterKey::wrap(
            key, QByteArrayView(kRoadPassword), {}, VaultKDFParams::current(), VaultKDFFloor::production());
        ASSERT_TRUE(VaultKeyFile::write(blob.value(), vault));
        ASSERT_TRUE(writeText(vault + QStringLiteral("/Secret.mdlock"),
            VaultCryptoEnvelope::seal(QByteArrayView("---\ntitle: Secret\n---\nsealed\n"), key).value()));
        // Whatever an earlier case left in the shared keyring.
        (void)SecretServiceKeychain().deleteItem(QStringLiteral("com.omberlyn.tollvane.auth"), QStringLiteral("session"));
    }

    void launch()
    {
        const QJsonObject prefs {{"hasOnboarded", true}, {"vaultFolderPath", vault}, {"firstRunNoteWritten", true},
            {"appearance", QString::fromLatin1(GetParam())}, {"accountsProjectURL", server.baseUrl()},
            {"accountsPublishableKey", "pk-road"}, {"accountsWebAddress", "web.example"},
            {"cleanupProvider", "tollvane"}, {"useClaude", true}};
        launchWith(prefs, {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus}});
        // The key may come back from the keychain; otherwise the password opens the vault.
        ASSERT_TRUE(test::waitFor([&] { return shows("unlock") || shows("browser"); }, uiBudget(30000))) << app->dump();
        if (!shows("browser"))
            unlockWith(QLatin1String(kRoadPassword));
        ASSERT_TRUE(app->waitShown(object(QStringLiteral("sidebarAccount")), 20000)) << app->dump();
    }
    bool sidebarSays(const QString& label)
    {
        return app->waitShown([&](const Shown& s) { return object(QStringLiteral("sidebarAccount"))(s) && s.name == label; },
                      20000)
            .has_value();
    }
    // Whether any text on screen asks the user to sign in to the account (Home's banner, the AI model pane).
    bool asksToSignIn()
    {
        return app->map()
            .first([](const Shown& s) {
                return s.text.contains(QStringLiteral("sign in to your Tollvane account"), Qt::CaseInsensitive);
            })
            .has_value();
    }
    QList<test::FakeHttpRequest> requestsTo(const QByteArray& path) const
    {
        QList<test::FakeHttpRequest> out;
        for (const auto& r : server.requests())
            if (r.path == path)
                out << r;
        return out;
    }
    std::optional<QByteArray> keychainSession()
    {
        auto loaded = SecretServiceKeychain().loadData(QStringLiteral("com.omberlyn.tollvane.auth"), QStringLiteral("session"));
        return loaded.isOk() ? loaded.value() : std::nullopt;
    }
    // The screen as the phone's camera sees it; kept in TOLLVANE_ROAD_SHOTS when that names a folder.
    QString screenshot(const QString& name)
    {
        const QString kept = qEnvironmentVariable("TOLLVANE_ROAD_SHOTS");
        const QString path = (kept.isEmpty() ? home + QStringLiteral("/..") : kept) + QLatin1Char('/') + name + QLatin1Char('-') + QLatin1String(GetParam())
            + QStringLiteral(".png");
        QProcess::execute(QStringLiteral("import"),
            {QStringLiteral("-display"), x->display(), QStringLiteral("-window"), QStringLiteral("root"), path});
        return path;
    }

    test::FakeHttpServer server;
    QString bus;
    QString vault;
    SecureBytes key;
};

} // namespace

TEST_P(AccountRoad, SignsInByLinkPairsAPhoneAndDeletesTheAccount)
{
    if (!runsHere())
        return runInChild();
    launch();
    ASSERT_TRUE(sidebarSays(QStringLiteral("Sign in"))) << app->dump();
    // Signed out with the cloud chosen, Home says tidying up waits for a sign-in.
    ASSERT_TRUE(test::waitFor([&] { return asksToSignIn(); }, 20000)) << app->dump();

    // A callback nobody asked for, as any page could open one: nothing changes.
    ASSERT_TRUE(app->openInRunningCopy({QStringLiteral("tollvane://auth-callback?code=planted")}));
    ASSERT_TRUE(test::waitFor([&] { return app->log().contains(QStringLiteral("callback refused")); })) << app->dump();
    EXPECT_TRUE(requestsTo("/auth/v1/token").isEmpty());

    // The e-mailed link: the backend is asked, then the link comes back through a second start.
    server.enqueue("POST", "/auth/v1/otp", FakeHttpResponse::json(200, "{}"));
    server.enqueue("POST", "/auth/v1/token", FakeHttpResponse::json(200, kRoadSession));
    clickOn(object(QStringLiteral("sidebarAccount")), "the account button");
    typeInto(QStringLiteral("accountEmail"), QStringLiteral("ana"));
    desk->chord('2', {Desk::kShift});
    desk->type(QStringLiteral("example.org"));
    clickOn(object(QStringLiteral("accountSendLink")), "send link");
    ASSERT_TRUE(test::waitFor([&] { return !requestsTo("/auth/v1/otp").isEmpty(); }, 20000)) << app->dump();
    EXPECT_TRUE(requestsTo("/auth/v1/otp").first().body.contains("\"email\":\"ana@example.org\""));
    ASSERT_TRUE(app->waitShown(
        [](const Shown& s) { return s.object == QLatin1String("accountFormStatus") && s.text.contains(QStringLiteral("inbox")); }))
        << app->dump();
    screenshot(QStringLiteral("account-link-sent"));
    ASSERT_TRUE(app->openInRunningCopy({QStringLiteral("tollvane://auth-callback?code=road-code")}));
    ASSERT_TRUE(sidebarSays(QStringLiteral("ana@example.org"))) << app->dump();
    EXPECT_TRUE(test::waitFor([&] { return !asksToSignIn(); }, 20000)) << app->dump();
    ASSERT_EQ(requestsTo("/auth/v1/token").size(), 1);
    EXPECT_TRUE(requestsTo("/auth/v1/token").first().body.contains("\"auth_code\":\"road-code\""));
    ASSERT_TRUE(test::waitFor([&] { return keychainSession().has_value(); })) << app->dump();
    screenshot(QStringLiteral("account-signed-in"));
    clickOn(object(QStringLiteral("accountDone")), "done");
    ASSERT_TRUE(app->quit()) << app->output().toStdString();

    // Relaunched: still signed in, and the tokens are in no file under the home folder.
    launch();
    ASSERT_TRUE(sidebarSays(QStringLiteral("ana@example.org"))) << app->dump();
    // A save's temporary file may be renamed into place between the listing and its read: then the folder is read
    // again, so the bytes are read under the name they went to.
    bool vanished = true;
    for (int pass = 0; pass < 5 && vanished; ++pass) {
        vanished = false;
        for (QDirIterator it(home, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly) && !file.exists()) {
                vanished = true;
                continue;
            }
            ASSERT_TRUE(file.isOpen()) << file.fileName().toStdString();
            const QByteArray bytes = file.readAll();
            EXPECT_FALSE(bytes.contains(kAccessToken) || bytes.contains(kRefreshToken))
                << file.fileName().toStdString();
        }
    }
    EXPECT_FALSE(vanished) << "files kept being replaced under the home folder";
    EXPECT_FALSE(app->log().contains(QStringLiteral("road-code")));
    // Signed in: neither Home nor the AI model pane asks for a sign-in.
    EXPECT_FALSE(asksToSignIn()) << app->dump();
    ASSERT_NO_FATAL_FAILURE(openSettingsSection(QStringLiteral("AI model")));
    ASSERT_TRUE(app->waitSettled(object(QStringLiteral("cleanupProviderCard")), 20000)) << app->dump();
    EXPECT_FALSE(asksToSignIn()) << app->dump();
    screenshot(QStringLiteral("ai-model-signed-in"));
    clickOn(widgetNamed(QStringLiteral("Back to app")), "Back to app");
    // The phone notes' page, as it reads before any phone has sent a note.
    clickOn([](const Shown& s) { return s.kind == QLatin1String("item") && s.name == QLatin1String("Phone Notes"); },
        "Phone Notes");
    EXPECT_TRUE(app->waitSettled(object(QStringLiteral("phoneNotesPage")), 20000)) << app->dump();
    screenshot(QStringLiteral("phone-notes"));

    // Pairing: the sheet shows a code; the phone reads it off the screen, takes the row and opens the key.
    server.enqueue("POST", "/functions/v1/create-device-grant", FakeHttpResponse::json(200, R"({"ok":true,"token_hash":"grant-road"})"));
    server.enqueue("POST", "/rest/v1/pairing_sessions", FakeHttpResponse::text(201, ""));
    clickOn(object(QStringLiteral("sidebarAccount")), "the account button");
    clickOn(object(QStringLiteral("accountPair")), "pair");
    ASSERT_TRUE(app->waitSettled(object(QStringLiteral("pairingQRCode")), 20000)) << app->dump();
    const QString shot = screenshot(QStringLiteral("pairing-code"));
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), shot});
    ASSERT_TRUE(zbar.waitForFinished(test::scaledMs(20000)));
    const QString link = QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
    const auto payload = PairingPayload::decode(link);
    ASSERT_TRUE(payload.isOk()) << link.toStdString();
    EXPECT_EQ(payload.value().accountToken, QStringLiteral("grant-road"));
    const auto inserts = requestsTo("/rest/v1/pairing_sessions");
    ASSERT_EQ(inserts.size(), 1);
    const QJsonObject row = QJsonDocument::fromJson(inserts.first().body).object();
    ASSERT_EQ(row.value(QLatin1String("session_id")).toString(), payload.value().sessionIDToken());
    EXPECT_EQ(row.value(QLatin1String("user_id")).toString(), QStringLiteral("0B6E0D3C-8A61-4D56-9D5F-3F6A7F0E2A11"));
    const QByteArray sealed = QByteArray::fromHex(row.value(QLatin1String("ciphertext")).toString().mid(2).toLatin1());
    EXPECT_FALSE(link.contains(QString::fromLatin1(sealed.toHex()))) << "the code never carries the sealed key";
    const std::optional<QByteArray> opened
        = tollvane::test::sodiumOpenPairing(sealed, payload.value().wrapKey, payload.value().sessionID);
    ASSERT_TRUE(opened) << "the phone could not open the key";
    EXPECT_EQ(*opened, key.toByteArray());
    const QString fingerprint = tollvane::test::sodiumPairingFingerprint(*opened);
    EXPECT_TRUE(app->map()
                    .first([&](const Shown& s) { return s.object == QLatin1String("pairingFingerprint") && s.text.endsWith(fingerprint); })
                    .has_value())
        << app->dump();
    // The phone sets "consumed_at"; the next poll sees it, the sheet says Paired and the row goes.
    server.enqueue("GET", "/rest/v1/pairing_sessions", FakeHttpResponse::json(200, R"([{"consumed_at":"2026-12-29T00:00:00.000Z"}])"));
    server.enqueue("DELETE", "/rest/v1/pairing_sessions", FakeHttpResponse::text(204, ""));
    ASSERT_TRUE(app->waitShown([](const Shown& s) {
        return s.object == QLatin1String("pairingExplanationTitle") && s.text == QLatin1String("Paired");
    }, 30000)) << app->dump();
    ASSERT_TRUE(test::waitFor([&] {
        for (const auto& r : requestsTo("/rest/v1/pairing_sessions"))
            if (r.method == "DELETE")
                return r.query == "session_id=eq." + payload.value().sessionIDToken().toLatin1();
        return false;
    })) << app->dump();
    screenshot(QStringLiteral("pairing-paired"));
    clickOn(object(QStringLiteral("pairingDone")), "done");

    // Deleting the account: the confirm button arms after three seconds; the account is signed out and the
    // keychain item emptied.
    server.enqueue("POST", "/functions/v1/delete-account", FakeHttpResponse::json(200, R"({"deleted":true,"diagnosticsRemoved":1})"));
    server.enqueue("POST", "/auth/v1/logout", FakeHttpResponse::text(204, ""));
    clickOn(object(QStringLiteral("accountDelete")), "delete my account");
    ASSERT_TRUE(app->waitShown([](const Shown& s) {
        return s.object == QLatin1String("deleteAccountConfirm") && !s.rect.isEmpty() && !s.has("disabled");
    }, 20000)) << app->dump();
    screenshot(QStringLiteral("account-delete-armed"));
    clickOn(object(QStringLiteral("deleteAccountConfirm")), "confirm");
    ASSERT_TRUE(app->waitShown(widgetWithText(QStringLiteral("Your account has been deleted.")), 20000)) << app->dump();
    EXPECT_EQ(requestsTo("/auth/v1/logout").size(), 1);
    ASSERT_TRUE(sidebarSays(QStringLiteral("Sign in"))) << app->dump();
    EXPECT_TRUE(test::waitFor([&] { return !keychainSession().has_value(); })) << app->dump();
    const QString log = app->log();
    EXPECT_FALSE(log.contains(QLatin1String(kAccessToken)) || log.contains(link));
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Appearances, AccountRoad, ::testing::Values("light", "dark"),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
