#include "packages/TollvaneVaultCrypto/VaultStraySealed.h"
#include "packages/TollvaneVaultCrypto/tests/TestSupport.h"
#include "testing/TestEnv.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace vaultcrypto;
using namespace vaultcrypto::test;

namespace {

QString vaultWith(const QStringList& files)
{
    const QString root = tollvane::test::makeTempDir(QStringLiteral("strays"));
    for (const QString& f : files)
        writeFile(root + QLatin1Char('/') + f, f.toUtf8());
    return root;
}

} // namespace

TEST(VaultStraySealedScan, SortsSealedNotesIntoStraysAndOrphansOutsideHiddenFolders)
{
    const QString root = vaultWith({QStringLiteral("Notes/a.MDLOCK"), QStringLiteral("Notes/a.md"),
        QStringLiteral("Notes/b.mdlock"), QStringLiteral("c.md"), QStringLiteral("d.mdlock"), QStringLiteral("D.md"),
        QStringLiteral(".tollvane/stray-encrypted-copies/S/e.mdlock"), QStringLiteral(".hidden/f.mdlock")});
    const auto found = VaultStraySealedScan::scan(root);
    EXPECT_EQ(found.strays, (QStringList {root + QStringLiteral("/Notes/a.MDLOCK")}));
    EXPECT_EQ(found.orphans, (QStringList {root + QStringLiteral("/Notes/b.mdlock"), root + QStringLiteral("/d.mdlock")})
        ) << "a twin that differs in letter case other than the extension is another note";
    EXPECT_EQ(VaultStraySealedScan::scan(root + QStringLiteral("/missing")), VaultStraySealedScan::Result {});
}

TEST(VaultStraySealedBackup, MovesStraysUnderTheStampKeepingTheirFolders)
{
    const QString root = vaultWith({QStringLiteral("Projects/x.mdlock"), QStringLiteral("Projects/x.md"),
        QStringLiteral("y.mdlock"), QStringLiteral("y.md"), QStringLiteral("orphan.mdlock"), QStringLiteral("plain.md")});
    const QString outside = vaultWith({QStringLiteral("z.mdlock"), QStringLiteral("z.md")});
    const QString backup = root + QStringLiteral("/.tollvane/stray-encrypted-copies/S");
    // The plain twin of y goes after the scan: y is an orphan by now and stays.
    QFile::remove(root + QStringLiteral("/y.md"));
    const auto moved = VaultStraySealedBackup::move({root + QStringLiteral("/Projects/x.mdlock"),
                                                        root + QStringLiteral("/y.mdlock"),
                                                        root + QStringLiteral("/orphan.mdlock"),
                                                        root + QStringLiteral("/plain.md"),
                                                        outside + QStringLiteral("/z.mdlock")},
        root, QStringLiteral("S"));
    EXPECT_EQ(moved, std::optional<QString>(backup));
    EXPECT_EQ(readFile(backup + QStringLiteral("/Projects/x.mdlock")), QByteArray("Projects/x.mdlock"));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/Projects/x.mdlock")));
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/Projects/x.md")));
    for (const char* stays : {"/y.mdlock", "/orphan.mdlock", "/plain.md"})
        EXPECT_TRUE(QFile::exists(root + QLatin1String(stays))) << stays;
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/z.mdlock")));
}

TEST(VaultStraySealedBackup, NeverOverwritesAnEarlierBackupAndCreatesNothingForAnEmptyList)
{
    const QString root = vaultWith({QStringLiteral("x.mdlock"), QStringLiteral("x.md"),
        QStringLiteral(".tollvane/stray-encrypted-copies/S/x.mdlock")});
    const auto before = snapshot(root);
    EXPECT_FALSE(VaultStraySealedBackup::move({root + QStringLiteral("/x.mdlock")}, root, QStringLiteral("S")));
    EXPECT_EQ(snapshot(root), before);
    EXPECT_FALSE(VaultStraySealedBackup::move({}, root, QStringLiteral("T")));
    EXPECT_FALSE(QFileInfo::exists(VaultStraySealedBackup::backupRoot(root, QStringLiteral("T"))));
}

TEST(VaultStraySealedBackup, StampsAreTheDateAndTimeInTheGivenZoneRunTogether)
{
    const QDateTime utc(QDate(2026, 2, 1), QTime(9, 3, 4), QTimeZone::utc());
    EXPECT_EQ(VaultStraySealedBackup::stamp(utc), QStringLiteral("20260201-090304"));
    EXPECT_EQ(VaultStraySealedBackup::stamp(utc.toTimeZone(QTimeZone("Asia/Tokyo"))), QStringLiteral("20260201-180304"));
    EXPECT_EQ(VaultStraySealedBackup::stamp(QDateTime(QDate(12, 12, 15), QTime(2, 5, 9), QTimeZone::utc())),
        QStringLiteral("00121215-020509"));
}
