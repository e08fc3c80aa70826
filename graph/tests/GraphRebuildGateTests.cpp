#include "graph/GraphRebuildGate.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace tollvane;

// Rebuilds were not serialised and the later one to finish won, so an older graph, or the previous vault's after a
// switch, could replace a newer one in memory and on disk.
TEST(GraphRebuildGate, DropsResultsOfAnOlderSequenceOrAnotherVault)
{
    std::optional<QString> root = QStringLiteral("/vaults/a");
    GraphRebuildGate gate([&root] { return root; });
    QStringList taken;
    const auto offer = [&](const QString& r, quint64 seq) {
        return gate.takeIfCurrent({r, seq}, [&] { taken << QStringLiteral("%1@%2").arg(r).arg(seq); });
    };
    EXPECT_TRUE(offer(QStringLiteral("/vaults/a"), 6)); // the newer rebuild finishes first
    EXPECT_FALSE(offer(QStringLiteral("/vaults/a"), 5)); // the older one finishes late: dropped
    EXPECT_TRUE(offer(QStringLiteral("/vaults/a/"), 6)); // the same documents again (an unlock) may be taken
    root = QStringLiteral("/vaults/b");
    EXPECT_FALSE(offer(QStringLiteral("/vaults/a"), 9)); // the previous vault's result after a switch
    EXPECT_TRUE(offer(QStringLiteral("/vaults/b"), 1)); // a new vault starts its own record
    root.reset();
    EXPECT_FALSE(offer(QStringLiteral("/vaults/b"), 2)); // no vault set
    EXPECT_EQ(taken,
        (QStringList {QStringLiteral("/vaults/a@6"), QStringLiteral("/vaults/a/@6"), QStringLiteral("/vaults/b@1")}));
}
