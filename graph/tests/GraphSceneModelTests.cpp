#include "graph/GraphDragRelaxScope.h"
#include "graph/GraphSceneFilter.h"
#include "graph/GraphSceneModel.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tollvane;
using Role = GraphSceneModel::GraphNodeRole;
using E = GraphSceneModel::HoverEmphasis;

namespace {

GraphNode node(const char* id, const char* kind)
{
    return {QLatin1String(id), QLatin1String(id), QLatin1String(kind), {}};
}

GraphEdge edge(const char* from, const char* to, const char* relation = "references")
{
    return {QLatin1String(from), QLatin1String(to), QLatin1String(relation), {}, 0, {}};
}

// A tag with two notes x and y linked to each other, a note z linked to x, and a person nobody mentions.
VaultGraph smallGraph()
{
    return {{node("tag", "tag"), node("x", "document"), node("y", "document"), node("z", "document"),
                node("who", "person")},
        {edge("x", "tag", "tagged_with"), edge("y", "tag", "tagged_with"), edge("x", "y"), edge("z", "x"),
            edge("x", "y", "mentions")}};
}

} // namespace

TEST(GraphSceneModel, StaticsFromTheGraph)
{
    const auto s = GraphSceneModel::SceneStatics::compute(smallGraph(), 2);
    EXPECT_EQ(s.degrees.value(QStringLiteral("x")), 3); // two relations to y count once
    EXPECT_EQ(s.degrees.value(QStringLiteral("who")), 0);
    EXPECT_EQ(s.topDegreeIDs, (QSet<QString> {QStringLiteral("x"), QStringLiteral("tag")})); // 3, then 2 by id
    EXPECT_EQ(s.entityIDs, (QSet<QString> {QStringLiteral("tag"), QStringLiteral("who")}));
    struct Radius {
        int degree;
        double radius;
    } radii[] = {{0, 3.0}, {1, 4.2}, {2, 3.0 + 1.2 * std::sqrt(2.0)}, {25, 9.0}, {100, 9.0}};
    for (const Radius& r : radii)
        EXPECT_DOUBLE_EQ(GraphSceneModel::radiusForDegree(r.degree), r.radius) << r.degree;
    EXPECT_TRUE(GraphSceneModel::topDegreeNodeIDs(s.degrees, 0).isEmpty());
    EXPECT_EQ(GraphSceneModel::topDegreeNodeIDs(s.degrees, 12).size(), 5);
}

TEST(GraphSceneModel, HoverAndClickEmphasis)
{
    const VaultGraph g = smallGraph();
    EXPECT_TRUE(GraphSceneModel::neighborhoodHighlight(QStringLiteral("x"), g).isEmpty()); // a note highlights nothing
    EXPECT_EQ(GraphSceneModel::neighborhoodHighlight(QStringLiteral("tag"), g),
        (QSet<QString> {QStringLiteral("tag"), QStringLiteral("x"), QStringLiteral("y")}));
    EXPECT_TRUE(GraphSceneModel::neighborhoodHighlight(QStringLiteral("nobody"), g).isEmpty());

    ForceLayout::Positions at;
    for (const GraphNode& n : g.nodes)
        if (n.id != QLatin1String("who"))
            at.insert(n.id, {double(at.size()), 0});
    const auto s = GraphSceneModel::SceneStatics::compute(g, 12);
    const auto list = GraphSceneModel::buildDrawList(g, at, s, QStringLiteral("tag"), QStringLiteral("tag"), 0.59);
    EXPECT_EQ(list.nodes.size(), 4); // "who" has no position
    QHash<QString, GraphSceneModel::DrawNode> byID;
    for (const auto& d : list.nodes)
        byID.insert(d.id, d);
    EXPECT_EQ(byID[QStringLiteral("tag")].emphasis, E::accent);
    EXPECT_EQ(byID[QStringLiteral("x")].emphasis, E::bright);
    EXPECT_EQ(byID[QStringLiteral("z")].emphasis, E::dimmed);
    EXPECT_FALSE(byID[QStringLiteral("z")].labelVisible); // below 0.6 the best-connected ask for none
    EXPECT_TRUE(byID[QStringLiteral("z")].labelVisible
        != GraphSceneModel::buildDrawList(g, at, s, std::nullopt, std::nullopt, 0.6).nodes.at(3).labelVisible);
    QList<E> edgeEmphasis;
    QList<bool> edgeHighlight;
    for (const auto& e : list.edges) {
        edgeEmphasis << e.emphasis;
        edgeHighlight << e.highlighted;
    }
    EXPECT_EQ(edgeEmphasis, (QList<E> {E::accent, E::accent, E::dimmed, E::dimmed, E::dimmed}));
    EXPECT_EQ(edgeHighlight, (QList<bool> {true, true, true, false, true})); // x—y lies inside the tag's set

    // The cached sets equal the graph's own, and rebuild only for a new pair.
    const auto cache = GraphSceneModel::HighlightCache {}.updated(QStringLiteral("tag"), QStringLiteral("tag"), s);
    EXPECT_EQ(cache.highlight, GraphSceneModel::neighborhoodHighlight(QStringLiteral("tag"), g));
    EXPECT_EQ(cache.hoverNeighbors, GraphSceneModel::hoverNeighborIDs(QStringLiteral("tag"), g));
    EXPECT_TRUE(GraphSceneModel::HighlightCache {}.updated(std::nullopt, QStringLiteral("x"), s).highlight.isEmpty());
}

