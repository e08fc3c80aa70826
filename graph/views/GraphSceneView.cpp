#include "graph/views/GraphSceneView.h"

#include "design/Brand.h"
#include "design/L10n.h"
#include "design/Pal.h"
#include "diagnostics/MarrowbeckLog.h"
#include "graph/GraphBuilder.h"
#include "graph/GraphIndexController.h"
#include "graph/views/GraphLegendView.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"

#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <cmath>
#include <cstdio>

namespace tollvane {

namespace {

using Vec2 = ForceLayout::Vec2;
using Role = GraphSceneModel::GraphNodeRole;
using Emphasis = GraphSceneModel::HoverEmphasis;

constexpr double kMinZoom = 0.2, kMaxZoom = 4, kFitPadding = 40, kClickThreshold = 3, kMargin = 80;
constexpr int kFrameMs = 16;
constexpr qint64 kSliceMs = 12; // the steps of one frame, leaving the rest of it to the interface
constexpr qint64 kDragIdleMs = 5000;
constexpr int kReleaseSteps = 12;
constexpr int kSettleWarmUpSteps = 120;
constexpr double kSpriteMax = 28;

QColor roleColor(Role role)
{
    return GraphLegendView::color(GraphNodeEncoding::encoding(role).color);
}

QColor faded(QColor c, double alpha)
{
    c.setAlphaF(float(c.alphaF() * alpha));
    return c;
}

// The part of a line inside the rectangle (Liang-Barsky), or nothing. The raster engine walks a line's whole length
// even where it is clipped away, so lines spanning thousands of pixels are cut to the canvas first.
std::optional<QLineF> clippedTo(const QLineF& line, const QRectF& rect)
{
    const double dx = line.dx(), dy = line.dy();
    double t0 = 0, t1 = 1;
    const double p[] = {-dx, dx, -dy, dy};
    const double q[] = {line.x1() - rect.left(), rect.right() - line.x1(), line.y1() - rect.top(), rect.bottom() - line.y1()};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return std::nullopt;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return std::nullopt;
    }
    return QLineF(line.pointAt(t0), line.pointAt(t1));
}

// One-pixel lines stamped straight into the layer's pixels: the raster engine's stroker costs tens of nanoseconds a
// pixel, which over thousands of canvas-long edges is seconds a frame.
void stampLines(QImage& image, const QList<QLineF>& lines, QRgb colour, qreal dpr)
{
    const int w = image.width(), h = image.height();
    const QRectF bounds(0, 0, w - 1, h - 1);
    auto* bits = reinterpret_cast<QRgb*>(image.bits());
    const qsizetype stride = image.bytesPerLine() / 4;
    for (const QLineF& logical : lines) {
        const std::optional<QLineF> line
            = clippedTo(QLineF(logical.p1() * dpr, logical.p2() * dpr), bounds);
        if (!line)
            continue;
        int x0 = int(std::lround(line->x1())), y0 = int(std::lround(line->y1()));
        const int x1 = int(std::lround(line->x2())), y1 = int(std::lround(line->y2()));
        const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0), sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        int err = dx + dy;
        for (;;) {
            bits[y0 * stride + x0] = colour;
            if (x0 == x1 && y0 == y1)
                break;
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x0 += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y0 += sy;
            }
        }
    }
}

int outsideClass(QPointF p, QSizeF size)
{
    if (p.x() < -kMargin)
        return 1;
    if (p.x() > size.width() + kMargin)
        return 2;
    if (p.y() < -kMargin)
        return 3;
    if (p.y() > size.height() + kMargin)
        return 4;
    return 0;
}

} // namespace

