// The account, privacy and encryption settings in the real program on a private X server: signing in and out from
// the account pane against a fake accounts backend, clearing what two dictations left behind, and an encrypted
// vault that relocks after a minute without input, locks at once on Lock Now, and whose turn-off sheet a relock
// closes.
#include "app/tests/VaultRoadFixture.h"
#include "diagnostics/EvalCaptureLog.h"
#include "dictation/recovery/DictationHistoryLog.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultKeyFile.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "packages/TollvaneVaultCrypto/VaultMasterKey.h"
#include "platform/keychain/SecretServiceKeychain.h"
#include "testing/FakeHttpServer.h"
#include "testing/PrivateSecretService.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::road;
using namespace vaultcrypto;
using tollvane::test::FakeHttpResponse;

namespace {

constexpr char kPrivacyPassword[] = "Lantern harbour 42";
const QByteArray kPrivacySession = R"({"access_token":"at-privacy","refresh_token":"rt-privacy","expires_in":3600,)"
                                   R"("user":{"id":"0b6e0d3c-8a61-4d56-9d5f-3f6a7f0e2a11","email":"ana@example.org"}})";

class PrivacySettingsRoad : public VaultRoadFixture {
protected:
    void SetUp() override { startDesk(); }

    // The keyring needs a process that has not met a session bus yet: in the whole suite the case runs again in a
    // child of its own. True when it ran there.
    bool ranInChild()
    {
        if (qEnvironmentVariableIsSet("TOLLVANE_PRIVACY_SETTINGS_ROAD")
            || test::PrivateSecretService::start(true).hasKeyring())
            return false;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const test::ChildTestRun run = test::runTestsInChild(
            QStringLiteral("%1.%2").arg(QLatin1String(info->test_suite_name()), QLatin1String(info->name())),
            {QStringLiteral("TOLLVANE_PRIVACY_SETTINGS_ROAD=1")});
        EXPECT_TRUE(run.notRun.isEmpty()) << run.notRun.toStdString();
        test::expectChildPassed(run, 1);
        return true;
    }
    QMap<QString, QString> bus() const
    {
        return {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), test::PrivateSecretService::start(true).address()}};
    }
    bool logged(const QString& line, int timeoutMs = 30000)
    {
        return test::waitFor([&] { return launchLog().contains(line); }, timeoutMs);
    }
    bool shownNamed(const QString& name, int timeoutMs = 20000)
    {
        return app->waitShown(object(name), timeoutMs).has_value();
    }
    // The pop-up's list is a window the map does not reach: opened by a click, walked with the arrows.
    void pickRelock(const QString& label)
    {
        const auto picker = object(QStringLiteral("encryptionRelockPicker"));
        ASSERT_TRUE(bringIntoView(picker)) << app->dump();
        const QList<Shown> options = app->map().all([](const Shown& s) {
            return s.kind == QLatin1String("option") && s.object == QLatin1String("encryptionRelockPicker");
        });
        int from = -1, to = -1;
        for (int i = 0; i < options.size(); ++i) {
            if (options[i].has(QStringLiteral("selected")))
                from = i;
            if (options[i].text == label)
                to = i;
        }
        ASSERT_TRUE(from >= 0 && to >= 0) << app->dump();
        clickOn(picker, "the relock picker");
        test::waitFor([] { return false; }, 400);
        const unsigned kDown = 0xff54, kUp = 0xff52;
        for (int i = from; i != to; i += to > from ? 1 : -1)
            desk->chord(to > from ? kDown : kUp);
        desk->chord(Desk::kReturn);
        ASSERT_TRUE(app->waitShown([label](const Shown& s) {
            return s.kind == QLatin1String("option") && s.object == QLatin1String("encryptionRelockPicker")
                && s.text == label && s.has(QStringLiteral("selected"));
        })) << app->dump();
    }
    void unlockAgain()
    {
        ASSERT_TRUE(showing("unlock")) << app->dump();
        for (int attempt = 0; attempt < 3; ++attempt) {
            const qsizetype before = launchLog().count(QStringLiteral("main window: showing browser"));
            typeInto(QStringLiteral("vaultPassword"), QLatin1String(kPrivacyPassword));
            desk->chord(Desk::kReturn);
            if (test::waitFor(
                    [&] { return launchLog().count(QStringLiteral("main window: showing browser")) > before; }, 20000))
                return;
        }
        FAIL() << app->dump();
    }
};

} // namespace

