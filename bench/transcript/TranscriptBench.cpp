// The transcript text functions over a 10,000-word dictation: the sanitizer, custom-word correction
// with a 200-term glossary and cleanup windowing, each against a goal of 20 ms, beside a reference
// pass (lower-case and split the same text) measured in the same run.
#include "cleanup/CleanupWindowing.h"
#include "speech/CustomWordMatcher.h"
#include "speech/TranscriptSanitizer.h"

#include <QElapsedTimer>
#include <QStringList>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <random>
#include <string>

using namespace tollvane;

namespace {

constexpr int kWords = 10000;
constexpr int kTerms = 200;
constexpr double kGoalMs = 20.0;

const char* const kCommon[] = {"the", "be", "to", "of", "and", "a", "in", "that", "have", "it", "for", "not", "on",
    "with", "he", "as", "you", "do", "at", "this", "but", "his", "by", "from", "they", "we", "say", "her", "she", "or",
    "an", "will", "my", "one", "all", "would", "there", "their", "what", "so", "up", "out", "if", "about", "who", "get",
    "which", "go", "me", "when", "make", "can", "like", "time", "no", "just", "him", "know", "take", "people", "into",
    "year", "your", "good", "some", "could", "them", "see", "other", "than", "then", "now", "look", "only", "come",
    "its", "over", "think", "also", "back", "after", "use", "two", "how", "our", "work", "first", "well", "way", "even",
    "new", "want", "because", "any", "these", "give", "day", "most", "us", "meeting", "project", "release", "customer",
    "team", "budget", "schedule", "review", "design", "deadline", "server", "feature", "bug", "launch", "quarter",
    "report", "number", "plan", "today", "tomorrow", "morning", "decide", "ship", "test", "question", "answer",
    "problem", "idea", "email", "message", "document", "update", "version", "build", "deploy", "really", "actually",
    "basically", "probably", "maybe", "right", "okay", "yeah", "great", "thing", "things", "point", "next", "week",
    "month", "should", "need", "call", "send", "write", "read", "change", "keep", "start", "finish", "again", "still",
    "already", "soon", "later", "before", "while", "during", "between", "around"};

const char* const kSyllables[] = {"kor", "val", "zen", "tri", "mo", "dex", "qua", "lin", "vor", "sta", "pex", "rul",
    "nim", "bra", "cto", "fen", "gor", "hyl", "jas", "kel", "lum", "myr", "nox", "oph", "pry", "qin", "ros", "syl",
    "tav", "ulm", "vex", "wyn", "xan", "yor", "zul"};

QString syllables(std::mt19937& rng, int count)
{
    QString s;
    for (int i = 0; i < count; ++i)
        s += QString::fromLatin1(kSyllables[rng() % std::size(kSyllables)]);
    return s;
}

QString capitalized(QString s)
{
    if (!s.isEmpty())
        s[0] = s.at(0).toUpper();
    return s;
}

// 200 invented terms: camel-case names, single names, two- and three-word names.
QStringList glossary(std::mt19937& rng)
{
    QStringList terms;
    while (terms.size() < kTerms) {
        const int kind = int(terms.size() % 10);
        if (kind < 3)
            terms.append(capitalized(syllables(rng, 1)) + capitalized(syllables(rng, 2)));
        else if (kind < 7)
            terms.append(capitalized(syllables(rng, 3)));
        else if (kind < 9)
            terms.append(capitalized(syllables(rng, 2)) + QLatin1Char(' ') + capitalized(syllables(rng, 2)));
        else
            terms.append(capitalized(syllables(rng, 1)) + QLatin1Char(' ') + capitalized(syllables(rng, 2))
                + QLatin1Char(' ') + capitalized(syllables(rng, 1)));
    }
    return terms;
}

// How a recognizer mishears a term: lower case, a changed letter, or a camel-case name split in two.
QString misheard(const QString& term, std::mt19937& rng)
{
    QString heard = term.toLower();
    switch (rng() % 3) {
    case 0:
        break;
    case 1: {
        const qsizetype at = 1 + qsizetype(rng() % quint32(std::max<qsizetype>(1, heard.size() - 1)));
        if (at < heard.size() && heard.at(at).isLetter())
            heard[at] = QLatin1Char('a' + char(rng() % 26));
        break;
    }
    default:
        for (qsizetype i = 1; i < term.size(); ++i) {
            if (term.at(i).isUpper() && term.at(i - 1).isLower()) {
                heard.insert(i, QLatin1Char(' '));
                break;
            }
        }
    }
    return heard;
}

struct Corpus {
    QString raw; // as the recognizer gives it, with its artifacts
    QString sanitized; // what custom words and windowing see
    QStringList terms;
};

const Corpus& corpus()
{
    static const Corpus c = [] {
        std::mt19937 rng(14u);
        Corpus out;
        out.terms = glossary(rng);
        QString text;
        int inSentence = 0;
        int sentences = 0;
        for (int w = 0; w < kWords; ++w) {
            const quint32 roll = rng() % 100;
            QString word;
            if (roll < 3)
                word = misheard(out.terms.at(qsizetype(rng() % quint32(out.terms.size()))), rng);
            else if (roll < 4)
                word = out.terms.at(qsizetype(rng() % quint32(out.terms.size())));
            else
                word = QString::fromLatin1(kCommon[rng() % std::size(kCommon)]);
            if (inSentence == 0)
                word = capitalized(word);
            text += word;
            ++inSentence;
            const quint32 artifact = rng() % 400;
            if (artifact == 0)
                text += QStringLiteral(" [music]");
            else if (artifact == 1)
                text += QStringLiteral(" (laughs)");
            else if (artifact == 2)
                text += QStringLiteral(" <|endoftext|>");
            if (inSentence > 6 && rng() % 8 == 0) {
                text += (rng() % 10 == 0) ? QStringLiteral(" ?") : QStringLiteral(".");
                inSentence = 0;
                ++sentences;
                text += (sentences % 9 == 0) ? QStringLiteral("\n\n") : QStringLiteral(" ");
            } else {
                text += (rng() % 12 == 0) ? QStringLiteral(", ") : QStringLiteral(" ");
            }
        }
        out.raw = text;
        out.sanitized = TranscriptSanitizer::clean(text);
        return out;
    }();
    return c;
}

void Reference_LowerAndSplit(benchmark::State& state)
{
    const QString& text = corpus().sanitized;
    for (auto _ : state)
        benchmark::DoNotOptimize(text.toLower().split(QLatin1Char(' ')));
}

void Sanitizer(benchmark::State& state)
{
    const QString& text = corpus().raw;
    for (auto _ : state)
        benchmark::DoNotOptimize(TranscriptSanitizer::clean(text));
}

void CustomWords200Terms(benchmark::State& state)
{
    const Corpus& c = corpus();
    for (auto _ : state)
        benchmark::DoNotOptimize(CustomWordMatcher::correct(c.sanitized, c.terms));
}

void WindowingLocal(benchmark::State& state)
{
    const QString& text = corpus().sanitized;
    const auto s = CleanupWindowing::localSizes;
    for (auto _ : state)
        benchmark::DoNotOptimize(CleanupWindowing::windows(text, s.target, s.threshold, s.hardCutThreshold));
}

void WindowingCloud(benchmark::State& state)
{
    const QString& text = corpus().sanitized;
    const auto s = CleanupWindowing::defaultSizes;
    for (auto _ : state)
        benchmark::DoNotOptimize(CleanupWindowing::windows(text, s.target, s.threshold, s.hardCutThreshold));
}

BENCHMARK(Reference_LowerAndSplit)->Unit(benchmark::kMillisecond);
BENCHMARK(Sanitizer)->Unit(benchmark::kMillisecond);
BENCHMARK(CustomWords200Terms)->Unit(benchmark::kMillisecond);
BENCHMARK(WindowingLocal)->Unit(benchmark::kMillisecond);
BENCHMARK(WindowingCloud)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            ms[run.benchmark_name()] = run.GetAdjustedRealTime(); // already in the benchmark's unit (ms)
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    // One-time work outside the timings: the corpus and the system word list.
    QElapsedTimer load;
    load.start();
    const Corpus& c = corpus();
    const qint64 corpusMs = load.restart();
    const qsizetype dictionaryWords = CustomWordMatcher::systemDictionary().size();
    const qint64 dictionaryMs = load.elapsed();

    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double reference = reporter.ms["Reference_LowerAndSplit"];
    std::printf("\nTranscript functions over %d words (%lld characters raw, %lld sanitized), %lld terms\n", kWords,
        static_cast<long long>(c.raw.size()), static_cast<long long>(c.sanitized.size()),
        static_cast<long long>(c.terms.size()));
    std::printf("  (corpus built in %lld ms; system word list: %lld words read once in %lld ms)\n",
        static_cast<long long>(corpusMs), static_cast<long long>(dictionaryWords),
        static_cast<long long>(dictionaryMs));
    const std::pair<const char*, const char*> rows[] = {
        {"Sanitizer", "sanitizer"},
        {"CustomWords200Terms", "custom words, 200 terms"},
        {"WindowingLocal", "windowing, local sizes (600)"},
        {"WindowingCloud", "windowing, cloud sizes (1500)"},
    };
    for (const auto& [name, label] : rows) {
        const double t = reporter.ms[name];
        std::printf("  %-32s %8.3f ms   goal < %.0f ms: %s   %5.1fx reference\n", label, t, kGoalMs,
            t < kGoalMs ? "met" : "MISSED", reference > 0 ? t / reference : 0.0);
    }
    std::printf("  %-32s %8.3f ms   (lower-case and split the same text)\n", "reference", reference);
    return 0;
}
