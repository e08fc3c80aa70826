#include "VaultCrypto/VaultMasterKeyStore.h"
#include "VaultCrypto/tests/VaultCryptoViewsFixture.h"
#include "VaultCrypto/views/EncryptionDisableSheet.h"
#include "VaultCrypto/views/EncryptionEnableSheet.h"
#include "VaultCrypto/views/EncryptionSheetParts.h"
#include "VaultCrypto/views/VaultTwinConflictPanel.h"
#include "platform/keychain/MemoryKeychain.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "services/Prefs.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace tollvane;
using namespace vaultcrypto;
using Strength = VaultPasswordStrength;

namespace {

constexpr VaultKDFParams kSheetParams {64, 1, 1};
constexpr VaultKDFFloor kSheetFloor {8, 1, 1, 1u << 20, 10, 4};

// A plain vault: the sheet turns it on with a known seed and cheap key derivation.
class EnableSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = test::makeTempDir(QStringLiteral("plain"));
        test::writeBytes(root + QStringLiteral("/one.md"), "first note");
        test::writeBytes(root + QStringLiteral("/Two.MD"), "second note");
        seed = SecureBytes(QByteArray::fromHex("00112233445566778899aabbccddeeff"));
        key = VaultMasterKey::derive(seed).value();
        phrase = RecoveryMnemonic::encode(seed).value();
        EncryptionEnableSheet::setKeyFactory([this] { return VaultMasterKey::Created {seed, key}; });
        EncryptionEnableSheet::setKeyDerivation(kSheetParams, kSheetFloor);
        VaultCryptoSession::reset();
    }
    void TearDown() override
    {
        EncryptionEnableSheet::setKeyFactory({});
        EncryptionEnableSheet::setKeyDerivation(VaultKDFParams::current(), VaultKDFFloor::production());
        VaultCryptoSession::reset();
    }
    void answer(EncryptionEnableSheet& sheet, const std::function<QString(int position)>& word)
    {
        const auto fields = sheet.answerFields();
        for (int i = 0; i < fields.size(); ++i)
            fields[i]->setText(word(sheet.challenge().positions[i]));
        sheet.primaryButton()->click();
    }
    // Through the password and the phrase to the confirmation step.
    void toConfirmation(EncryptionEnableSheet& sheet)
    {
        sheet.passwordField()->setText(QStringLiteral("harbour lights 9"));
        sheet.primaryButton()->click();
        ASSERT_EQ(sheet.shownScreen(), "phrase");
        sheet.primaryButton()->click();
        ASSERT_EQ(sheet.shownScreen(), "confirm");
    }

    QString root;
    SecureBytes seed;
    SecureBytes key;
    QStringList phrase;
};

} // namespace

TEST(EncryptionStrengthMeter, BarsAndLabelFollowTheRating)
{
    struct Row {
        const char* password;
        int bars;
        const char* label;
    };
    const Row rows[] = {
        {"abcdefghi", 0, ""},
        {"abcdefghij", 1, "Weak"},
        {"abcdEFGH1234", 3, "Good"},
        {"abcdefghijklmnopqrst", 3, "Good"},
        {"abcdefghijklmnopqrst1", 4, "Strong"},
    };
    EncryptionStrengthMeter meter(ColorScheme::light);
    for (const Row& r : rows) {
        meter.setStrength(Strength::evaluate(QString::fromLatin1(r.password)));
        EXPECT_EQ(meter.filledBars(), r.bars) << r.password;
        EXPECT_EQ(meter.label(), QString::fromLatin1(r.label)) << r.password;
    }
}

