// The graph page at scale, one run: a generated vault of 10,000 notes with tags, its graph built by the graph
// index, then (1) one Barnes-Hut step against the exact pairwise step on the same layout, with the RMS error of the
// tree's repulsion against the exact pairs; (2) the settle run's longest hold of the main thread; (3) a frame of
// the view, with its edge layer kept and with it redrawn, against painting the same discs and lines directly: one
// pass of opaque one-pixel lines in the faint edges' colour over white, then anti-aliased discs. Goals: the tree step at least 10x faster, forces
// within 5 % RMS, no hold over 50 ms, a frame within 2x the direct painting and under 16 ms. The run ends with the
// figures printed beside their references.
#include "graph/ForceLayout.h"
#include "graph/GraphIndexController.h"
#include "graph/GraphLayoutCache.h"
#include "graph/GraphSceneModel.h"
#include "graph/QuadTree.h"
#include "graph/views/GraphSceneView.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

using namespace tollvane;
using Vec2 = ForceLayout::Vec2;

namespace {

constexpr int kNotes = 10000;

// The figures the run prints at its end, each beside its reference; milliseconds, negative when not measured.
struct Figures {
    double treeStep = -1, exactStep = -1, hold = -1, frameKept = -1, frameMoved = -1, direct = -1, directCut = -1;
    double forceErrorPercent = -1;
};
Figures& figures()
{
    static Figures f;
    return f;
}

// Wall milliseconds a round of the loop, measured beside the library's own timing.
struct PerRound {
    double& into;
    QElapsedTimer clock;
    qint64 rounds = 0;
    explicit PerRound(double& target)
        : into(target)
    {
        clock.start();
    }
    ~PerRound() { into = rounds ? clock.nsecsElapsed() / 1e6 / double(rounds) : -1; }
};

QApplication& app()
{
    static int argc = 1;
    static char name[] = "bench_graph";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication a(argc, argv);
    return a;
}

struct World {
    QTemporaryDir dir;
    std::unique_ptr<GraphIndexController> controller;
    VaultGraph graph;
    QStringList ids;
    QList<ForceLayout::Edge> edges;
    ForceLayout::State layout;
    GraphForceProfile::Resolved profile;
};

World& world()
{
    static World w = [] {
        World out;
        app();
        for (int i = 0; i < kNotes; ++i) {
            QFile f(QDir(out.dir.path()).filePath(QStringLiteral("note-%1.md").arg(i)));
            f.open(QIODevice::WriteOnly);
            f.write(QStringLiteral("---\ntitle: Note %1\ntags: [t%2]\n---\nSee [[Note %3]] and [[Note %4]]\n")
                        .arg(i)
                        .arg(i % 40)
                        .arg((i * 7 + 3) % kNotes)
                        .arg((i + 1) % kNotes)
                        .toUtf8());
        }
        const QString root = out.dir.path();
        out.controller = std::make_unique<GraphIndexController>([root] { return std::optional<QString>(root); });
        out.controller->start();
        QElapsedTimer wait;
        wait.start();
        while (!out.controller->currentGraph() && wait.elapsed() < 300000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        out.graph = out.controller->currentGraph().value_or(VaultGraph {});
        for (const GraphNode& n : out.graph.nodes)
            out.ids << n.id;
        for (const GraphEdge& e : out.graph.edges)
            out.edges.append({e.source, e.target});
        // A spread-out layout, as a settled graph of this size has: seeds on a disc of about 40 units per node.
        out.layout.positions = ForceLayout::seededPositions(out.ids, 40 * std::sqrt(double(out.ids.size())));
        out.profile = GraphForceProfile::resolve(ForceLayout::settleConfig(false), out.graph.nodes, out.graph.edges);
        return out;
    }();
    return w;
}

void BM_StepBarnesHut(benchmark::State& state)
{
    World& w = world();
    PerRound round(figures().treeStep);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            ForceLayout::step(w.layout, w.ids, w.edges, w.profile.config, {}, w.profile.weights, true));
        ++round.rounds;
    }
    state.counters["nodes"] = double(w.ids.size());
}
BENCHMARK(BM_StepBarnesHut)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_StepExactPairs(benchmark::State& state)
{
    World& w = world();
    PerRound round(figures().exactStep);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            ForceLayout::step(w.layout, w.ids, w.edges, w.profile.config, {}, w.profile.weights, false));
        ++round.rounds;
    }
}
BENCHMARK(BM_StepExactPairs)->Unit(benchmark::kMillisecond)->Iterations(3);

