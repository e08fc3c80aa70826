#include "graph/views/GraphSceneView.h"

#include "design/Brand.h"
#include "design/L10n.h"
#include "design/Pal.h"
#include "diagnostics/MarrowbeckLog.h"
#include "foundation/OffMainThread.h"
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
#include <QThreadPool>
#include <QWheelEvent>
#include <latch>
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
// pixel, which over thousands of canvas-long edges is seconds a frame. The lines are shared out to a few threads,
// each marking a byte a pixel of its own (a quarter of the layer's size, so it stays in the core's cache), and the
// marks are spread to the layer in one pass.
void markLines(std::vector<uint8_t>& marks, int w, int h, const QList<QLineF>& lines, qsizetype begin, qsizetype end,
    qreal dpr)
{
    const QRectF bounds(0, 0, w - 1, h - 1);
    marks.assign(size_t(w) * size_t(h), 0);
    uint8_t* mark = marks.data();
    for (qsizetype i = begin; i < end; ++i) {
        const QLineF& logical = lines.at(i);
        const std::optional<QLineF> line = clippedTo(QLineF(logical.p1() * dpr, logical.p2() * dpr), bounds);
        if (!line)
            continue;
        int x0 = int(std::lround(line->x1())), y0 = int(std::lround(line->y1()));
        const int x1 = int(std::lround(line->x2())), y1 = int(std::lround(line->y2()));
        const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0), sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        int err = dx + dy;
        for (;;) {
            mark[qsizetype(y0) * w + x0] = 1;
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

void stampLines(QImage& image, const QList<QLineF>& lines, QRgb colour, qreal dpr)
{
    constexpr qsizetype kLinesPerThread = 1000, kMaxThreads = 6;
    const int w = image.width(), h = image.height();
    const qsizetype threads = std::clamp<qsizetype>(lines.size() / kLinesPerThread, 1, kMaxThreads);
    static std::vector<uint8_t> marks[kMaxThreads]; // frames are painted on the main thread only, one at a time
    const qsizetype share = (lines.size() + threads - 1) / threads;
    const auto part = [&](qsizetype t) {
        markLines(marks[t], w, h, lines, std::min(lines.size(), t * share), std::min(lines.size(), (t + 1) * share), dpr);
    };
    std::latch finished(threads - 1);
    for (qsizetype t = 1; t < threads; ++t) {
        const auto job = [&, t] {
            part(t);
            finished.count_down();
        };
        // A pool busy to the last thread must not stall the frame: the share then runs here.
        if (!QThreadPool::globalInstance()->tryStart(job))
            job();
    }
    part(0);
    finished.wait();
    uint8_t* merged = marks[0].data();
    for (qsizetype t = 1; t < threads; ++t) {
        const uint8_t* other = marks[t].data();
        for (size_t i = 0, n = size_t(w) * size_t(h); i < n; ++i)
            merged[i] |= other[i];
    }
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const uint8_t* marked = merged + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x)
            row[x] = marked[x] ? colour : 0;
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
        rebuildNodeIndex();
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
    rebuildNodeIndex();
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

GraphSceneView::SettleBatch GraphSceneView::advanceSettle(const SettleRun& run, ForceLayout::State state)
{
    const qsizetype n = run.ids.size();
    const double L = run.profile.config.springLength, dt = run.profile.config.timeStep;
    QElapsedTimer slice;
    slice.start();
    SettleBatch out;
    out.steps = run.steps;
    out.budgetMet = run.budget < 1;
    bool done = out.budgetMet;
    while (!done) {
        const ForceLayout::State next
            = ForceLayout::step(state, run.ids, run.edges, run.profile.config, {}, run.profile.weights, n > 63);
        ++out.steps;
        out.energyMet = n == 0 || L <= 0 || dt * std::sqrt(ForceLayout::kineticEnergy(next) / double(n)) / L <= 0.001;
        out.budgetMet = out.steps >= run.budget;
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
        out.frozen = common == 0 ? L * 0.001 >= 0 : std::sqrt(moved / double(common)) <= L * 0.001;
        state = next;
        // From rest the first steps move little by construction: the velocities are still building up, so the
        // energy and the movement count only once the run is past its warm-up.
        if (out.steps < std::min(run.budget, kSettleWarmUpSteps))
            out.energyMet = out.frozen = false;
        done = out.energyMet || out.budgetMet || out.frozen;
        if (slice.elapsed() >= kSliceMs)
            break;
    }
    out.done = done;
    out.ordered = orderedPositions(run.ids, state.positions);
    out.state = std::move(state);
    return out;
}

void GraphSceneView::settleFrame()
{
    // The steps run on the pool, one batch at a time; the main thread only takes a finished batch and starts the
    // next from it, so a step of a large graph never holds the interface. The frame starts a batch only when none
    // is out (the first, or after one that a cancelled run dropped).
    if (!m_settleBatchOut)
        launchSettleBatch(m_layout);
}

void GraphSceneView::launchSettleBatch(const ForceLayout::State& from)
{
    m_settleBatchOut = true;
    const quint64 ticket = m_settleTicket;
    OffMainThread::onPool<SettleBatch>(
        this, [run = m_settle, from] { return advanceSettle(run, from); },
        [this, ticket](SettleBatch batch) {
            m_settleBatchOut = false;
            if (ticket != m_settleTicket || m_task != Task::settle)
                return; // the run it belonged to was cancelled
            m_settle.steps = batch.steps;
            if (!batch.done)
                launchSettleBatch(batch.state);
            finishSettleBatch(std::move(batch));
        });
}

void GraphSceneView::finishSettleBatch(SettleBatch batch)
{
    const qsizetype n = m_settle.ids.size();
    publish(batch.state, std::move(batch.ordered));
    GraphLayoutCache::shared().store(m_layout.positions, m_settle.fingerprint, batch.done);
    if (!batch.done)
        return;
    cancelTask();
    setSettled(true);
    applyAutoFitIfNeeded();
    if (batch.frozen && !batch.energyMet && !batch.budgetMet)
        log(GraphSettleLog::froze(int(n), m_settle.steps));
    log(GraphSettleLog::summary(batch.budgetMet && !batch.energyMet && !batch.frozen, m_settle.steps, m_settle.budget, int(n)));
    if (const std::optional<QString> root = m_inputs.vaultRoot ? m_inputs.vaultRoot() : std::nullopt)
        GraphLayoutCache::shared().persistToDisk(*root, m_inputs.lockState());
}

void GraphSceneView::cancelTask(bool keepInterruptedSettle)
{
    if (m_task == Task::settle && keepInterruptedSettle)
        m_interruptedSettle = m_settle;
    ++m_settleTicket; // a batch still on the worker is dropped when it comes back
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

void GraphSceneView::publish(const ForceLayout::State& state, std::vector<std::optional<Vec2>> ordered)
{
    m_layout = state;
    ++m_layoutGeneration;
    if (m_graph && ordered.size() == size_t(m_graph->nodes.size())) {
        m_ordered = std::move(ordered);
        m_orderedGeneration = m_layoutGeneration;
    }
    update();
}

std::vector<std::optional<Vec2>> GraphSceneView::orderedPositions(const QStringList& ids, const ForceLayout::Positions& positions)
{
    std::vector<std::optional<Vec2>> out;
    out.reserve(size_t(ids.size()));
    for (const QString& id : ids) {
        const auto at = positions.constFind(id);
        out.push_back(at == positions.cend() ? std::nullopt : std::optional<Vec2>(*at));
    }
    return out;
}

const std::vector<std::optional<Vec2>>& GraphSceneView::orderedLayout()
{
    if (m_orderedGeneration != m_layoutGeneration) {
        m_ordered = orderedPositions(nodeIDs(), m_layout.positions);
        m_orderedGeneration = m_layoutGeneration;
    }
    return m_ordered;
}

void GraphSceneView::rebuildNodeIndex()
{
    ++m_graphGeneration;
    m_nodeIndex = {};
    m_emphasis = {};
    if (!m_graph)
        return;
    const qsizetype n = m_graph->nodes.size();
    QHash<QString, qsizetype> index;
    index.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const GraphNode& node = m_graph->nodes.at(i);
        index.insert(node.id, i);
        m_nodeIndex.radius.push_back(m_statics.radii.value(node.id, 3.0));
        m_nodeIndex.role.push_back(GraphSceneModel::roleOf(node.fileType));
        m_nodeIndex.topDegree.push_back(m_statics.topDegreeIDs.contains(node.id));
    }
    // Duplicate ids share the first one's position, as a lookup by id gives.
    for (const GraphEdge& e : m_graph->edges)
        m_nodeIndex.edges.emplace_back(index.value(e.source, -1), index.value(e.target, -1));
}

const GraphSceneView::EmphasisIndex& GraphSceneView::emphasisIndex()
{
    EmphasisIndex& x = m_emphasis;
    if (x.graphGeneration == m_graphGeneration && x.hovered == m_hoveredID && x.selected == m_selectedID)
        return x;
    x = {m_hoveredID, m_selectedID, m_graphGeneration, {}, {}, {}, {}, {}};
    const QSet<QString>& highlight = m_highlight.highlight;
    const QSet<QString>& hoverSet = m_highlight.hoverNeighbors;
    for (const GraphNode& n : m_graph->nodes) {
        x.nodeLabel.push_back(n.id == m_hoveredID || n.id == m_selectedID || hoverSet.contains(n.id));
        x.nodeHighlighted.push_back(highlight.contains(n.id));
        x.nodeEmphasis.push_back(!m_hoveredID ? Emphasis::normal
                : n.id == *m_hoveredID        ? Emphasis::accent
                : hoverSet.contains(n.id)     ? Emphasis::bright
                                              : Emphasis::dimmed);
    }
    for (const GraphEdge& e : m_graph->edges) {
        x.edgeHighlighted.push_back(!highlight.isEmpty() && highlight.contains(e.source) && highlight.contains(e.target));
        x.edgeEmphasis.push_back(!m_hoveredID ? Emphasis::normal
                : (e.source == *m_hoveredID || e.target == *m_hoveredID) ? Emphasis::accent
                                                                          : Emphasis::dimmed);
    }
    return x;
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
    // The user put the node there: the next launch shows it there too.
    if (const std::optional<QString> root = m_inputs.vaultRoot ? m_inputs.vaultRoot() : std::nullopt)
        GraphLayoutCache::shared().persistToDisk(*root, m_inputs.lockState());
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
    // The draw list's nodes and edges by index: the same as GraphSceneModel::buildDrawList gives, without its
    // string lookups, which for a large graph were most of a frame.
    const std::vector<std::optional<Vec2>>& at = orderedLayout();
    const EmphasisIndex& marks = emphasisIndex();
    const NodeIndex& index = m_nodeIndex;

    // Edges in four styles, each drawn in one call.
    QList<QLineF> dimmedThin, dimmedWide, accent, inked, plain;
    const QRectF canvas(QPointF(-4, -4), size + QSizeF(8, 8));
    for (size_t k = 0; k < index.edges.size(); ++k) {
        const auto [from, to] = index.edges[k];
        if (from < 0 || to < 0 || !at[size_t(from)] || !at[size_t(to)])
            continue;
        const QPointF a = screen(*at[size_t(from)]), b = screen(*at[size_t(to)]);
        const int ca = outsideClass(a, size), cb = outsideClass(b, size);
        if (ca != 0 && ca == cb)
            continue;
        const std::optional<QLineF> clipped = clippedTo(QLineF(a, b), canvas);
        if (!clipped)
            continue;
        const QLineF line = *clipped;
        struct {
            Emphasis emphasis;
            bool highlighted;
        } e {marks.edgeEmphasis[k], bool(marks.edgeHighlighted[k])};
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
        size_t node;
        QPointF at;
        double r;
    };
    QList<Visible> visible;
    QSet<QString> forced;
    QList<LabelLODPlan::Candidate> candidates;
    const QPointF centre(size.width() / 2, size.height() / 2);
    const QList<GraphNode>& nodes = m_graph->nodes;
    for (size_t i = 0; i < at.size(); ++i) {
        if (!at[i])
            continue;
        const QPointF s = screen(*at[i]);
        const double r = index.radius[i] * zoom;
        if (s.x() + r < -kMargin || s.x() - r > size.width() + kMargin || s.y() + r < -kMargin
            || s.y() - r > size.height() + kMargin)
            continue;
        visible.append({i, s, r});
        if (!(marks.nodeLabel[i] || (zoom >= 0.6 && index.topDegree[i])))
            continue;
        const Emphasis emphasis = marks.nodeEmphasis[i];
        if (emphasis == Emphasis::accent || emphasis == Emphasis::bright)
            forced.insert(nodes.at(qsizetype(i)).id);
        else
            candidates.append({nodes.at(qsizetype(i)).id, index.radius[i], QLineF(s, centre).length()});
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
    QColor roleColours[5];
    for (const Role role : GraphSceneModel::allRoles())
        roleColours[int(role)] = roleColor(role);
    const qreal spriteDpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    for (const Visible& v : visible) {
        const GraphNode& node = nodes.at(qsizetype(v.node));
        const struct {
            const QString& id;
            const QString& label;
            Role role;
            bool labelVisible, highlighted;
            Emphasis emphasis;
        } n {node.id, node.label, index.role[v.node], marks.nodeLabel[v.node] || (zoom >= 0.6 && index.topDegree[v.node]),
            bool(marks.nodeHighlighted[v.node]), marks.nodeEmphasis[v.node]};
        const bool dimmed = n.emphasis == Emphasis::dimmed, isAccent = n.emphasis == Emphasis::accent;
        const double R = isAccent ? v.r * 1.15 : v.r;
        QColor colour = roleColours[int(n.role)];
        if (isAccent)
            colour = Brand::yellow();
        else if (dimmed)
            colour = faded(colour, 0.25);
        const GraphNodeEncoding::NodeShape shape = GraphNodeEncoding::encoding(n.role).shape;
        const bool ring = shape == GraphNodeEncoding::NodeShape::ring;
        const QColor outlineColour = ring ? colour : dimmed ? faded(pal.keyline, 0.3) : pal.keyline;
        const double outlineWidth = ring ? 1.4 : isAccent || n.highlighted ? 1.2 : 0.5;
        const QColor fillColour = ring ? pal.canvas : colour;
        if (R * 2 + 4 <= kSpriteMax) {
            // Small nodes are stamped from a sprite made once per look and size: thousands of them paint as blits.
            const qreal dpr = spriteDpr;
            const SpriteKey key {int(shape), int(std::lround(R * 4)), int(std::lround(outlineWidth * 100)),
                int(std::lround(dpr * 100)), int(m_scheme), fillColour.rgba(), outlineColour.rgba()};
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
                paintNodeShape(sp, QPointF(side / 2, side / 2), std::lround(R * 4) / 4.0, shape, QBrush(fillColour),
                    QPen(outlineColour, outlineWidth));
                sprite = m_sprites.insert(key, image);
            }
            const double side = sprite->width() / dpr;
            painter.drawImage(QPointF(v.at.x() - side / 2, v.at.y() - side / 2), *sprite);
        } else {
            paintNodeShape(painter, v.at, R, shape, QBrush(fillColour), QPen(outlineColour, outlineWidth));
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
