#include "packages/TollvaneVaultCrypto/VaultTwinConflictRecovery.h"
#include "packages/TollvaneVaultCrypto/tests/TestSupport.h"
#include "testing/TestEnv.h"

#include <gtest/gtest.h>

using namespace vaultcrypto;
using namespace vaultcrypto::test;
using tollvane::SecureBytes;
using Kind = VaultTwinConflictKind;
using Failure = VaultMigrationFailureKind;

namespace {

const SecureBytes kKey = keyOf(5);

QByteArray sealed(const QByteArray& text, const SecureBytes& key = kKey)
{
    return VaultCryptoEnvelope::seal(text, key).value();
}

// agree: twins equal; diverge: sealed one byte off; foreign: another key; alone: sealed without a plain twin.
QString twinVault()
{
    const QString root = tollvane::test::makeTempDir(QStringLiteral("twins"));
    writeFile(root + QStringLiteral("/agree.md"), "same");
    writeFile(root + QStringLiteral("/agree.mdlock"), sealed("same"));
    writeFile(root + QStringLiteral("/Deep/diverge.md"), "text");
    writeFile(root + QStringLiteral("/Deep/diverge.mdlock"), sealed("texT"));
    writeFile(root + QStringLiteral("/foreign.md"), "mine");
    writeFile(root + QStringLiteral("/foreign.mdlock"), sealed("mine", keyOf(60)));
    writeFile(root + QStringLiteral("/alone.mdlock"), sealed("only sealed"));
    return root;
}

} // namespace

TEST(VaultTwinConflictRecovery, FindsDivergentAndForeignTwinsButNotAgreeingOnes)
{
    const QString root = twinVault();
    EXPECT_EQ(VaultTwinConflictRecovery::scan(root, kKey),
        (QList<VaultTwinConflict> {{QStringLiteral("Deep/diverge"), Kind::divergent},
            {QStringLiteral("foreign"), Kind::foreignKey}}));
    EXPECT_EQ(VaultTwinConflictRecovery::classify("a", std::nullopt), Kind::foreignKey);
    EXPECT_EQ(VaultTwinConflictRecovery::classify("a", QByteArray("a")), std::nullopt);

    // A pair whose plain file cannot be read is not reported.
    if (!tollvane::test::runningAsRoot()) {
        QFile::setPermissions(root + QStringLiteral("/foreign.md"), QFileDevice::Permissions());
        EXPECT_EQ(VaultTwinConflictRecovery::scan(root, kKey).size(), 1);
    }
}

TEST(VaultTwinConflictRecovery, OffersOnlyAfterATwinFailureWithConflicts)
{
    const QList<VaultTwinConflict> conflicts {{QStringLiteral("b"), Kind::divergent}, {QStringLiteral("a"), Kind::foreignKey}};
    const auto offer = VaultTwinConflictRecovery::decide(VaultMigrationDirection::encrypt, Failure::cryptoFailed, conflicts);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->conflicts.first().stem, QStringLiteral("a"));
    EXPECT_EQ(offer->keptPaths(), (QStringList {QStringLiteral("a.md"), QStringLiteral("b.md")}));
    EXPECT_TRUE(VaultTwinConflictRecovery::decide(VaultMigrationDirection::decrypt, Failure::conflictingTwins, conflicts));
    EXPECT_FALSE(VaultTwinConflictRecovery::decide(VaultMigrationDirection::encrypt, Failure::writeFailed, conflicts));
    EXPECT_FALSE(VaultTwinConflictRecovery::decide(VaultMigrationDirection::encrypt, Failure::cryptoFailed, {}));

    QList<VaultTwinConflict> seven;
    for (const char* s : {"g", "a", "c", "e", "b", "f", "d"})
        seven.append({QString::fromLatin1(s), Kind::divergent});
    const auto many = VaultTwinConflictRecovery::decide(VaultMigrationDirection::encrypt, Failure::cryptoFailed, seven);
    const auto five = many->listed(5);
    EXPECT_EQ(five.shown, (QStringList {QStringLiteral("a.mdlock"), QStringLiteral("b.mdlock"), QStringLiteral("c.mdlock"),
                              QStringLiteral("d.mdlock"), QStringLiteral("e.mdlock")}));
    EXPECT_EQ(five.hiddenCount, 2);
    EXPECT_TRUE(many->listed(-1).shown.isEmpty());
    EXPECT_EQ(many->listed(-1).hiddenCount, 7);
}

TEST(VaultTwinConflictRecovery, ConfirmedMoveSetsSealedCopiesAsideAndKeepsThePlainOnes)
{
    const QString root = twinVault();
    const auto outcome = VaultTwinConflictRecovery::performConfirmed(
        root, kKey, VaultMigrationDirection::encrypt, QStringLiteral("20260102-030405"));
    EXPECT_EQ(outcome, VaultTwinConflictRecovery::Outcome::moved);
    const QString backup = root + QStringLiteral("/.tollvane/stray-encrypted-copies/20260102-030405");
    EXPECT_TRUE(QFile::exists(backup + QStringLiteral("/Deep/diverge.mdlock")));
    EXPECT_TRUE(QFile::exists(backup + QStringLiteral("/foreign.mdlock")));
    for (const char* kept : {"/Deep/diverge.md", "/foreign.md", "/agree.md", "/agree.mdlock", "/alone.mdlock"})
        EXPECT_TRUE(QFile::exists(root + QLatin1String(kept))) << kept;
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/foreign.mdlock")));

    // Nothing left: no offer, and no folder made for the new stamp.
    EXPECT_EQ(VaultTwinConflictRecovery::performConfirmed(root, kKey, VaultMigrationDirection::encrypt, QStringLiteral("T")),
        VaultTwinConflictRecovery::Outcome::notOffered);
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/.tollvane/stray-encrypted-copies/T")));
}

TEST(VaultTwinConflictRecovery, ABackupOfTheSameNameKeepsThatTwinInPlaceAndReportsPartial)
{
    const QString root = twinVault();
    writeFile(root + QStringLiteral("/.tollvane/stray-encrypted-copies/S/foreign.mdlock"), "earlier");
    EXPECT_EQ(VaultTwinConflictRecovery::performConfirmed(root, kKey, VaultMigrationDirection::decrypt, QStringLiteral("S")),
        VaultTwinConflictRecovery::Outcome::partial);
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/foreign.mdlock")));
    EXPECT_EQ(readFile(root + QStringLiteral("/.tollvane/stray-encrypted-copies/S/foreign.mdlock")), QByteArray("earlier"));
}
