#include "graph/ForceLayout.h"

#include "graph/GraphID.h"
#include "graph/QuadTree.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tollvane {

namespace {

constexpr double kPi = 3.141592653589793;

double hashAngle(const QString& text)
{
    return (double(ForceLayout::fnv1aHash(text) % 1000000ULL) / 1000000.0 * 2.0) * kPi;
}

} // namespace

double ForceLayout::Vec2::length() const
{
    return std::sqrt(x * x + y * y);
}

bool ForceLayout::Vec2::finite() const
{
    return std::isfinite(x) && std::isfinite(y);
}

ForceLayout::Config ForceLayout::settleConfig(bool cacheHeldPositions)
{
    return {0.06, 320, 28000, 0.032, cacheHeldPositions ? 0.95 : 0.87, 0.045, 0.001, 0.05};
}

ForceLayout::Config ForceLayout::dragConfig()
{
    return {0.06, 320, 28000, 0.032, 0.95, 0.045, 0.001, 0.05};
}

ForceLayout::Config ForceLayout::releaseConfig()
{
    return {0.18, 60, 500, 0.09, 0.4, 0.15, 0.001, 0.05};
}

uint64_t ForceLayout::fnv1aHash(const QString& text)
{
    uint64_t h = 0xcbf29ce484222325ULL;
    for (const char c : text.toUtf8()) {
        h ^= uint8_t(c);
        h *= 0x100000001b3ULL;
    }
    return h;
}

ForceLayout::Vec2 ForceLayout::hashDirection(const QString& text)
{
    const double theta = hashAngle(text);
    return {std::cos(theta), std::sin(theta)};
}

ForceLayout::Positions ForceLayout::seededPositions(const QStringList& nodeIDs, double baseRadius)
{
    Positions out;
    out.reserve(nodeIDs.size());
    for (const QString& id : nodeIDs) {
        const double theta = hashAngle(id);
        const uint64_t h2 = fnv1aHash(QStringLiteral("radius|") + id);
        const double radius = baseRadius * (double(h2 % 1000000ULL) / 1000000.0 * 0.75 + 0.25);
        out.insert(id, {std::cos(theta) * radius, std::sin(theta) * radius});
    }
    return out;
}

uint64_t ForceLayout::fingerprint(const QStringList& nodeIDs, const QList<Edge>& edges)
{
    QStringList ids = nodeIDs;
    std::sort(ids.begin(), ids.end(), GraphID::scalarLess);
    QStringList links;
    links.reserve(edges.size());
    for (const Edge& e : edges)
        links << e.first + u'>' + e.second;
    std::sort(links.begin(), links.end(), GraphID::scalarLess);
    return fnv1aHash(QStringLiteral("N:") + ids.join(u',') + QStringLiteral("|E:") + links.join(u','));
}

ForceLayout::State ForceLayout::warmStart(const QStringList& nodeIDs, const Positions& cachedPositions)
{
    State state;
    QStringList fresh;
    for (const QString& id : nodeIDs) {
        const auto it = cachedPositions.constFind(id);
        if (it != cachedPositions.cend())
            state.positions.insert(id, *it);
        else
            fresh << id;
    }
    const Positions seeded = seededPositions(fresh, warmStartSeedRadius);
    for (auto it = seeded.cbegin(); it != seeded.cend(); ++it)
        state.positions.insert(it.key(), it.value());
    return state;
}

ForceLayout::Vec2 ForceLayout::fallbackDirection(const QString& a, const QString& b)
{
    const bool aFirst = GraphID::scalarLess(a, b) || a == b;
    return hashDirection(aFirst ? a + u'|' + b : b + u'|' + a);
}

