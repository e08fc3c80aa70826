// The text layer on a 10,000-paragraph Markdown note: opening with the first paint of the viewport, one
// keystroke's relayout and repaint in the middle, scrolling a page, and memory per paragraph. Each figure is
// printed beside its goal and beside QPlainTextEdit doing the same work in the same run.
#include "bench/text/ViewBench.h"
#include "editor/text/LayoutManager.h"
#include "editor/text/TextStorage.h"
#include "editor/text/TextView.h"
#include "editor/text/tests/demo/MarkdownDemoView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <type_traits>

using namespace tollvane;
using namespace tollvane::bench;

namespace {

constexpr int paragraphCount = 10000;
constexpr int viewWidth = 800;
constexpr int viewHeight = 600;

QString makeNote()
{
    static const char* const pattern[] = {
        "# Heading %1",
        "This paragraph has **bold words** and a [[Linked note %1]] in a sentence that runs on for a while.",
        "- A list item with a little text, number %1",
        "",
        "## Section %1",
        "A longer paragraph wraps over several lines of the column: it talks about the weekly review, the plan for "
        "the editor, the way **concealment** hides syntax and the reason why the layer lays out paragraphs one by "
        "one instead of the whole note at once, item %1.",
        "Short line %1.",
        "Another paragraph with [[Another link]] and **more bold** text, then plain words to the end.",
        "### Third level %1",
        "Closing paragraph of block %1 with ordinary prose and no marks at all in it.",
    };
    QStringList lines;
    lines.reserve(paragraphCount);
    for (int i = 0; i < paragraphCount; ++i)
        lines << QString::fromUtf8(pattern[i % 10]).replace(QStringLiteral("%1"), QString::number(i / 10));
    return lines.join(QLatin1Char('\n'));
}

const QString& note()
{
    static const QString text = makeNote();
    return text;
}

// The note with the demo concealer's attributes, as an editor's styling pass leaves it.
const AttributedString& styledNote()
{
    static const AttributedString styled = [] {
        TextStorage storage;
        demo::MarkdownConcealer concealer;
        storage.setAttributedString(AttributedString(note(), concealer.baseAttributes()));
        concealer.style(storage, 0, storage.paragraphCount() - 1, -1);
        return storage.attributedSubstring({0, storage.length()});
    }();
    return styled;
}

QWidget& hostWindow()
{
    return bench::hostWindow(viewWidth, viewHeight);
}

// The layer's own view, given the note with its styling already applied (styling is the lexer's work).
template<class View = TextView> std::unique_ptr<View> openedView(bool styled = true)
{
    auto view = std::make_unique<View>(&hostWindow());
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setTextContainerInset(QSizeF(24, 16));
    view->setGeometry(0, 0, viewWidth, viewHeight);
    if constexpr (std::is_same_v<View, demo::MarkdownDemoView>) {
        if (!styled)
            view->setMarkdown(note());
        else
            view->setAttributedString(styledNote());
    } else {
        view->setAttributedString(styledNote());
    }
    view->show();
    PaintCounter counter;
    waitForPaint(view->viewport(), counter);
    return view;
}

std::unique_ptr<QPlainTextEdit> openedReference()
{
    auto edit = std::make_unique<QPlainTextEdit>(&hostWindow());
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setGeometry(0, 0, viewWidth, viewHeight);
    edit->setPlainText(note());
    edit->show();
    PaintCounter counter;
    waitForPaint(edit->viewport(), counter);
    return edit;
}

// Opening: the styled text goes into the storage, the viewport is laid out and painted once.
void BM_OpenAndFirstPaint(benchmark::State& state)
{
    openedView().reset(); // a warm process: fonts and glyph caches loaded
    settle();
    for (auto _ : state) {
        auto view = openedView();
        benchmark::DoNotOptimize(view->paintCount());
        state.PauseTiming();
        view.reset();
        settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenAndFirstPaint)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", minimum);

// The same with the demo's regex concealer styling the whole note first.
void BM_OpenStyleAndFirstPaint(benchmark::State& state)
{
    openedView<demo::MarkdownDemoView>(false).reset();
    settle();
    for (auto _ : state) {
        auto view = openedView<demo::MarkdownDemoView>(false);
        state.PauseTiming();
        view.reset();
        settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenStyleAndFirstPaint)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", minimum);

void BM_Reference_OpenAndFirstPaint(benchmark::State& state)
{
    openedReference().reset();
    settle();
    for (auto _ : state) {
        auto edit = openedReference();
        state.PauseTiming();
        edit.reset();
        settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Reference_OpenAndFirstPaint)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", minimum);

// One keystroke in the middle of the note: the storage edit, the demo's restyle of that paragraph, the relayout
// and the repaint of what changed. Alternating insertion and deletion keeps the note as it was.
void BM_KeystrokeInTheMiddle(benchmark::State& state)
{
    auto view = openedView<demo::MarkdownDemoView>();
    const int middle = paragraphCount / 2 + 5; // a long, wrapping paragraph
    const int at = view->textStorage().paragraphContentRange(middle).location + 20;
    view->setSelectedRange({at, 0});
    view->scrollRangeToVisible({at, 0});
    settle();
    const quint64 layoutsBefore = view->layoutManager().paragraphLayoutCount();
    const quint64 paintsBefore = view->paintCount();
    bool insert = true;
    for (auto _ : state) {
        if (insert)
            view->insertText(QStringLiteral("x"));
        else
            view->deleteBackward();
        insert = !insert;
        settle();
    }
    state.counters["layouts/key"]
        = double(view->layoutManager().paragraphLayoutCount() - layoutsBefore) / double(state.iterations());
    state.counters["paints/key"] = double(view->paintCount() - paintsBefore) / double(state.iterations());
}
BENCHMARK(BM_KeystrokeInTheMiddle)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", minimum);

void BM_Reference_KeystrokeInTheMiddle(benchmark::State& state)
{
    auto edit = openedReference();
    QTextCursor cursor(edit->document()->findBlockByNumber(paragraphCount / 2 + 5));
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 20);
    edit->setTextCursor(cursor);
    edit->ensureCursorVisible();
    settle();
    bool insert = true;
    for (auto _ : state) {
        if (insert)
            edit->insertPlainText(QStringLiteral("x"));
        else
            edit->textCursor().deletePreviousChar();
        insert = !insert;
        settle();
    }
}
BENCHMARK(BM_Reference_KeystrokeInTheMiddle)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", minimum);

// The least a relayout can cost: QTextLayout on that one paragraph's text.
void BM_Reference_QTextLayoutOneParagraph(benchmark::State& state)
{
    const QString text = note().split(QLatin1Char('\n')).at(paragraphCount / 2 + 5);
    const QFont font = demo::DemoStyle::standard().body;
    for (auto _ : state) {
        QTextLayout layout(text, font);
        layout.beginLayout();
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(viewWidth - 60);
        }
        layout.endLayout();
        benchmark::DoNotOptimize(layout.lineCount());
    }
}
BENCHMARK(BM_Reference_QTextLayoutOneParagraph)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", minimum);

void BM_ScrollAPage(benchmark::State& state)
{
    auto view = openedView();
    scrollPages(state, *view);
}
BENCHMARK(BM_ScrollAPage)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", minimum);

void BM_ScrollAPageViewportMode(benchmark::State& state)
{
    auto view = openedView();
    view->layoutManager().setLayoutMode(LayoutMode::viewport);
    scrollPages(state, *view);
}
BENCHMARK(BM_ScrollAPageViewportMode)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", minimum);

void BM_Reference_ScrollAPage(benchmark::State& state)
{
    auto edit = openedReference();
    scrollPages(state, *edit);
}
BENCHMARK(BM_Reference_ScrollAPage)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", minimum);

// Where opening spends its time: creating the view, filling the storage, the first layout pass, the first paint.
struct OpenBreakdown {
    double widget = 0, storage = 0, layout = 0, paint = 0;
};

OpenBreakdown measureOpenBreakdown()
{
    std::vector<OpenBreakdown> runs;
    openedView().reset();
    settle();
    for (int i = 0; i < 7; ++i) {
        OpenBreakdown b;
        styledNote();
        QElapsedTimer timer;
        timer.start();
        auto view = std::make_unique<TextView>(&hostWindow());
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view->setTextContainerInset(QSizeF(24, 16));
        view->setGeometry(0, 0, viewWidth, viewHeight);
        b.widget = timer.nsecsElapsed() / 1e6;
        timer.restart();
        view->setAttributedString(styledNote());
        b.storage = timer.nsecsElapsed() / 1e6;
        timer.restart();
        view->show();
        view->flushPendingLayout();
        b.layout = timer.nsecsElapsed() / 1e6;
        timer.restart();
        PaintCounter counter;
        waitForPaint(view->viewport(), counter);
        b.paint = timer.nsecsElapsed() / 1e6;
        runs.push_back(b);
        view.reset();
        settle();
    }
    std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) {
        return a.widget + a.storage + a.layout + a.paint < b.widget + b.storage + b.layout + b.paint;
    });
    return runs[runs.size() / 2];
}

