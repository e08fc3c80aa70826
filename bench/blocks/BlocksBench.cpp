// One keystroke's block-layer work in a 10,000-line note with 500 headings and 200 toggles, beside the same
// keystroke in a plain 10,000-line note, in one run. A keystroke here is the edit, the style-run pass of the
// edited text, and what the editor asks of the block layer for it: the outline and the fold planners (asked
// several times, answered from the caches), the caret guards of the new caret, and the chevrons, toggle body
// layout and table-of-contents blocks the restyle draws.
#include "editor/blocks/BlockOutline.h"
#include "editor/blocks/Folds.h"
#include "editor/blocks/TableOfContentsScan.h"
#include "editor/blocks/Toggles.h"
#include "markdown/StyleRuns.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>

using namespace tollvane;

namespace {

constexpr int lineCount = 10000;

QString prose(int i)
{
    return QStringLiteral("A paragraph of ordinary prose, line %1, that talks about the plan for the week and runs on.").arg(i);
}

// Every 20th line a heading (500), every 50th line opens a toggle of five lines (200 toggles).
QString structuredNote()
{
    QStringList lines;
    lines.reserve(lineCount);
    int toggles = 0;
    while (lines.size() < lineCount) {
        const int i = int(lines.size());
        if (i % 50 == 10 && toggles < 200 && lines.size() + 5 <= lineCount) {
            lines << u"<details>"_qs << QStringLiteral("<summary>Toggle %1</summary>").arg(toggles) << QString()
                  << prose(i) << u"</details>"_qs;
            ++toggles;
        } else if (i % 20 == 0) {
            lines << QStringLiteral("## Heading %1").arg(i / 20);
        } else {
            lines << prose(i);
        }
    }
    return lines.join(u'\n');
}

QString plainNote()
{
    QStringList lines;
    lines.reserve(lineCount);
    for (int i = 0; i < lineCount; ++i)
        lines << prose(i);
    return lines.join(u'\n');
}

struct Figures {
    double structuredNs = 0;
    double plainNs = 0;
    double structuredBlockNs = 0;
    double plainBlockNs = 0;
} figures;

void keystrokes(benchmark::State& state, QString text, double& meanNs, double& blockMeanNs)
{
    MarkdownEditorStyle::LineRunCache lineRuns;
    MarkdownEditorStyle::ConcealmentCache concealment;
    MarkdownEditorStyle::StyleRunsRequest request;
    request.lineRunCache = &lineRuns;
    request.concealmentCache = &concealment;
    request.resolverGeneration = 1;
    request.activeLines = {lineCount / 2};
    request.collapsedToggles = {3, 40};
    request.collapsedHeadings = {7};
    MarkdownEditorStyle::styleRuns(text, request);
    request.structureUnchanged = true;

    BlockOutlineCache outline;
    FoldPlannerCache folds;
    const QSet<int> collapsedToggles {3, 40};
    const QSet<int> collapsedHeadings {7};
    quint64 generation = 1;
    const int at = int(text.indexOf(u"A paragraph", text.size() / 2)) + 20;
    bool insert = true;
    QElapsedTimer timer;
    double totalNs = 0;
    double blockNs = 0;
    for (auto _ : state) {
        timer.start();
        if (insert)
            text.insert(at, u'x');
        else
            text.remove(at, 1);
        ++generation;
        const int caret = insert ? at + 1 : at;
        insert = !insert;
        benchmark::DoNotOptimize(MarkdownEditorStyle::styleRuns(text, request));
        const qint64 styled = timer.nsecsElapsed();
        for (int ask = 0; ask < 3; ++ask) {
            benchmark::DoNotOptimize(outline.outline(text, generation).size());
            benchmark::DoNotOptimize(folds.headings(text, generation).size());
            benchmark::DoNotOptimize(folds.toggles(text, generation).size());
        }
        const TextRange selection {caret, 0};
        benchmark::DoNotOptimize(ToggleCaret::adjustedRange(text, selection, collapsedToggles));
        benchmark::DoNotOptimize(TOCCaret::adjustedRange(text, selection));
        benchmark::DoNotOptimize(HeadingFolds::adjustedRange(text, caret, 0, collapsedHeadings));
        benchmark::DoNotOptimize(ToggleTitle::adjustedRange(text, selection));
        benchmark::DoNotOptimize(ToggleCaret::skipDestination(text, caret, collapsedToggles));
        benchmark::DoNotOptimize(HeadingFolds::skipDestination(text, caret, collapsedHeadings));
        benchmark::DoNotOptimize(ToggleChevrons::chevrons(text, collapsedToggles).size());
        benchmark::DoNotOptimize(HeadingFolds::chevrons(text, collapsedHeadings).size());
        benchmark::DoNotOptimize(TableOfContentsScan::editorBlocks(text).size());
        const qint64 done = timer.nsecsElapsed();
        totalNs += double(done);
        blockNs += double(done - styled);
    }
    meanNs = totalNs / double(state.iterations());
    blockMeanNs = blockNs / double(state.iterations());
    state.counters["keystroke us"] = meanNs / 1e3;
    state.counters["block layer us"] = blockMeanNs / 1e3;
    state.counters["outline builds"] = outline.buildCount();
}

void BM_Blocks_Keystroke_HeadingsAndToggles(benchmark::State& state)
{
    keystrokes(state, structuredNote(), figures.structuredNs, figures.structuredBlockNs);
}
BENCHMARK(BM_Blocks_Keystroke_HeadingsAndToggles)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_Blocks_Keystroke_Plain(benchmark::State& state)
{
    keystrokes(state, plainNote(), figures.plainNs, figures.plainBlockNs);
}
BENCHMARK(BM_Blocks_Keystroke_Plain)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// Per-step figures of one keystroke, to see where the time goes.
void breakdown(const char* name, QString text)
{
    MarkdownEditorStyle::LineRunCache lineRuns;
    MarkdownEditorStyle::ConcealmentCache concealment;
    MarkdownEditorStyle::StyleRunsRequest request;
    request.lineRunCache = &lineRuns;
    request.concealmentCache = &concealment;
    request.resolverGeneration = 1;
    MarkdownEditorStyle::styleRuns(text, request);
    request.structureUnchanged = true;
    const int at = int(text.indexOf(u"A paragraph", text.size() / 2)) + 20;
    const QSet<int> collapsed {3, 40};
    const TextRange selection {at, 0};
    BlockOutlineCache outline;
    FoldPlannerCache folds;
    quint64 generation = 1;
    struct Step {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Step> steps {
        {"edit", [&] { text.insert(at, u'x'); text.remove(at, 1); ++generation; }},
        {"styleRuns", [&] { benchmark::DoNotOptimize(MarkdownEditorStyle::styleRuns(text, request)); }},
        {"outline", [&] { benchmark::DoNotOptimize(outline.outline(text, generation).size()); }},
        {"fold caches", [&] { benchmark::DoNotOptimize(folds.toggles(text, generation).size()); }},
        {"ToggleCaret.adjustedRange", [&] { benchmark::DoNotOptimize(ToggleCaret::adjustedRange(text, selection, collapsed)); }},
        {"TOCCaret.adjustedRange", [&] { benchmark::DoNotOptimize(TOCCaret::adjustedRange(text, selection)); }},
        {"HeadingFolds.adjustedRange", [&] { benchmark::DoNotOptimize(HeadingFolds::adjustedRange(text, at, 0, {7})); }},
        {"ToggleTitle.adjustedRange", [&] { benchmark::DoNotOptimize(ToggleTitle::adjustedRange(text, selection)); }},
        {"ToggleCaret.skipDestination", [&] { benchmark::DoNotOptimize(ToggleCaret::skipDestination(text, at, collapsed)); }},
        {"HeadingFolds.skipDestination", [&] { benchmark::DoNotOptimize(HeadingFolds::skipDestination(text, at, {7})); }},
        {"ToggleChevrons.chevrons", [&] { benchmark::DoNotOptimize(ToggleChevrons::chevrons(text, collapsed).size()); }},
        {"HeadingFolds.chevrons", [&] { benchmark::DoNotOptimize(HeadingFolds::chevrons(text, {7}).size()); }},
        {"TOC editorBlocks", [&] { benchmark::DoNotOptimize(TableOfContentsScan::editorBlocks(text).size()); }},
    };
    std::printf("%s:", name);
    for (const auto& step : steps) {
        QElapsedTimer timer;
        double ns = 0;
        for (int i = 0; i < 20; ++i) {
            timer.start();
            step.run();
            ns += double(timer.nsecsElapsed());
            if (step.name != steps.front().name)
                steps.front().run();
        }
        std::printf(" %s %.0f us;", step.name, ns / 20 / 1e3);
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--breakdown") {
        breakdown("structured", structuredNote());
        breakdown("plain", plainNote());
        return 0;
    }
    std::printf("Goal: a keystroke with 500 headings and 200 toggles within 1.5x of the plain note's.\n");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (figures.plainNs > 0 && figures.structuredNs > 0)
        std::printf("structured %.1f us, plain %.1f us, ratio %.2fx (goal <= 1.5x)\n", figures.structuredNs / 1e3,
            figures.plainNs / 1e3, figures.structuredNs / figures.plainNs);
    return 0;
}
