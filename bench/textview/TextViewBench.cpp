// Opening a 10,000-line note in the whole editor, and one keystroke in its middle through the whole editor: the
// key event, the Backspace or typing chain, the edit pipeline with its write-back, the restyle and the repaint.
// Printed beside the text system alone doing the same on the same text in the same run. The second text view
// (band-by-band styling on the viewport layout) opens, scrolls and types in a note with lists, callouts, tasks
// and 3,000 lines without a blank line, beside the default editor on the same note.
#include "bench/text/ViewBench.h"
#include "editor/markdown/RestylePipeline.h"
#include "editor/text/TextStorage.h"
#include "editor/text/TextView.h"
#include "editor/textview/MarkdownTextView.h"
#include "editor/textview2/MarkdownTextView2.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <benchmark/benchmark.h>

#include <memory>

using namespace tollvane;
using namespace tollvane::bench;

namespace {

constexpr int lineCount = 10000;
constexpr int viewWidth = 800;
constexpr int viewHeight = 600;

QString makeNote()
{
    return markdownBenchNote(lineCount, false);
}

const QString& note()
{
    static const QString text = makeNote();
    return text;
}

// The default bench note with callouts mixed in, then 3,000 lines of lists, tasks and prose without a blank line.
QString makeBandNote()
{
    QStringList lines = markdownBenchNote(lineCount - 3000, false).split(QLatin1Char('\n'));
    for (int i = 0; i + 3 < int(lines.size()); i += 97) {
        lines[i] = QStringLiteral("> [!tip] A callout %1").arg(i);
        lines[i + 1] = QStringLiteral("> with a body line");
        lines[i + 2] = QString();
    }
    for (int i = 0; i < 3000; ++i) {
        switch (i % 4) {
        case 0: lines << QStringLiteral("- A list item in the long stretch, number %1, with **bold**").arg(i); break;
        case 1: lines << QStringLiteral("- [ ] A task in the long stretch %1").arg(i); break;
        case 2: lines << QStringLiteral("  - A nested item with [[Linked note %1]]").arg(i); break;
        default: lines << QStringLiteral("A longer line of prose in the stretch without blank lines, %1.").arg(i);
        }
    }
    return lines.join(QLatin1Char('\n'));
}

const QString& bandNote()
{
    static const QString text = makeBandNote();
    return text;
}

void waitForPaint(QWidget* viewport)
{
    PaintCounter counter;
    bench::waitForPaint(viewport, counter);
}

// A letter typed and deleted in turn on a wrapping prose line in the middle, as key events; each iteration is
// one keystroke with everything it sets off, up to the repaint.
void keystrokes(benchmark::State& state, TextView& view)
{
    int middle = lineCount / 2;
    while (!view.textStorage().paragraphText(middle).startsWith(u"A longer"))
        ++middle;
    const int at = view.textStorage().paragraphContentRange(middle).location + 20;
    view.setFocus();
    view.setSelectedRange({at, 0});
    view.scrollRangeToVisible({at, 0});
    settle();
    const int restyledBefore = RestylePipeline::debugRestyledLineCount;
    const int lengthBefore = view.textStorage().length();
    double typeNs = 0;
    double backspaceNs = 0;
    bool insert = true;
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, insert ? Qt::Key_X : Qt::Key_Backspace, Qt::NoModifier,
            insert ? QStringLiteral("x") : QString(QChar(u'\b')));
        QElapsedTimer timer;
        timer.start();
        QApplication::sendEvent(&view, &press);
        (insert ? typeNs : backspaceNs) += double(timer.nsecsElapsed());
        insert = !insert;
        settle();
    }
    if (std::abs(view.textStorage().length() - lengthBefore) > 1)
        state.SkipWithError("the keys did not type and delete");
    const double half = std::max(1.0, double(state.iterations()) / 2);
    state.counters["type us"] = typeNs / 1e3 / half;
    state.counters["backspace us"] = backspaceNs / 1e3 / half;
    state.counters["lines restyled/key"]
        = double(RestylePipeline::debugRestyledLineCount - restyledBefore) / double(state.iterations());
}

QWidget& host()
{
    return hostWindow(viewWidth, viewHeight);
}

void BM_MarkdownTextView_Keystroke(benchmark::State& state)
{
    MarkdownTextView editor(&host());
    editor.setGeometry(0, 0, viewWidth, viewHeight);
    editor.setText(note());
    editor.setVaultDocs({});
    QString written;
    QObject::connect(&editor, &MarkdownTextView::textEdited, [&](const QString& text) { written = text; });
    editor.show();
    waitForPaint(editor.textView().viewport());
    keystrokes(state, editor.textView());
    if (written.isEmpty())
        state.SkipWithError("no edit reached the binding");
}