TEST(GraphSceneModel, FitsTheViewportIgnoringFarOutliers)
{
    using V = GraphSceneModel::GraphViewport;
    struct Case {
        ForceLayout::Positions positions;
        V want;
    } cases[] = {{{}, {{0, 0}, 1}}, {{{QStringLiteral("a"), {5, 7}}}, {{-5, -7}, 1}},
        {{{QStringLiteral("a"), {0, 0}}, {QStringLiteral("b"), {100, 0}}}, {{-50, 0}, 4}},
        {{{QStringLiteral("a"), {0, 0}}, {QStringLiteral("b"), {10, 0}}, {QStringLiteral("c"), {0, 10}},
             {QStringLiteral("d"), {10, 10}}, {QStringLiteral("far"), {1000, 1000}}},
            {{-5, -5}, 4}},
        {{{QStringLiteral("a"), {0, 0}}, {QStringLiteral("b"), {4000, 0}}}, {{-2000, 0}, 0.2}}};
    for (const Case& c : cases)
        EXPECT_EQ(GraphSceneModel::fitViewport(c.positions, 800, 600, 40, 0.2, 4), c.want);
    // A view narrower than the padding counts as one point; crossed bounds give the maximum.
    EXPECT_EQ(GraphSceneModel::fitViewport({{QStringLiteral("a"), {0, 0}}, {QStringLiteral("b"), {100, 0}}}, 50, 50, 40, 5, 3).zoom, 3);
}

TEST(LabelLODPlan, PicksLargestThenNearestThenFirstID)
{
    const QList<LabelLODPlan::Candidate> c {{QStringLiteral("b"), 5, 10}, {QStringLiteral("a"), 5, 10},
        {QStringLiteral("c"), 5, 1}, {QStringLiteral("d"), 9, 100}};
    EXPECT_EQ(LabelLODPlan::selectedIDs(c, -1).size(), 4);
    EXPECT_EQ(LabelLODPlan::selectedIDs(c, 4).size(), 4);
    EXPECT_TRUE(LabelLODPlan::selectedIDs(c, 0).isEmpty());
    EXPECT_EQ(LabelLODPlan::selectedIDs(c, 3), (QSet<QString> {QStringLiteral("d"), QStringLiteral("c"), QStringLiteral("a")}));
}

TEST(GraphLabelResolveCache, EvictsByFirstInsertion)
{
    using Key = GraphLabelResolveCache::Key;
    GraphLabelResolveCache::Store<int> store(2);
    const Key a {QStringLiteral("a"), 13, 0, GraphLabelResolveCache::colorToken(false, true), 4};
    const Key b {QStringLiteral("b"), 13, 0, GraphLabelResolveCache::colorToken(false, false), 4};
    const Key c {QStringLiteral("c"), 13, 0, GraphLabelResolveCache::colorToken(true, false), 5};
    store.insert(1, a);
    store.insert(2, b);
    EXPECT_EQ(*store.value(a), 1); // a look-up does not make it younger
    store.insert(9, a); // nor does inserting it again
    store.insert(3, c);
    EXPECT_EQ(store.value(a), nullptr);
    EXPECT_EQ(*store.value(b), 2);
    EXPECT_EQ(a.colorToken, QStringLiteral("ink-dark"));
    EXPECT_EQ(c.colorToken, QStringLiteral("dimmed-light"));
    EXPECT_EQ(GraphNodeEncoding::colorToken(QStringLiteral("Pond")), std::nullopt);
    EXPECT_EQ(GraphNodeEncoding::colorToken(QStringLiteral("pond")), GraphNodeEncoding::ColorToken::pond);
}

