#include "app/AppDelegate.h"
#include "app/VaultSession.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultKeyFile.h"
#include "platform/session/SessionEvents.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "services/Prefs.h"
#include "services/ShellLog.h"
#include "vault/VaultLocation.h"
#include "settings/views/PrivacyCard.h"
#include "testing/PrivateSecretService.h"
#include "testing/TestEnv.h"

#include <QDialog>
#include <QLabel>
#include <QDir>
#include <QPushButton>
#include <QFile>
#include <QTimeZone>
#include <QtDBus/QDBusMessage>
#include <gtest/gtest.h>

using namespace tollvane;
using vaultcrypto::VaultCryptoSession;
using vaultcrypto::VaultLockState;
using vaultcrypto::VaultRelockTrigger;
using K = VaultRelockTrigger::Kind;

namespace {

QString makeEncryptedVault()
{
    const QString root = test::makeTempDir(QStringLiteral("vault"));
    QDir(root).mkpath(QString::fromLatin1(vaultcrypto::VaultKeyFile::directoryName));
    QFile key(root + QLatin1Char('/') + QString::fromLatin1(vaultcrypto::VaultKeyFile::directoryName) + QLatin1Char('/')
        + QString::fromLatin1(vaultcrypto::VaultKeyFile::fileName));
    key.open(QIODevice::WriteOnly);
    key.write("wrapped");
    return root;
}

void unlock()
{
    VaultCryptoSession::setCurrent(
        VaultLockState::unlocked(SecureBytes(QByteArrayView("0123456789abcdef0123456789abcdef"))));
}

bool isUnlocked()
{
    return VaultCryptoSession::current().kind() == VaultLockState::Case::unlocked;
}

class VaultSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_defaults = std::make_shared<MemoryUserDefaults>();
        UserDefaults::setStandard(m_defaults);
        ShellLog::install([this](const QString& line) { m_log << line; }, [] {});
        VaultCryptoSession::reset();
        VaultSession::resetLaunchResolveForTests();
    }
    void TearDown() override
    {
        VaultCryptoSession::reset();
        ShellLog::install(nullptr, nullptr);
        UserDefaults::setStandard(nullptr);
    }
    void setVault(const QString& root) { m_defaults->set(QString::fromLatin1(PrefsKey::vaultFolderPath), root); }
    void setChoice(const char* raw)
    {
        m_defaults->set(QString::fromLatin1(PrefsKey::vaultRelockPolicy), QString::fromLatin1(raw));
    }
    std::shared_ptr<MemoryUserDefaults> m_defaults;
    QStringList m_log;
};

} // namespace

// The fault this guards: dropping the key first made the editor's later save be refused and the typing lost.
TEST_F(VaultSessionTest, AScreenLockFromTheBusFlushesTheLiveDraftBeforeTheKeyIsDropped)
{
    const auto& bus = test::PrivateSecretService::start(false);
    if (!bus.hasBus())
        GTEST_SKIP() << "no private D-Bus: " << bus.keyringFailure().toStdString();
    QDBusConnection listener = QDBusConnection::connectToBus(bus.address(), QStringLiteral("relock-listener"));
    QDBusConnection peer = QDBusConnection::connectToBus(bus.address(), QStringLiteral("relock-peer"));
    ASSERT_TRUE(listener.isConnected() && peer.isConnected());
    {
        setVault(makeEncryptedVault());
        unlock();
        std::optional<bool> unlockedAtFlush;
        VaultSession session([&] { unlockedAtFlush = isUnlocked(); });
        SessionEvents events(listener, listener);
        session.registerObservers(&events);
        int relocks = 0;
        NotificationObservation relocked(
            QString::fromLatin1(VaultSession::didRelock), [&](const Notification&) { ++relocks; });

        QDBusMessage message = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
            QString::fromLatin1(SessionEvents::screenSaverInterface), QStringLiteral("ActiveChanged"));
        message << true;
        ASSERT_TRUE(peer.send(message));
        ASSERT_TRUE(test::waitFor([&] { return relocks == 1; }));
        EXPECT_EQ(unlockedAtFlush, std::optional(true));
        EXPECT_EQ(VaultCryptoSession::current().kind(), VaultLockState::Case::locked);
        EXPECT_TRUE(m_log.contains(QStringLiteral("vault relock: dropped in-memory key on screenLocked")));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("relock-listener"));
    QDBusConnection::disconnectFromBus(QStringLiteral("relock-peer"));
}

TEST_F(VaultSessionTest, IdleTicksRelockOnlyUnderAnIdleChoiceAndNameTheTick)
{
    setVault(makeEncryptedVault());
    VaultSession session(nullptr);
    const QDateTime later = session.lastActivity().addSecs(61);
    for (const char* choice : {"sleepOrScreenLock", "never"}) {
        setChoice(choice);
        unlock();
        session.handleIdleTick(later);
        EXPECT_TRUE(isUnlocked()) << choice;
    }
    setChoice("idle1Minute");
    session.handleIdleTick(session.lastActivity().addSecs(30));
    EXPECT_TRUE(isUnlocked());
    session.handleIdleTick(later);
    EXPECT_EQ(VaultCryptoSession::current().kind(), VaultLockState::Case::locked);
    ASSERT_EQ(m_log.size(), 1);
    EXPECT_TRUE(m_log[0].startsWith(QStringLiteral("vault relock: dropped in-memory key on idleTick(lastActivity: ")));
}