GraphSceneView::GraphSceneView(ColorScheme scheme, GraphIndexController& graphs, Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_scheme(scheme)
    , m_graphs(graphs)
    , m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("graphScene"));
    setMouseTracking(true);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    if (!m_inputs.lockState)
        m_inputs.lockState = [] { return vaultcrypto::VaultCryptoSession::current(); };
    GraphFilterDefaultsMigration::runIfNeeded();
    m_enabledKinds = GraphSceneFilter::enabledKindsFromPrefs();
    QPalette background = palette();
    background.setColor(QPalette::Window, Pal(scheme).canvas);
    setPalette(background);
    setAutoFillBackground(true);

    m_building = new QLabel(L10n::string(QStringLiteral("library.graph.building"), QStringLiteral("Library"),
                                QStringLiteral("Building the graph from your notes.")),
        this);
    m_building->setObjectName(QStringLiteral("graphBuilding"));
    m_building->setAlignment(Qt::AlignCenter);
    QFont font = m_building->font();
    font.setPointSizeF(13);
    font.setWeight(QFont::Medium);
    m_building->setFont(font);
    QPalette soft = m_building->palette();
    soft.setColor(QPalette::WindowText, Pal(scheme).soft);
    m_building->setPalette(soft);
    m_building->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_legend = new GraphLegendView(scheme, [this](Role role) { toggleFilterKind(role); }, this);
    m_legend->setEnabledKinds(m_enabledKinds);
    m_legend->move(12, 12);

    m_frames.setInterval(kFrameMs);
    connect(&m_frames, &QTimer::timeout, this, [this] {
        switch (m_task) {
        case Task::settle:
            settleFrame();
            break;
        case Task::drag:
            dragFrame();
            break;
        case Task::release:
            releaseFrame();
            break;
        case Task::none:
            m_frames.stop();
            break;
        }
    });
    connect(&m_graphs, &GraphIndexController::graphChanged, this, [this] {
        if (isVisible())
            reload();
    });
    m_clock.start();
}

GraphSceneView::~GraphSceneView() = default;

void GraphSceneView::log(const QString& line) const
{
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
    MarrowbeckLog::write(line);
}

QStringList GraphSceneView::nodeIDs() const
{
    QStringList ids;
    if (m_graph) {
        for (const GraphNode& n : m_graph->nodes)
            ids << n.id;
    }
    return ids;
}

QList<ForceLayout::Edge> GraphSceneView::edgePairs() const
{
    QList<ForceLayout::Edge> edges;
    if (m_graph) {
        for (const GraphEdge& e : m_graph->edges)
            edges.append({e.source, e.target});
    }
    return edges;
}

void GraphSceneView::reload()
{
    cancelTask();
    m_dragState = GraphDragState::idle();
    std::optional<VaultGraph> graph = m_graphs.currentGraph();
    if (graph && m_inputs.scope)
        graph = m_inputs.scope(*graph);
    if (const std::optional<QString> root = m_inputs.vaultRoot ? m_inputs.vaultRoot() : std::nullopt)
        GraphLayoutCache::shared().prepare(*root, m_inputs.lockState());
    m_unfiltered = graph;
    m_hoveredID.reset();
    m_selectedID.reset();
    m_highlight = {};
    applyFilterAndSimulate(graph);
}

void GraphSceneView::applyFilterAndSimulate(const std::optional<VaultGraph>& unfiltered)
{
    cancelTask();
    m_interruptedSettle.reset();
    if (!unfiltered) {
        m_graph.reset();
        m_statics = {};
        m_layout = {};
        ++m_layoutGeneration;
        setSettled(true);
        m_building->setVisible(true);
        update();
        return;
    }
    m_graph = GraphSceneFilter::apply(*unfiltered, m_enabledKinds);
    m_building->setVisible(m_graph->nodes.isEmpty());
    m_statics = GraphSceneModel::SceneStatics::compute(*m_graph, 12);
    m_highlight = {};
    updateHighlightCache();
    const QStringList ids = nodeIDs();
    const QList<ForceLayout::Edge> edges = edgePairs();
    const uint64_t fingerprint = ForceLayout::fingerprint(ids, edges);
    GraphLayoutCache& cache = GraphLayoutCache::shared();
    if (cache.isHit(fingerprint, ids)) {
        m_layout = {cache.positions(), {}};
        ++m_layoutGeneration;
        setSettled(true);
        log(GraphSettleLog::warmStartHit(int(ids.size()), QStringLiteral("in-memory/disk cache")));
        applyAutoFitIfNeeded();
        update();
        return;
    }
    const bool cacheHeldPositions = !cache.positions().isEmpty();
    m_layout = ForceLayout::warmStart(ids, cache.positions());
    ++m_layoutGeneration;
    if (ids.isEmpty()) {
        setSettled(true);
        cache.store({}, fingerprint, true);
        update();
        return;
    }
    int fresh = 0;
    for (const QString& id : ids)
        fresh += cache.positions().contains(id) ? 0 : 1;
    const GraphWarmStartPlan plan = GraphWarmStartPlan::decide(int(ids.size()), fresh);
    setSettled(false);
    log(GraphSettleLog::warmStartMiss(int(ids.size()), fresh, plan));
    SettleRun run;
    run.ids = ids;
    run.edges = edges;
    run.profile = GraphForceProfile::resolve(ForceLayout::settleConfig(cacheHeldPositions), m_graph->nodes, m_graph->edges);
    run.fingerprint = fingerprint;
    run.budget = plan.stepBudget;
    startSettle(std::move(run));
    update();
}

