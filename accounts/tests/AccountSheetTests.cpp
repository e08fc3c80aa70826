#include "accounts/tests/AuthFixture.h"
#include "accounts/views/AccountSheet.h"

#include <QLabel>

using namespace tollvane;

namespace {

// A desktop keyring that would put up its own prompt to take an item (none made yet, or locked): a save that may
// prompt is counted, one that may not is refused as locked.
class PromptingKeychain final : public Keychain {
public:
    Result<void, KeychainError> saveData(const QByteArray&, const QString&, const QString&) override
    {
        ++promptedSaves;
        return Result<void, KeychainError>::ok();
    }
    Result<void, KeychainError> saveDataWithoutPrompt(const QByteArray&, const QString&, const QString&) override
    {
        return Result<void, KeychainError>::failure({KeychainError::Code::locked, QStringLiteral("locked")});
    }
    Result<std::optional<QByteArray>, KeychainError> loadData(const QString&, const QString&) override
    {
        return Result<std::optional<QByteArray>, KeychainError>::ok(std::nullopt);
    }
    Result<bool, KeychainError> deleteItem(const QString&, const QString&) override
    {
        return Result<bool, KeychainError>::ok(false);
    }
    QString backendName() const override { return QStringLiteral("prompting"); }
    std::atomic<int> promptedSaves {0};
};

class AccountSheetTest : public test::AuthFixture {};

} // namespace

// A sign-in puts up no keyring prompt the user did not ask for; the sheet says the session lasts this run and why.
TEST_F(AccountSheetTest, ASessionTheKeyringCannotKeepIsSaidInTheSheetAndAsksForNoPrompt)
{
    PromptingKeychain prompting;
    auto auth = make(prompting);
    AccountSheet sheet(ColorScheme::light, *auth, {});
    sheet.show();
    auto* line = sheet.findChild<QLabel*>(QStringLiteral("accountNotKeptLine"));
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->isVisible());

    ASSERT_TRUE(signIn(*auth));
    EXPECT_TRUE(auth->isSignedIn());
    ASSERT_TRUE(test::waitFor([&] { return auth->sessionNotKept().has_value(); }));
    EXPECT_EQ(auth->sessionNotKept(), AuthService::NotKept::keyringLocked);
    EXPECT_EQ(prompting.promptedSaves.load(), 0);
    EXPECT_TRUE(line->isVisible());
    EXPECT_TRUE(line->text().contains(QStringLiteral("signed in until Tollvane quits")));
    EXPECT_TRUE(line->text().contains(QStringLiteral("keyring is locked or not set up")));

    // Signed out, nothing is said; kept by a keyring that takes it, nothing either.
    server.enqueue("POST", "/auth/v1/logout", test::FakeHttpResponse::text(204, ""));
    bool out = false;
    auth->signOut([&] { out = true; });
    ASSERT_TRUE(test::waitFor([&] { return out; }));
    EXPECT_FALSE(auth->sessionNotKept());
    EXPECT_FALSE(line->isVisible());
    auto kept = make(keychain);
    ASSERT_TRUE(signIn(*kept));
    ASSERT_TRUE(test::waitFor([&] { return stored().has_value(); }));
    EXPECT_FALSE(kept->sessionNotKept());
}
