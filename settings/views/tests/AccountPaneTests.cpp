#include "accounts/AuthService.h"
#include "platform/http/QtHttpClient.h"
#include "platform/keychain/RefusingKeychain.h"
#include "platform/keychain/MemoryKeychain.h"
#include "testing/FakeHttpServer.h"
#include "testing/TestEnv.h"
#include "accounts/views/AccountSheet.h"
#include "design/views/BrutalistButton.h"
#include "settings/views/AccountPane.h"
#include "settings/views/ConnectAIPane.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

const auto plainLock = [] { return vaultcrypto::VaultLockState::plaintext(); };

using test::FakeHttpResponse;

// The account service over a fake backend: a session comes from an e-mailed link whose callback carries a code.
class AccountPaneTest : public ::testing::Test {
protected:
    bool signIn(AuthService& service)
    {
        server.enqueue("POST", "/auth/v1/otp", FakeHttpResponse::json(200, "{}"));
        server.enqueue("POST", "/auth/v1/token",
            FakeHttpResponse::json(200,
                R"({"access_token":"at-pane","refresh_token":"rt-pane","expires_in":3600,)"
                R"("user":{"id":"0b6e0d3c-8a61-4d56-9d5f-3f6a7f0e2a11","email":"ana@example.org"}})"));
        service.sendMagicLink(QStringLiteral("ana@example.org"));
        if (!test::waitFor([&] { return service.phase() == AuthService::Phase::awaitingCode; }))
            return false;
        std::optional<bool> done;
        service.handleCallback(QUrl(QStringLiteral("tollvane://auth-callback?code=pane-code")), [&](bool ok) { done = ok; });
        return test::waitFor([&] { return done.has_value(); }) && *done;
    }

    test::FakeHttpServer server;
    QtHttpClient http;
    MemoryKeychain keychain;
    std::unique_ptr<AuthService> auth = std::make_unique<AuthService>(
        AuthService::Settings {
            HttpAccountsBackend::Configuration::forProject(server.url(QString()), QStringLiteral("pk")),
            QUrl(QStringLiteral("https://web.example/auth/callback"))},
        http, keychain);
};

TEST_F(AccountPaneTest, TheAddressLosesSpacesAndTabsButNotLineBreaks)
{
    EXPECT_EQ(AccountSignInForm::trimmedAddress(QStringLiteral(" \tAna@Example.org  ")), QStringLiteral("Ana@Example.org"));
    EXPECT_EQ(AccountSignInForm::trimmedAddress(QStringLiteral("   ")), QString());
    EXPECT_EQ(AccountSignInForm::trimmedAddress(QStringLiteral("a@b.c\n")), QStringLiteral("a@b.c\n"));
    EXPECT_EQ(AccountPane::signedInText(std::nullopt), QStringLiteral("Signed in as your account"));
    EXPECT_EQ(AccountPane::signedInText(QStringLiteral(" ")), QStringLiteral("Signed in as your account"));
    EXPECT_EQ(AccountPane::signedInText(QStringLiteral("ana@example.org")), QStringLiteral("Signed in as ana@example.org"));
}

// The form through a send: blank (nothing goes out), sending (both buttons held), waiting (the resend row), and a
// rate-limited resend that brings the entry body back with its message.
TEST_F(AccountPaneTest, TheFormFollowsThePhaseOfASend)
{
    AccountPane pane(ColorScheme::light, auth.get(), plainLock);
    pane.show();
    AccountSignInForm* form = pane.signInForm();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(pane.signedInView()->isVisible());

    form->emailField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(form->sendButton()->isEnabled());
    QTest::keyClick(form->emailField(), Qt::Key_Return);
    EXPECT_EQ(server.requestCount(), 0);

    server.enqueue("POST", "/auth/v1/otp", FakeHttpResponse::json(200, "{}").after(test::scaledMs(400)));
    form->emailField()->setText(QStringLiteral(" Ana@Example.org\t"));
    ASSERT_TRUE(form->sendButton()->isEnabled());
    form->sendButton()->click();
    EXPECT_EQ(auth->phase(), AuthService::Phase::sendingCode);
    EXPECT_TRUE(form->entryBody()->isVisible());
    EXPECT_FALSE(form->sendButton()->isEnabled());
    EXPECT_FALSE(form->googleButton()->isEnabled());
    ASSERT_TRUE(test::waitFor([&] { return auth->phase() == AuthService::Phase::awaitingCode; }));
    EXPECT_FALSE(form->entryBody()->isVisible());
    EXPECT_TRUE(form->waitingBody()->isVisible());
    EXPECT_TRUE(form->resendButton()->isEnabled());
    EXPECT_FALSE(form->errorChip()->isVisible());
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(server.requests()[0].body.contains("ana@example.org"));

    server.enqueue("POST", "/auth/v1/otp", FakeHttpResponse::json(429, R"({"msg":"email rate limit exceeded"})"));
    form->resendButton()->click();
    ASSERT_TRUE(test::waitFor([&] { return auth->phase() == AuthService::Phase::idle; }));
    EXPECT_TRUE(form->entryBody()->isVisible());
    EXPECT_TRUE(form->errorChip()->isVisible());
    EXPECT_TRUE(form->errorChip()->text().startsWith(QStringLiteral("Too many sign-in emails")));
    EXPECT_EQ(form->emailField()->text(), QStringLiteral(" Ana@Example.org\t"));
}

