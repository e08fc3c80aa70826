#include "VaultCrypto/views/EncryptionDisableSheet.h"
#include "diagnostics/EvalCaptureLog.h"
#include "dictation/recovery/DictationHistoryLog.h"
#include "foundation/NotificationCenter.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultKeyFile.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"
#include "settings/views/PrivacyCard.h"
#include "settings/views/SettingsQuietViews.h"
#include "testing/TestEnv.h"
#include "vault/VaultSessionEvents.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace tollvane;
using vaultcrypto::VaultCryptoSession;
using vaultcrypto::VaultLockState;
using State = EncryptionRowPlan::State;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

SecureBytes someKey()
{
    return SecureBytes(QByteArray(32, '\x5a'));
}

// Two dictations in the history and two raw transcripts in the evaluation log, as the two logs write them.
void seedLogs(const QString& historyDir, const QString& evalDir)
{
    const DictationHistoryLog history {historyDir};
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(history.append({QDateTime::currentDateTimeUtc().toString(Qt::ISODate), QStringLiteral("s%1").arg(i),
                                       QStringLiteral("raw words %1").arg(i), QStringLiteral("Clean %1.").arg(i),
                                       QStringLiteral("none"), std::nullopt},
            VaultLockState::plaintext()));
    const EvalCaptureLog eval(evalDir);
    for (int i = 0; i < 2; ++i) {
        EvalCaptureRecord record;
        record.id = QStringLiteral("e%1").arg(i);
        record.kind = QStringLiteral("dictation");
        record.rawTranscript = QStringLiteral("secret raw transcript %1").arg(i);
        eval.append(record, VaultLockState::plaintext());
    }
    ASSERT_TRUE(readAll(history.path()).contains("raw words 1"));
    ASSERT_TRUE(readAll(eval.path()).contains("secret raw transcript 1"));
}

class PrivacyCardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::standard().remove(QString::fromLatin1(PrefsKey::vaultRelockPolicy));
        UserDefaults::standard().remove(QStringLiteral("vaultFolderPath"));
        VaultCryptoSession::setCurrent(VaultLockState::plaintext());
    }
    void TearDown() override
    {
        VaultCryptoSession::setCurrent(VaultLockState::plaintext());
        UserDefaults::standard().remove(QStringLiteral("vaultFolderPath"));
    }
    // A vault folder, with or without its key file, configured as the vault.
    QString vault(bool encrypted)
    {
        const QString root = test::makeTempDir(QStringLiteral("vault"));
        if (encrypted)
            writeFile(vaultcrypto::VaultKeyFile::url(root), "wrapped");
        UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), root);
        return root;
    }
};

TEST_F(PrivacyCardTest, ClearingEmptiesTheHistoryAndTheEvaluationLogAndMakesNoLogThatWasNotThere)
{
    const QString historyDir = DictationHistoryLog::defaultDir();
    const QString evalDir = EvalCaptureLog::defaultDir();
    seedLogs(historyDir, evalDir);
    PrivacyCard card(ColorScheme::light, {});
    card.clearDictationHistory();
    EXPECT_EQ(readAll(DictationHistoryLog {historyDir}.path()), QByteArray());
    EXPECT_EQ(readAll(EvalCaptureLog(evalDir).path()), QByteArray());
    EXPECT_FALSE(card.clearedNote()->isHidden());
    EXPECT_TRUE(test::waitFor([&] { return card.clearedNote()->isHidden(); }, 4000));

    // Without an evaluation log (the switch never on), clearing leaves none behind.
    const QString otherHistory = test::makeTempDir(QStringLiteral("history"));
    const QString otherEval = test::makeTempDir(QStringLiteral("eval"));
    DictationHistoryClear::run(otherHistory, otherEval);
    EXPECT_EQ(readAll(DictationHistoryLog {otherHistory}.path()), QByteArray());
    EXPECT_FALSE(QFileInfo::exists(EvalCaptureLog(otherEval).path()));
}

