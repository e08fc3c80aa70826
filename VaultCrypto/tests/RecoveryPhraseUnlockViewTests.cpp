#include "VaultCrypto/tests/VaultCryptoViewsFixture.h"
#include "VaultCrypto/views/RecoveryPhraseUnlockView.h"
#include "VaultCrypto/views/VaultQuietStyles.h"
#include "packages/TollvaneVaultCrypto/VaultRecoveryUnlock.h"
#include "packages/TollvaneVaultCrypto/VaultUnlockAttempt.h"

#include <QPlainTextEdit>
#include <QTextDocument>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace tollvane;
using Step = RecoveryPhraseUnlockView::Step;

namespace {

class RecoveryPhraseTest : public test::EncryptedVaultTest {
protected:
    void SetUp() override
    {
        EncryptedVaultTest::SetUp();
        view = std::make_unique<RecoveryPhraseUnlockView>(
            root, [this] { ++recovered; }, [this] { ++cancelled; }, ColorScheme::light);
        view->show();
    }
    void check(const QString& phrase)
    {
        view->phraseEditor()->setPlainText(phrase);
        // The last key typed, as a user would end the phrase: the editor can undo it.
        view->phraseEditor()->moveCursor(QTextCursor::End);
        QTest::keyClick(view->phraseEditor(), Qt::Key_Space);
        ASSERT_TRUE(view->phraseEditor()->document()->isUndoAvailable());
        QSignalSpy finished(view.get(), &RecoveryPhraseUnlockView::workFinished);
        view->submitPhrase();
        view->submitPhrase(); // a second press while checking starts nothing
        ASSERT_TRUE(finished.wait(20000));
        EXPECT_EQ(finished.count(), 1);
        EXPECT_FALSE(view->phraseEditor()->document()->isUndoAvailable()) << "undo would bring the phrase back";
    }
    void save(const QString& password)
    {
        view->newPasswordField()->setText(password);
        QSignalSpy finished(view.get(), &RecoveryPhraseUnlockView::workFinished);
        QTest::keyClick(view->newPasswordField(), Qt::Key_Return);
        ASSERT_TRUE(finished.wait(30000));
    }
    std::unique_ptr<RecoveryPhraseUnlockView> view;
    int recovered = 0;
    int cancelled = 0;
};

} // namespace

TEST_F(RecoveryPhraseTest, TheWordsInCapitalsWithExtraSpacesLeadToANewPasswordThatOpensTheKeyFile)
{
    sealNote(QStringLiteral("Notes/a.mdlock"), "hello");
    check(QStringLiteral("\n  ") + phrase.toUpper().replace(QLatin1Char(' '), QStringLiteral(" \t\n ")) + QStringLiteral("  "));
    ASSERT_EQ(view->step(), Step::newPassword);
    EXPECT_TRUE(view->phraseEditor()->toPlainText().isEmpty()); // the key is found: the phrase is not kept
    EXPECT_TRUE(view->newPasswordField()->text().isEmpty());
    EXPECT_FALSE(sessionUnlocked()); // not before the new password is saved

    view->newPasswordField()->setText(QStringLiteral("nine char"));
    EXPECT_FALSE(view->saveButton()->isEnabled());
    QTest::keyClick(view->newPasswordField(), Qt::Key_Return);
    EXPECT_FALSE(view->isWorking());
    save(QStringLiteral("ten chars!"));
    EXPECT_EQ(recovered, 1);
    EXPECT_EQ(cancelled, 0);
    EXPECT_TRUE(sessionUnlocked());
    EXPECT_TRUE(view->phraseEditor()->toPlainText().isEmpty());
    const auto blob = vaultcrypto::VaultKeyFile::read(root);
    ASSERT_TRUE(blob);
    using UC = vaultcrypto::VaultUnlockAttempt::Outcome::Case;
    const auto floor = vaultcrypto::VaultKDFFloor::opening();
    EXPECT_EQ(vaultcrypto::VaultUnlockAttempt::password(*blob, QByteArrayView("ten chars!"), floor).kind, UC::unlocked);
    EXPECT_EQ(vaultcrypto::VaultUnlockAttempt::password(*blob, QByteArrayView(kPassword), floor).kind, UC::wrongPassword);
}

TEST_F(RecoveryPhraseTest, EachRefusalShowsItsLineAndKeepsThePhrase)
{
    EXPECT_FALSE(view->unlockButton()->isEnabled());
    view->phraseEditor()->setPlainText(QStringLiteral(" \n\t "));
    EXPECT_FALSE(view->unlockButton()->isEnabled());

    sealNote(QStringLiteral(".hidden/a.mdlock"), "hello");
    check(phrase);
    EXPECT_EQ(view->errorText(), std::optional<QString>(QStringLiteral(
        "There are no encrypted notes here yet to check your phrase against. Go back and unlock with your password "
        "instead.")));

    // The one sealed note is over the size the check reads: the line says so, not that there is none.
    const QByteArray large(int(vaultcrypto::VaultRecoveryUnlock::maxSampleBytes) + 1, 'x');
    sealNote(QStringLiteral("Large.mdlock"), large);
    check(phrase);
    EXPECT_EQ(view->errorText(), std::optional<QString>(QStringLiteral(
        "Your encrypted notes here are too large or cannot be read, so your phrase cannot be checked against them. "
        "Go back and unlock with your password instead.")));
    QFile::remove(root + QStringLiteral("/Large.mdlock"));

    sealNote(QStringLiteral("a.mdlock"), "hello");
    QStringList words = phrase.split(QLatin1Char(' '));
    words[4] = QStringLiteral("Qwerty");
    words[9] = QStringLiteral("asdfgh");
    check(words.join(QLatin1Char(' ')));
    EXPECT_EQ(view->errorText(), std::optional<QString>(QStringLiteral("\"qwerty\" is not one of the recovery words.")));
    check(words.mid(0, 11).join(QLatin1Char(' ')));
    EXPECT_EQ(view->errorText(),
        std::optional<QString>(QStringLiteral("That phrase did not open your vault. Check the words and try again.")));
    EXPECT_EQ(view->phraseEditor()->toPlainText(), words.mid(0, 11).join(QLatin1Char(' ')) + QLatin1Char(' '));
    EXPECT_EQ(view->step(), Step::phrase);
}

TEST_F(RecoveryPhraseTest, AFailedSaveKeepsTheKeyAndTheTypedPasswordForAnotherTry)
{
    sealNote(QStringLiteral("a.mdlock"), "hello");
    check(phrase);
    ASSERT_EQ(view->step(), Step::newPassword);
    // The hidden folder turned into a file: the key file cannot be written.
    const QString hidden = root + QStringLiteral("/.tollvane");
    ASSERT_TRUE(QDir(hidden).removeRecursively());
    test::writeBytes(hidden, "not a folder");
    save(QStringLiteral("a long new password"));
    EXPECT_EQ(view->errorText(), std::optional<QString>(QStringLiteral(
        "Tollvane could not finish sealing your vault. Nothing was lost. Try again to pick up where it stopped.")));
    EXPECT_EQ(view->newPasswordField()->text(), QStringLiteral("a long new password"));
    EXPECT_FALSE(sessionUnlocked());
    EXPECT_EQ(recovered, 0);
    QFile::remove(hidden);
    save(QStringLiteral("a long new password"));
    EXPECT_EQ(recovered, 1);
    EXPECT_TRUE(sessionUnlocked());
}
