#include "graph/ForceLayout.h"
#include "graph/QuadTree.h"
#include "testing/BuildTree.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace tollvane;
using Vec2 = ForceLayout::Vec2;

namespace {

// A small deterministic generator, so the generated graphs are the same on every run.
struct Lcg {
    uint64_t s;
    double next()
    {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return double(s >> 11) / double(1ULL << 53);
    }
};

struct Generated {
    QStringList ids;
    QList<ForceLayout::Edge> edges;
    ForceLayout::State state;
    ForceLayout::Weights weights;
};

Generated generatedGraph(int n, uint64_t seed, double spread)
{
    Generated g;
    Lcg rng {seed};
    for (int i = 0; i < n; ++i) {
        const QString id = QStringLiteral("n%1").arg(i);
        g.ids << id;
        g.state.positions.insert(id, {(rng.next() - 0.5) * spread, (rng.next() - 0.5) * spread});
        if (i % 3 == 0)
            g.state.velocities.insert(id, {rng.next() * 4 - 2, rng.next() * 4 - 2});
        g.weights.repulsionMultiplier.insert(id, i % 5 == 0 ? 4.0 : i % 7 == 0 ? 1.5 : 1.0);
    }
    for (int i = 0; i < n; ++i) {
        g.edges.append({g.ids.at(i), g.ids.at((i + 1) % n)});
        if (i % 4 == 0)
            g.edges.append({g.ids.at(i), g.ids.at((i * 7 + 3) % n)});
    }
    for (qsizetype k = 0; k < g.edges.size(); ++k)
        g.weights.springLengthRatio << (k % 3 == 0 ? 1.4 : k % 3 == 1 ? 0.7 : 1.0);
    return g;
}

QJsonObject vecMap(const ForceLayout::Positions& m)
{
    QJsonObject o;
    for (auto it = m.cbegin(); it != m.cend(); ++it)
        o.insert(it.key(), QJsonArray {it->x, it->y});
    return o;
}

double rms(const std::vector<Vec2>& a, const std::vector<Vec2>& b)
{
    double err = 0, ref = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        err += std::pow(a[i].x - b[i].x, 2) + std::pow(a[i].y - b[i].y, 2);
        ref += b[i].x * b[i].x + b[i].y * b[i].y;
    }
    return std::sqrt(err / ref);
}

// The tree as the rules build it, body by body into nodes of its own, with its recursive force: the reference for
// the flat tree and its walk.
struct RuleNode {
    enum class Kind { empty, leaf, region } kind = Kind::empty;
    std::vector<QuadTree::Body> bodies; // a leaf's
    QuadTree::Bounds bounds;
    int count = 0;
    double maxCharge = 0;
    Vec2 centre;
    std::unique_ptr<RuleNode> children[4];

    static QuadTree::Bounds quadrant(const QuadTree::Bounds& b, int q)
    {
        const double midX = (b.minX + b.maxX) * 0.5, midY = (b.minY + b.maxY) * 0.5;
        return {q & 1 ? midX : b.minX, q & 2 ? midY : b.minY, q & 1 ? b.maxX : midX, q & 2 ? b.maxY : midY};
    }
    static int quadrantOf(Vec2 p, const QuadTree::Bounds& b)
    {
        return (p.x < (b.minX + b.maxX) * 0.5 ? 0 : 1) | (p.y < (b.minY + b.maxY) * 0.5 ? 0 : 2);
    }

    void insert(const QuadTree::Body& body, const QuadTree::Bounds& cell, int depth)
    {
        bounds = cell;
        if (kind == Kind::empty) {
            kind = Kind::leaf;
            bodies = {body};
            return;
        }
        if (kind == Kind::leaf && (bodies.size() > 1 || depth >= QuadTree::maxDepth)) {
            bodies.push_back(body);
            return;
        }
        if (kind == Kind::leaf) {
            kind = Kind::region;
            for (auto& child : children)
                child = std::make_unique<RuleNode>();
            const QuadTree::Body resident = bodies.front();
            bodies.clear();
            insertBelow(resident, depth);
        }
        insertBelow(body, depth);
        count = 0;
        maxCharge = 0;
        Vec2 weighted;
        for (const auto& child : children) {
            int n = 0;
            double charge = 0;
            Vec2 mean;
            if (child->kind == Kind::leaf) {
                n = int(child->bodies.size());
                charge = -INFINITY;
                for (const QuadTree::Body& b : child->bodies) {
                    mean = mean + b.position;
                    charge = std::max(charge, b.charge);
                }
                mean = mean * (1.0 / n);
            } else if (child->kind == Kind::region && child->count > 0) {
                n = child->count;
                charge = child->maxCharge;
                mean = child->centre;
            }
            if (n == 0)
                continue;
            count += n;
            maxCharge = std::max(maxCharge, charge);
            weighted = weighted + mean * double(n);
        }
        centre = weighted * (1.0 / count);
    }
    void insertBelow(const QuadTree::Body& body, int depth)
    {
        const int q = quadrantOf(body.position, bounds);
        children[q]->insert(body, quadrant(bounds, q), depth + 1);
    }

