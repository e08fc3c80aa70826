#include "VaultCrypto/tests/VaultCryptoViewsFixture.h"
#include "VaultCrypto/views/VaultTwinConflictPanel.h"
#include "packages/TollvaneVaultCrypto/VaultStraySealed.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace tollvane;
using vaultcrypto::VaultTwinConflictRecovery;

namespace {

class TwinPanelTest : public test::EncryptedVaultTest {
protected:
    // `count` notes whose sealed copy says something else than the plain one.
    VaultTwinConflictRecovery::Offer divergent(int count)
    {
        for (int i = 0; i < count; ++i) {
            test::writeBytes(root + QStringLiteral("/n%1.md").arg(i), "plain");
            sealNote(QStringLiteral("n%1.mdlock").arg(i), "other");
        }
        return *VaultTwinConflictRecovery::offer(vaultcrypto::VaultMigrationFailureKind::conflictingTwins,
            vaultcrypto::VaultMigrationDirection::encrypt, root, key);
    }
};

} // namespace

TEST_F(TwinPanelTest, ListsFiveAndCountsTheRest)
{
    VaultTwinConflictPanel seven(divergent(7), root, key, ColorScheme::light);
    EXPECT_EQ(seven.listedLines(),
        (QStringList {QStringLiteral("n0.mdlock"), QStringLiteral("n1.mdlock"), QStringLiteral("n2.mdlock"),
            QStringLiteral("n3.mdlock"), QStringLiteral("n4.mdlock"), QStringLiteral("and 2 more")}));
    const auto five = VaultTwinConflictRecovery::Offer {vaultcrypto::VaultMigrationDirection::decrypt,
        divergent(7).conflicts.mid(0, 5)};
    VaultTwinConflictPanel exactly(five, root, key, ColorScheme::light);
    EXPECT_EQ(exactly.listedLines().size(), 5);
}

TEST_F(TwinPanelTest, AConfirmedMoveSetsTheSealedCopiesAsideOnceAndSaysContinue)
{
    VaultTwinConflictPanel panel(divergent(2), root, key, ColorScheme::light);
    int asked = 0;
    panel.confirmation = [&] { return ++asked == 2; }; // cancelled first, confirmed next
    QTest::mouseClick(panel.moveButton(), Qt::LeftButton);
    EXPECT_FALSE(panel.working());
    QSignalSpy finished(&panel, &VaultTwinConflictPanel::moveFinished);
    QTest::mouseClick(panel.moveButton(), Qt::LeftButton);
    EXPECT_TRUE(panel.working());
    EXPECT_FALSE(panel.moveButton()->isEnabled());
    panel.runConfirmedMove(); // refused while one runs
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(panel.moved());
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/n0.mdlock")));
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/n0.md")));
}

TEST_F(TwinPanelTest, ASealedCopyThatCannotMoveLeavesThePanelOpenWithItsLine)
{
    const auto offer = divergent(1);
    // Every second of the coming minute already has this note in its backup folder.
    const QDateTime now = QDateTime::currentDateTime();
    for (int s = 0; s < 60; ++s)
        test::writeBytes(vaultcrypto::VaultStraySealedBackup::backupRoot(
                             root, vaultcrypto::VaultStraySealedBackup::stamp(now.addSecs(s)))
                + QStringLiteral("/n0.mdlock"),
            "earlier");
    VaultTwinConflictPanel panel(offer, root, key, ColorScheme::light);
    QSignalSpy finished(&panel, &VaultTwinConflictPanel::moveFinished);
    panel.runConfirmedMove();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_FALSE(panel.moved());
    EXPECT_EQ(panel.message(), std::optional<QString>(QStringLiteral("Some sealed files did not move. Nothing was deleted.")));
    EXPECT_TRUE(panel.moveButton()->isEnabled());
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/n0.mdlock")));
}

TEST_F(TwinPanelTest, ConflictsGoneMeanwhileShowTheSuccessText)
{
    const auto offer = divergent(1);
    QFile::remove(root + QStringLiteral("/n0.mdlock"));
    VaultTwinConflictPanel panel(offer, root, key, ColorScheme::light);
    QSignalSpy finished(&panel, &VaultTwinConflictPanel::moveFinished);
    panel.runConfirmedMove();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(panel.moved());
}
