// The road of an encrypted vault in the real program on a private X server: the unlock card, a wrong and a right
// password, a sealed note read, a damaged note's recovery page, the recovery phrase leading to a new password,
// and a keyless vault with stray sealed copies opening plain. Driven by clicks and keys through XTest; every
// outcome read from outside (the window's widgets, the files, the log).
#include "app/tests/VaultRoadFixture.h"
#include "packages/TollvaneVaultCrypto/RecoveryMnemonic.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultKeyFile.h"
#include "packages/TollvaneVaultCrypto/VaultMasterKey.h"
#include "packages/TollvaneVaultCrypto/VaultUnlockAttempt.h"

#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::road;
using namespace vaultcrypto;

namespace {

constexpr char kVaultPassword[] = "correct horse battery";
constexpr char kNewPassword[] = "staple seventeen";
const QByteArray kSecret = "---\ntitle: Secret\n---\nThe sealed plan for the quarter\n";

class EncryptedVaultRoad : public VaultRoadFixture {
protected:
    void SetUp() override
    {
        startDesk();
        vault = test::makeTempDir(QStringLiteral("vault"));
        // Made through the vault-crypto package, as turning encryption on makes it.
        seed = SecureBytes(QByteArray::fromHex("9e885d952ad362caeb4efe34a8e91bd2"));
        key = VaultMasterKey::derive(seed).value();
        phrase = RecoveryMnemonic::encode(seed).value();
        const auto blob = VaultMasterKey::wrap(
            key, QByteArrayView(kVaultPassword), {}, VaultKDFParams::current(), VaultKDFFloor::production());
        ASSERT_TRUE(VaultKeyFile::write(blob.value(), vault));
        ASSERT_TRUE(
            writeText(vault + QStringLiteral("/Secret.mdlock"), VaultCryptoEnvelope::seal(kSecret, key).value()));
        broken = VaultCryptoEnvelope::seal(QByteArrayView("---\ntitle: Broken\n---\nlost\n"), key).value();
        broken[broken.size() - 5] = char(broken[broken.size() - 5] ^ 0x01); // one flipped byte
        ASSERT_TRUE(writeText(vault + QStringLiteral("/Broken.mdlock"), broken));
    }

    // The log names no password and no word of the phrase.
    void expectLogKeepsSecrets()
    {
        VaultRoadFixture::expectLogKeepsSecrets({QLatin1String(kVaultPassword), QLatin1String(kNewPassword)}, phrase);
    }

    QString vault;
    SecureBytes seed;
    SecureBytes key;
    QStringList phrase;
    QByteArray broken;
};

} // namespace

TEST_F(EncryptedVaultRoad, APasswordOpensTheNotesAndTheRecoveryPhraseSetsANewOne)
{
    launch(vault, "unlock");
    // A wrong password: the field empties and the card says so.
    typeInto(QStringLiteral("vaultPassword"), QStringLiteral("wrong horse"));
    desk->chord(Desk::kReturn);
    ASSERT_TRUE(waitText(QStringLiteral("That password did not open the vault."))) << app->dump();
    // The right one: the notes replace the card, and the sealed note opens.
    typeInto(QStringLiteral("vaultPassword"), QLatin1String(kVaultPassword));
    desk->chord(Desk::kReturn);
    ASSERT_TRUE(showing("browser")) << app->dump();
    // The sidebar's entry (an item of its list), which brings the notes list.
    clickOn(
        [](const Shown& s) { return (s.kind == "item" || s.kind == "widget") && s.name == "All Notes"; }, "All Notes");
    clickOn(noteRow(QStringLiteral("Secret")), "Secret");
    EXPECT_TRUE(waitText(QStringLiteral("The sealed plan for the quarter"))) << app->dump();

    // The damaged note shows its recovery page; its saved copy is the file byte for byte.
    desk->chord('l', {Desk::kControl, 0xffe9 /* Alt_L */}); // the notes list to the front
    clickOn(noteRow(QStringLiteral("Broken")), "Broken");
    ASSERT_TRUE(app->waitShown(object(QStringLiteral("damagedNoteRecovery")), 20000)) << app->dump();
    clickOn(widgetWithText(QStringLiteral("Save a copy of the raw file")), "save a copy");
    const auto dialog = [](const Shown& s) { return s.kind == "window" && s.cls == "QFileDialog"; };
    ASSERT_TRUE(app->waitShown(dialog)) << app->dump();
    // Return takes the proposed place, the home folder under the file's own name, once the dialog has the keyboard.
    const QString copy = home + QStringLiteral("/Broken.mdlock");
    for (int attempt = 0; attempt < 5 && QFileInfo(copy).size() != broken.size(); ++attempt) {
        test::waitFor(
            [&] { return app->map().first([&](const Shown& s) { return dialog(s) && s.has("active"); }).has_value(); },
            5000);
        desk->chord(Desk::kReturn);
        test::waitFor([&] { return QFileInfo(copy).size() == broken.size(); }, 3000);
    }
    ASSERT_EQ(QFileInfo(copy).size(), broken.size()) << app->dump();
    QFile saved(copy);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), broken);
    EXPECT_TRUE(app->quit()) << app->output().toStdString();

    // After a relaunch: the twelve words, in capitals with extra spaces, lead to a new password.
    launch(vault, "unlock");
    clickOn(object(QStringLiteral("vaultRecoveryLink")), "recovery link");
    typeInto(QStringLiteral("recoveryPhrase"), QStringLiteral("  ") + phrase.join(QStringLiteral("   ")).toUpper());
    clickOn(widgetWithText(QStringLiteral("Unlock with phrase")), "unlock with phrase");
    typeInto(QStringLiteral("newPassword"), QLatin1String(kNewPassword));
    desk->chord(Desk::kReturn);
    ASSERT_TRUE(showing("browser")) << app->dump();
    // The key file opens with the new password now, not the old one.
    const auto blob = VaultKeyFile::read(vault);
    ASSERT_TRUE(blob);
    EXPECT_EQ(VaultUnlockAttempt::password(*blob, QByteArrayView(kNewPassword), VaultKDFFloor::opening()).kind,
        VaultUnlockAttempt::Outcome::Case::unlocked);
    EXPECT_EQ(VaultUnlockAttempt::password(*blob, QByteArrayView(kVaultPassword), VaultKDFFloor::opening()).kind,
        VaultUnlockAttempt::Outcome::Case::wrongPassword);
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
    expectLogKeepsSecrets();
}

