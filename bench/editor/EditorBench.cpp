// The Markdown editor on a 10,000-line note with headings, lists, tasks, tables, code, wikilinks and embeds:
// opening to the first paint, one keystroke's restyle and repaint in the middle, and scrolling a page. Each
// figure is printed beside the plain text system doing the same work on the same text, already styled, in the
// same run. Then the whole editor opening pathological notes (an embed, then one piece repeated to N and 2N
// characters) beside prose of the same size.
#include "bench/PathologicalNotes.h"
#include "bench/text/ViewBench.h"
#include "editor/markdown/EditorCoordinator.h"
#include "editor/markdown/RestylePipeline.h"
#include "editor/text/LayoutManager.h"
#include "editor/text/TextStorage.h"
#include "editor/text/TextView.h"
#include "editor/textview/MarkdownTextView.h"
#include "markdown/StyleRuns.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

using namespace tollvane;
using namespace tollvane::bench;

namespace {

constexpr int lineCount = 10000;
constexpr int viewWidth = 800;
constexpr int viewHeight = 600;

QString makeNote()
{
    return markdownBenchNote(lineCount, true);
}

const QString& note()
{
    static const QString text = makeNote();
    return text;
}

void waitForPaint(QWidget* viewport)
{
    PaintCounter counter;
    bench::waitForPaint(viewport, counter);
}

QWidget& hostWindow()
{
    return bench::hostWindow(viewWidth, viewHeight);
}

RestyleResolvers resolvers()
{
    RestyleResolvers r;
    r.imageNaturalSize = [](QStringView) { return std::optional<QSizeF>(QSizeF(400, 200)); };
    r.wikilinkResolves = [](QStringView title) { return title.startsWith(u"Linked"); };
    return r;
}

struct Editor {
    std::unique_ptr<TextView> view;
    std::unique_ptr<EditorCoordinator> coordinator;
};

std::unique_ptr<TextView> newView()
{
    auto view = std::make_unique<TextView>(&hostWindow());
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setTextContainerInset(QSizeF(24, 16));
    view->setGeometry(0, 0, viewWidth, viewHeight);
    return view;
}

// The editor: the plain note in, the production styling, the first paint.
Editor openedEditor()
{
    Editor e;
    e.view = newView();
    e.view->setString(note());
    e.coordinator = std::make_unique<EditorCoordinator>(*e.view, resolvers());
    e.view->show();
    waitForPaint(e.view->viewport());
    return e;
}

// The same note with the editor's attributes, as the plain text system receives it.
const AttributedString& styledNote()
{
    static const AttributedString styled = [] {
        Editor e;
        e.view = newView();
        e.view->setString(note());
        e.coordinator = std::make_unique<EditorCoordinator>(*e.view, resolvers());
        return e.view->textStorage().attributedSubstring({0, e.view->textStorage().length()});
    }();
    return styled;
}

std::unique_ptr<TextView> openedPlain()
{
    auto view = newView();
    view->setAttributedString(styledNote());
    view->show();
    waitForPaint(view->viewport());
    return view;
}

#define EDITOR_BENCH(fn, unit)                                                                                         \
    BENCHMARK(fn)->Unit(unit)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true)->ComputeStatistics(           \
        "min", minimum)

void BM_Editor_OpenAndFirstPaint(benchmark::State& state)
{
    openedEditor();
    settle();
    for (auto _ : state) {
        Editor e = openedEditor();
        state.PauseTiming();
        e.coordinator.reset();
        e.view.reset();
        settle();
        state.ResumeTiming();
    }
}
EDITOR_BENCH(BM_Editor_OpenAndFirstPaint, benchmark::kMillisecond);

void BM_Plain_OpenAndFirstPaint(benchmark::State& state)
{
    openedPlain().reset();
    settle();
    for (auto _ : state) {
        auto view = openedPlain();
        state.PauseTiming();
        view.reset();
        settle();
        state.ResumeTiming();
    }
}
EDITOR_BENCH(BM_Plain_OpenAndFirstPaint, benchmark::kMillisecond);

