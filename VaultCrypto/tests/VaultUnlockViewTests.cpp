#include "VaultCrypto/tests/VaultCryptoViewsFixture.h"
#include "VaultCrypto/views/RecoveryPhraseUnlockView.h"
#include "VaultCrypto/views/VaultQuietStyles.h"
#include "VaultCrypto/views/VaultUnlockView.h"
#include "VaultCrypto/views/LockedNoteReaderView.h"
#include "design/QuietPal.h"
#include "foundation/NotificationCenter.h"
#include "vault/VaultSessionEvents.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace tollvane;
using Phase = VaultUnlockPresentation::Phase;

namespace {

class VaultUnlockViewTest : public test::EncryptedVaultTest {
protected:
    void SetUp() override
    {
        EncryptedVaultTest::SetUp();
        view = std::make_unique<VaultUnlockView>(
            root, [this] { ++unlocked; }, vaultcrypto::VaultUnlockFlow::Environment {}, ColorScheme::light);
        view->show();
    }
    void attempt(const QString& password)
    {
        view->passwordField()->setText(password);
        QSignalSpy finished(view.get(), &VaultUnlockView::attemptFinished);
        QTest::keyClick(view->passwordField(), Qt::Key_Return);
        ASSERT_TRUE(finished.wait(20000));
    }
    std::unique_ptr<VaultUnlockView> view;
    int unlocked = 0;
};

} // namespace

TEST_F(VaultUnlockViewTest, AnEmptyPasswordCannotBeSubmitted)
{
    EXPECT_FALSE(view->unlockButton()->isEnabled());
    QTest::keyClick(view->passwordField(), Qt::Key_Return);
    EXPECT_EQ(view->phase(), Phase::idle);
    EXPECT_FALSE(view->biometricButton()->isVisible()); // no Touch ID here
}

TEST_F(VaultUnlockViewTest, AWrongPasswordEmptiesTheFieldAndSaysSo)
{
    attempt(QStringLiteral("wrong horse"));
    EXPECT_EQ(view->phase(), Phase::wrongPassword);
    EXPECT_TRUE(view->passwordField()->text().isEmpty());
    EXPECT_TRUE(view->passwordField()->isEnabled());
    EXPECT_EQ(view->errorLine()->text(), QStringLiteral("That password did not open the vault."));
    EXPECT_FALSE(view->unlockButton()->isEnabled());
    QTest::keyClick(view->passwordField(), Qt::Key_A);
    EXPECT_TRUE(view->unlockButton()->isEnabled());
    EXPECT_EQ(view->phase(), Phase::wrongPassword); // typing keeps the error line
    EXPECT_EQ(unlocked, 0);
    EXPECT_FALSE(sessionUnlocked());
}

TEST_F(VaultUnlockViewTest, AVanishedKeyFileKeepsThePasswordAndPointsToThePhrase)
{
    QFile::remove(vaultcrypto::VaultKeyFile::url(root));
    attempt(QStringLiteral("correct horse"));
    EXPECT_EQ(view->phase(), Phase::malformedKeyFile);
    EXPECT_EQ(view->passwordField()->text(), QStringLiteral("correct horse"));
    EXPECT_EQ(view->errorLine()->text(),
        QStringLiteral("This vault's key file could not be read. Use your recovery phrase to unlock."));
}

TEST_F(VaultUnlockViewTest, TheRightPasswordUnlocksTheSessionBoundToTheFolderAndCallsBackOnce)
{
    view->passwordField()->setText(QString::fromLatin1(kPassword));
    QSignalSpy finished(view.get(), &VaultUnlockView::attemptFinished);
    view->submit();
    // While the attempt runs: disabled field, spinner, the in-progress title; a second submission is ignored.
    EXPECT_EQ(view->phase(), Phase::attempting);
    EXPECT_FALSE(view->passwordField()->isEnabled());
    EXPECT_TRUE(view->spinner()->isVisible());
    EXPECT_EQ(view->unlockButton()->text(), QStringLiteral("Unlocking your vault..."));
    EXPECT_FALSE(view->unlockButton()->isEnabled());
    EXPECT_TRUE(view->recoveryButton()->isEnabled());
    view->submit();
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(unlocked, 1);
    EXPECT_EQ(view->phase(), Phase::idle);
    EXPECT_TRUE(view->passwordField()->text().isEmpty());
    EXPECT_TRUE(sessionUnlocked());
}

TEST_F(VaultUnlockViewTest, TheRecoveryViewReturnsToTheCardAsItWasLeft)
{
    attempt(QStringLiteral("wrong horse"));
    view->passwordField()->setText(QStringLiteral("typed"));
    QTest::mouseClick(view->recoveryButton(), Qt::LeftButton);
    ASSERT_TRUE(view->recoveryView());
    EXPECT_TRUE(view->recoveryView()->isVisible());
    QTest::mouseClick(view->recoveryView()->backButton(), Qt::LeftButton);
    EXPECT_FALSE(view->recoveryView());
    EXPECT_EQ(view->phase(), Phase::wrongPassword);
    EXPECT_EQ(view->passwordField()->text(), QStringLiteral("typed"));
    EXPECT_TRUE(view->errorLine()->isVisible());
}

TEST(VaultQuietStyles, PrimaryButtonOpacityAndFieldBorderFollowTheirState)
{
    EXPECT_EQ(VaultQuietPrimaryButton::opacity(true, false), 1.0);
    EXPECT_EQ(VaultQuietPrimaryButton::opacity(true, true), 0.85);
    EXPECT_EQ(VaultQuietPrimaryButton::opacity(false, false), 0.45);
    QWidget window;
    auto* field = new VaultQuietField(ColorScheme::dark, &window);
    auto* other = new QLineEdit(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    EXPECT_EQ(field->borderColor(), QuietPal(ColorScheme::dark).keyline);
    field->setFocus();
    EXPECT_EQ(field->borderColor(), QuietPal(ColorScheme::dark).yellow);
    other->setFocus();
    EXPECT_EQ(field->borderColor(), QuietPal(ColorScheme::dark).keyline);
}

TEST(LockedNoteReaderView, TheButtonAsksForTheLockStateOncePerPress)
{
    int resolved = 0;
    NotificationObservation observe(QString::fromLatin1(VaultSessionEvents::didResolveNotification),
        [&](const Notification&) { ++resolved; });
    LockedNoteReaderView view(QStringLiteral("Plans"), ColorScheme::light);
    QTest::mouseClick(view.unlockButton(), Qt::LeftButton);
    EXPECT_EQ(resolved, 1);
    QTest::mouseClick(view.unlockButton(), Qt::LeftButton);
    EXPECT_EQ(resolved, 2);
}

// Disabling the field for the attempt used to hand the keyboard to the recovery link, where the rest of a typed
// password (a space) opened the recovery view.
TEST_F(VaultUnlockViewTest, KeysTypedOnDuringAnAttemptNeverOpenTheRecoveryView)
{
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    view->passwordField()->setFocus();
    view->passwordField()->setText(QStringLiteral("wrong horse"));
    QSignalSpy finished(view.get(), &VaultUnlockView::attemptFinished);
    QTest::keyClick(view->passwordField(), Qt::Key_Return);
    ASSERT_EQ(view->phase(), Phase::attempting);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_NE(focused, view->recoveryButton());
    QTest::keyClick(focused, Qt::Key_Space);
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_FALSE(view->recoveryView());
    EXPECT_TRUE(view->passwordField()->hasFocus()); // back in the field for the next try
}
