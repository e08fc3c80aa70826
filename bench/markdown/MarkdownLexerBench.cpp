// Lexing a generated 10,000-line note: the full lex, and the incremental relex after one character typed
// in the middle line, which is the path every keystroke takes. Prints both and their ratio.
#include "markdown/LineRunCache.h"
#include "markdown/StyleRuns.h"

#include <QStringList>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>

using namespace tollvane;
using namespace tollvane::MarkdownEditorStyle;

namespace {

constexpr int kLines = 10000;

// A realistic mix: headings, prose with emphasis and links, lists, tasks, quotes, callouts, fenced code in
// several languages, tables and a few non-ASCII lines.
QString generatedNote()
{
    const char16_t* prose[] = {
        u"The quarterly plan keeps **three goals** and one *stretch* goal, see [[Roadmap 2025]].",
        u"Ship the `sync` fix before Friday; ==blocked== on review from [the team](https://example.com/x).",
        u"Notes from the call: café opening moved to März, budget ~~20k~~ 25k.",
        u"A plain sentence without any syntax at all, long enough to wrap in a narrow column of the editor.",
    };
    QStringList lines;
    int i = 0;
    while (lines.size() < kLines) {
        switch (i++ % 12) {
        case 0:
            lines << QStringLiteral("## Section %1").arg(i);
            break;
        case 1:
        case 2:
        case 3:
            lines << QString::fromUtf16(prose[i % 4]);
            break;
        case 4:
            lines << u"- a bullet with [[Link]] and *emphasis*"_qs << u"  - nested item"_qs;
            break;
        case 5:
            lines << u"- [ ] follow up with @dana 📅 2025-03-01"_qs << u"- [x] done thing"_qs;
            break;
        case 6:
            lines << u"1. first"_qs << u"2. second"_qs;
            break;
        case 7:
            lines << u"> a quoted line with `code`"_qs << u"> [!note] Callout title"_qs;
            break;
        case 8:
            lines << u"```swift"_qs << u"let value = compute(42) // answer"_qs << u"struct Foo { var x: Int }"_qs
                  << u"```"_qs;
            break;
        case 9:
            lines << u"| Name | Value |"_qs << u"|---|:---:|"_qs << u"| a | 1 |"_qs << u"| b | 2 |"_qs;
            break;
        case 10:
            lines << u""_qs;
            break;
        case 11:
            lines << u"---"_qs;
            break;
        }
    }
    while (lines.size() > kLines)
        lines.removeLast();
    return lines.join(u'\n');
}

const QString& noteText()
{
    static const QString text = generatedNote();
    return text;
}

// The note with one character typed in the middle of its middle line.
const QString& editedText()
{
    static const QString text = [] {
        QString t = noteText();
        int start = 0;
        for (int line = 0; line < kLines / 2; ++line)
            start = int(t.indexOf(u'\n', start)) + 1;
        const int end = int(t.indexOf(u'\n', start));
        t.insert((start + end) / 2, u'x');
        return t;
    }();
    return text;
}

void fullLex(benchmark::State& state)
{
    for (auto _ : state) {
        LineRunCache cache;
        coreLineRuns(noteText(), cache);
        benchmark::DoNotOptimize(cache.lineCount());
    }
}

void incrementalRelex(benchmark::State& state)
{
    LineRunCache cache;
    coreLineRuns(noteText(), cache);
    bool edited = false;
    int touched = 0;
    for (auto _ : state) {
        edited = !edited;
        coreLineRuns(edited ? editedText() : noteText(), cache);
        touched = std::max(touched, cache.recomputedLineCount());
    }
    state.counters["lines_relexed"] = touched;
}

// The whole styling pass of a keystroke: the incremental relex, concealment reuse and the block overrides.
void keystrokeStyleRuns(benchmark::State& state)
{
    LineRunCache lines;
    ConcealmentCache cache;
    StyleRunsRequest request;
    request.lineRunCache = &lines;
    request.concealmentCache = &cache;
    request.wikilinkResolves = [](QStringView) { return true; };
    request.activeLines = {kLines / 2};
    styleRuns(noteText(), request);
    request.structureUnchanged = true;
    bool edited = false;
    int rebuilt = 0;
    for (auto _ : state) {
        edited = !edited;
        benchmark::DoNotOptimize(styleRuns(edited ? editedText() : noteText(), request));
        rebuilt = std::max(rebuilt, cache.debugConcealmentRebuiltLineCount);
    }
    state.counters["lines_restyled"] = rebuilt;
}

void fullStyleRuns(benchmark::State& state)
{
    for (auto _ : state) {
        StyleRunsRequest request;
        request.activeLines = {kLines / 2};
        benchmark::DoNotOptimize(styleRuns(noteText(), request));
    }
}

// Keeps the real time of each run so the ratio can be printed at the end.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            m_ms[run.benchmark_name()] = run.real_accumulated_time * 1e3 / double(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> m_ms; // milliseconds per iteration
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("full_lex_10000_lines", fullLex)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("incremental_relex_one_char", incrementalRelex)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("full_style_runs_10000_lines", fullStyleRuns)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("keystroke_style_runs", keystrokeStyleRuns)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double full = reporter.m_ms["full_lex_10000_lines"];
    const double incremental = reporter.m_ms["incremental_relex_one_char"];
    std::printf("\nfull lex of %d lines: %.3f ms (goal < 20 ms)\n", kLines, full);
    std::printf("incremental relex after one typed character: %.4f ms (goal < 0.2 ms)\n", incremental);
    if (incremental > 0)
        std::printf("ratio full / incremental: %.0f\n", full / incremental);
    const double fullStyle = reporter.m_ms["full_style_runs_10000_lines"];
    const double keystroke = reporter.m_ms["keystroke_style_runs"];
    std::printf("style runs of the whole note: %.3f ms; one keystroke's styling pass: %.4f ms (ratio %.0f)\n",
        fullStyle, keystroke, keystroke > 0 ? fullStyle / keystroke : 0.0);
    benchmark::Shutdown();
    return 0;
}