// The damaged note is the one the window selects at launch (the first of the list): its row, clicked first of
// all, opens its recovery page. The page said "Select a note…", as the row named the note already selected.
TEST_F(EncryptedVaultRoad, ADamagedNoteSelectedAtLaunchOpensItsRecoveryPageFromItsRow)
{
    launch(vault, "unlock");
    typeInto(QStringLiteral("vaultPassword"), QLatin1String(kVaultPassword));
    desk->chord(Desk::kReturn);
    ASSERT_TRUE(showing("browser")) << app->dump();
    ASSERT_TRUE(test::waitFor([&] { return launchLog().contains(QStringLiteral("note opened: Broken.mdlock")); }))
        << app->dump();
    clickOn(
        [](const Shown& s) { return (s.kind == "item" || s.kind == "widget") && s.name == "All Notes"; }, "All Notes");
    clickOn(noteRow(QStringLiteral("Broken")), "Broken");
    EXPECT_TRUE(app->waitShown(object(QStringLiteral("damagedNoteRecovery")), 20000)) << app->dump();
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}

// The encrypted vault's folder handed to the running program (a second start with it on the command line), in a
// launch that began on a plain vault: the unlock card comes at once, and the password opens the sealed note.
TEST_F(EncryptedVaultRoad, AnEncryptedVaultGivenOnTheCommandLineShowsItsUnlockCard)
{
    const QString plain = test::makeTempDir(QStringLiteral("plain"));
    ASSERT_TRUE(writeText(plain + QStringLiteral("/Errands.md"), "---\ntitle: Errands\n---\nPost office\n"));
    launch(plain, "browser");
    ASSERT_TRUE(app->openInRunningCopy({vault}));
    ASSERT_NO_FATAL_FAILURE(unlockWith(QLatin1String(kVaultPassword)));
    clickOn(
        [](const Shown& s) { return (s.kind == "item" || s.kind == "widget") && s.name == "All Notes"; }, "All Notes");
    clickOn(noteRow(QStringLiteral("Secret")), "Secret");
    EXPECT_TRUE(waitText(QStringLiteral("The sealed plan for the quarter"))) << app->dump();
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}

TEST_F(EncryptedVaultRoad, AKeylessVaultWithStraySealedCopiesOffersTheMoveAndThenOpensPlain)
{
    const QString plain = test::makeTempDir(QStringLiteral("strays"));
    ASSERT_TRUE(writeText(plain + QStringLiteral("/Kept.md"), "---\ntitle: Kept\n---\nplain text\n"));
    ASSERT_TRUE(writeText(plain + QStringLiteral("/Kept.mdlock"), VaultCryptoEnvelope::seal(kSecret, key).value()));
    launch(plain, "orphanSealedPlaceholder");
    clickOn(widgetWithText(QStringLiteral("Move sealed copies to a backup folder")), "move button");
    clickOn(widgetWithText(QStringLiteral("Move")), "confirm move");
    ASSERT_TRUE(showing("browser")) << app->dump();
    EXPECT_FALSE(QFile::exists(plain + QStringLiteral("/Kept.mdlock")));
    EXPECT_EQ(
        filesUnder(plain + QStringLiteral("/.tollvane/stray-encrypted-copies"), QStringLiteral("*.mdlock")).size(), 1);
    EXPECT_TRUE(QFile::exists(plain + QStringLiteral("/Kept.md")));
}