    Vec2 force(const QuadTree::Body& on, double theta, double strength, double minDistance) const
    {
        Vec2 sum;
        if (kind == Kind::region) {
            const Vec2 e = centre - on.position;
            const double dist = e.length();
            const double size = std::max(bounds.maxX - bounds.minX, bounds.maxY - bounds.minY);
            if (dist > minDistance && size / dist < theta)
                return e * (1.0 / dist) * (-(strength * count * std::max(maxCharge, on.charge)) / (dist * dist));
            for (const auto& child : children)
                sum = sum + child->force(on, theta, strength, minDistance);
        } else if (kind == Kind::leaf) {
            for (const QuadTree::Body& other : bodies) {
                if (other.id == on.id)
                    continue;
                const Vec2 d = other.position - on.position;
                double dist = d.length();
                Vec2 u;
                if (dist > minDistance) {
                    u = d * (1.0 / dist);
                } else {
                    u = QuadTree::positionFallbackDirection(on.position, other.position);
                    dist = minDistance;
                }
                sum = sum + u * (-(std::max(on.charge, other.charge) * strength) / (dist * dist));
            }
        }
        return sum;
    }
};

} // namespace

TEST(ForceLayout, HashesSeedsAndFingerprints)
{
    EXPECT_EQ(ForceLayout::fnv1aHash(QString()), 0xcbf29ce484222325ULL);
    EXPECT_EQ(ForceLayout::fnv1aHash(QStringLiteral("a")), 0xaf63dc4c8601ec8cULL);
    // Non-ASCII hashes its UTF-8 bytes.
    EXPECT_EQ(ForceLayout::fnv1aHash(QStringLiteral("é")), ForceLayout::fnv1aHash(QString::fromUtf8("\xc3\xa9")));

    const ForceLayout::Positions seeded = ForceLayout::seededPositions({QStringLiteral("note:a")}, 220);
    const double r = seeded.value(QStringLiteral("note:a")).length();
    EXPECT_GE(r, 55);
    EXPECT_LE(r, 220);
    EXPECT_EQ(seeded, ForceLayout::seededPositions({QStringLiteral("note:a")}, 220));

    const QStringList ab {QStringLiteral("a"), QStringLiteral("b")};
    const QStringList ba {QStringLiteral("b"), QStringLiteral("a")};
    const QList<ForceLayout::Edge> forward {{QStringLiteral("a"), QStringLiteral("b")}};
    const QList<ForceLayout::Edge> reversed {{QStringLiteral("b"), QStringLiteral("a")}};
    EXPECT_EQ(ForceLayout::fingerprint(ab, forward), ForceLayout::fingerprint(ba, forward));
    EXPECT_NE(ForceLayout::fingerprint(ab, forward), ForceLayout::fingerprint(ab, reversed));
    EXPECT_EQ(ForceLayout::fingerprint({}, {}), ForceLayout::fnv1aHash(QStringLiteral("N:|E:")));
    EXPECT_EQ(ForceLayout::fingerprint(ab, forward), ForceLayout::fnv1aHash(QStringLiteral("N:a,b|E:a>b")));
}

TEST(ForceLayout, WarmStartKeepsKnownPlacesAndSeedsTheRest)
{
    const QStringList ids {QStringLiteral("a"), QStringLiteral("b")};
    const ForceLayout::State cold = ForceLayout::warmStart(ids, {});
    EXPECT_EQ(cold.positions, ForceLayout::seededPositions(ids, 220));
    EXPECT_TRUE(cold.velocities.isEmpty());

    const ForceLayout::Positions cached {{QStringLiteral("a"), {1, 2}}, {QStringLiteral("gone"), {5, 5}}};
    const ForceLayout::State warm = ForceLayout::warmStart(ids, cached);
    EXPECT_EQ(warm.positions.value(QStringLiteral("a")), (Vec2 {1, 2}));
    EXPECT_EQ(warm.positions.value(QStringLiteral("b")), ForceLayout::seededPositions({QStringLiteral("b")}, 220).value(QStringLiteral("b")));
    EXPECT_FALSE(warm.positions.contains(QStringLiteral("gone")));
}