void GraphSceneView::startSettle(SettleRun run)
{
    m_settle = std::move(run);
    m_task = Task::settle;
    m_frames.start();
}

void GraphSceneView::settleFrame()
{
    SettleRun& run = m_settle;
    const qsizetype n = run.ids.size();
    const double L = run.profile.config.springLength, dt = run.profile.config.timeStep;
    QElapsedTimer slice;
    slice.start();
    ForceLayout::State state = m_layout;
    bool done = run.budget < 1, energyMet = false, budgetMet = run.budget < 1, frozen = false;
    while (!done) {
        const ForceLayout::State next
            = ForceLayout::step(state, run.ids, run.edges, run.profile.config, {}, run.profile.weights, n > 63);
        ++run.steps;
        energyMet = n == 0 || L <= 0 || dt * std::sqrt(ForceLayout::kineticEnergy(next) / double(n)) / L <= 0.001;
        budgetMet = run.steps >= run.budget;
        double moved = 0;
        qsizetype common = 0;
        for (auto it = next.positions.cbegin(); it != next.positions.cend(); ++it) {
            const auto before = state.positions.constFind(it.key());
            if (before == state.positions.cend())
                continue;
            const Vec2 d = *it - *before;
            moved += d.x * d.x + d.y * d.y;
            ++common;
        }
        frozen = common == 0 ? L * 0.001 >= 0 : std::sqrt(moved / double(common)) <= L * 0.001;
        state = next;
        // From rest the first steps move little by construction: the velocities are still building up, so the
        // energy and the movement count only once the run is past its warm-up.
        if (run.steps < std::min(run.budget, kSettleWarmUpSteps))
            energyMet = frozen = false;
        done = energyMet || budgetMet || frozen;
        if (slice.elapsed() >= kSliceMs)
            break;
    }
    publish(state);
    GraphLayoutCache::shared().store(state.positions, run.fingerprint, done);
    if (!done)
        return;
    cancelTask();
    setSettled(true);
    applyAutoFitIfNeeded();
    if (frozen && !energyMet && !budgetMet)
        log(GraphSettleLog::froze(int(n), run.steps));
    log(GraphSettleLog::summary(budgetMet && !energyMet && !frozen, run.steps, run.budget, int(n)));
    if (const std::optional<QString> root = m_inputs.vaultRoot ? m_inputs.vaultRoot() : std::nullopt)
        GraphLayoutCache::shared().persistToDisk(*root, m_inputs.lockState());
}

void GraphSceneView::cancelTask(bool keepInterruptedSettle)
{
    if (m_task == Task::settle && keepInterruptedSettle)
        m_interruptedSettle = m_settle;
    m_task = Task::none;
    m_frames.stop();
}

void GraphSceneView::resumeInterruptedSettle()
{
    if (!m_interruptedSettle)
        return;
    SettleRun run = *m_interruptedSettle;
    m_interruptedSettle.reset();
    setSettled(false);
    startSettle(std::move(run));
}