size_t heapInUse()
{
    malloc_trim(0);
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd; // heap chunks and the large blocks malloc maps separately
}

struct MemoryFigures {
    double storage = 0; // bytes per paragraph: text, paragraphs and attribute runs
    double geometry = 0; // layout geometry of every paragraph, laid out
    double textLayouts = 0; // one cached QTextLayout
    double reference = 0; // QTextDocument of QPlainTextEdit, laid out
};

MemoryFigures measureMemory()
{
    MemoryFigures m;
    styledNote();
    const size_t base = heapInUse();
    auto storage = std::make_unique<TextStorage>();
    {
        // A text of its own (not shared with the cached note), so its bytes count here.
        AttributedString own;
        own.append(styledNote());
        storage->setAttributedString(own);
    }
    const size_t withStorage = heapInUse();
    m.storage = double(withStorage - base) / paragraphCount;

    auto layout = std::make_unique<LayoutManager>();
    layout->setTextLayoutCacheLimit(1);
    layout->setTextStorage(storage.get());
    layout->textContainer().setSize(QSizeF(viewWidth - 60, 1e7));
    layout->ensureLayoutForTextContainer();
    const size_t withGeometry = heapInUse();
    m.geometry = double(withGeometry - withStorage) / paragraphCount;

    constexpr int cached = 1000;
    layout->setTextLayoutCacheLimit(cached);
    for (int p = 0; p < cached; ++p)
        layout->caretRectForCharacterIndex(storage->paragraphContentRange(p).location);
    m.textLayouts = double(heapInUse() - withGeometry) / cached;
    layout.reset();
    storage.reset();

    const size_t beforeReference = heapInUse();
    {
        auto edit = std::make_unique<QPlainTextEdit>();
        edit->resize(viewWidth, viewHeight);
        edit->setPlainText(note());
        for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next())
            edit->document()->documentLayout()->blockBoundingRect(block);
        m.reference = double(heapInUse() - beforeReference) / paragraphCount;
    }
    return m;
}