TEST_F(AccountPaneTest, AnInvalidAddressKeepsTheEntryBodyWithItsMessage)
{
    AccountSignInForm form(ColorScheme::dark, auth.get());
    form.show();
    form.emailField()->setText(QStringLiteral("not-an-address"));
    form.sendButton()->click();
    EXPECT_TRUE(form.entryBody()->isVisible());
    EXPECT_EQ(form.errorChip()->text(), QString::fromLatin1(AuthService::invalidEmailError));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(AccountPaneTest, SignedInItShowsWhoWithPairingAndDeletionAndSignsOut)
{
    AccountPane pane(ColorScheme::light, auth.get(), plainLock);
    pane.show();
    ASSERT_TRUE(signIn(*auth));
    EXPECT_FALSE(pane.signInForm()->isVisible());
    EXPECT_TRUE(pane.signedInView()->isVisible());
    EXPECT_EQ(pane.signedInLine()->text(), QStringLiteral("Signed in as ana@example.org"));
    EXPECT_FALSE(pane.notKeptLine()->isVisible()) << "the keyring kept the sign-in";

    // Each press a sheet of its own.
    pane.pairButton()->click();
    QPointer<QDialog> first = pane.pairingSheet();
    ASSERT_TRUE(first);
    pane.pairButton()->click();
    EXPECT_NE(pane.pairingSheet(), first.data());
    ASSERT_TRUE(test::waitFor([&] { return first.isNull(); }));
    delete pane.pairingSheet();

    server.enqueue("POST", "/auth/v1/logout", FakeHttpResponse::json(204, ""));
    pane.signOutButton()->click();
    ASSERT_TRUE(test::waitFor([&] { return !auth->isSignedIn(); }));
    EXPECT_TRUE(pane.signInForm()->isVisible());
    EXPECT_FALSE(pane.signedInView()->isVisible());
}

// Where the keyring cannot keep the sign-in, the pane says it lasts until the application quits, as the sheet does.
TEST_F(AccountPaneTest, ASignInTheKeyringCannotKeepIsSaidInThePane)
{
    RefusingKeychain locked;
    AuthService lockedAuth(AuthService::Settings {HttpAccountsBackend::Configuration::forProject(
                                                      server.url(QString()), QStringLiteral("pk")),
                               QUrl(QStringLiteral("https://web.example/auth/callback"))},
        http, locked);
    AccountPane pane(ColorScheme::light, &lockedAuth, plainLock);
    pane.show();
    ASSERT_TRUE(signIn(lockedAuth));
    ASSERT_TRUE(test::waitFor([&] { return pane.notKeptLine()->isVisible(); }));
    EXPECT_EQ(pane.notKeptLine()->text(), AccountSheet::notKeptNotice(lockedAuth));
    EXPECT_TRUE(pane.notKeptLine()->text().startsWith(QStringLiteral("You're signed in until Tollvane quits")));
}

// The deletion goes on when its sheet is closed mid-way: the account the backend deleted is signed out.
TEST_F(AccountPaneTest, ADeletionFinishedAfterItsSheetClosedStillSignsOut)
{
    AccountPane pane(ColorScheme::light, auth.get(), plainLock);
    ASSERT_TRUE(signIn(*auth));
    pane.deleteButton()->click();
    QPointer<QDialog> sheet = pane.deletionSheet();
    ASSERT_TRUE(sheet);
    auto* confirm = sheet->findChild<QPushButton*>(QStringLiteral("deleteAccountConfirm"));
    EXPECT_FALSE(confirm->isEnabled());
    ASSERT_TRUE(test::waitFor([&] { return confirm->isEnabled(); }, 8000));
    server.enqueue("POST", "/functions/v1/delete-account",
        FakeHttpResponse::json(200, R"({"deleted":true,"diagnosticsRemoved":1})").after(test::scaledMs(300)));
    server.enqueue("POST", "/auth/v1/logout", FakeHttpResponse::json(204, ""));
    confirm->click();
    sheet->reject();
    ASSERT_TRUE(test::waitFor([&] { return sheet.isNull(); }));
    const auto paths = [&] {
        QByteArrayList out;
        for (const test::FakeHttpRequest& r : server.requests())
            out << r.method + ' ' + r.target;
        return out.join(", ").toStdString();
    };
    EXPECT_TRUE(test::waitFor([&] { return !auth->isSignedIn(); })) << paths();
    EXPECT_TRUE(pane.signInForm()->isVisibleTo(&pane));
}

TEST_F(AccountPaneTest, ConnectAIAsksForTheAccountWhileSignedOutAndCarriesTheAgentDoor)
{
    int made = 0;
    ConnectAIPane pane(ColorScheme::light, auth.get(), [&](QWidget* parent) {
        ++made;
        auto* door = new QLabel(QStringLiteral("door"), parent);
        door->setObjectName(QStringLiteral("agentDoor"));
        return door;
    });
    EXPECT_EQ(made, 1);
    ASSERT_NE(pane.agentDoor(), nullptr);
    EXPECT_EQ(pane.cardTitle()->text(), QStringLiteral("Sign in to connect AI apps"));
    int asked = 0;
    QObject::connect(&pane, &ConnectAIPane::signInRequested, [&] { ++asked; });
    pane.cardAction()->click();
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(signIn(*auth));
    EXPECT_EQ(pane.cardTitle()->text(), QStringLiteral("The cloud service is not set up in this build"));
    pane.cardAction()->click();
    EXPECT_EQ(asked, 1);

    ConnectAIPane bare(ColorScheme::dark, auth.get());
    EXPECT_EQ(bare.agentDoor(), nullptr);
}

} // namespace