// The C++ step against a numpy step written from the same rules, on a generated graph with charges, ratios, a
// pinned node, an edge to a node outside the step and a self-loop.
TEST(ForceLayout, StepMatchesAnIndependentNumpyStep)
{
    const QString python = QStringLiteral("/usr/bin/python3");
    QProcess probe;
    probe.start(python, {QStringLiteral("-c"), QStringLiteral("import numpy")});
    ASSERT_TRUE(probe.waitForFinished(30000) && probe.exitCode() == 0) << "python3-numpy is not installed";

    Generated g = generatedGraph(30, 7, 800);
    g.state.positions.insert(QStringLiteral("outside"), {400, -300});
    g.edges.append({QStringLiteral("n3"), QStringLiteral("outside")});
    g.edges.append({QStringLiteral("n4"), QStringLiteral("n4")});
    const ForceLayout::Config config = ForceLayout::settleConfig(false);
    const QSet<QString> pinned {QStringLiteral("n2")};
    const ForceLayout::State next = ForceLayout::step(g.state, g.ids, g.edges, config, pinned, g.weights, true);

    QJsonArray edges;
    for (const ForceLayout::Edge& e : g.edges)
        edges.append(QJsonArray {e.first, e.second});
    QJsonObject charges;
    for (auto it = g.weights.repulsionMultiplier.cbegin(); it != g.weights.repulsionMultiplier.cend(); ++it)
        charges.insert(it.key(), it.value());
    QJsonArray ratios;
    for (double r : g.weights.springLengthRatio)
        ratios.append(r);
    const QJsonObject input {{QStringLiteral("ids"), QJsonArray::fromStringList(g.ids)}, {QStringLiteral("edges"), edges},
        {QStringLiteral("positions"), vecMap(g.state.positions)}, {QStringLiteral("velocities"), vecMap(g.state.velocities)},
        {QStringLiteral("charges"), charges}, {QStringLiteral("ratios"), ratios},
        {QStringLiteral("pinned"), QJsonArray {QStringLiteral("n2")}},
        {QStringLiteral("config"),
            QJsonObject {{QStringLiteral("springStrength"), config.springStrength},
                {QStringLiteral("springLength"), config.springLength},
                {QStringLiteral("repulsionStrength"), config.repulsionStrength},
                {QStringLiteral("gravityStrength"), config.gravityStrength}, {QStringLiteral("damping"), config.damping},
                {QStringLiteral("timeStep"), config.timeStep}}}};
    QProcess numpy;
    numpy.start(python, {test::sourceRoot() + QStringLiteral("/graph/tests/force_step.py")});
    ASSERT_TRUE(numpy.waitForStarted());
    numpy.write(QJsonDocument(input).toJson(QJsonDocument::Compact));
    numpy.closeWriteChannel();
    ASSERT_TRUE(numpy.waitForFinished(60000));
    ASSERT_EQ(numpy.exitCode(), 0) << numpy.readAllStandardError().toStdString();
    const QJsonObject expected = QJsonDocument::fromJson(numpy.readAllStandardOutput()).object();

    EXPECT_EQ(next.positions.size(), g.ids.size()); // the outside node is not stepped
    for (const QString& id : g.ids) {
        for (const char* field : {"positions", "velocities"}) {
            const QJsonArray want = expected.value(QLatin1String(field)).toObject().value(id).toArray();
            const Vec2 got = QLatin1String(field) == QLatin1String("positions") ? next.positions.value(id)
                                                                                 : next.velocities.value(id);
            EXPECT_NEAR(got.x, want.at(0).toDouble(), 1e-9 * (1 + std::abs(got.x))) << field << " " << id.toStdString();
            EXPECT_NEAR(got.y, want.at(1).toDouble(), 1e-9 * (1 + std::abs(got.y))) << field << " " << id.toStdString();
        }
    }
    EXPECT_EQ(next.positions.value(QStringLiteral("n2")), g.state.positions.value(QStringLiteral("n2")));
    EXPECT_EQ(next.velocities.value(QStringLiteral("n2")), (Vec2 {}));
}