// A letter typed and deleted in turn on a wrapping prose line in the middle; each iteration is one keystroke
// with its restyle (the editor) or without (plain), its relayout and the repaint.
template<class Setup> void keystrokes(benchmark::State& state, TextView& view, Setup&& setup)
{
    setup();
    int middle = lineCount / 2;
    while (!view.textStorage().paragraphText(middle).startsWith(u"A longer"))
        ++middle;
    const int at = view.textStorage().paragraphContentRange(middle).location + 20;
    view.setSelectedRange({at, 0});
    view.scrollRangeToVisible({at, 0});
    settle();
    const int restyledBefore = RestylePipeline::debugRestyledLineCount;
    double restyleNs = 0;
    bool insert = true;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (insert)
            view.insertText(QStringLiteral("x"));
        else
            view.deleteBackward();
        restyleNs += double(timer.nsecsElapsed());
        insert = !insert;
        settle();
    }
    state.counters["edit+restyle us"] = restyleNs / 1e3 / double(state.iterations());
    state.counters["lines restyled/key"]
        = double(RestylePipeline::debugRestyledLineCount - restyledBefore) / double(state.iterations());
}

void BM_Editor_Keystroke(benchmark::State& state)
{
    Editor e = openedEditor();
    keystrokes(state, *e.view, [] {});
    state.counters["blocks"] = double(e.coordinator->blockChromeGeometries().size());
    state.counters["blocks measured/key"] = e.coordinator->debugChromeQueriedSpanCount();
}
EDITOR_BENCH(BM_Editor_Keystroke, benchmark::kMicrosecond);

void BM_Plain_Keystroke(benchmark::State& state)
{
    auto view = openedPlain();
    keystrokes(state, *view, [] {});
}
EDITOR_BENCH(BM_Plain_Keystroke, benchmark::kMicrosecond);

void BM_Editor_ScrollAPage(benchmark::State& state)
{
    Editor e = openedEditor();
    scrollPages(state, *e.view);
}
EDITOR_BENCH(BM_Editor_ScrollAPage, benchmark::kMicrosecond);

void BM_Plain_ScrollAPage(benchmark::State& state)
{
    auto view = openedPlain();
    scrollPages(state, *view);
}
EDITOR_BENCH(BM_Plain_ScrollAPage, benchmark::kMicrosecond);

// The style-run pass alone for one keystroke, with the resolvers' generation kept (as the editor passes it) and
// with none (every wikilink and embed line rebuilt, as before).
void styleRunsKeystroke(benchmark::State& state, quint64 generation)
{
    MarkdownEditorStyle::LineRunCache lines;
    MarkdownEditorStyle::ConcealmentCache concealment;
    MarkdownEditorStyle::StyleRunsRequest request;
    request.wikilinkResolves = [](QStringView title) { return title.startsWith(u"Linked"); };
    request.imageNaturalSize = [](QStringView) { return std::optional<QSizeF>(QSizeF(400, 200)); };
    request.lineRunCache = &lines;
    request.concealmentCache = &concealment;
    request.resolverGeneration = generation;
    request.activeLines = {lineCount / 2};
    QString text = note();
    MarkdownEditorStyle::styleRuns(text, request);
    request.structureUnchanged = true;
    const int at = int(text.indexOf(u"A longer", text.size() / 2)) + 20;
    bool insert = true;
    for (auto _ : state) {
        if (insert)
            text.insert(at, u'x');
        else
            text.remove(at, 1);
        insert = !insert;
        benchmark::DoNotOptimize(MarkdownEditorStyle::styleRuns(text, request));
    }
    state.counters["lines rebuilt"] = concealment.debugConcealmentRebuiltLineCount;
}

void BM_StyleRuns_Keystroke(benchmark::State& state)
{
    styleRunsKeystroke(state, 1);
}
EDITOR_BENCH(BM_StyleRuns_Keystroke, benchmark::kMicrosecond);

void BM_StyleRuns_KeystrokeWithoutGeneration(benchmark::State& state)
{
    styleRunsKeystroke(state, 0);
}
EDITOR_BENCH(BM_StyleRuns_KeystrokeWithoutGeneration, benchmark::kMicrosecond);

