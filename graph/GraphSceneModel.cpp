#include "graph/GraphSceneModel.h"

#include "graph/GraphID.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tollvane {

namespace {

double medianOf(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

// The positions a fit is computed from, far outliers left out.
QList<ForceLayout::Vec2> robustFitPositions(const ForceLayout::Positions& positions)
{
    QList<ForceLayout::Vec2> all(positions.cbegin(), positions.cend());
    if (all.size() < 3)
        return all;
    QList<double> xs, ys;
    for (const ForceLayout::Vec2& p : all) {
        xs << p.x;
        ys << p.y;
    }
    const ForceLayout::Vec2 m {medianOf(xs), medianOf(ys)};
    QList<double> distances;
    for (const ForceLayout::Vec2& p : all)
        distances << (p - m).length();
    const double limit = std::max(4 * medianOf(distances), 50.0);
    QList<ForceLayout::Vec2> kept;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (distances.at(i) <= limit)
            kept << all.at(i);
    }
    return kept.size() >= 2 ? kept : all;
}

} // namespace

GraphSceneModel::GraphNodeRole GraphSceneModel::roleOf(const QString& fileType)
{
    if (fileType == QLatin1String("project"))
        return GraphNodeRole::project;
    if (fileType == QLatin1String("person"))
        return GraphNodeRole::person;
    if (fileType == QLatin1String("tag"))
        return GraphNodeRole::tag;
    if (fileType == QLatin1String("notebook"))
        return GraphNodeRole::notebook;
    return GraphNodeRole::document;
}

QList<GraphSceneModel::GraphNodeRole> GraphSceneModel::allRoles()
{
    return {GraphNodeRole::document, GraphNodeRole::project, GraphNodeRole::person, GraphNodeRole::tag,
        GraphNodeRole::notebook};
}

QHash<QString, int> GraphSceneModel::degrees(const VaultGraph& graph)
{
    QHash<QString, QSet<QString>> adjacency;
    for (const GraphEdge& e : graph.edges) {
        adjacency[e.source].insert(e.target);
        adjacency[e.target].insert(e.source);
    }
    QHash<QString, int> out;
    for (const GraphNode& n : graph.nodes)
        out.insert(n.id, int(adjacency.value(n.id).size()));
    return out;
}

double GraphSceneModel::radiusForDegree(int degree)
{
    return degree <= 0 ? 3.0 : std::min(3.0 + 1.2 * std::sqrt(double(degree)), 9.0);
}

QSet<QString> GraphSceneModel::topDegreeNodeIDs(const QHash<QString, int>& degrees, int n)
{
    if (n <= 0)
        return {};
    QList<std::pair<QString, int>> pairs;
    for (auto it = degrees.cbegin(); it != degrees.cend(); ++it)
        pairs.append({it.key(), it.value()});
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : GraphID::scalarLess(a.first, b.first);
    });
    QSet<QString> out;
    for (qsizetype i = 0; i < pairs.size() && i < n; ++i)
        out.insert(pairs.at(i).first);
    return out;
}

GraphSceneModel::SceneStatics GraphSceneModel::SceneStatics::compute(const VaultGraph& graph, int topDegreeLabelCount)
{
    SceneStatics s;
    for (const GraphEdge& e : graph.edges) {
        s.neighborIDs[e.source].insert(e.target);
        s.neighborIDs[e.target].insert(e.source);
    }
    for (const GraphNode& n : graph.nodes) {
        const auto it = s.neighborIDs.constFind(n.id);
        const int degree = it == s.neighborIDs.cend() ? 0 : int(it->size());
        s.degrees.insert(n.id, degree);
        s.radii.insert(n.id, radiusForDegree(degree));
        if (n.fileType != QLatin1String("document"))
            s.entityIDs.insert(n.id);
    }
    s.topDegreeIDs = topDegreeNodeIDs(s.degrees, topDegreeLabelCount);
    return s;
}

