// A finished copilot answer parsed and rendered into styled lines: 60,000 characters full of unclosed brackets,
// asterisks and backticks beside a plain answer of the same length, with the parser's work counter ("steps") beside
// the length. Linear inline parsing keeps the two within a small factor of each other; a rescan for each unclosed
// marker would make the first quadratic.
#include "copilot/answer/render/CopilotAnswerRendering.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

using namespace tollvane;

namespace {

QString answerOf(const QString& unit)
{
    QString text;
    while (text.size() < 60000)
        text += unit;
    text.truncate(60000);
    return text;
}

void renderAnswer(benchmark::State& state, const QString& text)
{
    CopilotNoteRouter router;
    router.isKnownNote = [](const QString& path) { return path == u"Trips/Zürich.md"; };
    qint64 steps = 0;
    for (auto _ : state) {
        const CopilotAnswerRendering rendering = CopilotAnswerRendering::make(text, router, false, &steps);
        benchmark::DoNotOptimize(rendering.lines.size());
    }
    state.counters["length"] = double(text.size());
    state.counters["steps"] = double(steps);
}

// One paragraph of prose, and the same length of prose whose brackets never close, with an asterisk and a backtick
// near its start that never close either: each is a table lookup, never a scan to the end.
void BM_AnswerPlainProse(benchmark::State& state)
{
    renderAnswer(state, answerOf(QStringLiteral("We decided to take the night train to Vienna and to book early. ")));
}
BENCHMARK(BM_AnswerPlainProse)->Unit(benchmark::kMillisecond);

void BM_AnswerUnclosedProse(benchmark::State& state)
{
    renderAnswer(state, QStringLiteral("Note *this and `that: ")
            + answerOf(QStringLiteral("We [decided to [take the [night train to [Vienna and [book early. ")).mid(22));
}
BENCHMARK(BM_AnswerUnclosedProse)->Unit(benchmark::kMillisecond);

// A long list, plain, and with an unclosed bracket, asterisk and backtick on every item.
void BM_AnswerPlainItems(benchmark::State& state)
{
    renderAnswer(state, answerOf(QStringLiteral("- We decided to take the night train\n")));
}
BENCHMARK(BM_AnswerPlainItems)->Unit(benchmark::kMillisecond);

void BM_AnswerUnclosedItems(benchmark::State& state)
{
    renderAnswer(state, answerOf(QStringLiteral("- We [decided to *take the `night train\n")));
}
BENCHMARK(BM_AnswerUnclosedItems)->Unit(benchmark::kMillisecond);

// Well-formed emphasis and links, the first 32 of them to a note: every run styled.
void BM_AnswerFormatted(benchmark::State& state)
{
    renderAnswer(state, answerOf(QStringLiteral("We **decided** to take the *night* train to [Zürich](Trips/Zürich) with `code`. ")));
}
BENCHMARK(BM_AnswerFormatted)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
