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

// The step's own index of its node ids, built once per step with one cheap hash an id, so that the edges and the
// maps' keys find their nodes without a map's hashing. A later duplicate wins, as a map's insert would.
class ForceStepNodeIndex {
public:
    explicit ForceStepNodeIndex(const QStringList& ids)
    {
        size_t capacity = 16;
        while (capacity < size_t(ids.size()) * 2)
            capacity *= 2;
        m_slots.assign(capacity, Slot {});
        m_mask = capacity - 1;
        for (qsizetype i = 0; i < ids.size(); ++i) {
            const QString& id = ids.at(i);
            const uint32_t h = hashOf(id);
            for (size_t at = h & m_mask;; at = (at + 1) & m_mask) {
                Slot& slot = m_slots[at];
                if (slot.index < 0) {
                    slot = {id.constData(), id.size(), h, int32_t(i)};
                    break;
                }
                if (matches(slot, h, id)) {
                    slot = {id.constData(), id.size(), h, int32_t(i)};
                    m_duplicates = true;
                    break;
                }
            }
        }
    }

    qsizetype find(const QString& id) const
    {
        const uint32_t h = hashOf(id);
        for (size_t at = h & m_mask;; at = (at + 1) & m_mask) {
            const Slot& slot = m_slots[at];
            if (slot.index < 0)
                return -1;
            if (matches(slot, h, id))
                return slot.index;
        }
    }

    bool hasDuplicates() const { return m_duplicates; }

private:
    // Where the id's characters lie is kept beside its index: an edge's end is mostly the node's own shared string,
    // which then matches without a read of the node's entry.
    struct Slot {
        const QChar* data = nullptr;
        qsizetype size = 0;
        uint32_t hash = 0;
        int32_t index = -1;
    };
    static bool matches(const Slot& slot, uint32_t h, const QString& id)
    {
        return slot.hash == h && slot.size == id.size()
            && (slot.data == id.constData() || QStringView(slot.data, slot.size) == QStringView(id));
    }
    static uint32_t hashOf(const QString& text)
    {
        uint32_t h = 2166136261u;
        for (const QChar c : text)
            h = (h ^ c.unicode()) * 16777619u;
        // The low bits pick the slot: mix the high ones down.
        h ^= h >> 16;
        h *= 0x85ebca6bu;
        h ^= h >> 13;
        return h;
    }

    std::vector<Slot> m_slots;
    size_t m_mask = 0;
    bool m_duplicates = false;
};

