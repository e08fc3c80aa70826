// One keystroke inside a 200-row table in the editor, beside one keystroke in plain prose of the same length
// in the same run: the text view's table guards, the edit, the restyle with the table scan cache and geometry,
// and the relayout. Also the table planners alone (the Tab and caret-guard work of one key).
#include "bench/text/ViewBench.h"
#include "editor/markdown/EditorCoordinator.h"
#include "editor/tables/TableKeys.h"
#include "editor/tables/TableMetaCaret.h"
#include "editor/text/TextStorage.h"
#include "editor/text/TextView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

using namespace tollvane;
using namespace tollvane::bench;

namespace {

constexpr int rows = 200;

QString tableNote()
{
    QStringList lines {u"# Table"_qs, u""_qs, u"| Name | Value | Note |"_qs, u"| --- | --- | --- |"_qs};
    for (int i = 0; i < rows; ++i)
        lines << u"| row %1 | %2 | a note about row %1 |"_qs.arg(i).arg(i * 7);
    lines << u"<!-- tollvane:table {\"columnWidths\":[0.3,0.2,0.5],\"rowHeights\":[],\"rowColors\":[],\"columnColors\":[],\"headerColumn\":false} -->"_qs;
    lines << u""_qs << u"After the table."_qs;
    return lines.join(u'\n');
}

// Prose lines of the same lengths as the table note's lines.
QString plainNote()
{
    QStringList out;
    for (const QString& line : tableNote().split(u'\n'))
        out << QString(line.size(), u'w').replace(4, 1, u' ');
    return out.join(u'\n');
}

struct Editor {
    std::unique_ptr<TextView> view;
    std::unique_ptr<EditorCoordinator> coordinator;
};

Editor opened(const QString& text)
{
    Editor e;
    e.view = std::make_unique<TextView>(&hostWindow(800, 600));
    e.view->resize(800, 600);
    e.view->setString(text);
    e.coordinator = std::make_unique<EditorCoordinator>(*e.view);
    e.view->show();
    settle();
    return e;
}

void keystrokes(benchmark::State& state, const QString& text)
{
    Editor e = opened(text);
    const int line = 4 + rows / 2;
    const int at = e.view->textStorage().paragraphContentRange(line).location + 8;
    e.view->setSelectedRange({at, 0});
    e.view->scrollRangeToVisible({at, 0});
    settle();
    bool insert = true;
    double keyNs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QString current = e.view->string();
        // What the text view asks before typing and deleting.
        benchmark::DoNotOptimize(TableMetaCaret::adjustedRange(current, e.view->selectedRange()));
        if (insert) {
            e.view->insertText(u"x"_qs);
        } else {
            benchmark::DoNotOptimize(TableKeys::plan(current, e.view->selectedRange().location, TableKeys::Key::backspace));
            e.view->deleteBackward();
        }
        keyNs += double(timer.nsecsElapsed());
        insert = !insert;
        settle();
    }
    state.counters["key us"] = keyNs / 1e3 / double(state.iterations());
}

void BM_TableKeystroke(benchmark::State& state)
{
    keystrokes(state, tableNote());
}

void BM_PlainKeystrokeSameLength(benchmark::State& state)
{
    keystrokes(state, plainNote());
}

void BM_TablePlannersOneKey(benchmark::State& state)
{
    const QString text = tableNote();
    const int at = int(text.indexOf(u"| row 100 |")) + 8;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TableMetaCaret::adjustedRange(text, TextRange(at, 0)));
        benchmark::DoNotOptimize(TableKeys::plan(text, at, TableKeys::Key::tab));
    }
}

#define TABLE_BENCH(fn)                                                                                                \
    BENCHMARK(fn)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true)->ComputeStatistics( \
        "min", minimum)

TABLE_BENCH(BM_TableKeystroke);
TABLE_BENCH(BM_PlainKeystrokeSameLength);
TABLE_BENCH(BM_TablePlannersOneKey);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::printf("Goal: a keystroke inside a %d-row table under 2 ms, beside plain text of the same length.\n", rows);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