TEST(ForceLayout, DegenerateStepsStayPut)
{
    const ForceLayout::Config config = ForceLayout::settleConfig(false);
    // Two nodes on one spot part along the ids' fallback direction, the same on every run.
    ForceLayout::State same;
    same.positions = {{QStringLiteral("a"), {0, 0}}, {QStringLiteral("b"), {0, 0}}};
    const QStringList ab {QStringLiteral("a"), QStringLiteral("b")};
    const ForceLayout::State parted = ForceLayout::step(same, ab, {}, config, {}, {}, false);
    const Vec2 u = ForceLayout::fallbackDirection(QStringLiteral("b"), QStringLiteral("a"));
    const Vec2 va = parted.velocities.value(QStringLiteral("a")), vb = parted.velocities.value(QStringLiteral("b"));
    EXPECT_NEAR(va.x * u.y - va.y * u.x, 0, 1e-6 * va.length());
    EXPECT_LT(va.x * u.x + va.y * u.y, 0);
    EXPECT_GT(vb.x * u.x + vb.y * u.y, 0);
    EXPECT_EQ(parted, ForceLayout::step(same, ab, {}, config, {}, {}, false));

    // An edge with an end missing and an edge from a node to itself pull nothing.
    ForceLayout::State lone;
    lone.positions = {{QStringLiteral("a"), {0, 0}}};
    const ForceLayout::State still = ForceLayout::step(lone, {QStringLiteral("a")},
        {{QStringLiteral("a"), QStringLiteral("nowhere")}, {QStringLiteral("a"), QStringLiteral("a")}}, config, {}, {}, false);
    EXPECT_EQ(still.positions.value(QStringLiteral("a")), (Vec2 {0, 0}));

    // A force of infinite size leaves the node where it was, at rest.
    ForceLayout::Config wild = config;
    wild.repulsionStrength = INFINITY;
    ForceLayout::State apart;
    apart.positions = {{QStringLiteral("a"), {0, 0}}, {QStringLiteral("b"), {10, 0}}};
    const ForceLayout::State kept = ForceLayout::step(apart, ab, {}, wild, {}, {}, false);
    EXPECT_EQ(kept.positions, apart.positions);
    EXPECT_EQ(kept.velocities.value(QStringLiteral("a")), (Vec2 {}));

    // No nodes: the state comes back as given.
    EXPECT_EQ(ForceLayout::step(apart, {}, {}, config, {}, {}, true), apart);
}

// A step reads its maps through or id by id and builds its result from the state's table or afresh, by the maps'
// sizes: the result is the same either way, for a node without a position and a pinned one too.
TEST(ForceLayout, StepGivesOneResultHoweverItReadsTheMaps)
{
    const ForceLayout::Config config = ForceLayout::settleConfig(false);
    Generated g = generatedGraph(200, 9, 2000);
    const QString fresh = QStringLiteral("fresh");
    QStringList ids = g.ids;
    ids << fresh;
    g.edges.append({fresh, g.ids.front()});
    g.weights.springLengthRatio << 1.0;
    const QSet<QString> pinned {QStringLiteral("n2")};

    ForceLayout::State oneOutside = g.state, manyOutside = g.state;
    oneOutside.positions.insert(QStringLiteral("outside"), {5, 5});
    oneOutside.velocities.insert(QStringLiteral("outside"), {1, 1});
    for (int i = 0; i < 1000; ++i) {
        manyOutside.positions.insert(QStringLiteral("far%1").arg(i), {1e6 + i, 0});
        manyOutside.velocities.insert(QStringLiteral("far%1").arg(i), {1, 0});
    }
    for (bool approximate : {true, false}) {
        const ForceLayout::State base = ForceLayout::step(g.state, ids, g.edges, config, pinned, g.weights, approximate);
        EXPECT_EQ(base.positions.size(), ids.size());
        EXPECT_EQ(base.velocities.size(), ids.size());
        EXPECT_EQ(base.positions.value(QStringLiteral("n2")), g.state.positions.value(QStringLiteral("n2")));
        EXPECT_EQ(ForceLayout::step(oneOutside, ids, g.edges, config, pinned, g.weights, approximate), base) << approximate;
        EXPECT_EQ(ForceLayout::step(manyOutside, ids, g.edges, config, pinned, g.weights, approximate), base) << approximate;
    }
}