TEST_F(PrivacySettingsRoad, TheAccountPaneSignsInAndOutAndTheSidebarFollows)
{
    if (ranInChild())
        return;
    const test::PrivateSecretService& secrets = test::PrivateSecretService::start(true);
    TOLLVANE_REQUIRE_SECRET_SERVICE(secrets);
    (void)SecretServiceKeychain().deleteItem(QStringLiteral("com.omberlyn.tollvane.auth"), QStringLiteral("session"));
    test::FakeHttpServer server;
    const QString vault = test::makeTempDir(QStringLiteral("vault"));
    ASSERT_TRUE(writeText(vault + QStringLiteral("/Plan.md"), "---\ntitle: Plan\n---\nThe plan\n"));
    launch(vault, "browser", bus(),
        QJsonObject {{"accountsProjectURL", server.baseUrl()}, {"accountsPublishableKey", "pk-road"},
            {"accountsWebAddress", "web.example"}});
    const auto sidebarSays = [&](const QString& label) {
        return app
            ->waitShown([&](const Shown& s) { return object(QStringLiteral("sidebarAccount"))(s) && s.name == label; },
                20000)
            .has_value();
    };
    ASSERT_TRUE(sidebarSays(QStringLiteral("Sign in"))) << app->dump();

    ASSERT_NO_FATAL_FAILURE(openSettingsSection(QStringLiteral("Account")));
    server.enqueue("POST", "/auth/v1/otp", FakeHttpResponse::json(200, "{}"));
    server.enqueue("POST", "/auth/v1/token", FakeHttpResponse::json(200, kPrivacySession));
    typeInto(QStringLiteral("settingsAccountEmailField"), QStringLiteral("ana"));
    desk->chord('2', {Desk::kShift});
    desk->type(QStringLiteral("example.org"));
    clickOn(object(QStringLiteral("settingsAccountSendLink")), "Email me a link");
    ASSERT_TRUE(shownNamed(QStringLiteral("settingsAccountResendLink"))) << app->dump();
    ASSERT_TRUE(app->openInRunningCopy({QStringLiteral("tollvane://auth-callback?code=privacy-code")}));
    ASSERT_TRUE(app->waitShown([](const Shown& s) {
        return s.object == QLatin1String("settingsAccountSignedInLine")
            && s.text == QLatin1String("Signed in as ana@example.org");
    })) << app->dump();
    // The sidebar stands in for the rail outside settings.
    clickOn(widgetNamed(QStringLiteral("Back to app")), "Back to app");
    EXPECT_TRUE(sidebarSays(QStringLiteral("ana@example.org"))) << app->dump();

    ASSERT_NO_FATAL_FAILURE(openSettingsSection(QStringLiteral("Account")));
    server.enqueue("POST", "/auth/v1/logout", FakeHttpResponse::json(204, ""));
    clickOn(object(QStringLiteral("settingsAccountSignOut")), "Sign out");
    EXPECT_TRUE(shownNamed(QStringLiteral("settingsAccountEmailField"))) << app->dump();
    clickOn(widgetNamed(QStringLiteral("Back to app")), "Back to app");
    EXPECT_TRUE(sidebarSays(QStringLiteral("Sign in"))) << app->dump();
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}

// What two dictations leave on disk: their history lines and, with the evaluation switch unlocked and on, their raw
// transcripts in the evaluation log. Clearing takes both.
TEST_F(PrivacySettingsRoad, ClearingTheDictationHistoryEmptiesTheHistoryAndTheEvaluationLog)
{
    const QString vault = test::makeTempDir(QStringLiteral("vault"));
    const QString support = home + QStringLiteral("/.local/share/Marrowbeck");
    const DictationHistoryLog history {support};
    const EvalCaptureLog eval(support);
    for (int i = 0; i < 2; ++i) {
        const QString raw = QStringLiteral("the raw words of dictation %1").arg(i);
        ASSERT_TRUE(history.append({QDateTime::currentDateTimeUtc().toString(Qt::ISODate), QStringLiteral("d%1").arg(i),
                                       raw, raw, QStringLiteral("none"), std::nullopt},
            VaultLockState::plaintext()));
        EvalCaptureRecord record;
        record.id = QStringLiteral("d%1").arg(i);
        record.kind = QStringLiteral("dictation");
        record.rawTranscript = raw;
        record.cleanedOutput = raw;
        eval.append(record, VaultLockState::plaintext());
    }
    ASSERT_TRUE(readText(history.path()).contains(QStringLiteral("dictation 1")));
    ASSERT_TRUE(readText(eval.path()).contains(QStringLiteral("dictation 1")));
    launch(vault, "browser", {}, QJsonObject {{"evalCaptureDevUnlocked", true}, {"evalCaptureEnabled", true}});

    ASSERT_NO_FATAL_FAILURE(openSettingsSection(QStringLiteral("Privacy")));
    ASSERT_TRUE(bringIntoView(object(QStringLiteral("clearDictationHistory")))) << app->dump();
    clickOn(object(QStringLiteral("clearDictationHistory")), "Clear dictation history");
    clickOn(object(QStringLiteral("clearHistoryConfirmButton")), "Clear history");
    EXPECT_TRUE(shownNamed(QStringLiteral("dictationHistoryCleared"))) << app->dump();
    EXPECT_TRUE(test::waitFor([&] { return readText(history.path()).isEmpty() && readText(eval.path()).isEmpty(); }));
    EXPECT_TRUE(QFileInfo::exists(history.path()));
    EXPECT_TRUE(QFileInfo::exists(eval.path()));
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}