ForceLayout::State ForceLayout::step(const State& state, const QStringList& nodeIDs, const QList<Edge>& edges,
    const Config& config, const QSet<QString>& pinned, const Weights& weights, bool useApproximateRepulsion)
{
    if (nodeIDs.isEmpty())
        return state;
    const qsizetype n = nodeIDs.size();
    std::vector<Vec2> pos(static_cast<size_t>(n)), force(static_cast<size_t>(n));
    std::vector<double> charge(size_t(n), 1.0);
    QHash<QString, qsizetype> index;
    index.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const QString& id = nodeIDs.at(i);
        pos[size_t(i)] = state.positions.value(id);
        index.insert(id, i);
        if (!weights.repulsionMultiplier.isEmpty())
            charge[size_t(i)] = weights.repulsionMultiplier.value(id, 1.0);
    }

    if (useApproximateRepulsion && n >= approximateFromNodes) {
        std::vector<QuadTree::Body> bodies;
        bodies.reserve(size_t(n));
        for (qsizetype i = 0; i < n; ++i)
            bodies.push_back({nodeIDs.at(i), pos[size_t(i)], charge[size_t(i)]});
        const QuadTree::Tree tree = QuadTree::build(std::move(bodies));
        for (qsizetype i = 0; i < n; ++i)
            force[size_t(i)] = force[size_t(i)]
                + QuadTree::forceOnBody(int(i), tree, 0.9, config.repulsionStrength, config.minDistance);
    } else {
        for (qsizetype i = 0; i < n; ++i) {
            for (qsizetype j = i + 1; j < n; ++j) {
                const Vec2 d = pos[size_t(j)] - pos[size_t(i)];
                double dist = d.length();
                Vec2 u;
                if (dist > config.minDistance) {
                    u = d * (1.0 / dist);
                } else {
                    u = fallbackDirection(nodeIDs.at(i), nodeIDs.at(j));
                    dist = config.minDistance;
                }
                const double pair = std::max(charge[size_t(i)], charge[size_t(j)]);
                const Vec2 push = u * ((config.repulsionStrength * pair) / (dist * dist));
                force[size_t(i)] = force[size_t(i)] - push;
                force[size_t(j)] = force[size_t(j)] + push;
            }
        }
    }

    for (qsizetype k = 0; k < edges.size(); ++k) {
        const Edge& e = edges.at(k);
        if (e.first == e.second)
            continue;
        const auto from = state.positions.constFind(e.first);
        const auto to = state.positions.constFind(e.second);
        if (from == state.positions.cend() || to == state.positions.cend())
            continue;
        const Vec2 d = *to - *from;
        double dist = d.length();
        Vec2 u;
        if (dist > config.minDistance) {
            u = d * (1.0 / dist);
        } else {
            u = fallbackDirection(e.first, e.second);
            dist = config.minDistance;
        }
        const double ratio = k < weights.springLengthRatio.size() ? weights.springLengthRatio.at(k) : 1.0;
        const Vec2 pull = u * (config.springStrength * (dist - ratio * config.springLength));
        if (const auto s = index.constFind(e.first); s != index.cend())
            force[size_t(*s)] = force[size_t(*s)] + pull;
        if (const auto t = index.constFind(e.second); t != index.cend())
            force[size_t(*t)] = force[size_t(*t)] - pull;
    }

    State out;
    out.positions.reserve(n);
    out.velocities.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const QString& id = nodeIDs.at(i);
        const Vec2 p = pos[size_t(i)];
        if (pinned.contains(id)) {
            out.positions.insert(id, p);
            out.velocities.insert(id, {});
            continue;
        }
        const Vec2 f = force[size_t(i)] - p * config.gravityStrength;
        Vec2 v = (state.velocities.value(id) + f * config.timeStep) * config.damping;
        if (!v.finite())
            v = {};
        Vec2 next = p + v * config.timeStep;
        if (!next.finite())
            next = p;
        out.positions.insert(id, next);
        out.velocities.insert(id, v);
    }
    return out;
}

double ForceLayout::kineticEnergy(const State& state)
{
    double sum = 0;
    for (const Vec2& v : state.velocities)
        sum += v.x * v.x + v.y * v.y;
    return sum;
}

double GraphForceProfile::chargeOf(const QString& kind)
{
    static const QHash<QString, double> table {{QStringLiteral("document"), 1.0}, {QStringLiteral("project"), 1.5},
        {QStringLiteral("person"), 1.5}, {QStringLiteral("notebook"), 4.0}, {QStringLiteral("tag"), 4.0}};
    return table.value(kind, 1.0);
}

double GraphForceProfile::springRatioOf(const QString& relation)
{
    static const QHash<QString, double> table {{QStringLiteral("references"), 1.0}, {QStringLiteral("mentions"), 1.0},
        {QStringLiteral("in_project"), 0.7}, {QStringLiteral("filed_in"), 0.7}, {QStringLiteral("tagged_with"), 1.4}};
    return table.value(relation, 1.0);
}

double GraphForceProfile::totalCharge(const QHash<QString, QString>& nodeKinds)
{
    double total = 0;
    for (const QString& kind : nodeKinds)
        total += chargeOf(kind);
    return total;
}

ForceLayout::Weights GraphForceProfile::weights(
    const QHash<QString, QString>& nodeKinds, const QStringList& edgeRelations)
{
    ForceLayout::Weights w;
    if (nodeKinds.isEmpty() && edgeRelations.isEmpty())
        return w;
    for (auto it = nodeKinds.cbegin(); it != nodeKinds.cend(); ++it)
        w.repulsionMultiplier.insert(it.key(), chargeOf(it.value()));
    for (const QString& relation : edgeRelations)
        w.springLengthRatio << springRatioOf(relation);
    return w;
}

GraphForceProfile::Resolved GraphForceProfile::resolve(
    const ForceLayout::Config& base, const QList<GraphNode>& nodes, const QList<GraphEdge>& edges)
{
    QHash<QString, QString> kinds;
    kinds.reserve(nodes.size());
    for (const GraphNode& node : nodes) {
        if (!kinds.contains(node.id))
            kinds.insert(node.id, node.fileType);
    }
    const double total = totalCharge(kinds);
    double scale = 1;
    if (total > 0) {
        const double s = std::sqrt(total / 300.0);
        if (s > 1)
            scale = std::min(s, 2.0);
    }
    Resolved out {base, {}};
    out.config.repulsionStrength *= scale;
    QStringList relations;
    relations.reserve(edges.size());
    for (const GraphEdge& e : edges)
        relations << e.relation;
    out.weights = weights(kinds, relations);
    return out;
}

} // namespace tollvane