TEST(ForceLayout, TreeFromSixtyFourNodesOnly)
{
    const ForceLayout::Config config = ForceLayout::settleConfig(false);
    for (int n : {63, 64}) {
        const Generated g = generatedGraph(n, 11, 3000);
        const ForceLayout::State exact = ForceLayout::step(g.state, g.ids, g.edges, config, {}, g.weights, false);
        const ForceLayout::State approx = ForceLayout::step(g.state, g.ids, g.edges, config, {}, g.weights, true);
        EXPECT_EQ(exact == approx, n == 63) << n;
    }
}

TEST(QuadTree, ForcesAgreeWithExactPairs)
{
    const Generated g = generatedGraph(600, 3, 5000);
    const auto exactForces = [](const std::vector<QuadTree::Body>& bodies) {
        std::vector<Vec2> out;
        for (const QuadTree::Body& b : bodies) {
            Vec2 sum;
            for (const QuadTree::Body& o : bodies) {
                if (o.id == b.id)
                    continue;
                const Vec2 d = o.position - b.position;
                const double dist = d.length();
                sum = sum + d * (-(28000 * std::max(b.charge, o.charge)) / (dist * dist * dist));
            }
            out.push_back(sum);
        }
        return out;
    };
    const auto treeForces = [](const std::vector<QuadTree::Body>& bodies, double theta) {
        const QuadTree::Tree tree = QuadTree::build(bodies);
        std::vector<Vec2> out;
        for (const QuadTree::Body& b : bodies)
            out.push_back(QuadTree::force(b, tree, theta, 28000, 0.001));
        return out;
    };
    // Equal charges: only the far cells' grouping differs from the pairs.
    std::vector<QuadTree::Body> plain, charged;
    for (const QString& id : g.ids) {
        plain.push_back({id, g.state.positions.value(id), 1});
        charged.push_back({id, g.state.positions.value(id), g.weights.repulsionMultiplier.value(id)});
    }
    EXPECT_LT(rms(treeForces(plain, 0.9), exactForces(plain)), 0.05);
    // Opening every cell is the exact sum, charges and all.
    EXPECT_LT(rms(treeForces(charged, 0), exactForces(charged)), 1e-9);
}

// The flat tree, split top down, against the tree the rules build body by body: the same forces on every body, with
// charges, coincident pairs at the depth limit and enough bodies that the walks are shared out over the pool. The
// shared-out walks give each body exactly its own walk's sum.
TEST(QuadTree, FlatTreeWalksAsTheRulesTreeDoes)
{
    const Generated g = generatedGraph(3000, 5, 6000);
    std::vector<QuadTree::Body> bodies;
    for (const QString& id : g.ids)
        bodies.push_back({id, g.state.positions.value(id), g.weights.repulsionMultiplier.value(id)});
    for (size_t k = 0; k < 40; k += 2)
        bodies[k + 1].position = bodies[k].position;

    const QuadTree::Tree tree = QuadTree::build(bodies);
    RuleNode rules;
    for (const QuadTree::Body& b : bodies)
        rules.insert(b, tree.bounds, 0);
    const std::vector<Vec2> pooled = QuadTree::forcesOnBodies(tree, 0.9, 28000, 0.001);
    ASSERT_EQ(pooled.size(), bodies.size());
    for (size_t i = 0; i < bodies.size(); ++i) {
        const Vec2 want = rules.force(bodies[i], 0.9, 28000, 0.001);
        const double scale = 1e-12 * (1 + want.length());
        EXPECT_NEAR(pooled[i].x, want.x, scale) << i;
        EXPECT_NEAR(pooled[i].y, want.y, scale) << i;
        EXPECT_EQ(pooled[i], QuadTree::forceOnBody(int(i), tree, 0.9, 28000, 0.001)) << i;
        EXPECT_EQ(pooled[i], QuadTree::force(bodies[i], tree, 0.9, 28000, 0.001)) << i;
    }
}