TEST_F(EnableSheetTest, PasswordStepNeedsTenCharactersAndTheTooShortLineShowsOnlyWhileTyping)
{
    EncryptionEnableSheet sheet(root, ColorScheme::light);
    sheet.show();
    EXPECT_FALSE(sheet.tooShortLine()->isVisible());
    sheet.passwordField()->setText(QStringLiteral("123456789"));
    EXPECT_TRUE(sheet.tooShortLine()->isVisible());
    EXPECT_EQ(sheet.tooShortLine()->text(), "Use at least 10 characters.");
    EXPECT_FALSE(sheet.primaryButton()->isEnabled());
    EXPECT_EQ(sheet.strengthMeter()->filledBars(), 0);
    sheet.passwordField()->setText(QStringLiteral("1234567890"));
    EXPECT_FALSE(sheet.tooShortLine()->isVisible());
    EXPECT_TRUE(sheet.primaryButton()->isEnabled());
    EXPECT_GE(sheet.strengthMeter()->filledBars(), 1);
    sheet.passwordField()->clear();
    EXPECT_FALSE(sheet.tooShortLine()->isVisible());
}

TEST_F(EnableSheetTest, TheWordsAreConfirmedThenEveryNoteIsSealedAndTheSessionUnlocked)
{
    EncryptionEnableSheet sheet(root, ColorScheme::dark);
    sheet.show();
    toConfirmation(sheet);
    ASSERT_EQ(sheet.challenge().positions.size(), 4);
    // Only blanks keep Continue off.
    for (QLineEdit* field : sheet.answerFields())
        field->setText(QStringLiteral(" \t "));
    EXPECT_FALSE(sheet.primaryButton()->isEnabled());
    answer(sheet, [&](int p) { return phrase[(p + 1) % 12]; });
    EXPECT_EQ(sheet.confirmErrorLine()->text(),
        "That does not match the phrase you were shown. Check your notes and try again.");
    answer(sheet, [&](int p) { return p == sheet.challenge().positions[0] ? QStringLiteral("Not A Word") : phrase[p]; });
    EXPECT_EQ(sheet.confirmErrorLine()->text(), "\"notaword\" is not one of the recovery words.");
    answer(sheet, [&](int p) { return QStringLiteral("  ") + phrase[p].toUpper() + QStringLiteral(" "); });
    ASSERT_EQ(sheet.shownScreen(), "warning");

    QSignalSpy finished(&sheet, &EncryptionEnableSheet::workFinished);
    sheet.primaryButton()->click();
    EXPECT_EQ(sheet.shownScreen(), "migration");
    // No way out while the notes are sealed.
    sheet.reject();
    EXPECT_TRUE(sheet.isVisible());
    ASSERT_TRUE(finished.wait(test::scaledMs(20000)));
    EXPECT_EQ(sheet.shownScreen(), "complete");
    EXPECT_EQ(sheet.flow().phase(), VaultEnableFlow::Phase::complete());
    EXPECT_TRUE(VaultKeyFile::exists(root));
    EXPECT_EQ(VaultCryptoEnvelope::open(test::readBytes(root + QStringLiteral("/Two.mdlock")), key).value(),
        "second note");
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/one.md")));
    const auto state = VaultCryptoSession::current();
    ASSERT_TRUE(state.key());
    EXPECT_EQ(*state.key(), key);
}

TEST_F(EnableSheetTest, AFailedRunShowsTheTwinPanelAndContinueClearsIt)
{
    // A plain note whose sealed twin says something else: the run stops there.
    test::writeBytes(root + QStringLiteral("/one.mdlock"), VaultCryptoEnvelope::seal("another text", key).value());
    EncryptionEnableSheet sheet(root, ColorScheme::light);
    sheet.show();
    toConfirmation(sheet);
    answer(sheet, [&](int p) { return phrase[p]; });
    QSignalSpy finished(&sheet, &EncryptionEnableSheet::workFinished);
    sheet.primaryButton()->click();
    ASSERT_TRUE(finished.wait(test::scaledMs(20000)));
    EXPECT_EQ(sheet.shownScreen(), "failed");
    ASSERT_TRUE(sheet.twinPanel());
    EXPECT_EQ(sheet.twinPanel()->listedLines(), QStringList {QStringLiteral("one.mdlock")});
    EXPECT_FALSE(VaultCryptoSession::current().key());
    // The sealed copy set aside, Continue finishes from where it stopped.
    sheet.twinPanel()->confirmation = [] { return true; };
    QSignalSpy moved(sheet.twinPanel(), &VaultTwinConflictPanel::moveFinished);
    sheet.twinPanel()->runConfirmedMove();
    ASSERT_TRUE(moved.wait(test::scaledMs(10000)));
    sheet.primaryButton()->click();
    EXPECT_FALSE(sheet.twinPanel());
    ASSERT_TRUE(finished.wait(test::scaledMs(20000)));
    EXPECT_EQ(sheet.shownScreen(), "complete");
    EXPECT_EQ(VaultCryptoEnvelope::open(test::readBytes(root + QStringLiteral("/one.mdlock")), key).value(),
        "first note");
}