// Reads a map keyed by node id into the step's arrays: `put(i, value)` for every stepped node i the map holds. A map
// not much larger than the step is read through, each key found in the index; a larger one (a drag steps a few
// nodes of a large layout) is asked id by id, as is any map while the ids hold duplicates. When read through,
// `order` gets each key's node in the map's order, -1 for a key of no stepped node; `false` when asked id by id.
template<typename Map, typename Put>
bool readForceStepMap(const Map& map, const QStringList& ids, const ForceStepNodeIndex& index, const Put& put,
    std::vector<qsizetype>* order = nullptr)
{
    if (map.isEmpty())
        return true;
    if (!index.hasDuplicates() && map.size() <= 4 * ids.size()) {
        if (order)
            order->reserve(size_t(map.size()));
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const qsizetype i = index.find(it.key());
            if (order)
                order->push_back(i);
            if (i >= 0)
                put(i, it.value());
        }
        return true;
    }
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (const auto it = map.constFind(ids.at(i)); it != map.cend())
            put(i, it.value());
    }
    return false;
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
    const ForceStepNodeIndex index(nodeIDs);
    std::vector<Vec2> pos(static_cast<size_t>(n)), vel(static_cast<size_t>(n)), force(static_cast<size_t>(n));
    std::vector<uint8_t> placed(static_cast<size_t>(n), 0);
    std::vector<double> charge(static_cast<size_t>(n), 1.0);
    std::vector<qsizetype> positionOrder;
    const bool positionsReadThrough = readForceStepMap(state.positions, nodeIDs, index,
        [&](qsizetype i, Vec2 p) {
            pos[size_t(i)] = p;
            placed[size_t(i)] = 1;
        },
        &positionOrder);
    readForceStepMap(state.velocities, nodeIDs, index, [&](qsizetype i, Vec2 v) { vel[size_t(i)] = v; });
    readForceStepMap(weights.repulsionMultiplier, nodeIDs, index, [&](qsizetype i, double c) { charge[size_t(i)] = c; });

    if (useApproximateRepulsion && n >= approximateFromNodes) {
        const QuadTree::Tree tree = QuadTree::build(pos, charge);
        const std::vector<Vec2> repulsion
            = QuadTree::forcesOnBodies(tree, 0.9, config.repulsionStrength, config.minDistance);
        for (qsizetype i = 0; i < n; ++i)
            force[size_t(i)] = force[size_t(i)] + repulsion[size_t(i)];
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

    // An end among the stepped nodes reads its position from above; only an end outside them asks the map.
    const auto placeOf = [&](const QString& id, qsizetype at) -> const Vec2* {
        if (at >= 0)
            return placed[size_t(at)] ? &pos[size_t(at)] : nullptr;
        const auto it = state.positions.constFind(id);
        return it != state.positions.cend() ? &*it : nullptr;
    };
    for (qsizetype k = 0; k < edges.size(); ++k) {
        const Edge& e = edges.at(k);
        const qsizetype s = index.find(e.first), t = index.find(e.second);
        // Two found ends are one id exactly when they are one node.
        if (s >= 0 && t >= 0 ? s == t : e.first == e.second)
            continue;
        const Vec2* from = placeOf(e.first, s);
        const Vec2* to = placeOf(e.second, t);
        if (!from || !to)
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
        if (s >= 0)
            force[size_t(s)] = force[size_t(s)] + pull;
        if (t >= 0)
            force[size_t(t)] = force[size_t(t)] - pull;
    }

    std::vector<Vec2> next(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i) {
        const Vec2 p = pos[size_t(i)];
        if (!pinned.isEmpty() && pinned.contains(nodeIDs.at(i))) {
            next[size_t(i)] = p;
            vel[size_t(i)] = {};
            continue;
        }
        const Vec2 f = force[size_t(i)] - p * config.gravityStrength;
        Vec2 v = (vel[size_t(i)] + f * config.timeStep) * config.damping;
        if (!v.finite())
            v = {};
        Vec2 moved = p + v * config.timeStep;
        if (!moved.finite())
            moved = p;
        next[size_t(i)] = moved;
        vel[size_t(i)] = v;
    }

    State out;
    // When every position the state holds is a stepped node's (a settle step), the result's keys are the state's:
    // the result starts as a copy of its table, which keeps the order `positionOrder` was read in, and only the
    // values change; the stepped nodes without a position join after.
    const bool sameKeys = positionsReadThrough
        && std::none_of(positionOrder.begin(), positionOrder.end(), [](qsizetype i) { return i < 0; });
    if (!sameKeys) {
        out.positions.reserve(n);
        out.velocities.reserve(n);
        for (qsizetype i = 0; i < n; ++i) {
            out.positions.insert(nodeIDs.at(i), next[size_t(i)]);
            out.velocities.insert(nodeIDs.at(i), vel[size_t(i)]);
        }
        return out;
    }
    out.positions = state.positions;
    size_t k = 0;
    for (auto it = out.positions.begin(); it != out.positions.end(); ++it)
        it.value() = next[size_t(positionOrder[k++])];
    out.velocities = out.positions;
    k = 0;
    for (auto it = out.velocities.begin(); it != out.velocities.end(); ++it)
        it.value() = vel[size_t(positionOrder[k++])];
    for (qsizetype i = 0; i < n; ++i) {
        if (!placed[size_t(i)]) {
            out.positions.insert(nodeIDs.at(i), next[size_t(i)]);
            out.velocities.insert(nodeIDs.at(i), vel[size_t(i)]);
        }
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