TEST(QuadTree, BuildsCellsAsTheRulesSay)
{
    EXPECT_TRUE(QuadTree::build({}).empty());
    EXPECT_EQ(QuadTree::force({QStringLiteral("a"), {0, 0}, 1}, QuadTree::build({}), 0.9, 1, 0.001), (Vec2 {}));

    const QuadTree::Body one {QStringLiteral("a"), {3, 4}, 1};
    const QuadTree::Tree single = QuadTree::build({one});
    EXPECT_EQ(single.cells.front().kind(), QuadTree::Cell::Kind::leaf);
    EXPECT_EQ(QuadTree::force(one, single, 0.9, 1, 0.001), (Vec2 {}));

    // A vertical line widens by 1 each side in x.
    const QuadTree::Tree line = QuadTree::build({{QStringLiteral("a"), {5, 0}, 1}, {QStringLiteral("b"), {5, 10}, 1}});
    EXPECT_EQ(line.bounds, (QuadTree::Bounds {4, 0, 6, 10}));

    // Two bodies on one spot share one leaf at the depth limit, under regions of count 2 with their mean.
    const QuadTree::Tree twins = QuadTree::build({{QStringLiteral("a"), {1, 1}, -3}, {QStringLiteral("b"), {1, 1}, -2}});
    int index = 0, depth = 0;
    while (twins.cells[size_t(index)].kind() == QuadTree::Cell::Kind::region) {
        const QuadTree::Cell& c = twins.cells[size_t(index)];
        EXPECT_EQ(c.count, 2);
        EXPECT_EQ(c.centerOfMass, (Vec2 {1, 1}));
        EXPECT_EQ(c.maxCharge, 0); // negative charges never bring it below 0
        int next = c.first;
        while (twins.cells[size_t(next)].kind() == QuadTree::Cell::Kind::empty)
            ++next;
        index = next;
        ++depth;
    }
    EXPECT_EQ(depth, QuadTree::maxDepth);
    EXPECT_EQ(twins.cells[size_t(index)].leafEnd - twins.cells[size_t(index)].leafBegin, 2);

    // A far region of three charge-1 bodies acts on a charge-4 body with 3 × 4 × strength / dist².
    const QuadTree::Tree far = QuadTree::build({{QStringLiteral("x"), {1000, 0}, 1}, {QStringLiteral("y"), {1001, 0}, 1},
        {QStringLiteral("z"), {1000, 1}, 1}, {QStringLiteral("q"), {0, 0}, 4}});
    const QuadTree::Body probe {QStringLiteral("p"), {-100000, 0}, 4};
    const Vec2 f = QuadTree::force(probe, far, 0.9, 1, 0.001);
    const Vec2 centre {(1000 + 1001 + 1000 + 0) / 4.0, 1 / 4.0};
    const double dist = (centre - probe.position).length();
    EXPECT_NEAR(f.length(), 4 * 4 / (dist * dist), 1e-15);
    EXPECT_LT(f.x, 0);
}

TEST(GraphForceProfile, ScalesRepulsionWithTheGraphsCharge)
{
    const auto nodes = [](int count, const QString& kind) {
        QList<GraphNode> out;
        for (int i = 0; i < count; ++i)
            out << GraphNode {QStringLiteral("%1:%2").arg(kind).arg(i), {}, kind, {}};
        return out;
    };
    const ForceLayout::Config base = ForceLayout::settleConfig(false);
    struct Case {
        QList<GraphNode> nodes;
        double scale;
    } cases[] = {{nodes(300, QStringLiteral("document")), 1.0}, {nodes(300, QStringLiteral("tag")), 2.0},
        {nodes(600, QStringLiteral("document")), std::sqrt(2.0)}, {nodes(10, QStringLiteral("tag")) + nodes(10, QStringLiteral("tag")), 1.0}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(GraphForceProfile::resolve(base, c.nodes, {}).config.repulsionStrength, 28000 * c.scale);

    const QList<GraphEdge> edges {{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("tagged_with"), {}, 0, {}},
        {QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("filed_in"), {}, 0, {}},
        {QStringLiteral("a"), QStringLiteral("d"), QStringLiteral("other"), {}, 0, {}}};
    const GraphForceProfile::Resolved r = GraphForceProfile::resolve(base,
        {{QStringLiteral("a"), {}, QStringLiteral("person"), {}}, {QStringLiteral("a"), {}, QStringLiteral("tag"), {}}}, edges);
    EXPECT_EQ(r.weights.springLengthRatio, (QList<double> {1.4, 0.7, 1.0}));
    EXPECT_EQ(r.weights.repulsionMultiplier.value(QStringLiteral("a")), 1.5); // the first occurrence wins
    EXPECT_EQ(GraphForceProfile::weights({}, {}), ForceLayout::Weights {});
}
