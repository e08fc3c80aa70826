#pragma once
#include "design/ColorScheme.h"
#include "graph/ForceLayout.h"
#include "graph/GraphDragRelaxScope.h"
#include "graph/GraphLayoutCache.h"
#include "graph/GraphSceneFilter.h"
#include "graph/GraphSceneModel.h"
#include "graph/GraphSpatialGrid.h"
#include "vault/VaultDoc.h"

#include <QElapsedTimer>
#include <QImage>
#include <QLineF>
#include <QPointer>
#include <QStaticText>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>
#include <optional>

class QLabel;

namespace vaultcrypto {
class VaultLockState;
}

namespace tollvane {

class GraphIndexController;
class GraphLegendView;

// The vault graph, laid out by the force simulation and drawn with QPainter: it settles into place from the
// remembered layout, is panned, zoomed (pinch or Ctrl+wheel), hovered and clicked, and its nodes are dragged with
// their neighbours. The settle run, the drag loop and the release relaxation are one task of the view at a time,
// stepped in frames on a 16 ms timer; leaving the view cancels it. The settle run's steps go to the shared pool, one
// batch out at a time, and the main thread takes each finished batch and sends the next.
class GraphSceneView : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        std::function<void(const QString& path)> onOpenNote;
        std::function<VaultDocs()> docs; // to find a clicked note
        std::function<std::optional<QString>()> vaultRoot; // none: no opening, no sidecar
        std::function<vaultcrypto::VaultLockState()> lockState;
        std::function<VaultGraph(const VaultGraph&)> scope; // a cut of the graph drawn instead of the whole
    };
    GraphSceneView(ColorScheme scheme, GraphIndexController& graphs, Inputs inputs, QWidget* parent = nullptr);
    ~GraphSceneView() override;

    void reload();

    // What tests and the widget map read.
    struct NodeOnScreen {
        QString id;
        QString label;
        QString fileType;
        QPointF center; // widget coordinates
        double radius = 0; // on screen
    };
    QList<NodeOnScreen> nodesOnScreen() const;
    bool isSettled() const { return m_settled; }
    bool taskRunning() const { return m_task != Task::none; }
    const std::optional<VaultGraph>& graph() const { return m_graph; }
    const ForceLayout::State& layoutState() const { return m_layout; }
    const GraphSceneModel::GraphViewport& viewport() const { return m_viewport; }
    const std::optional<QString>& hoveredID() const { return m_hoveredID; }
    const std::optional<QString>& selectedID() const { return m_selectedID; }
    const GraphSceneFilter::Kinds& enabledKinds() const { return m_enabledKinds; }
    GraphLegendView* legend() const { return m_legend; }
    // The widget point of a world point, and back.
    QPointF toScreen(ForceLayout::Vec2 world) const;
    ForceLayout::Vec2 toWorld(QPointF screen) const;
    std::optional<QString> nodeID(QPointF screen);
    void toggleFilterKind(GraphSceneModel::GraphNodeRole role);
    // One frame painted into `painter` for the view's size (the benchmark paints offscreen).
    void drawScene(QPainter& painter, QSizeF size);