TEST_F(PrivacyCardTest, TheConfirmationClearsOnlyOnItsDestructiveButton)
{
    seedLogs(DictationHistoryLog::defaultDir(), EvalCaptureLog::defaultDir());
    const QString history = DictationHistoryLog {DictationHistoryLog::defaultDir()}.path();
    PrivacyCard card(ColorScheme::light, {});
    card.show();
    for (const char* button : {"clearHistoryCancelButton", "clearHistoryConfirmButton"}) {
        card.clearHistoryButton()->click();
        QMessageBox* box = nullptr;
        ASSERT_TRUE(test::waitFor([&] {
            box = card.findChild<QMessageBox*>(QStringLiteral("clearHistoryConfirm"));
            return box && box->isVisible();
        }));
        EXPECT_EQ(box->text(), QStringLiteral("Clear dictation history?"));
        box->findChild<QPushButton*>(QString::fromLatin1(button))->click();
        ASSERT_TRUE(test::waitFor([&] { return !card.findChild<QMessageBox*>(QStringLiteral("clearHistoryConfirm")); }));
        if (QByteArray(button) == "clearHistoryCancelButton") {
            EXPECT_TRUE(readAll(history).contains("raw words 1"));
        } else {
            EXPECT_EQ(readAll(history), QByteArray());
        }
    }
}

TEST_F(PrivacyCardTest, TheRowStateComesFromTheRootTheKeyFileAndTheLock)
{
    struct Case {
        bool root, keyFile;
        VaultLockState lock;
        State want;
    };
    const Case cases[] = {
        {false, false, VaultLockState::plaintext(), State::off},
        {true, false, VaultLockState::unlocked(someKey()), State::off}, // the key file deleted meanwhile
        {true, true, VaultLockState::unlocked(someKey()), State::onUnlocked},
        {true, true, VaultLockState::locked(), State::onLocked},
        {true, true, VaultLockState::plaintext(), State::onLocked},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EncryptionRowPlan::state(c.root, c.keyFile, c.lock), c.want) << c.root << c.keyFile;
}