TEST_F(EnableSheetTest, TheTurnOffSheetReportsItsPhaseAndDecryptsEverything)
{
    test::writeBytes(root + QStringLiteral("/sealed.mdlock"), VaultCryptoEnvelope::seal("was sealed", key).value());
    ASSERT_TRUE(VaultKeyFile::write(QByteArray(104, 'k'), root));
    VaultCryptoSession::unlock(key, root);
    MemoryKeychain keychain;
    EncryptionDisableSheet::setKeychain(&keychain);
    QList<VaultDisableFlow::Phase> closed;
    {
        EncryptionDisableSheet sheet(*EncryptionExitRequest::make(root),
            [&](VaultDisableFlow::Phase p) { closed << p; }, ColorScheme::light);
        sheet.reject();
        EXPECT_EQ(closed, QList<VaultDisableFlow::Phase> {VaultDisableFlow::Phase::confirm()});
        EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/sealed.mdlock")));

        QSignalSpy finished(&sheet, &EncryptionDisableSheet::workFinished);
        sheet.primaryButton()->click();
        ASSERT_TRUE(finished.wait(test::scaledMs(20000)));
        EXPECT_EQ(sheet.shownScreen(), "complete");
        sheet.primaryButton()->click();
    }
    EncryptionDisableSheet::setKeychain(nullptr);
    EXPECT_EQ(closed.last(), VaultDisableFlow::Phase::complete());
    EXPECT_EQ(test::readBytes(root + QStringLiteral("/sealed.md")), "was sealed");
    EXPECT_FALSE(VaultKeyFile::exists(root));
    EXPECT_EQ(VaultCryptoSession::current().kind(), VaultLockState::Case::plaintext);
}

// The last page says dictated notes go to a cloud model only where tidying up is on and routed off this machine.
TEST_F(EnableSheetTest, TheCloudNoticeShowsOnlyWhereCleanupGoesToTheCloud)
{
    const struct {
        const char* provider;
        bool localOnly;
        bool cleanupOn;
        bool said;
    } rows[] = {
        {"claude", false, true, true},
        {"openrouter", false, true, true},
        {"builtin", false, true, false},
        {"ollama", false, true, false},
        {"claude", true, true, false}, // local-only AI runs the built-in model
        {"claude", false, false, false}, // tidying up off: nothing is sent
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.provider + std::string(row.localOnly ? " local-only" : "") + (row.cleanupOn ? "" : " off"));
        auto defaults = std::make_shared<MemoryUserDefaults>();
        UserDefaults::setStandard(defaults);
        defaults->set(QString::fromLatin1(PrefsKey::cleanupProvider), QString::fromLatin1(row.provider));
        defaults->set(QString::fromLatin1(PrefsKey::localOnlyAI), row.localOnly);
        defaults->set(QString::fromLatin1(PrefsKey::useClaude), row.cleanupOn);
        {
            EncryptionEnableSheet sheet(root, ColorScheme::light);
            sheet.show();
            toConfirmation(sheet);
            answer(sheet, [&](int p) { return phrase[p]; });
            ASSERT_EQ(sheet.shownScreen(), "warning");
            bool shown = false;
            for (QLabel* label : sheet.findChildren<QLabel*>())
                shown = shown || (label->isVisible() && label->text().contains(QStringLiteral("cloud model")));
            EXPECT_EQ(shown, row.said);
        }
        UserDefaults::setStandard(nullptr);
    }
}
