#pragma once
#include "graph/ForceLayout.h"
#include "graph/VaultGraph.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace tollvane {

// The pure layer between the graph with its positions and the view that draws them: per-graph statics, the hover
// and click emphasis, the fitted viewport and the draw list. No state.
struct GraphSceneModel {
    enum class GraphNodeRole { document, project, person, tag, notebook };
    enum class HoverEmphasis { normal, accent, bright, dimmed };

    static GraphNodeRole roleOf(const QString& fileType);
    static QList<GraphNodeRole> allRoles();

    struct DrawNode {
        QString id;
        QString label;
        ForceLayout::Vec2 position;
        double radius = 3;
        GraphNodeRole role = GraphNodeRole::document;
        bool labelVisible = false;
        bool highlighted = false;
        HoverEmphasis emphasis = HoverEmphasis::normal;
        bool operator==(const DrawNode&) const = default;
    };
    struct DrawEdge {
        ForceLayout::Vec2 from;
        ForceLayout::Vec2 to;
        bool highlighted = false;
        HoverEmphasis emphasis = HoverEmphasis::normal;
        bool operator==(const DrawEdge&) const = default;
    };
    struct DrawList {
        QList<DrawNode> nodes;
        QList<DrawEdge> edges;
    };

    // A world point p shows at (view centre) + (p + pan) × zoom.
    struct GraphViewport {
        ForceLayout::Vec2 pan;
        double zoom = 1;
        bool operator==(const GraphViewport&) const = default;
    };

    struct SceneStatics {
        QHash<QString, int> degrees;
        QHash<QString, double> radii;
        QSet<QString> topDegreeIDs;
        QHash<QString, QSet<QString>> neighborIDs;
        QSet<QString> entityIDs;
        bool operator==(const SceneStatics&) const = default;
        static SceneStatics compute(const VaultGraph& graph, int topDegreeLabelCount);
    };

    struct HighlightCache {
        struct Key {
            std::optional<QString> hoveredID;
            std::optional<QString> selectedID;
            bool operator==(const Key&) const = default;
        };
        Key key;
        QSet<QString> highlight;
        QSet<QString> hoverNeighbors;
        bool operator==(const HighlightCache&) const = default;
        // The sets for the pair, from the statics; unchanged when the key is the pair already.
        HighlightCache updated(const std::optional<QString>& hoveredID, const std::optional<QString>& selectedID,
            const SceneStatics& statics) const;
    };

    static QHash<QString, int> degrees(const VaultGraph& graph);
    static double radiusForDegree(int degree);
    static QSet<QString> topDegreeNodeIDs(const QHash<QString, int>& degrees, int n);
    static QSet<QString> hoverNeighborIDs(const std::optional<QString>& hoveredID, const VaultGraph& graph);
    static QSet<QString> neighborhoodHighlight(const std::optional<QString>& clickedNodeID, const VaultGraph& graph);
    static GraphViewport fitViewport(const ForceLayout::Positions& positions, double width, double height,
        double padding, double minZoom, double maxZoom);
    static DrawList buildDrawList(const VaultGraph& graph, const ForceLayout::Positions& positions,
        const SceneStatics& statics, const std::optional<QString>& hoveredID, const std::optional<QString>& selectedID,
        double zoom, const std::optional<QSet<QString>>& highlightOverride = std::nullopt,
        const std::optional<QSet<QString>>& hoverNeighborsOverride = std::nullopt);
};

// Which of the competing labels are drawn when there are more than the cap.
struct LabelLODPlan {
    struct Candidate {
        QString id;
        double radius = 0;
        double distanceFromCenter = 0;
        bool operator==(const Candidate&) const = default;
    };
    static QSet<QString> selectedIDs(const QList<Candidate>& candidates, int cap);
};

// A bounded store of typeset labels, evicting in order of first insertion.
struct GraphLabelResolveCache {
    struct Key {
        QString text;
        qint64 fontSize = 0;
        qint64 fontWeight = 0;
        QString colorToken;
        qint64 scaleBucket = 0;
        bool operator==(const Key&) const = default;
    };
    template<typename Value> struct Store {
        explicit Store(int cap = 256)
            : capacity(std::max(cap, 0))
        {
        }
        QHash<Key, Value> values;
        QList<Key> insertionOrder;
        int capacity;

        const Value* value(const Key& key) const
        {
            const auto it = values.constFind(key);
            return it == values.cend() ? nullptr : &*it;
        }
        void insert(const Value& v, const Key& key)
        {
            if (!values.contains(key))
                insertionOrder.append(key);
            values.insert(key, v);
            while (insertionOrder.size() > capacity)
                values.remove(insertionOrder.takeFirst());
        }
    };
    static QString colorToken(bool isDimmed, bool isDarkScheme);
};

size_t qHash(const GraphLabelResolveCache::Key& key, size_t seed = 0);

// How each role is drawn: its brand colour, its shape and what sizes it.
struct GraphNodeEncoding {
    enum class ColorToken { pond, grape, coral, sky, mint };
    enum class NodeShape { disc, ring, diamond };
    enum class SizeChannel { degree };
    struct Encoding {
        ColorToken color = ColorToken::pond;
        NodeShape shape = NodeShape::disc;
        SizeChannel size = SizeChannel::degree;
        bool operator==(const Encoding&) const = default;
    };
    static QString rawValue(ColorToken token);
    static std::optional<ColorToken> colorToken(const QString& raw);
    static bool isContainer(GraphSceneModel::GraphNodeRole role); // project, notebook, tag: rings
    static Encoding encoding(GraphSceneModel::GraphNodeRole role);
};

} // namespace tollvane
