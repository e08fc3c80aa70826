#include "foundation/NotificationCenter.h"
#include "testing/TestEnv.h"
#include "vault/OwnWriteLedger.h"
#include "vault/VaultChangeSequence.h"

#include <QFile>
#include <gtest/gtest.h>
#include <limits>

using namespace tollvane;

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

struct ManualClock {
    double t = 100.0;
    OwnWriteLedger::Clock fn()
    {
        return [this] { return t; };
    }
};

} // namespace

TEST(OwnWriteLedger, EchoHoldsForTheWindowAndOnlyWhileTheFileIsUnchanged)
{
    const QString dir = test::makeTempDir(QStringLiteral("ledger"));
    const QString path = dir + QStringLiteral("/note.md");
    writeFile(path, "one");
    ManualClock clock;
    OwnWriteLedger ledger(clock.fn());
    ledger.record(path);

    clock.t += 1.0;
    EXPECT_TRUE(ledger.isEcho(path));
    clock.t += 0.5; // exactly 1.5 s still counts
    EXPECT_TRUE(ledger.isEcho(path));
    clock.t += 0.1;
    EXPECT_FALSE(ledger.isEcho(path));

    ledger.record(path);
    writeFile(path, "rewritten by another program");
    clock.t += 0.5;
    EXPECT_FALSE(ledger.isEcho(path));

    ledger.record(path);
    QFile::remove(path);
    EXPECT_FALSE(ledger.isEcho(path));
    EXPECT_FALSE(ledger.isEcho(dir + QStringLiteral("/never.md")));
}

TEST(OwnWriteLedger, FailedStatRecordsNothingAndASecondRecordReplacesTheFirst)
{
    ManualClock clock;
    int size = 1;
    bool statFails = true;
    OwnWriteLedger ledger(clock.fn(), [&](const QString&) -> std::optional<OwnWriteLedger::Stamp> {
        if (statFails)
            return std::nullopt;
        return OwnWriteLedger::Stamp {size, 1, 2, 3};
    });
    const QString path = test::testHome() + QStringLiteral("/x.md");
    ledger.record(path);
    statFails = false;
    EXPECT_FALSE(ledger.isEcho(path));

    ledger.record(path);
    clock.t += 1.0;
    size = 2;
    ledger.record(path); // new stamp and new time
    clock.t += 1.0; // 2.0 s after the first record, 1.0 s after the second
    EXPECT_TRUE(ledger.isEcho(path));
}

TEST(OwnWriteLedger, MatchesAPathReachedThroughASymbolicLink)
{
    const QString real = test::makeTempDir(QStringLiteral("real"));
    const QString link = test::testHome() + QStringLiteral("/vault-link");
    ASSERT_TRUE(QFile::link(real, link));
    writeFile(real + QStringLiteral("/a.md"), "a");
    OwnWriteLedger ledger;
    ledger.record(link + QStringLiteral("/a.md"));
    EXPECT_TRUE(ledger.isEcho(real + QStringLiteral("/a.md")));
}

TEST(VaultChangeSequence, AnnouncesIncreasingValuesAndReadsThemBack)
{
    std::vector<qint64> seen;
    NotificationObservation obs(VaultChangeSequence::notificationName,
        [&](const Notification& n) { seen.push_back(VaultChangeSequence::sequence(n)); });
    const qint64 before = VaultChangeSequence::current();
    VaultChangeSequence::announce();
    VaultChangeSequence::announce();
    const qint64 third = VaultChangeSequence::announce();
    EXPECT_EQ(third, before + 3);
    EXPECT_EQ(VaultChangeSequence::current(), before + 3);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2], before + 3);

    EXPECT_EQ(VaultChangeSequence::sequence(Notification {VaultChangeSequence::notificationName, nullptr, {}}),
        std::numeric_limits<qint64>::max());
    EXPECT_EQ(VaultChangeSequence::sequence(Notification {VaultChangeSequence::notificationName, nullptr,
                  {{VaultChangeSequence::sequenceKey, QStringLiteral("7")}}}),
        std::numeric_limits<qint64>::max());
}