void BM_TextSystem_Keystroke(benchmark::State& state)
{
    TextView view(&host());
    view.setTextContainerInset(QSizeF(24, 16));
    view.setGeometry(0, 0, viewWidth, viewHeight);
    view.setString(note());
    view.show();
    waitForPaint(view.viewport());
    keystrokes(state, view);
}

// The whole editor opening the note: made with its tools, filled, shown and painted once.
void BM_MarkdownTextView_Open(benchmark::State& state)
{
    for (auto _ : state) {
        MarkdownTextView editor(&host());
        editor.setGeometry(0, 0, viewWidth, viewHeight);
        editor.setText(note());
        editor.show();
        waitForPaint(editor.textView().viewport());
    }
}

void BM_TextSystem_Open(benchmark::State& state)
{
    for (auto _ : state) {
        TextView view(&host());
        view.setTextContainerInset(QSizeF(24, 16));
        view.setGeometry(0, 0, viewWidth, viewHeight);
        view.setString(note());
        view.show();
        waitForPaint(view.viewport());
    }
}

void BM_MarkdownTextView_BandNoteOpen(benchmark::State& state)
{
    for (auto _ : state) {
        MarkdownTextView editor(&host());
        editor.setGeometry(0, 0, viewWidth, viewHeight);
        editor.setText(bandNote());
        editor.show();
        waitForPaint(editor.textView().viewport());
    }
}

void BM_MarkdownTextView2_BandNoteOpen(benchmark::State& state)
{
    for (auto _ : state) {
        MarkdownTextView2 editor(&host());
        editor.setGeometry(0, 0, viewWidth, viewHeight);
        editor.setText(bandNote());
        editor.show();
        waitForPaint(editor.textView().viewport());
    }
}

void BM_MarkdownTextView_BandNoteScroll(benchmark::State& state)
{
    MarkdownTextView editor(&host());
    editor.setGeometry(0, 0, viewWidth, viewHeight);
    editor.setText(bandNote());
    editor.show();
    waitForPaint(editor.textView().viewport());
    scrollPages(state, editor.textView());
}

void BM_MarkdownTextView2_BandNoteScroll(benchmark::State& state)
{
    MarkdownTextView2 editor(&host());
    editor.setGeometry(0, 0, viewWidth, viewHeight);
    editor.setText(bandNote());
    editor.show();
    waitForPaint(editor.textView().viewport());
    scrollPages(state, editor.textView());
}

void BM_MarkdownTextView_BandNoteKeystroke(benchmark::State& state)
{
    MarkdownTextView editor(&host());
    editor.setGeometry(0, 0, viewWidth, viewHeight);
    editor.setText(bandNote());
    editor.show();
    waitForPaint(editor.textView().viewport());
    keystrokes(state, editor.textView());
}

void BM_MarkdownTextView2_BandNoteKeystroke(benchmark::State& state)
{
    MarkdownTextView2 editor(&host());
    editor.setGeometry(0, 0, viewWidth, viewHeight);
    editor.setText(bandNote());
    QString written;
    QObject::connect(&editor, &MarkdownTextView2::textEdited, [&](const QString& text) { written = text; });
    editor.show();
    waitForPaint(editor.textView().viewport());
    keystrokes(state, editor.textView());
    if (written.isEmpty())
        state.SkipWithError("no edit reached the binding");
}

#define KEY_BENCH(fn)                                                                                                  \
    BENCHMARK(fn)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true)            \
        ->ComputeStatistics("min", minimum)
KEY_BENCH(BM_MarkdownTextView_Keystroke);
KEY_BENCH(BM_TextSystem_Keystroke);
BENCHMARK(BM_MarkdownTextView_Open)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TextSystem_Open)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
KEY_BENCH(BM_MarkdownTextView_BandNoteKeystroke);
KEY_BENCH(BM_MarkdownTextView2_BandNoteKeystroke);
KEY_BENCH(BM_MarkdownTextView_BandNoteScroll);
KEY_BENCH(BM_MarkdownTextView2_BandNoteScroll);
BENCHMARK(BM_MarkdownTextView_BandNoteOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)
    ->ReportAggregatesOnly(true)->ComputeStatistics("min", minimum);
BENCHMARK(BM_MarkdownTextView2_BandNoteOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)
    ->ReportAggregatesOnly(true)->ComputeStatistics("min", minimum);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::printf("Goal: an editor keystroke in the middle of a 10,000-line note under 2 ms, beside the text "
                "system's own.\n");
    std::printf("Goal: the second text view on the band note: open and a scroll step within 1.0x of the default "
                "editor, a keystroke within 1.2x.\n");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
