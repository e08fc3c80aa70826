// A two-hour meeting transcript (4,000 lines): the incremental turn parse and the live line order after the last
// line is rewritten, as the companion does on every refresh, each against a goal of a tenth of a full parse of
// the same text measured in the same run.
#include "meetings/attribution/MeetingLiveOrder.h"
#include "meetings/attribution/TranscriptTurns.h"

#include <QStringList>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <random>

using namespace tollvane;

namespace {

constexpr int kLines = 4000;
constexpr double kGoalShare = 0.1;

const char* const kWords[] = {"so", "the", "release", "is", "ready", "apart", "from", "one", "crash", "we", "should",
    "ship", "on", "Friday", "budget", "review", "customer", "asked", "about", "the", "importer", "and", "whether",
    "it", "handles", "large", "files", "I", "think", "yes", "maybe", "next", "week", "really", "okay", "café",
    "résumé", "numbers", "look", "good", "team", "plan"};
const char* const kLabels[] = {"Me: ", "Them: ", "Speaker 1: ", "Speaker 2: "};

struct Texts {
    QString before; // the transcript with its last line as it was
    QString after; // the same with the last line rewritten (more words, one corrected)
};

QString line(std::mt19937& rng, int words)
{
    QString out = QString::fromLatin1(kLabels[rng() % std::size(kLabels)]);
    for (int i = 0; i < words; ++i) {
        out += QString::fromUtf8(kWords[rng() % std::size(kWords)]);
        out += (i + 1) % 9 == 0 ? QStringLiteral(". ") : QStringLiteral(" ");
    }
    return out.trimmed();
}

const Texts& texts()
{
    static const Texts t = [] {
        std::mt19937 rng(7);
        QStringList lines;
        for (int i = 0; i < kLines; ++i)
            lines.append(line(rng, 8 + int(rng() % 18)));
        Texts out;
        out.before = lines.join(QLatin1Char('\n'));
        // The recognizer revises the newest line: same speaker, same first word, more and other words after it.
        const QString first = lines.last().section(QLatin1Char(' '), 0, 1);
        lines.last() = first + QStringLiteral(" revised words and the rest of what was said, Friday.");
        out.after = lines.join(QLatin1Char('\n'));
        return out;
    }();
    return t;
}

void FullParse(benchmark::State& state)
{
    const QString& text = texts().after;
    for (auto _ : state)
        benchmark::DoNotOptimize(TranscriptTurns::parse(text));
}

void IncrementalParseLastLineRewritten(benchmark::State& state)
{
    const Texts& t = texts();
    IncrementalTurnParser parser;
    parser.parse(t.before);
    bool flip = false;
    for (auto _ : state) {
        // Each call sees the other version: the prefix matches, the last line changed.
        benchmark::DoNotOptimize(parser.parse(flip ? t.before : t.after));
        flip = !flip;
    }
}

void LiveOrderLastLineRewritten(benchmark::State& state)
{
    const Texts& t = texts();
    MeetingLiveOrder::State order = MeetingLiveOrder::update(MeetingLiveOrder::State::empty(), t.before, {});
    bool flip = false;
    for (auto _ : state) {
        order = MeetingLiveOrder::update(order, flip ? t.before : t.after, {});
        benchmark::DoNotOptimize(order);
        flip = !flip;
    }
}

BENCHMARK(FullParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(IncrementalParseLastLineRewritten)->Unit(benchmark::kMicrosecond);
BENCHMARK(LiveOrderLastLineRewritten)->Unit(benchmark::kMicrosecond);

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> us;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            us[run.benchmark_name()] = run.GetAdjustedRealTime(); // in the benchmark's unit (µs)
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    const Texts& t = texts();
    const qsizetype turns = TranscriptTurns::parse(t.after).size();
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double full = reporter.us["FullParse"];
    std::printf("\nMeeting transcript of %d lines (%lld characters, %lld turns), last line rewritten\n", kLines,
        static_cast<long long>(t.after.size()), static_cast<long long>(turns));
    const std::pair<const char*, const char*> rows[] = {
        {"IncrementalParseLastLineRewritten", "incremental turn parse"},
        {"LiveOrderLastLineRewritten", "live line order update"},
    };
    for (const auto& [name, label] : rows) {
        const double us = reporter.us[name];
        const double share = full > 0 ? us / full : 0.0;
        std::printf("  %-26s %9.1f us   %.3fx the full parse   goal <= %.1fx: %s\n", label, us, share, kGoalShare,
            share <= kGoalShare ? "met" : "MISSED");
    }
    std::printf("  %-26s %9.1f us   (TranscriptTurns::parse of the same text)\n", "full parse", full);
    return 0;
}