// The turn-off sheet of the privacy card holds a copy of the key: the idle relock takes the sheet with the key.
TEST_F(VaultSessionTest, AnIdleRelockClosesTheTurnOffSheetOfTheSettings)
{
    setVault(makeEncryptedVault());
    setChoice("idle1Minute");
    unlock();
    VaultSession session(nullptr);
    QWidget window;
    auto* block = new EncryptionBlock(ColorScheme::light, &window);
    window.show();
    block->turnOffButton()->click();
    QPointer<QDialog> sheet = block->openSheet();
    ASSERT_TRUE(sheet);
    session.handleIdleTick(session.lastActivity().addSecs(59));
    EXPECT_TRUE(sheet);
    session.handleIdleTick(session.lastActivity().addSecs(61));
    EXPECT_FALSE(isUnlocked());
    EXPECT_TRUE(sheet.isNull());
    EXPECT_TRUE(test::waitFor([&] { return block->lockedHint()->isVisible(); }));
}

TEST_F(VaultSessionTest, ARelockRequestPostedOnTheCentreRelocksEvenUnderNever)
{
    setVault(makeEncryptedVault());
    setChoice("never");
    unlock();
    VaultSession session(nullptr);
    session.registerObservers(nullptr);
    NotificationCenter::shared().post(QString::fromLatin1(VaultSession::relockRequested));
    ASSERT_TRUE(test::waitFor([] { return !isUnlocked(); }));
    EXPECT_TRUE(m_log.last().endsWith(QStringLiteral("userRequested")));
}

TEST_F(VaultSessionTest, TheVaultRootChangeKeepsTheSameVaultUnlockedAndResolvesAnotherAfresh)
{
    const QString first = makeEncryptedVault();
    setVault(first);
    VaultSession session(nullptr);
    session.resolveAtLaunch();
    EXPECT_EQ(VaultCryptoSession::current().kind(), VaultLockState::Case::locked);
    unlock();

    session.applyVaultRootChange(); // the same folder written again
    EXPECT_TRUE(isUnlocked());
    setVault(makeEncryptedVault());
    session.applyVaultRootChange();
    EXPECT_EQ(VaultCryptoSession::current().kind(), VaultLockState::Case::locked);
    m_defaults->set(QString::fromLatin1(PrefsKey::vaultFolderPath), QString());
    session.applyVaultRootChange();
    EXPECT_EQ(VaultCryptoSession::current().kind(), VaultLockState::Case::plaintext);
    EXPECT_EQ(m_log.count(QStringLiteral("vault root change: re-resolved crypto session")), 3);
}

// Settings, a folder opened from outside and onboarding only write the folder setting: the session follows the write
// itself, so an encrypted vault chosen anywhere starts locked and says so, and onboarding's keystrokes while the vault
// is deferred announce nothing until the deferral is lifted.
TEST_F(VaultSessionTest, EveryWriteOfTheVaultFolderResolvesTheChosenVault)
{
    setVault(test::makeTempDir(QStringLiteral("plain")));
    VaultSession session(nullptr);
    session.resolveAtLaunch();
    session.registerObservers(nullptr);
    int resolved = 0;
    NotificationObservation observation(
        QString::fromLatin1(VaultSession::didResolve), [&](const Notification&) { ++resolved; });

    setVault(makeEncryptedVault()); // as Settings' Choose… stores it
    EXPECT_EQ(VaultCryptoSession::current().kind(), VaultLockState::Case::locked);
    EXPECT_EQ(resolved, 1);
    unlock();
    setVault(VaultLocation::root().value()); // the same folder again: it stays open
    EXPECT_TRUE(isUnlocked());
    EXPECT_EQ(resolved, 1);

    session.removeObservers();

    // The first run: the folder typed key by key is written while deferred, and becomes the vault at the end.
    Prefs::setVaultFolderDeferred(true);
    VaultSession firstRun(nullptr);
    firstRun.resolveAtLaunch();
    firstRun.registerObservers(nullptr);
    resolved = 0;
    setVault(QStringLiteral("/t"));
    setVault(makeEncryptedVault());
    EXPECT_EQ(resolved, 0);
    Prefs::setVaultFolderDeferred(false);
    firstRun.followVaultRoot();
    EXPECT_EQ(VaultCryptoSession::current().kind(), VaultLockState::Case::locked);
    EXPECT_EQ(resolved, 1);
}

TEST_F(VaultSessionTest, TheLaunchResolutionRunsOncePerProcessButAlwaysAnnounces)
{
    setVault(makeEncryptedVault());
    ASSERT_TRUE(VaultSession::claimLaunchResolve()); // the lock gate got there first
    int resolved = 0;
    NotificationObservation observation(
        QString::fromLatin1(VaultSession::didResolve), [&](const Notification&) { ++resolved; });
    VaultSession session(nullptr);
    session.resolveAtLaunch();
    EXPECT_EQ(VaultCryptoSession::current().kind(), VaultLockState::Case::plaintext); // not resolved again
    EXPECT_EQ(resolved, 1);
}
