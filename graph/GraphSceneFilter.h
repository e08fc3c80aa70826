#pragma once
#include "graph/GraphSceneModel.h"
#include "graph/VaultGraph.h"

#include <QSet>
#include <QString>
#include <functional>

namespace tollvane {

// Which kinds of node the graph shows: notes and projects always, people, notebooks and tags by their switches.
struct GraphSceneFilter {
    using Kinds = QSet<GraphSceneModel::GraphNodeRole>;
    static Kinds defaultEnabledKinds();
    static Kinds enabledKindsFromPrefs();
    // The switch's preference key, empty for the kinds that have none.
    static QString prefsKey(GraphSceneModel::GraphNodeRole role);
    // The graph cut to the shown kinds; entities left without an edge go too.
    static VaultGraph apply(const VaultGraph& graph, const Kinds& enabledKinds);
};

// Turns the three switches off once per preferences domain.
struct GraphFilterDefaultsMigration {
    static void runIfNeeded();
};

// The legend's five rows, one per role, in the legend's order.
struct GraphLegendModel {
    struct Row {
        GraphSceneModel::GraphNodeRole role;
        QString label;
        GraphNodeEncoding::Encoding encoding;
        bool isOn = false;
        bool isToggleable = false;
        bool operator==(const Row&) const = default;
        QString identity() const; // the role's name
    };
    // `label` maps a localization key and its English text to the text shown.
    using Label = std::function<QString(const QString& key, const QString& english)>;
    static QList<Row> rows(const GraphSceneFilter::Kinds& enabledKinds, const Label& label);
    static QString roleName(GraphSceneModel::GraphNodeRole role);
};

} // namespace tollvane