void GraphSceneView::publish(const ForceLayout::State& state)
{
    m_layout = state;
    ++m_layoutGeneration;
    update();
}

void GraphSceneView::setSettled(bool settled)
{
    if (m_settled == settled)
        return;
    m_settled = settled;
    emit settledChanged(settled);
}

void GraphSceneView::beginNodeDragSimulation(const QString& id)
{
    if (!m_graph || m_graph->nodes.isEmpty())
        return;
    cancelTask(true);
    m_dragID = id;
    m_dragScope = GraphDragRelaxScope::scopedIDs(nodeIDs(), edgePairs(), id, 1);
    m_dragProfile = GraphForceProfile::resolve(ForceLayout::dragConfig(), m_graph->nodes, m_graph->edges);
    setSettled(false);
    m_lastMotion.start();
    m_task = Task::drag;
    m_frames.start();
}

void GraphSceneView::dragFrame()
{
    if (!m_dragState.drags(m_dragID) || m_lastMotion.elapsed() >= kDragIdleMs) {
        cancelTask();
        return;
    }
    if (m_dragScope.isEmpty())
        return;
    const ForceLayout::State relaxed = ForceLayout::step(m_layout, m_dragScope, edgePairs(), m_dragProfile.config,
        {m_dragID}, m_dragProfile.weights, false);
    publish(GraphDragRelaxScope::merging(relaxed, m_layout, m_dragScope));
}

void GraphSceneView::reheatAfterDrag(const QString& id)
{
    if (!m_graph || m_graph->nodes.isEmpty())
        return;
    cancelTask();
    m_dragID = id;
    m_releaseSteps = 0;
    setSettled(false);
    m_task = Task::release;
    m_frames.start();
}

void GraphSceneView::releaseFrame()
{
    const QStringList scope = GraphDragRelaxScope::scopedIDs(nodeIDs(), edgePairs(), m_dragID, 1);
    if (!scope.isEmpty()) {
        const ForceLayout::State relaxed
            = ForceLayout::step(m_layout, scope, edgePairs(), ForceLayout::releaseConfig(), {}, {}, false);
        publish(GraphDragRelaxScope::finiteOrFallback(GraphDragRelaxScope::merging(relaxed, m_layout, scope), m_layout));
    }
    if (++m_releaseSteps < kReleaseSteps)
        return;
    cancelTask();
    if (m_interruptedSettle) {
        // The drag cut a settle run short: the rest of the graph has not settled yet, so the run goes on.
        resumeInterruptedSettle();
        return;
    }
    setSettled(true);
    GraphLayoutCache::shared().store(m_layout.positions, ForceLayout::fingerprint(nodeIDs(), edgePairs()), true);
}

void GraphSceneView::applyAutoFitIfNeeded()
{
    if (m_hasUserAdjustedViewport || size().isEmpty())
        return;
    m_viewport = GraphSceneModel::fitViewport(m_layout.positions, width(), height(), kFitPadding, kMinZoom, kMaxZoom);
    update();
}

void GraphSceneView::updateHighlightCache()
{
    m_highlight = m_highlight.updated(m_hoveredID, m_selectedID, m_statics);
}

QPointF GraphSceneView::toScreen(Vec2 p) const
{
    return {width() / 2.0 + (p.x + m_viewport.pan.x) * m_viewport.zoom,
        height() / 2.0 + (p.y + m_viewport.pan.y) * m_viewport.zoom};
}

Vec2 GraphSceneView::toWorld(QPointF s) const
{
    return {(s.x() - width() / 2.0) / m_viewport.zoom - m_viewport.pan.x,
        (s.y() - height() / 2.0) / m_viewport.zoom - m_viewport.pan.y};
}

const GraphSpatialGrid& GraphSceneView::spatialGrid()
{
    if (!m_grid || m_grid->first != m_layoutGeneration)
        m_grid = std::pair {m_layoutGeneration, GraphSpatialGrid::build(m_layout.positions, 40)};
    return m_grid->second;
}

