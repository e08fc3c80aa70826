#pragma once
#include "graph/ForceLayout.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace tollvane {

// The view's pointer gesture.
struct GraphDragState {
    enum class Kind { idle, panning, draggingNode };
    Kind kind = Kind::idle;
    QString id; // the dragged node
    bool operator==(const GraphDragState&) const = default;
    static GraphDragState idle() { return {}; }
    static GraphDragState panning() { return {Kind::panning, {}}; }
    static GraphDragState draggingNode(const QString& id) { return {Kind::draggingNode, id}; }
    bool drags(const QString& node) const { return kind == Kind::draggingNode && id == node; }
};

// A drag moves the dragged node and its neighbourhood only: the scope, and the merge of a step over it into the
// whole layout.
struct GraphDragRelaxScope {
    static QSet<QString> neighborhood(const QString& id, const QList<ForceLayout::Edge>& edges, int hops);
    static QStringList scopedIDs(
        const QStringList& allNodeIDs, const QList<ForceLayout::Edge>& edges, const QString& draggedID, int hops);
    static ForceLayout::State merging(
        const ForceLayout::State& relaxed, const ForceLayout::State& base, const QStringList& scopedIDs);
    static ForceLayout::State finiteOrFallback(const ForceLayout::State& state, const ForceLayout::State& fallback);
};

} // namespace tollvane
