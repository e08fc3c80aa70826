#include "VaultCrypto/VaultHeldNoticeModel.h"
#include "VaultCrypto/tests/VaultCryptoViewsFixture.h"
#include "VaultCrypto/views/DamagedNoteRecoveryView.h"
#include "VaultCrypto/views/LockedNoteReaderView.h"
#include "VaultCrypto/views/RecoveryPhraseUnlockView.h"
#include "VaultCrypto/views/VaultHeldNoticeBanner.h"
#include "VaultCrypto/views/VaultQuietStyles.h"
#include "VaultCrypto/views/VaultTwinConflictPanel.h"
#include "VaultCrypto/views/VaultUnlockView.h"
#include "design/Pal.h"
#include "design/QuietPal.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace tollvane;

namespace {

// Every vault screen in one appearance, each grabbed at a fixed size; TOLLVANE_SCREENS_DIR keeps the pictures.
class VaultCryptoScreens : public test::EncryptedVaultTest {
protected:
    QImage grab(QWidget& view, const QString& name, ColorScheme scheme, QSize size = {640, 520})
    {
        view.resize(size);
        view.show();
        QCoreApplication::processEvents();
        const QImage shot = view.grab().toImage();
        const QString dir = qEnvironmentVariable("TOLLVANE_SCREENS_DIR");
        if (!dir.isEmpty())
            shot.save(dir + QLatin1Char('/') + name + (scheme == ColorScheme::dark ? "-dark.png" : "-light.png"));
        return shot;
    }
    static QWidget* hosted(QWidget* content, ColorScheme scheme)
    {
        auto* host = new QWidget;
        host->setAutoFillBackground(true);
        QPalette palette = host->palette();
        palette.setColor(QPalette::Window, QuietPal(scheme).canvas);
        palette.setColor(QPalette::WindowText, QuietPal(scheme).ink);
        host->setPalette(palette);
        auto* column = new QVBoxLayout(host);
        column->setContentsMargins(24, 24, 24, 24);
        column->addWidget(content);
        column->addStretch(1);
        return host;
    }
};

} // namespace

// A screen that kept a light background in the dark appearance (or the reverse) shows here.
TEST_F(VaultCryptoScreens, EachScreenPaintsTheBackgroundOfItsAppearance)
{
    sealNote(QStringLiteral("Broken.mdlock"), "x");
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        const QColor canvas = QuietPal(scheme).canvas;
        VaultUnlockView unlock(
            root, [] {}, {}, scheme);
        EXPECT_EQ(grab(unlock, QStringLiteral("unlock-card"), scheme).pixelColor(2, 2), canvas);
        unlock.showRecovery();
        EXPECT_EQ(grab(unlock, QStringLiteral("recovery-phrase"), scheme).pixelColor(2, 2), canvas);

        std::unique_ptr<QWidget> lockedHost(
            hosted(new LockedNoteReaderView(QStringLiteral("Quarterly plan"), scheme), scheme));
        EXPECT_EQ(grab(*lockedHost, QStringLiteral("locked-note"), scheme).pixelColor(2, 2), canvas);

        DamagedNoteRecoveryView damaged(root + QStringLiteral("/Broken.md"), QStringLiteral("Broken"),
            vaultcrypto::VaultLockState::unlocked(key), {}, scheme);
        EXPECT_EQ(grab(damaged, QStringLiteral("damaged-note"), scheme).pixelColor(2, 2), Pal(scheme).paper);

        QList<vaultcrypto::VaultTwinConflict> conflicts;
        for (int i = 0; i < 7; ++i)
            conflicts.append({QStringLiteral("Projects/Alpha/Meeting notes %1").arg(i),
                vaultcrypto::VaultTwinConflictKind::divergent});
        auto* twin
            = new VaultTwinConflictPanel({vaultcrypto::VaultMigrationDirection::encrypt, conflicts}, root, key, scheme);
        std::unique_ptr<QWidget> twinHost(hosted(twin, scheme));
        grab(*twinHost, QStringLiteral("twin-panel"), scheme, {560, 300});
        // Its move button was the toolkit's white button in the dark.
        const QImage button = twin->findChild<QPushButton*>()->grab().toImage();
        EXPECT_EQ(
            button.pixelColor(button.width() / 8, button.height() / 2).lightness() > 127, canvas.lightness() > 127);

        VaultHeldNoticeModel::setHeldCountSource([] { return 3; });
        VaultHeldNoticeBanner held(scheme);
        EXPECT_EQ(
            grab(held, QStringLiteral("held-banner"), scheme, {900, 60}).pixelColor(2, 2), QuietPal(scheme).chrome);
        VaultHeldNoticeModel::setHeldCountSource({});
    }
}

// The unlock card after a key file that does not open, and the phrase recovery's second step, in both appearances.
TEST_F(VaultCryptoScreens, TheUnlockCardsLaterPhasesPaintTheBackgroundOfTheirAppearance)
{
    sealNote(QStringLiteral("Notes/a.mdlock"), "hello");
    QFile::remove(vaultcrypto::VaultKeyFile::url(root));
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        const QColor canvas = QuietPal(scheme).canvas;
        VaultUnlockView unlock(
            root, [] {}, {}, scheme);
        unlock.show();
        unlock.passwordField()->setText(QStringLiteral("correct horse"));
        QSignalSpy attempted(&unlock, &VaultUnlockView::attemptFinished);
        QTest::keyClick(unlock.passwordField(), Qt::Key_Return);
        ASSERT_TRUE(attempted.wait(20000));
        ASSERT_EQ(unlock.phase(), VaultUnlockPresentation::Phase::malformedKeyFile);
        EXPECT_EQ(grab(unlock, QStringLiteral("unlock-malformed"), scheme).pixelColor(2, 2), canvas);

        RecoveryPhraseUnlockView recovery(
            root, [] {}, [] {}, scheme);
        recovery.show();
        recovery.phraseEditor()->setPlainText(phrase);
        QSignalSpy checked(&recovery, &RecoveryPhraseUnlockView::workFinished);
        recovery.submitPhrase();
        ASSERT_TRUE(checked.wait(20000));
        ASSERT_EQ(recovery.step(), RecoveryPhraseUnlockView::Step::newPassword);
        EXPECT_EQ(grab(recovery, QStringLiteral("recovery-new-password"), scheme).pixelColor(2, 2), canvas);
        QTest::keyClicks(recovery.newPasswordField(), QStringLiteral("staple"));
        EXPECT_EQ(grab(recovery, QStringLiteral("recovery-new-password-typed"), scheme).pixelColor(2, 2), canvas);
    }
}

// The unlock card while the key derivation runs: its spinner and the disabled form, in both appearances.
TEST_F(VaultCryptoScreens, TheUnlockCardWhileAttemptingPaintsTheBackgroundOfItsAppearance)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        VaultUnlockView unlock(
            root, [] {}, {}, scheme);
        unlock.resize(640, 520);
        unlock.show();
        unlock.passwordField()->setText(QStringLiteral("not the password"));
        QSignalSpy attempted(&unlock, &VaultUnlockView::attemptFinished);
        QTest::keyClick(unlock.passwordField(), Qt::Key_Return);
        ASSERT_EQ(unlock.phase(), VaultUnlockPresentation::Phase::attempting);
        EXPECT_FALSE(unlock.passwordField()->isEnabled());
        EXPECT_EQ(grab(unlock, QStringLiteral("unlock-attempting"), scheme).pixelColor(2, 2), QuietPal(scheme).canvas);
        ASSERT_TRUE(attempted.count() > 0 || attempted.wait(20000));
    }
}