// The tree's repulsion against the exact pairs, node by node, as an RMS relative to the exact forces. Charges
// equal: with mixed charges a far cell acts with its largest charge, by design, not the pairs' own.
void BM_TreeForceError(benchmark::State& state)
{
    World& w = world();
    std::vector<QuadTree::Body> bodies;
    for (const QString& id : w.ids)
        bodies.push_back({id, w.layout.positions.value(id), 1});
    const QuadTree::Tree tree = QuadTree::build(bodies);
    double err = 0, ref = 0;
    for (auto _ : state) {
        err = ref = 0;
        for (size_t i = 0; i < bodies.size(); i += 10) {
            const Vec2 approx = QuadTree::force(bodies[i], tree, 0.9, 28000, 0.001);
            Vec2 exact;
            for (const QuadTree::Body& o : bodies) {
                if (o.id == bodies[i].id)
                    continue;
                const Vec2 d = o.position - bodies[i].position;
                const double dist = d.length();
                exact = exact + d * (-28000 / (dist * dist * dist));
            }
            err += std::pow(approx.x - exact.x, 2) + std::pow(approx.y - exact.y, 2);
            ref += exact.x * exact.x + exact.y * exact.y;
        }
    }
    state.counters["rms_error_percent"] = 100 * std::sqrt(err / ref);
    figures().forceErrorPercent = 100 * std::sqrt(err / ref);
}
BENCHMARK(BM_TreeForceError)->Unit(benchmark::kMillisecond)->Iterations(1);

std::unique_ptr<GraphSceneView> makeView()
{
    World& w = world();
    GraphLayoutCache::shared().clear();
    GraphSceneView::Inputs inputs;
    inputs.lockState = [] { return vaultcrypto::VaultLockState::plaintext(); };
    auto view = std::make_unique<GraphSceneView>(ColorScheme::light, *w.controller, inputs);
    view->resize(1280, 800);
    view->show();
    return view;
}

// The settle run of the whole graph for five seconds: the longest the main thread went without turning its loop.
void BM_SettleMainThreadHold(benchmark::State& state)
{
    double longest = 0;
    int frames = 0;
    for (auto _ : state) {
        auto view = makeView();
        QElapsedTimer clock, run;
        clock.start();
        run.start();
        qint64 last = 0;
        while (run.elapsed() < 5000 && view->taskRunning()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const qint64 now = clock.elapsed();
            longest = std::max(longest, double(now - last));
            last = now;
            ++frames;
        }
    }
    state.counters["longest_hold_ms"] = longest;
    figures().hold = longest;
    state.counters["loop_turns"] = frames;
}
BENCHMARK(BM_SettleMainThreadHold)->Unit(benchmark::kMillisecond)->Iterations(1);

std::unique_ptr<GraphSceneView>& settledView()
{
    static std::unique_ptr<GraphSceneView> view = [] {
        auto v = makeView();
        QElapsedTimer run;
        run.start();
        while (run.elapsed() < 3000 && v->taskRunning())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        v->hide(); // stops the run; the layout stays
        v->resize(1280, 800);
        return v;
    }();
    return view;
}