TEST(GraphSceneFilter, CutsHiddenKindsAndLonelyEntities)
{
    const VaultGraph g {{node("x", "document"), node("p", "person"), node("lone", "document"), node("f", "folder"),
                            node("idle", "person")},
        {edge("x", "p", "mentions")}};
    const auto ids = [](const VaultGraph& v) {
        QStringList out;
        for (const GraphNode& n : v.nodes)
            out << n.id;
        return out;
    };
    const auto plain = GraphSceneFilter::apply(g, GraphSceneFilter::defaultEnabledKinds());
    EXPECT_EQ(ids(plain), (QStringList {QStringLiteral("x"), QStringLiteral("lone"), QStringLiteral("f")}));
    EXPECT_TRUE(plain.edges.isEmpty());
    const auto people = GraphSceneFilter::apply(g, {Role::document, Role::project, Role::person});
    EXPECT_EQ(ids(people), (QStringList {QStringLiteral("x"), QStringLiteral("p"), QStringLiteral("lone"), QStringLiteral("f")}));
    EXPECT_TRUE(GraphSceneFilter::apply(g, {Role::person}).nodes.isEmpty());
}

TEST(GraphSceneFilter, ResetsTheSwitchesOnceAndReadsThem)
{
    UserDefaults& d = Prefs::d();
    for (const char* key : {PrefsKey::graphFilterDefaultsReset, PrefsKey::graphShowTags, PrefsKey::graphShowPeople,
             PrefsKey::graphShowNotebooks})
        d.remove(QLatin1String(key));
    d.set(QLatin1String(PrefsKey::graphShowTags), true); // from before the reset existed
    GraphFilterDefaultsMigration::runIfNeeded();
    EXPECT_EQ(GraphSceneFilter::enabledKindsFromPrefs(), GraphSceneFilter::defaultEnabledKinds());
    EXPECT_TRUE(Prefs::graphFilterDefaultsReset());
    d.set(QLatin1String(PrefsKey::graphShowTags), true);
    GraphFilterDefaultsMigration::runIfNeeded(); // changes nothing a second time
    EXPECT_EQ(GraphSceneFilter::enabledKindsFromPrefs(), (GraphSceneFilter::Kinds {Role::document, Role::project, Role::tag}));

    const auto rows = GraphLegendModel::rows(
        GraphSceneFilter::enabledKindsFromPrefs(), [](const QString&, const QString& english) { return english; });
    QStringList labels;
    for (const auto& r : rows)
        labels << r.label + (r.isOn ? u'+' : u'-') + (r.isToggleable ? u'?' : u'!');
    EXPECT_EQ(labels, (QStringList {QStringLiteral("Notes+!"), QStringLiteral("Projects+!"), QStringLiteral("People-?"),
                          QStringLiteral("Notebooks-?"), QStringLiteral("Tags+?")}));
}

TEST(GraphDragRelaxScope, NeighbourhoodsAndMerges)
{
    const QList<ForceLayout::Edge> edges {{QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("c"), QStringLiteral("a")},
        {QStringLiteral("b"), QStringLiteral("d")}};
    const QString a = QStringLiteral("a");
    EXPECT_EQ(GraphDragRelaxScope::neighborhood(a, edges, 0), QSet<QString> {a});
    EXPECT_EQ(GraphDragRelaxScope::neighborhood(a, edges, 1), (QSet<QString> {a, QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(GraphDragRelaxScope::neighborhood(a, edges, 2).size(), 4);
    // The order of the node list; ids only edges mention stay out.
    EXPECT_EQ(GraphDragRelaxScope::scopedIDs({QStringLiteral("c"), QStringLiteral("d"), a}, edges, a, 1),
        (QStringList {QStringLiteral("c"), a}));

    ForceLayout::State base;
    base.positions = {{a, {1, 1}}, {QStringLiteral("far"), {9, 9}}};
    base.velocities = {{a, {5, 5}}, {QStringLiteral("far"), {7, 7}}};
    ForceLayout::State relaxed;
    relaxed.positions = {{a, {2, 2}}};
    const ForceLayout::State merged = GraphDragRelaxScope::merging(relaxed, base, {a});
    EXPECT_EQ(merged.positions.value(a), (ForceLayout::Vec2 {2, 2}));
    EXPECT_EQ(merged.velocities.value(a), (ForceLayout::Vec2 {}));
    EXPECT_EQ(merged.positions.value(QStringLiteral("far")), (ForceLayout::Vec2 {9, 9}));
    EXPECT_EQ(merged.velocities.value(QStringLiteral("far")), (ForceLayout::Vec2 {7, 7}));
    ForceLayout::State broken = merged;
    broken.velocities.insert(a, {INFINITY, 0});
    EXPECT_EQ(GraphDragRelaxScope::finiteOrFallback(broken, base), base);
    EXPECT_EQ(GraphDragRelaxScope::finiteOrFallback(merged, base), merged);
}
