#include "graph/GraphSceneFilter.h"

#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"

namespace tollvane {

using Role = GraphSceneModel::GraphNodeRole;

GraphSceneFilter::Kinds GraphSceneFilter::defaultEnabledKinds()
{
    return {Role::document, Role::project};
}

GraphSceneFilter::Kinds GraphSceneFilter::enabledKindsFromPrefs()
{
    Kinds kinds = defaultEnabledKinds();
    if (Prefs::graphShowTags())
        kinds.insert(Role::tag);
    if (Prefs::graphShowNotebooks())
        kinds.insert(Role::notebook);
    if (Prefs::graphShowPeople())
        kinds.insert(Role::person);
    return kinds;
}

QString GraphSceneFilter::prefsKey(Role role)
{
    switch (role) {
    case Role::person:
        return QLatin1String(PrefsKey::graphShowPeople);
    case Role::tag:
        return QLatin1String(PrefsKey::graphShowTags);
    case Role::notebook:
        return QLatin1String(PrefsKey::graphShowNotebooks);
    case Role::document:
    case Role::project:
        break;
    }
    return {};
}

VaultGraph GraphSceneFilter::apply(const VaultGraph& graph, const Kinds& enabledKinds)
{
    QList<GraphNode> kept;
    QSet<QString> keptIDs;
    for (const GraphNode& n : graph.nodes) {
        if (enabledKinds.contains(GraphSceneModel::roleOf(n.fileType))) {
            kept << n;
            keptIDs.insert(n.id);
        }
    }
    VaultGraph out;
    QSet<QString> connected;
    for (const GraphEdge& e : graph.edges) {
        if (keptIDs.contains(e.source) && keptIDs.contains(e.target)) {
            out.edges << e;
            connected.insert(e.source);
            connected.insert(e.target);
        }
    }
    static const QSet<QString> entityKinds {QStringLiteral("project"), QStringLiteral("person"), QStringLiteral("tag"),
        QStringLiteral("notebook")};
    for (const GraphNode& n : kept) {
        if (!entityKinds.contains(n.fileType) || connected.contains(n.id))
            out.nodes << n;
    }
    return out;
}

void GraphFilterDefaultsMigration::runIfNeeded()
{
    if (Prefs::graphFilterDefaultsReset())
        return;
    UserDefaults& d = Prefs::d();
    d.set(QLatin1String(PrefsKey::graphShowTags), false);
    d.set(QLatin1String(PrefsKey::graphShowNotebooks), false);
    d.set(QLatin1String(PrefsKey::graphShowPeople), false);
    d.set(QLatin1String(PrefsKey::graphFilterDefaultsReset), true);
}

QString GraphLegendModel::roleName(Role role)
{
    switch (role) {
    case Role::document:
        return QStringLiteral("document");
    case Role::project:
        return QStringLiteral("project");
    case Role::person:
        return QStringLiteral("person");
    case Role::tag:
        return QStringLiteral("tag");
    case Role::notebook:
        return QStringLiteral("notebook");
    }
    return {};
}

QString GraphLegendModel::Row::identity() const
{
    return roleName(role);
}

QList<GraphLegendModel::Row> GraphLegendModel::rows(const GraphSceneFilter::Kinds& enabledKinds, const Label& label)
{
    struct Entry {
        Role role;
        const char* key;
        const char* english;
    };
    static const Entry entries[] = {{Role::document, "library.graph.legend_notes", "Notes"},
        {Role::project, "library.graph.legend_projects", "Projects"},
        {Role::person, "library.graph.filter_people", "People"},
        {Role::notebook, "library.graph.filter_notebooks", "Notebooks"},
        {Role::tag, "library.graph.filter_tags", "Tags"}};
    const GraphSceneFilter::Kinds always = GraphSceneFilter::defaultEnabledKinds();
    QList<Row> out;
    for (const Entry& e : entries) {
        out << Row {e.role, label(QLatin1String(e.key), QLatin1String(e.english)), GraphNodeEncoding::encoding(e.role),
            enabledKinds.contains(e.role), !always.contains(e.role)};
    }
    return out;
}

} // namespace tollvane