// Collects the run figures for the closing summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::pair<double, std::string>> times; // name -> (median real time, unit)
    std::map<std::string, std::pair<double, std::string>> minimums;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median" && run.aggregate_name != "min")
                continue;
            std::string name = run.benchmark_name();
            if (const auto slash = name.find('/'); slash != std::string::npos)
                name.resize(slash);
            auto& into = run.aggregate_name == "min" ? minimums : times;
            into[name] = {run.GetAdjustedRealTime(), benchmark::GetTimeUnitString(run.time_unit)};
        }
    }
    double ms(const std::string& name, bool lowest = false) const
    {
        const auto& from = lowest ? minimums : times;
        auto it = from.find(name);
        if (it == from.end())
            return -1;
        const auto& [value, unit] = it->second;
        if (unit == "us")
            return value / 1000;
        if (unit == "ns")
            return value / 1e6;
        return value;
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const OpenBreakdown open = measureOpenBreakdown();
    const MemoryFigures memory = qEnvironmentVariableIsSet("BENCH_TEXT_NO_MEMORY") ? MemoryFigures() : measureMemory();

    std::printf("\nText layer on a %d-paragraph note (%lld UTF-16 units), view %dx%d in an open window, offscreen\n",
        paragraphCount, static_cast<long long>(note().size()), viewWidth, viewHeight);
    std::printf("medians of 5 repetitions (the lowest repetition in brackets)\n");
    std::printf("%-38s %22s %10s %24s\n", "figure", "layer", "goal", "QPlainTextEdit");
    auto row = [&](const char* label, const std::string& name, const char* goal, const std::string& reference) {
        std::printf("%-38s %9.3f ms (%7.3f) %10s %10.3f ms (%7.3f)\n", label, reporter.ms(name),
            reporter.ms(name, true), goal, reporter.ms(reference), reporter.ms(reference, true));
    };
    auto sub = [&](const char* label, const std::string& name) {
        std::printf("%-38s %9.3f ms (%7.3f)\n", label, reporter.ms(name), reporter.ms(name, true));
    };
    row("open + first paint of the viewport", "BM_OpenAndFirstPaint", "< 30 ms", "BM_Reference_OpenAndFirstPaint");
    std::printf("  (median split: view %.2f ms, storage %.2f ms, layout pass %.2f ms, first paint %.2f ms)\n",
        open.widget, open.storage, open.layout, open.paint);
    sub("  with the demo styling the whole note", "BM_OpenStyleAndFirstPaint");
    row("keystroke: relayout + repaint", "BM_KeystrokeInTheMiddle", "< 1 ms", "BM_Reference_KeystrokeInTheMiddle");
    sub("  QTextLayout of that paragraph alone", "BM_Reference_QTextLayoutOneParagraph");
    row("scroll a page", "BM_ScrollAPage", "< 4 ms", "BM_Reference_ScrollAPage");
    sub("  in the viewport layout mode", "BM_ScrollAPageViewportMode");
    std::printf("memory per paragraph: storage %.0f B, laid-out geometry %.0f B, a cached QTextLayout %.0f B "
                "(QPlainTextEdit's document, laid out: %.0f B)\n",
        memory.storage, memory.geometry, memory.textLayouts, memory.reference);
    delete &hostWindow();
    benchmark::Shutdown();
    return 0;
}