// The whole note editor as the note page hosts it (input handlers, block chrome, menus), a letter typed and
// deleted in turn on an ordinary 80-character prose line, on a 5,000-line note and on a 50-line one: a key as
// the user presses it, through the key event, to the repaint.
void fullEditorKeystrokes(benchmark::State& state, int lines)
{
    MarkdownTextView editor(&hostWindow());
    editor.setGeometry(0, 0, viewWidth, viewHeight);
    editor.setText(markdownBenchNote(lines, true));
    editor.show();
    DropAwareTextView& view = editor.textView();
    view.setFocus();
    settle();
    int line = lines / 2;
    while (line < lines && !view.textStorage().paragraphText(line).startsWith(u"Closing paragraph"))
        ++line;
    const TextRange content = view.textStorage().paragraphContentRange(line);
    view.setSelectedRange({content.location + 40, 0});
    view.scrollRangeToVisible({content.location + 40, 0});
    settle();
    bool insert = true;
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, insert ? Qt::Key_X : Qt::Key_Backspace, Qt::NoModifier,
            insert ? QStringLiteral("x") : QString());
        QApplication::sendEvent(&view, &press);
        settle();
        insert = !insert;
    }
    state.counters["line chars"] = double(content.length);
}

void BM_FullEditor_Keystroke5000Lines(benchmark::State& state)
{
    fullEditorKeystrokes(state, 5000);
}
EDITOR_BENCH(BM_FullEditor_Keystroke5000Lines, benchmark::kMicrosecond);

void BM_FullEditor_Keystroke50Lines(benchmark::State& state)
{
    fullEditorKeystrokes(state, 50);
}
EDITOR_BENCH(BM_FullEditor_Keystroke50Lines, benchmark::kMicrosecond);

// The whole note editor as the note page hosts it, from the text handed over to the first paint.
void openPathological(benchmark::State& state, std::string text)
{
    const QString note = u"![[pic.png]] "_qs + QString::fromStdString(text);
    for (auto _ : state) {
        MarkdownTextView editor(&hostWindow());
        editor.setGeometry(0, 0, viewWidth, viewHeight);
        editor.setText(note);
        editor.show();
        waitForPaint(editor.textView().viewport());
        state.PauseTiming();
        editor.hide();
        settle();
        state.ResumeTiming();
    }
}

std::string openName(const std::string& piece, int times)
{
    return "open/" + piece + (times == 1 ? " N" : " 2N");
}

// The milliseconds of each open, by name.
class OpenReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_name.function_name.rfind("open/", 0) == 0)
                ms[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::vector<Pathological> opened = pathological();
    opened.insert(opened.begin(), {"prose", "word "});
    for (const Pathological& in : opened)
        for (const int times : {1, 2})
            benchmark::RegisterBenchmark(openName(in.name, times).c_str(), openPathological, in.text(times))
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(1);
    benchmark::Initialize(&argc, argv);
    std::printf("Goals: keystroke <= 1 ms and <= 2x plain; open and first paint <= 30 ms; the whole editor's keystroke\n"
                "on the 5,000-line note <= 8 ms and <= 1.5x the same keystroke on the 50-line note.\n");
    OpenReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nthe editor opening an embed and N = %d characters (goal: linear, about 2x at 2N; within a few\n"
                "times prose of its size)\n%-20s %10s %10s %8s %12s\n",
        pathologicalChars, "input", "N ms", "2N ms", "2N / N", "N / prose");
    const auto prose = reporter.ms.find(openName("prose", 1));
    for (const Pathological& in : opened) {
        const auto a = reporter.ms.find(openName(in.name, 1));
        const auto b = reporter.ms.find(openName(in.name, 2));
        if (a == reporter.ms.end() || b == reporter.ms.end() || prose == reporter.ms.end())
            continue;
        std::printf("%-20s %10.1f %10.1f %7.2fx %11.2fx\n", in.name.c_str(), a->second, b->second,
            b->second / a->second, a->second / prose->second);
    }
    benchmark::Shutdown();
    return 0;
}
