#pragma once
#include "graph/ForceLayout.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace vaultcrypto {
class VaultLockState;
}

namespace tollvane {

// The layout file ".tollvane/graph-layout.json": ids sorted, their coordinates parallel to them.
struct GraphLayoutSidecar {
    QString fingerprint; // unsigned decimal
    QStringList ids;
    QList<double> xs;
    QList<double> ys;
    bool operator==(const GraphLayoutSidecar&) const = default;

    struct Decoded {
        ForceLayout::Positions positions;
        uint64_t fingerprint = 0;
    };

    // Coordinates beyond this are not a layout's: a file edited or synced with them would stick a node far off
    // and break the fit and the hit grid.
    static constexpr double coordinateLimit = 1e7;

    static GraphLayoutSidecar encode(const ForceLayout::Positions& positions, uint64_t fingerprint);
    // Nothing when the fingerprint is not an unsigned 64-bit decimal or the arrays differ in length. Entries whose
    // coordinates are not finite or lie beyond the limit are left out, so those nodes count as new.
    std::optional<Decoded> decoded() const;
    // The compact JSON; nothing when a coordinate is not finite (JSON has no number for it).
    std::optional<QByteArray> json() const;
    static std::optional<GraphLayoutSidecar> fromJson(const QByteArray& bytes);
    static std::optional<uint64_t> parseFingerprint(const QString& text);
    static QString path(const QString& vaultRoot);
};

// How many steps a layout that is only partly remembered gets.
struct GraphWarmStartPlan {
    enum class Kind { incrementalSettle, fullSettle };
    Kind kind = Kind::incrementalSettle;
    int stepBudget = 0;
    bool operator==(const GraphWarmStartPlan&) const = default;
    static GraphWarmStartPlan decide(int totalNodeCount, int newNodeCount);
};

// The log's lines about warm starts and settle runs.
struct GraphSettleLog {
    static QString warmStartHit(int nodeCount, const QString& source);
    static QString warmStartMiss(int totalNodeCount, int newNodeCount, const GraphWarmStartPlan& plan);
    static QString froze(int nodeCount, int atStep);
    static QString summary(bool budgetExhausted, int steps, int budget, int nodeCount);
};

// The process's memory of the last layout, for the vault it belongs to. Only a finished layout (a settle run or a
// release relaxation that ran to its end, or the file, which only a finished run writes) is a warm-start hit: a
// run cut short by a press or by leaving the page stores what it published, to seed the next run, and no more.
// Main thread.
class GraphLayoutCache {
public:
    static GraphLayoutCache& shared();

    const ForceLayout::Positions& positions() const { return m_positions; }
    const std::optional<uint64_t>& fingerprint() const { return m_fingerprint; }
    bool finished() const { return m_finished; }
    const std::optional<QString>& root() const { return m_root; }

    // Replaces the layout whole.
    void store(const ForceLayout::Positions& positions, uint64_t fingerprint, bool finished);
    // Another vault than the one remembered empties the cache; then, while it holds no fingerprint, the vault's
    // file is read.
    void prepare(const QString& vaultRoot, const vaultcrypto::VaultLockState& state);
    // The cached layout is this graph's and finished.
    bool isHit(uint64_t fingerprint, const QStringList& nodeIDs) const;
    // Writes the layout file; every failure is silent and keeps the old file.
    void persistToDisk(const QString& vaultRoot, const vaultcrypto::VaultLockState& state) const;
    void clear();

private:
    std::optional<QString> m_root;
    ForceLayout::Positions m_positions;
    std::optional<uint64_t> m_fingerprint;
    bool m_finished = false;
};

} // namespace tollvane