GraphSceneModel::HighlightCache GraphSceneModel::HighlightCache::updated(const std::optional<QString>& hoveredID,
    const std::optional<QString>& selectedID, const SceneStatics& statics) const
{
    const Key now {hoveredID, selectedID};
    if (now == key)
        return *this;
    HighlightCache out;
    out.key = now;
    if (hoveredID)
        out.hoverNeighbors = statics.neighborIDs.value(*hoveredID);
    if (selectedID && statics.entityIDs.contains(*selectedID)) {
        out.highlight = statics.neighborIDs.value(*selectedID);
        out.highlight.insert(*selectedID);
    }
    return out;
}

QSet<QString> GraphSceneModel::hoverNeighborIDs(const std::optional<QString>& hoveredID, const VaultGraph& graph)
{
    QSet<QString> out;
    if (!hoveredID)
        return out;
    for (const GraphNode& n : graph.neighbors(*hoveredID))
        out.insert(n.id);
    return out;
}

QSet<QString> GraphSceneModel::neighborhoodHighlight(const std::optional<QString>& clickedNodeID, const VaultGraph& graph)
{
    if (!clickedNodeID)
        return {};
    const std::optional<GraphNode> node = graph.node(*clickedNodeID);
    if (!node || node->fileType == QLatin1String("document"))
        return {};
    QSet<QString> out = hoverNeighborIDs(clickedNodeID, graph);
    out.insert(*clickedNodeID);
    return out;
}

GraphSceneModel::GraphViewport GraphSceneModel::fitViewport(const ForceLayout::Positions& positions, double width,
    double height, double padding, double minZoom, double maxZoom)
{
    if (positions.isEmpty())
        return {};
    const QList<ForceLayout::Vec2> kept = robustFitPositions(positions);
    double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
    for (const ForceLayout::Vec2& p : kept) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    const ForceLayout::Vec2 centre {(minX + maxX) / 2, (minY + maxY) / 2};
    const double w = maxX - minX, h = maxY - minY;
    double availableW = width - 2 * padding, availableH = height - 2 * padding;
    if (availableW <= 1)
        availableW = 1;
    if (availableH <= 1)
        availableH = 1;
    if (w <= 0 && h <= 0)
        return {centre * -1, 1};
    const double zx = w > 0 ? availableW / w : std::numeric_limits<double>::infinity();
    const double zy = h > 0 ? availableH / h : std::numeric_limits<double>::infinity();
    double z = std::min(zx, zy);
    z = std::max(z, minZoom);
    z = std::min(z, maxZoom);
    return {centre * -1, z};
}

GraphSceneModel::DrawList GraphSceneModel::buildDrawList(const VaultGraph& graph,
    const ForceLayout::Positions& positions, const SceneStatics& statics, const std::optional<QString>& hoveredID,
    const std::optional<QString>& selectedID, double zoom, const std::optional<QSet<QString>>& highlightOverride,
    const std::optional<QSet<QString>>& hoverNeighborsOverride)
{
    const QSet<QString> highlight
        = highlightOverride ? *highlightOverride : neighborhoodHighlight(selectedID, graph);
    const QSet<QString> hoverSet = hoverNeighborsOverride ? *hoverNeighborsOverride : hoverNeighborIDs(hoveredID, graph);
    DrawList list;
    list.nodes.reserve(graph.nodes.size());
    for (const GraphNode& n : graph.nodes) {
        const auto at = positions.constFind(n.id);
        if (at == positions.cend())
            continue;
        DrawNode d;
        d.id = n.id;
        d.label = n.label;
        d.position = *at;
        d.radius = statics.radii.value(n.id, 3.0);
        d.role = roleOf(n.fileType);
        d.labelVisible = n.id == hoveredID || n.id == selectedID || hoverSet.contains(n.id)
            || (zoom >= 0.6 && statics.topDegreeIDs.contains(n.id));
        d.highlighted = highlight.contains(n.id);
        d.emphasis = !hoveredID ? HoverEmphasis::normal
            : n.id == *hoveredID ? HoverEmphasis::accent
            : hoverSet.contains(n.id) ? HoverEmphasis::bright
                                      : HoverEmphasis::dimmed;
        list.nodes.append(std::move(d));
    }
    list.edges.reserve(graph.edges.size());
    for (const GraphEdge& e : graph.edges) {
        const auto from = positions.constFind(e.source);
        const auto to = positions.constFind(e.target);
        if (from == positions.cend() || to == positions.cend())
            continue;
        DrawEdge d;
        d.from = *from;
        d.to = *to;
        d.highlighted = !highlight.isEmpty() && highlight.contains(e.source) && highlight.contains(e.target);
        d.emphasis = !hoveredID ? HoverEmphasis::normal
            : (e.source == *hoveredID || e.target == *hoveredID) ? HoverEmphasis::accent
                                                                 : HoverEmphasis::dimmed;
        list.edges.append(d);
    }
    return list;
}