std::optional<QString> GraphSceneView::nodeID(QPointF screen)
{
    return GraphSpatialGrid::hit(spatialGrid(), m_layout.positions, m_statics.radii, toWorld(screen));
}

QList<GraphSceneView::NodeOnScreen> GraphSceneView::nodesOnScreen() const
{
    QList<NodeOnScreen> out;
    if (!m_graph)
        return out;
    for (const GraphNode& n : m_graph->nodes) {
        const auto p = m_layout.positions.constFind(n.id);
        if (p == m_layout.positions.cend() || !p->finite())
            continue;
        const QPointF c = toScreen(*p);
        if (rect().contains(c.toPoint()))
            out.append({n.id, n.label, n.fileType, c, m_statics.radii.value(n.id, 3) * m_viewport.zoom});
    }
    return out;
}

void GraphSceneView::toggleFilterKind(Role role)
{
    const QString key = GraphSceneFilter::prefsKey(role);
    if (key.isEmpty())
        return;
    Prefs::d().set(key, !m_enabledKinds.contains(role));
    m_enabledKinds = GraphSceneFilter::enabledKindsFromPrefs();
    m_legend->setEnabledKinds(m_enabledKinds);
    setHovered(std::nullopt);
    applyFilterAndSimulate(m_unfiltered);
}

void GraphSceneView::handleClick(QPointF at)
{
    if (!m_graph)
        return;
    const std::optional<QString> hit = nodeID(at);
    if (!hit) {
        m_selectedID.reset();
        updateHighlightCache();
        update();
        return;
    }
    const std::optional<QString> root = m_inputs.vaultRoot ? m_inputs.vaultRoot() : std::nullopt;
    const std::optional<GraphNode> node = m_graph->node(*hit);
    if (root && node && node->fileType == QLatin1String("document") && m_inputs.docs) {
        for (const VaultDoc& doc : m_inputs.docs()) {
            if (GraphBuilder::relativePath(doc.path, *root) == node->sourceFile) {
                if (m_inputs.onOpenNote)
                    m_inputs.onOpenNote(doc.path);
                return;
            }
        }
    }
    m_selectedID = m_selectedID == hit ? std::nullopt : hit;
    updateHighlightCache();
    update();
}

void GraphSceneView::updateNodeDrag(const QString& id, QPointF cursor)
{
    const Vec2 q = toWorld(cursor);
    const auto current = m_layout.positions.constFind(id);
    const bool unchanged = current != m_layout.positions.cend() && *current == q;
    m_layout.positions.insert(id, q);
    if (unchanged)
        return;
    ++m_layoutGeneration;
    m_lastMotion.start();
    update();
    if (m_dragState.drags(id) && m_task != Task::drag)
        beginNodeDragSimulation(id);
}

void GraphSceneView::setHovered(const std::optional<QString>& id)
{
    if (m_hoveredID == id)
        return;
    m_hoveredID = id;
    updateHighlightCache();
    update();
}

void GraphSceneView::setZoom(double zoom)
{
    m_hasUserAdjustedViewport = true;
    m_viewport.zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    update();
}

void GraphSceneView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_dragStart = event->position();
    m_dragStartPan = m_viewport.pan;
    m_pan = {};
    const std::optional<QString> hit = nodeID(event->position());
    m_dragState = hit ? GraphDragState::draggingNode(*hit) : GraphDragState::panning();
    if (hit)
        beginNodeDragSimulation(*hit);
    else
        m_hasUserAdjustedViewport = true;
}

void GraphSceneView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || !m_dragStart) {
        setHovered(nodeID(event->position()));
        return;
    }
    if (m_dragState.kind == GraphDragState::Kind::draggingNode) {
        updateNodeDrag(m_dragState.id, event->position());
        return;
    }
    const QPointF delta = event->position() - *m_dragStart;
    const Vec2 pan {m_dragStartPan.x + delta.x() / m_viewport.zoom, m_dragStartPan.y + delta.y() / m_viewport.zoom};
    if (const std::optional<Vec2> now = GraphPanCoalescePolicy::apply(m_pan, pan, m_clock.elapsed() / 1000.0)) {
        m_viewport.pan = *now;
        update();
    }
}

