#pragma once
#include <QList>
#include <QString>
#include <optional>

namespace tollvane {

struct GraphNode {
    QString id;
    QString label;
    QString fileType; // "document", "project", "person", "tag", "notebook"
    QString sourceFile; // vault-relative path of the note that defines the node
    bool operator==(const GraphNode&) const = default;
};

struct GraphEdge {
    QString source;
    QString target;
    QString relation; // "references", "in_project", "mentions", "tagged_with", "filed_in"
    QString confidence;
    double confidenceScore = 0;
    QString sourceFile;
    bool operator==(const GraphEdge&) const = default;
};

// The knowledge graph of the vault: nodes sorted by id, edges by source, relation and target. A value; the
// lookups scan, the graph keeps no index.
struct VaultGraph {
    QList<GraphNode> nodes;
    QList<GraphEdge> edges;
    bool operator==(const VaultGraph&) const = default;

    std::optional<GraphNode> node(const QString& id) const;
    // The nodes one edge away, either direction, sorted by id; ids without a node are skipped.
    QList<GraphNode> neighbors(const QString& id) const;
};

} // namespace tollvane
