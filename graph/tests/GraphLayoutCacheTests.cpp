#include "graph/GraphLayoutCache.h"
#include "graph/GraphSpatialGrid.h"
#include "packages/TollvaneVaultCrypto/SealedSidecar.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace tollvane;
using vaultcrypto::VaultLockState;

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

VaultLockState unlockedState()
{
    return VaultLockState::unlocked(SecureBytes(QByteArray(32, '\x07')));
}

} // namespace

TEST(GraphWarmStartPlan, BudgetsByTheShareOfNewNodes)
{
    using K = GraphWarmStartPlan::Kind;
    struct Case {
        int total, fresh;
        GraphWarmStartPlan plan;
    } cases[] = {{0, 0, {K::incrementalSettle, 0}}, {100, 30, {K::incrementalSettle, 150}},
        {100, 31, {K::fullSettle, 500}}, {10, 10, {K::fullSettle, 400}}, {1000, 500, {K::fullSettle, 2000}}};
    for (const Case& c : cases)
        EXPECT_EQ(GraphWarmStartPlan::decide(c.total, c.fresh), c.plan) << c.total << "/" << c.fresh;
    EXPECT_EQ(GraphSettleLog::warmStartMiss(100, 40, GraphWarmStartPlan::decide(100, 40)),
        QStringLiteral("[graph-settle] warm-start miss: 40/100 nodes new, full settle, budget 500 steps"));
    EXPECT_EQ(GraphSettleLog::warmStartHit(3, QStringLiteral("in-memory/disk cache")),
        QStringLiteral("[graph-settle] warm-start hit (in-memory/disk cache): 3 nodes restored, 0 steps"));
}