void GraphSceneView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_dragStart)
        return QWidget::mouseReleaseEvent(event);
    if (const std::optional<Vec2> held = GraphPanCoalescePolicy::flush(m_pan, m_clock.elapsed() / 1000.0)) {
        m_viewport.pan = *held;
        update();
    }
    const QPointF moved = event->position() - *m_dragStart;
    const GraphDragState state = m_dragState;
    m_dragState = GraphDragState::idle();
    m_dragStart.reset();
    if (std::hypot(moved.x(), moved.y()) < kClickThreshold) {
        if (state.kind == GraphDragState::Kind::draggingNode) {
            // A press that ends as a click gives the run it cut short back.
            cancelTask();
            if (m_interruptedSettle)
                resumeInterruptedSettle();
            else
                setSettled(true);
        }
        handleClick(event->position());
    } else if (state.kind == GraphDragState::Kind::draggingNode) {
        reheatAfterDrag(state.id);
    }
}

void GraphSceneView::leaveEvent(QEvent* event)
{
    setHovered(std::nullopt);
    QWidget::leaveEvent(event);
}

void GraphSceneView::wheelEvent(QWheelEvent* event)
{
    // A mouse has no pinch: Ctrl and the wheel zoom the same way.
    if (!(event->modifiers() & Qt::ControlModifier))
        return QWidget::wheelEvent(event);
    setZoom(m_viewport.zoom * std::pow(1.0015, event->angleDelta().y()));
    event->accept();
}

bool GraphSceneView::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            m_magnifyStartZoom = m_viewport.zoom;
            m_magnifyScale = 1;
            return true;
        case Qt::ZoomNativeGesture:
            if (!m_magnifyStartZoom) {
                m_magnifyStartZoom = m_viewport.zoom;
                m_magnifyScale = 1;
            }
            m_magnifyScale *= 1 + gesture->value();
            setZoom(m_magnifyScale * *m_magnifyStartZoom);
            return true;
        case Qt::EndNativeGesture:
            m_magnifyStartZoom.reset();
            return true;
        default:
            break;
        }
    }
    return QWidget::event(event);
}

void GraphSceneView::resizeEvent(QResizeEvent* event)
{
    m_building->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void GraphSceneView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_legend->raise();
    reload();
}

void GraphSceneView::hideEvent(QHideEvent* event)
{
    cancelTask();
    m_interruptedSettle.reset();
    QWidget::hideEvent(event);
}

void GraphSceneView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawScene(painter, size());
}

void GraphSceneView::paintNodeShape(QPainter& painter, QPointF at, double R, GraphNodeEncoding::NodeShape shape,
    const QBrush& fill, const QPen& outline)
{
    painter.setPen(outline);
    painter.setBrush(fill);
    if (shape == GraphNodeEncoding::NodeShape::diamond) {
        const QPointF pts[] = {{at.x(), at.y() - R}, {at.x() + R, at.y()}, {at.x(), at.y() + R}, {at.x() - R, at.y()}};
        painter.drawPolygon(pts, 4);
    } else {
        painter.drawEllipse(at, R, R);
    }
}