TEST_F(PrivacySettingsRoad, AnEncryptedVaultRelocksWhenIdleAndOnLockNowAndARelockClosesTheTurnOffSheet)
{
    const QString vault = test::makeTempDir(QStringLiteral("vault"));
    const SecureBytes key = VaultMasterKey::derive(SecureBytes(QByteArray::fromHex("9e885d952ad362caeb4efe34a8e91bd2"))).value();
    const auto blob = VaultMasterKey::wrap(
        key, QByteArrayView(kPrivacyPassword), {}, VaultKDFParams::current(), VaultKDFFloor::production());
    ASSERT_TRUE(VaultKeyFile::write(blob.value(), vault));
    ASSERT_TRUE(writeText(vault + QStringLiteral("/Secret.mdlock"),
        VaultCryptoEnvelope::seal(QByteArrayView("---\ntitle: Secret\n---\nsealed\n"), key).value()));
    launch(vault, "unlock");
    ASSERT_NO_FATAL_FAILURE(unlockAgain());

    // A minute without input: the key goes and the window asks for the password.
    ASSERT_NO_FATAL_FAILURE(openSettingsSection(QStringLiteral("Privacy")));
    ASSERT_TRUE(shownNamed(QStringLiteral("encryptionLockNow"))) << app->dump();
    ASSERT_NO_FATAL_FAILURE(pickRelock(QStringLiteral("After 1 minute of inactivity")));
    const QDateTime picked = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(logged(QStringLiteral("vault relock: dropped in-memory key on idleTick"), test::scaledMs(150000)))
        << app->dump();
    EXPECT_GE(picked.secsTo(QDateTime::currentDateTimeUtc()), 59);
    ASSERT_TRUE(showing("unlock")) << app->dump();

    // Unlocked again, the block is back at its unlocked state; Lock Now locks at once.
    ASSERT_NO_FATAL_FAILURE(unlockAgain());
    ASSERT_TRUE(app->waitShown([](const Shown& s) {
        return s.kind == QLatin1String("option") && s.object == QLatin1String("encryptionRelockPicker")
            && s.text == QLatin1String("After 1 minute of inactivity") && s.has(QStringLiteral("selected"));
    })) << app->dump();
    ASSERT_TRUE(bringIntoView(object(QStringLiteral("encryptionLockNow")))) << app->dump();
    const qsizetype unlocks = launchLog().count(QStringLiteral("main window: showing unlock"));
    clickOn(object(QStringLiteral("encryptionLockNow")), "Lock Now");
    ASSERT_TRUE(logged(QStringLiteral("vault relock: dropped in-memory key on userRequested"), 10000)) << app->dump();
    EXPECT_TRUE(test::waitFor(
        [&] { return launchLog().count(QStringLiteral("main window: showing unlock")) > unlocks; }, 10000));

    // The turn-off sheet holds the key; the next idle relock takes it away with the key.
    ASSERT_NO_FATAL_FAILURE(unlockAgain());
    ASSERT_TRUE(bringIntoView(object(QStringLiteral("encryptionTurnOffRow")))) << app->dump();
    clickOn(object(QStringLiteral("encryptionTurnOffRow")), "Turn off Encryption Mode");
    ASSERT_TRUE(shownNamed(QStringLiteral("encryptionTurnOff"))) << app->dump();
    const qsizetype idleRelocks = launchLog().count(QStringLiteral("dropped in-memory key on idleTick"));
    ASSERT_TRUE(test::waitFor(
        [&] { return launchLog().count(QStringLiteral("dropped in-memory key on idleTick")) > idleRelocks; },
        test::scaledMs(150000)))
        << app->dump();
    EXPECT_TRUE(test::waitFor([&] { return !app->map().first(object(QStringLiteral("encryptionTurnOff"))); }, 10000))
        << app->dump();
    EXPECT_TRUE(VaultKeyFile::exists(vault));
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
    expectLogKeepsSecrets({QLatin1String(kPrivacyPassword)}, {});
}