TEST_F(PrivacyCardTest, TheBlockShowsTheControlsOfEachState)
{
    struct Case {
        const char* name;
        std::optional<bool> encrypted; // none: no vault configured
        VaultLockState lock;
        bool enableShown, enableEnabled, lockNowShown, turnOffShown, turnOffEnabled, hintShown;
    };
    const Case cases[] = {
        {"no vault", std::nullopt, VaultLockState::plaintext(), true, false, false, false, false, false},
        {"plain vault", false, VaultLockState::plaintext(), true, true, false, false, false, false},
        {"unlocked", true, VaultLockState::unlocked(someKey()), false, false, true, true, true, false},
        {"locked", true, VaultLockState::locked(), false, false, false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults::standard().remove(QStringLiteral("vaultFolderPath"));
        if (c.encrypted)
            vault(*c.encrypted);
        VaultCryptoSession::setCurrent(c.lock);
        EncryptionBlock block(ColorScheme::light);
        block.show();
        EXPECT_EQ(block.enableButton()->isVisible(), c.enableShown);
        if (c.enableShown) {
            EXPECT_EQ(block.enableButton()->isEnabled(), c.enableEnabled);
        }
        EXPECT_EQ(block.lockNowButton()->isVisible(), c.lockNowShown);
        EXPECT_EQ(block.turnOffButton()->isVisible(), c.turnOffShown);
        EXPECT_EQ(block.turnOffButton()->isEnabled(), c.turnOffEnabled);
        EXPECT_EQ(block.lockedHint()->isVisible(), c.hintShown);
        EXPECT_EQ(block.relockPicker()->isVisible(), c.encrypted.value_or(false));
    }
}

TEST_F(PrivacyCardTest, LockNowAsksForTheRelockAndTheBlockFollowsIt)
{
    vault(true);
    VaultCryptoSession::setCurrent(VaultLockState::unlocked(someKey()));
    int asked = 0;
    NotificationObservation request(QStringLiteral("tollvaneVaultRelockRequested"), [&](const Notification&) {
        ++asked;
        // What the vault session does with it.
        VaultCryptoSession::setCurrent(VaultLockState::locked());
        VaultSessionEvents::shared().announceRelock();
    });
    EncryptionBlock block(ColorScheme::light);
    block.show();
    block.lockNowButton()->click();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(test::waitFor([&] { return block.state() == State::onLocked; }));
    EXPECT_FALSE(block.lockNowButton()->isVisible());
    EXPECT_FALSE(block.turnOffButton()->isEnabled());
    EXPECT_TRUE(block.lockedHint()->isVisible());
}

TEST_F(PrivacyCardTest, ThePickerWritesOnlyWhatTheUserPicks)
{
    vault(true);
    const QString key = QString::fromLatin1(PrefsKey::vaultRelockPolicy);
    UserDefaults::standard().set(key, QStringLiteral("whenever"));
    {
        EncryptionBlock block(ColorScheme::light);
        EXPECT_EQ(block.relockPicker()->currentText(), QStringLiteral("On sleep or screen lock"));
        EXPECT_EQ(UserDefaults::standard().string(key), QStringLiteral("whenever"));
        QStringList labels;
        for (int i = 0; i < block.relockPicker()->count(); ++i)
            labels << block.relockPicker()->itemText(i);
        EXPECT_EQ(labels,
            QStringList({"On sleep or screen lock", "After 1 minute of inactivity", "After 10 minutes of inactivity",
                "After 1 hour of inactivity", "After 24 hours of inactivity", "Never"}));
        block.relockPicker()->setCurrentIndex(5);
        emit block.relockPicker()->activated(5);
        EXPECT_EQ(UserDefaults::standard().string(key), QStringLiteral("never"));
    }
    EncryptionBlock again(ColorScheme::light);
    EXPECT_EQ(again.relockPicker()->currentText(), QStringLiteral("Never"));
}

// The turn-off sheet holds a copy of the master key. A relock while it waits closes it (and so wipes the copy);
// only a running decryption, which needs the key to finish, keeps it open.
TEST_F(PrivacyCardTest, ARelockClosesTheTurnOffSheetUnlessItIsDecrypting)
{
    vault(true);
    for (const bool decrypting : {false, true}) {
        SCOPED_TRACE(decrypting ? "decrypting" : "at its confirmation");
        VaultCryptoSession::setCurrent(VaultLockState::unlocked(someKey()));
        QWidget host;
        auto* block = new EncryptionBlock(ColorScheme::light, &host);
        host.show();
        block->turnOffButton()->click();
        QPointer<QDialog> sheet = block->openSheet();
        ASSERT_TRUE(sheet);
        auto* disable = qobject_cast<EncryptionDisableSheet*>(sheet.data());
        ASSERT_TRUE(disable);
        EXPECT_EQ(disable->shownScreen(), QStringLiteral("confirm"));
        if (decrypting)
            disable->flow().advance(VaultDisableFlow::Event::of(VaultDisableFlow::Event::Kind::confirmed));
        VaultCryptoSession::setCurrent(VaultLockState::locked());
        VaultSessionEvents::shared().announceRelock();
        EXPECT_EQ(sheet.isNull(), !decrypting);
        if (!decrypting) {
            EXPECT_TRUE(test::waitFor([&] { return block->state() == State::onLocked; }));
        }
        delete sheet.data();
    }
}

TEST_F(PrivacyCardTest, TheAnalyticsSwitchShowsAndStoresTheOptOut)
{
    const QString key = QString::fromLatin1(PrefsKey::analyticsOptOut);
    UserDefaults::standard().remove(key);
    UserDefaults::standard().remove(QString::fromLatin1(PrefsKey::evalCaptureDevUnlocked));
    {
        PrivacyCard card(ColorScheme::light, {});
        EXPECT_TRUE(card.analyticsSwitch()->isChecked());
        EXPECT_EQ(card.evalCaptureSwitch(), nullptr);
        card.analyticsSwitch()->click();
        EXPECT_TRUE(Prefs::analyticsOptOut());
    }
    UserDefaults::standard().set(QString::fromLatin1(PrefsKey::evalCaptureDevUnlocked), true);
    PrivacyCard card(ColorScheme::dark, {});
    EXPECT_FALSE(card.analyticsSwitch()->isChecked());
    ASSERT_NE(card.evalCaptureSwitch(), nullptr);
    EXPECT_FALSE(card.evalCaptureSwitch()->isChecked());
    card.evalCaptureSwitch()->click();
    EXPECT_TRUE(Prefs::evalCaptureEnabled());
    UserDefaults::standard().remove(QString::fromLatin1(PrefsKey::evalCaptureDevUnlocked));
    UserDefaults::standard().remove(QString::fromLatin1(PrefsKey::evalCaptureEnabled));
    UserDefaults::standard().remove(key);
}

TEST_F(PrivacyCardTest, ThePermissionRowSaysWhatThePasteRoadGives)
{
    PasteAccess access {PasteAccess::State::granted, QStringLiteral("X11 session with XTest")};
    PrivacyCard card(ColorScheme::light, {QUrl(), QUrl(), [&] { return access; }, {}});
    EXPECT_EQ(card.permissionLine()->text(), QStringLiteral("Auto-paste ready. (X11 session with XTest)"));
    access = {PasteAccess::State::unavailable, QStringLiteral("no XTest extension on the X11 display")};
    card.refreshPermission();
    EXPECT_TRUE(card.permissionLine()->text().startsWith(QStringLiteral("Auto-paste is not available here.")));
    EXPECT_FALSE(card.findChild<QPushButton*>(QStringLiteral("grantButton")));
}

} // namespace
