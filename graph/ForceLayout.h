#pragma once
#include "graph/VaultGraph.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <utility>

namespace tollvane {

// The force-directed layout of the graph as pure values: seeds from hashes of the ids (no random source, so the
// same graph lays out the same way on every run), the fingerprint of a graph's shape, the warm start from
// remembered positions and one integration step. Any thread.
struct ForceLayout {
    struct Vec2 {
        double x = 0;
        double y = 0;
        bool operator==(const Vec2&) const = default;
        Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
        Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
        Vec2 operator*(double s) const { return {x * s, y * s}; }
        double length() const;
        bool finite() const;
    };
    using Positions = QHash<QString, Vec2>;
    using Edge = std::pair<QString, QString>; // source, target

    // A node without a position lies at the origin; one without a velocity is at rest.
    struct State {
        Positions positions;
        Positions velocities;
        bool operator==(const State&) const = default;
    };

    // Charges by node id and rest-length ratios parallel to the edge list; empty means 1 throughout.
    struct Weights {
        QHash<QString, double> repulsionMultiplier;
        QList<double> springLengthRatio;
        bool operator==(const Weights&) const = default;
    };

    struct Config {
        double springStrength = 0;
        double springLength = 0;
        double repulsionStrength = 0;
        double gravityStrength = 0;
        double damping = 0;
        double timeStep = 0;
        double minDistance = 0;
        double epsilon = 0;
        bool operator==(const Config&) const = default;
    };

    // The settle run's configuration; its damping is softer when remembered positions seeded the run.
    static Config settleConfig(bool cacheHeldPositions);
    static Config dragConfig();
    static Config releaseConfig();

    static uint64_t fnv1aHash(const QString& text);
    // The unit direction of the text's hash angle.
    static Vec2 hashDirection(const QString& text);
    static Positions seededPositions(const QStringList& nodeIDs, double baseRadius);
    static uint64_t fingerprint(const QStringList& nodeIDs, const QList<Edge>& edges);
    static State warmStart(const QStringList& nodeIDs, const Positions& cachedPositions);
    static Vec2 fallbackDirection(const QString& a, const QString& b);
    // One integration step over `nodeIDs`; the result holds only their positions and velocities. From 64 nodes on,
    // `useApproximateRepulsion` takes the repulsion from the quad tree.
    static State step(const State& state, const QStringList& nodeIDs, const QList<Edge>& edges, const Config& config,
        const QSet<QString>& pinned, const Weights& weights, bool useApproximateRepulsion);
    static double kineticEnergy(const State& state);

    static constexpr int approximateFromNodes = 64;
    static constexpr double warmStartSeedRadius = 220;
};

// Charges by node kind and rest lengths by edge relation, and the repulsion scaled up for large graphs.
struct GraphForceProfile {
    struct Resolved {
        ForceLayout::Config config;
        ForceLayout::Weights weights;
    };
    static double chargeOf(const QString& kind);
    static double springRatioOf(const QString& relation);
    static double totalCharge(const QHash<QString, QString>& nodeKinds);
    static ForceLayout::Weights weights(const QHash<QString, QString>& nodeKinds, const QStringList& edgeRelations);
    static Resolved resolve(const ForceLayout::Config& base, const QList<GraphNode>& nodes, const QList<GraphEdge>& edges);
};

} // namespace tollvane