signals:
    void settledChanged(bool settled);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    enum class Task { none, settle, drag, release };
    struct SettleRun {
        QStringList ids;
        QList<ForceLayout::Edge> edges;
        GraphForceProfile::Resolved profile;
        uint64_t fingerprint = 0;
        int budget = 0;
        int steps = 0;
    };

    // What one batch of settle steps hands back to the main thread.
    struct SettleBatch {
        ForceLayout::State state;
        std::vector<std::optional<ForceLayout::Vec2>> ordered; // the positions in the run's node order
        int steps = 0;
        bool done = false, energyMet = false, budgetMet = false, frozen = false;
    };
    // The graph by node index, made once per graph, so that a frame looks up no string.
    struct NodeIndex {
        std::vector<double> radius;
        std::vector<GraphSceneModel::GraphNodeRole> role;
        std::vector<char> topDegree;
        std::vector<std::pair<qsizetype, qsizetype>> edges; // -1 for an end that is no node
    };
    // The hover and click emphasis by node and edge index, made when the hovered or selected node changes.
    struct EmphasisIndex {
        std::optional<QString> hovered, selected;
        qint64 graphGeneration = -1;
        std::vector<char> nodeLabel, nodeHighlighted, edgeHighlighted;
        std::vector<GraphSceneModel::HoverEmphasis> nodeEmphasis, edgeEmphasis;
    };
    struct SpriteKey {
        int shape, size, outlineWidth, dpr, scheme;
        QRgb fill, outline;
        bool operator==(const SpriteKey&) const = default;
    };
    friend size_t qHash(const SpriteKey& key, size_t seed)
    {
        return qHashMulti(seed, key.shape, key.size, key.outlineWidth, key.dpr, key.scheme, key.fill, key.outline);
    }

    void applyFilterAndSimulate(const std::optional<VaultGraph>& unfiltered);
    void startSettle(SettleRun run);
    void settleFrame();
    static SettleBatch advanceSettle(const SettleRun& run, ForceLayout::State state);
    void launchSettleBatch(const ForceLayout::State& from);
    void finishSettleBatch(SettleBatch batch);
    static std::vector<std::optional<ForceLayout::Vec2>> orderedPositions(
        const QStringList& ids, const ForceLayout::Positions& positions);
    const std::vector<std::optional<ForceLayout::Vec2>>& orderedLayout();
    void rebuildNodeIndex();
    const EmphasisIndex& emphasisIndex();
    void beginNodeDragSimulation(const QString& id);
    void dragFrame();
    void reheatAfterDrag(const QString& id);
    void releaseFrame();
    // Stops the one task; a settle run cut short by a press is kept so that a click resumes it.
    void cancelTask(bool keepInterruptedSettle = false);
    void resumeInterruptedSettle();
    void publish(const ForceLayout::State& state, std::vector<std::optional<ForceLayout::Vec2>> ordered = {});
    void setSettled(bool settled);
    void applyAutoFitIfNeeded();
    void updateHighlightCache();
    void handleClick(QPointF at);
    void updateNodeDrag(const QString& id, QPointF cursor);
    void setHovered(const std::optional<QString>& id);
    void setZoom(double zoom);
    const GraphSpatialGrid& spatialGrid();
    QStringList nodeIDs() const;
    QList<ForceLayout::Edge> edgePairs() const;
    void log(const QString& line) const;
    static void paintNodeShape(QPainter& painter, QPointF at, double radius, GraphNodeEncoding::NodeShape shape,
        const QBrush& fill, const QPen& outline);

    ColorScheme m_scheme;
    GraphIndexController& m_graphs;
    Inputs m_inputs;
    GraphLegendView* m_legend = nullptr;
    QLabel* m_building = nullptr;

    std::optional<VaultGraph> m_graph;
    std::optional<VaultGraph> m_unfiltered;
    GraphSceneFilter::Kinds m_enabledKinds;
    GraphSceneModel::SceneStatics m_statics;
    ForceLayout::State m_layout;
    bool m_settled = true;
    std::optional<QString> m_hoveredID;
    std::optional<QString> m_selectedID;
    GraphSceneModel::HighlightCache m_highlight;
    qint64 m_layoutGeneration = 0;
    std::optional<std::pair<qint64, GraphSpatialGrid>> m_grid;
    GraphSceneModel::GraphViewport m_viewport;
    bool m_hasUserAdjustedViewport = false;
    GraphLabelResolveCache::Store<QStaticText> m_labels {256};
    QHash<SpriteKey, QImage> m_sprites; // small node shapes by look and size
    qint64 m_graphGeneration = 0;
    NodeIndex m_nodeIndex;
    EmphasisIndex m_emphasis;
    std::vector<std::optional<ForceLayout::Vec2>> m_ordered;
    qint64 m_orderedGeneration = -1;
    struct EdgeLayer {
        QImage image; // the faint edges, drawn opaque
        QList<QLineF> thin, wide; // the lines it holds, in logical pixels
        QColor ink;
    };
    EdgeLayer m_edgeLayers[2]; // the plain edges, the dimmed ones

    // The one task and its frames.
    Task m_task = Task::none;
    QTimer m_frames;
    SettleRun m_settle;
    bool m_settleBatchOut = false; // a batch of the settle run is on the pool
    quint64 m_settleTicket = 0; // moves on when a run is cancelled, so its batch out is dropped
    std::optional<SettleRun> m_interruptedSettle;
    QString m_dragID;
    QStringList m_dragScope;
    GraphForceProfile::Resolved m_dragProfile;
    QElapsedTimer m_lastMotion;
    int m_releaseSteps = 0;

    // The gesture.
    GraphDragState m_dragState;
    std::optional<QPointF> m_dragStart;
    ForceLayout::Vec2 m_dragStartPan;
    GraphPanCoalescePolicy::State m_pan;
    QElapsedTimer m_clock;
    std::optional<double> m_magnifyStartZoom;
    double m_magnifyScale = 1;
};

} // namespace tollvane