// A frame of the settled, unmoving view: the edges' layer is kept from the frame before.
void BM_FrameOfTheView(benchmark::State& state)
{
    GraphSceneView& view = *settledView();
    QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
    PerRound round(figures().frameKept);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter p(&image);
        view.drawScene(p, QSizeF(1280, 800));
        ++round.rounds;
    }
    state.counters["zoom"] = view.viewport().zoom;
}
BENCHMARK(BM_FrameOfTheView)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A frame whose edges moved, as every frame of a settle run: the canvas alternates by a pixel, so every line
// shifts and the edges' layer is drawn again.
void BM_FrameOfTheViewEdgesMoved(benchmark::State& state)
{
    GraphSceneView& view = *settledView();
    QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
    int turn = 0;
    PerRound round(figures().frameMoved);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter p(&image);
        view.drawScene(p, QSizeF(1280 - (turn++ % 2), 800));
        ++round.rounds;
    }
}
BENCHMARK(BM_FrameOfTheViewEdgesMoved)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same discs and lines painted straight from the positions, as a plain painter would: the lines in one
// drawLines call with a cosmetic one-pixel pen in the faint edges' colour already blended over white (opaque),
// then every node as an anti-aliased disc. The floor a frame is held against.
void paintDirect(QImage& image, const QColor& lineColour, bool lineAntialiased, bool cutToCanvas = false)
{
    GraphSceneView& view = *settledView();
    const VaultGraph& graph = *view.graph();
    const auto& positions = view.layoutState().positions;
    static const auto statics = GraphSceneModel::SceneStatics::compute(graph, 12);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, lineAntialiased);
    QList<QLineF> lines;
    lines.reserve(graph.edges.size());
    const QRectF canvas(0, 0, image.width(), image.height());
    for (const GraphEdge& e : graph.edges) {
        const QLineF l(view.toScreen(positions.value(e.source)), view.toScreen(positions.value(e.target)));
        if (cutToCanvas && !QRectF(l.p1(), l.p2()).normalized().adjusted(-1, -1, 1, 1).intersects(canvas))
            continue;
        lines << l;
    }
    QPen line(lineColour, 1.0);
    line.setCosmetic(true);
    p.setPen(line);
    p.drawLines(lines.constData(), int(lines.size()));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::gray, 0.5));
    p.setBrush(QColor(0x2E, 0x86, 0xDE));
    for (const GraphNode& n : graph.nodes) {
        const double r = statics.radii.value(n.id, 3) * view.viewport().zoom;
        const QPointF at = view.toScreen(positions.value(n.id));
        if (cutToCanvas && !canvas.adjusted(-r, -r, r, r).contains(at))
            continue;
        p.drawEllipse(at, r, r);
    }
}

void BM_FrameDirectDiscsAndLines(benchmark::State& state)
{
    QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
    PerRound round(figures().direct);
    for (auto _ : state) {
        paintDirect(image, QColor(160, 160, 160), false);
        ++round.rounds;
    }
}
BENCHMARK(BM_FrameDirectDiscsAndLines)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same painter skipping the discs off the canvas and the lines whose box misses it: the direct painting at its
// cheapest without cutting lines itself, a stricter reference than the one above.
void BM_FrameDirectOnCanvasOnly(benchmark::State& state)
{
    QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
    PerRound round(figures().directCut);
    for (auto _ : state) {
        paintDirect(image, QColor(160, 160, 160), false, true);
        ++round.rounds;
    }
}
BENCHMARK(BM_FrameDirectOnCanvasOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// For scale only: the same with the lines translucent and anti-aliased, which the raster engine blends pixel by
// pixel, line by line.
void BM_FrameDirectTranslucentAALines(benchmark::State& state)
{
    QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        paintDirect(image, QColor(0, 0, 0, 90), true);
}
BENCHMARK(BM_FrameDirectTranslucentAALines)->Unit(benchmark::kMillisecond)->Iterations(2);

void printFigures()
{
    const Figures& f = figures();
    const auto row = [](const char* what, double value, const char* against, double reference, const char* verdict) {
        if (value < 0 || reference < 0)
            return;
        std::printf("%-44s %9.2f ms   %-34s %9.2f ms   %s\n", what, value, against, reference, verdict);
    };
    std::printf("\nFigures beside their references (wall time, this run)\n");
    // The tree's walks are shared out over the pool's free threads, the exact pairs run on one.
    std::printf("threads a Barnes-Hut step may use: %d\n", QThread::idealThreadCount());
    row("Barnes-Hut step", f.treeStep, "exact pairwise step", f.exactStep,
        f.treeStep * 10 <= f.exactStep ? "ok (10x faster)" : "MISSED (10x faster)");
    if (f.forceErrorPercent >= 0)
        std::printf("%-44s %9.4f %%    %-34s %9.2f %%    %s\n", "Barnes-Hut forces, RMS against exact pairs",
            f.forceErrorPercent, "goal", 5.0, f.forceErrorPercent <= 5 ? "ok" : "MISSED");
    row("longest main-thread hold while settling", f.hold, "goal", 50, f.hold <= 50 ? "ok" : "MISSED");
    row("longest main-thread hold while settling", f.hold, "one Barnes-Hut step (main before)", f.treeStep, "");
    const auto frame = [&](const char* what, double value) {
        row(what, value, "direct discs and lines", f.direct,
            value <= 2 * f.direct && value < 16 ? "ok (within 2x, under 16 ms)" : "MISSED (within 2x, under 16 ms)");
        row(what, value, "direct, on-canvas only", f.directCut, value <= 2 * f.directCut ? "within 2x" : "over 2x");
    };
    frame("frame, edges moved (every settle frame)", f.frameMoved);
    frame("frame, edges kept", f.frameKept);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printFigures();
    return 0;
}