QSet<QString> LabelLODPlan::selectedIDs(const QList<Candidate>& candidates, int cap)
{
    QSet<QString> out;
    if (cap < 0 || cap >= candidates.size()) {
        for (const Candidate& c : candidates)
            out.insert(c.id);
        return out;
    }
    QList<Candidate> sorted = candidates;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Candidate& a, const Candidate& b) {
        if (a.radius != b.radius)
            return a.radius > b.radius;
        if (a.distanceFromCenter != b.distanceFromCenter)
            return a.distanceFromCenter < b.distanceFromCenter;
        return GraphID::scalarLess(a.id, b.id);
    });
    for (int i = 0; i < cap; ++i)
        out.insert(sorted.at(i).id);
    return out;
}

QString GraphLabelResolveCache::colorToken(bool isDimmed, bool isDarkScheme)
{
    return QString::fromLatin1(isDimmed ? "dimmed" : "ink") + u'-' + QString::fromLatin1(isDarkScheme ? "dark" : "light");
}

size_t qHash(const GraphLabelResolveCache::Key& key, size_t seed)
{
    return qHashMulti(seed, key.text, key.fontSize, key.fontWeight, key.colorToken, key.scaleBucket);
}

QString GraphNodeEncoding::rawValue(ColorToken token)
{
    switch (token) {
    case ColorToken::pond:
        return QStringLiteral("pond");
    case ColorToken::grape:
        return QStringLiteral("grape");
    case ColorToken::coral:
        return QStringLiteral("coral");
    case ColorToken::sky:
        return QStringLiteral("sky");
    case ColorToken::mint:
        return QStringLiteral("mint");
    }
    return {};
}

std::optional<GraphNodeEncoding::ColorToken> GraphNodeEncoding::colorToken(const QString& raw)
{
    for (ColorToken t : {ColorToken::pond, ColorToken::grape, ColorToken::coral, ColorToken::sky, ColorToken::mint}) {
        if (rawValue(t) == raw)
            return t;
    }
    return std::nullopt;
}

bool GraphNodeEncoding::isContainer(GraphSceneModel::GraphNodeRole role)
{
    using R = GraphSceneModel::GraphNodeRole;
    return role == R::project || role == R::notebook || role == R::tag;
}

GraphNodeEncoding::Encoding GraphNodeEncoding::encoding(GraphSceneModel::GraphNodeRole role)
{
    using R = GraphSceneModel::GraphNodeRole;
    Encoding e;
    switch (role) {
    case R::document:
        e.color = ColorToken::pond;
        break;
    case R::project:
        e.color = ColorToken::grape;
        break;
    case R::person:
        e.color = ColorToken::coral;
        break;
    case R::tag:
        e.color = ColorToken::mint;
        break;
    case R::notebook:
        e.color = ColorToken::sky;
        break;
    }
    e.shape = isContainer(role) ? NodeShape::ring : role == R::person ? NodeShape::diamond : NodeShape::disc;
    return e;
}

} // namespace tollvane