TEST(GraphLayoutSidecar, EncodesSortedAndValidatesOnTheWayBack)
{
    const GraphLayoutSidecar s = GraphLayoutSidecar::encode({{QStringLiteral("b"), {1, 2}}, {QStringLiteral("a"), {3, 4}}}, 7);
    EXPECT_EQ(s.ids, (QStringList {QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(s.xs, (QList<double> {3, 1}));
    EXPECT_EQ(s.ys, (QList<double> {4, 2}));
    EXPECT_EQ(s.fingerprint, QStringLiteral("7"));
    EXPECT_EQ(*s.json(), QByteArray(R"({"fingerprint":"7","ids":["a","b"],"xs":[3,1],"ys":[4,2]})"));
    EXPECT_EQ(GraphLayoutSidecar::fromJson(*s.json()), s);

    struct Print {
        const char* text;
        std::optional<uint64_t> value;
    } prints[] = {{"7", 7}, {"+7", 7}, {"-0", 0}, {"-1", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},
        {"7a", std::nullopt}, {"18446744073709551615", UINT64_MAX}, {"18446744073709551616", std::nullopt}};
    for (const Print& p : prints)
        EXPECT_EQ(GraphLayoutSidecar::parseFingerprint(QLatin1String(p.text)), p.value) << p.text;

    GraphLayoutSidecar shortXs = s;
    shortXs.xs.removeLast();
    EXPECT_FALSE(shortXs.decoded());

    // Coordinates out of any layout's range are dropped, so those nodes count as new; the rest stay.
    GraphLayoutSidecar wild = s;
    wild.xs[0] = 1e300;
    const auto d = wild.decoded();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->positions.keys(), QStringList {QStringLiteral("b")});
    GraphLayoutSidecar infinite = s;
    infinite.ys[1] = INFINITY;
    EXPECT_FALSE(infinite.json()); // JSON has no number for it: nothing is written
    EXPECT_EQ(infinite.decoded()->positions.keys(), QStringList {QStringLiteral("a")});
    // A file holding 1e400 (a number no double holds) never yields an infinite position.
    const auto parsed = GraphLayoutSidecar::fromJson(R"({"fingerprint":"7","ids":["a"],"xs":[1e400],"ys":[0]})");
    EXPECT_TRUE(!parsed || !parsed->decoded() || parsed->decoded()->positions.isEmpty());
}

TEST(GraphLayoutCache, PersistsPlainOrSealedAndReadsItsOwnVaultOnly)
{
    const QString vault = test::makeTempDir(QStringLiteral("vault"));
    const QString path = GraphLayoutSidecar::path(vault);
    GraphLayoutCache cache;
    cache.persistToDisk(vault, VaultLockState::plaintext());
    EXPECT_FALSE(QDir(vault + QStringLiteral("/.tollvane")).exists()); // nothing cached, nothing written

    const ForceLayout::Positions layout {{QStringLiteral("a"), {1, 2}}, {QStringLiteral("b"), {3, 4}}};
    cache.store(layout, 42, true);
    cache.persistToDisk(vault, VaultLockState::locked());
    EXPECT_FALSE(QFile::exists(path));
    cache.persistToDisk(vault, unlockedState());
    EXPECT_TRUE(vaultcrypto::SealedSidecar::isSealed(readFile(path)));

    GraphLayoutCache fresh;
    fresh.prepare(vault, VaultLockState::locked()); // a sealed file is not read while locked
    EXPECT_FALSE(fresh.fingerprint());
    fresh.prepare(vault, unlockedState());
    EXPECT_EQ(fresh.positions(), layout);
    EXPECT_TRUE(fresh.isHit(42, {QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_FALSE(fresh.isHit(42, {QStringLiteral("a")})); // a node short is a miss
    EXPECT_FALSE(fresh.isHit(43, {QStringLiteral("a"), QStringLiteral("b")}));

    // Another vault empties the cache and reads that vault's file.
    const QString other = test::makeTempDir(QStringLiteral("other"));
    ASSERT_TRUE(writeFile(GraphLayoutSidecar::path(other), R"({"fingerprint":"9","ids":["c"],"xs":[5],"ys":[6]})"));
    fresh.prepare(other, VaultLockState::plaintext());
    EXPECT_EQ(fresh.fingerprint(), 9u);
    EXPECT_EQ(fresh.positions().keys(), QStringList {QStringLiteral("c")});
    // The same vault again, holding a fingerprint, does not read the file again.
    ASSERT_TRUE(writeFile(GraphLayoutSidecar::path(other), R"({"fingerprint":"10","ids":[],"xs":[],"ys":[]})"));
    fresh.prepare(other, VaultLockState::plaintext());
    EXPECT_EQ(fresh.fingerprint(), 9u);
}

TEST(GraphLayoutCache, OnlyAFinishedLayoutIsAHit)
{
    GraphLayoutCache cache;
    const ForceLayout::Positions layout {{QStringLiteral("a"), {1, 2}}};
    cache.store(layout, 5, false); // a run cut short published this
    EXPECT_FALSE(cache.isHit(5, {QStringLiteral("a")}));
    cache.store(layout, 5, true);
    EXPECT_TRUE(cache.isHit(5, {QStringLiteral("a")}));
}

TEST(GraphSpatialGrid, SkipsNonFinitePositionsAndClampsFarCells)
{
    const ForceLayout::Positions positions {{QStringLiteral("near"), {10, 10}}, {QStringLiteral("other"), {12, 10}},
        {QStringLiteral("inf"), {INFINITY, 0}}, {QStringLiteral("nan"), {NAN, NAN}}, {QStringLiteral("far"), {1e300, -1e300}},
        {QStringLiteral("distant"), {130, 10}}};
    const GraphSpatialGrid grid = GraphSpatialGrid::build(positions, 40);
    qsizetype bucketed = 0;
    for (const QStringList& ids : grid.buckets)
        bucketed += ids.size();
    EXPECT_EQ(bucketed, 4);
    const QHash<QString, double> radii {{QStringLiteral("near"), 5}, {QStringLiteral("other"), 5},
        {QStringLiteral("distant"), 500}};
    EXPECT_EQ(GraphSpatialGrid::hit(grid, positions, radii, {11, 10}), QStringLiteral("near")); // equal distance: first id
    EXPECT_EQ(GraphSpatialGrid::hit(grid, positions, radii, {30, 10}), std::nullopt);
    // Two cells away is never a hit, whatever the radius.
    EXPECT_EQ(GraphSpatialGrid::hit(grid, positions, radii, {50, 10}), std::nullopt);
    EXPECT_EQ(GraphSpatialGrid::key({1e300, -1e300}, 40), GraphSpatialGrid::key({1e299, -1e299}, 40));
    EXPECT_TRUE(grid.candidates({NAN, 0}).isEmpty());
}

TEST(GraphPanCoalescePolicy, HoldsPansWithinAFrameAndFlushesTheLast)
{
    GraphPanCoalescePolicy::State state;
    EXPECT_EQ(GraphPanCoalescePolicy::apply(state, {1, 0}, 10.0), (ForceLayout::Vec2 {1, 0}));
    EXPECT_EQ(GraphPanCoalescePolicy::apply(state, {2, 0}, 10.01), std::nullopt);
    EXPECT_EQ(GraphPanCoalescePolicy::flush(state, 10.02), (ForceLayout::Vec2 {2, 0}));
    EXPECT_EQ(GraphPanCoalescePolicy::flush(state, 10.03), std::nullopt);
    EXPECT_EQ(GraphPanCoalescePolicy::apply(state, {3, 0}, 10.05), (ForceLayout::Vec2 {3, 0}));
}