void GraphSceneView::drawScene(QPainter& painter, QSizeF size)
{
    if (!m_graph)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    const Pal pal(m_scheme);
    const bool dark = m_scheme == ColorScheme::dark;
    const double zoom = m_viewport.zoom;
    const auto screen = [&](Vec2 p) {
        return QPointF(size.width() / 2 + (p.x + m_viewport.pan.x) * zoom, size.height() / 2 + (p.y + m_viewport.pan.y) * zoom);
    };
    const GraphSceneModel::DrawList list = GraphSceneModel::buildDrawList(*m_graph, m_layout.positions, m_statics,
        m_hoveredID, m_selectedID, zoom, m_highlight.highlight, m_highlight.hoverNeighbors);

    // Edges in four styles, each drawn in one call.
    QList<QLineF> dimmedThin, dimmedWide, accent, inked, plain;
    for (const GraphSceneModel::DrawEdge& e : list.edges) {
        const QPointF a = screen(e.from), b = screen(e.to);
        const int ca = outsideClass(a, size), cb = outsideClass(b, size);
        if (ca != 0 && ca == cb)
            continue;
        const std::optional<QLineF> clipped = clippedTo(QLineF(a, b), QRectF(QPointF(-4, -4), size + QSizeF(8, 8)));
        if (!clipped)
            continue;
        const QLineF line = *clipped;
        switch (e.emphasis) {
        case Emphasis::dimmed:
            (e.highlighted ? dimmedWide : dimmedThin) << line;
            break;
        case Emphasis::accent:
            accent << line;
            break;
        case Emphasis::normal:
        case Emphasis::bright:
            (e.highlighted ? inked : plain) << line;
            break;
        }
    }
    const auto stroke = [](QPainter& on, const QList<QLineF>& lines, const QColor& colour, double width) {
        if (lines.isEmpty())
            return;
        QPen pen(colour, width);
        pen.setCosmetic(true);
        on.setPen(pen);
        on.drawLines(lines.constData(), int(lines.size()));
    };
    // The faint edges are laid down opaque on a layer that is blended once at their opacity: a translucent pen
    // would blend line by line, many times slower. The layer is kept while the same lines come again.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const auto faint = [&](EdgeLayer& cache, const QList<QLineF>& thin, const QList<QLineF>& wide, double opacity) {
        if (thin.isEmpty() && wide.isEmpty())
            return;
        const QSize pixels((size * dpr).toSize());
        QColor ink = pal.keyline;
        const double alpha = ink.alphaF();
        ink.setAlphaF(1);
        if (cache.image.size() != pixels || cache.image.devicePixelRatio() != dpr || cache.thin != thin
            || cache.wide != wide || cache.ink != ink) {
            if (cache.image.size() != pixels)
                cache.image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            cache.image.setDevicePixelRatio(dpr);
            cache.image.fill(Qt::transparent);
            stampLines(cache.image, thin, ink.rgba(), dpr);
            if (!wide.isEmpty()) {
                QPainter layer(&cache.image);
                layer.setRenderHint(QPainter::Antialiasing);
                stroke(layer, wide, ink, 1.6);
            }
            cache.thin = thin;
            cache.wide = wide;
            cache.ink = ink;
        }
        painter.save();
        painter.setOpacity(painter.opacity() * opacity * alpha);
        painter.drawImage(QPointF(0, 0), cache.image);
        painter.restore();
    };
    faint(m_edgeLayers[0], plain, {}, 0.6);
    faint(m_edgeLayers[1], dimmedThin, dimmedWide, 0.12);
    stroke(painter, inked, pal.ink, 1.6);
    stroke(painter, accent, Brand::yellow(), 1.6);

    struct Visible {
        const GraphSceneModel::DrawNode* node;
        QPointF at;
        double r;
    };
    QList<Visible> visible;
    QSet<QString> forced;
    QList<LabelLODPlan::Candidate> candidates;
    const QPointF centre(size.width() / 2, size.height() / 2);
    for (const GraphSceneModel::DrawNode& n : list.nodes) {
        const QPointF s = screen(n.position);
        const double r = n.radius * zoom;
        if (s.x() + r < -kMargin || s.x() - r > size.width() + kMargin || s.y() + r < -kMargin
            || s.y() - r > size.height() + kMargin)
            continue;
        visible.append({&n, s, r});
        if (!n.labelVisible)
            continue;
        if (n.emphasis == Emphasis::accent || n.emphasis == Emphasis::bright)
            forced.insert(n.id);
        else
            candidates.append({n.id, n.radius, QLineF(s, centre).length()});
    }
    const int cap = forced.size() <= 40 ? 40 - int(forced.size()) : 0;
    QSet<QString> labelled = forced;
    labelled.unite(LabelLODPlan::selectedIDs(candidates, cap));

    QFont plainFont = font();
    plainFont.setPixelSize(11);
    plainFont.setWeight(QFont::DemiBold);
    QFont emphasisFont = plainFont;
    emphasisFont.setPixelSize(13);
    QColor pill = pal.panel;
    pill.setAlphaF(0.92f);
    for (const Visible& v : visible) {
        const GraphSceneModel::DrawNode& n = *v.node;
        const bool dimmed = n.emphasis == Emphasis::dimmed, isAccent = n.emphasis == Emphasis::accent;
        const double R = isAccent ? v.r * 1.15 : v.r;
        QColor colour = roleColor(n.role);
        if (isAccent)
            colour = Brand::yellow();
        else if (dimmed)
            colour = faded(colour, 0.25);
        const GraphNodeEncoding::NodeShape shape = GraphNodeEncoding::encoding(n.role).shape;
        const bool ring = shape == GraphNodeEncoding::NodeShape::ring;
        const QPen outline = ring ? QPen(colour, 1.4)
                                  : QPen(dimmed ? faded(pal.keyline, 0.3) : pal.keyline,
                                        isAccent || n.highlighted ? 1.2 : 0.5);
        const QBrush fill = ring ? QBrush(pal.canvas) : QBrush(colour);
        if (R * 2 + 4 <= kSpriteMax) {
            // Small nodes are stamped from a sprite made once per look and size: thousands of them paint as blits.
            const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
            const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                                    .arg(int(shape))
                                    .arg(fill.color().rgba())
                                    .arg(outline.color().rgba())
                                    .arg(outline.widthF())
                                    .arg(std::lround(R * 4))
                                    .arg(dpr)
                                    .arg(int(m_scheme));
            auto sprite = m_sprites.constFind(key);
            if (sprite == m_sprites.cend()) {
                if (m_sprites.size() > 1024)
                    m_sprites.clear();
                const double side = std::ceil(R * 2 + 4);
                QImage image(QSize(int(side * dpr), int(side * dpr)), QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(dpr);
                image.fill(Qt::transparent);
                QPainter sp(&image);
                sp.setRenderHint(QPainter::Antialiasing);
                paintNodeShape(sp, QPointF(side / 2, side / 2), std::lround(R * 4) / 4.0, shape, fill, outline);
                sprite = m_sprites.insert(key, image);
            }
            const double side = sprite->width() / dpr;
            painter.drawImage(QPointF(v.at.x() - side / 2, v.at.y() - side / 2), *sprite);
        } else {
            paintNodeShape(painter, v.at, R, shape, fill, outline);
        }
        if (!n.labelVisible || !labelled.contains(n.id))
            continue;
        const QPointF labelAt(v.at.x(), v.at.y() + R + 8);
        if (isAccent || n.emphasis == Emphasis::bright) {
            const GraphLabelResolveCache::Key key {n.label, 13, 0, GraphLabelResolveCache::colorToken(false, dark),
                qint64(std::round(zoom * 4))};
            const QStaticText* text = m_labels.value(key);
            if (!text) {
                QStaticText made(n.label);
                made.setTextWidth(400);
                made.setTextFormat(Qt::PlainText);
                made.prepare(QTransform(), emphasisFont);
                m_labels.insert(made, key);
                text = m_labels.value(key);
            }
            painter.setFont(emphasisFont);
            const QSizeF measured = QFontMetricsF(emphasisFont).boundingRect(QRectF(0, 0, 400, 60), 0, n.label).size();
            QPainterPath path;
            path.addRoundedRect(QRectF(labelAt.x() - measured.width() / 2 - 5, labelAt.y() - measured.height() / 2 - 2,
                                    measured.width() + 10, measured.height() + 4),
                4, 4);
            painter.fillPath(path, pill);
            painter.setPen(pal.ink);
            painter.drawStaticText(QPointF(labelAt.x() - measured.width() / 2, labelAt.y() - measured.height() / 2), *text);
        } else {
            painter.setFont(plainFont);
            painter.setPen(dimmed ? faded(pal.soft, 0.5) : pal.ink);
            painter.drawText(QRectF(labelAt.x() - 200, labelAt.y() - 10, 400, 20), Qt::AlignCenter, n.label);
        }
    }
}

} // namespace tollvane
