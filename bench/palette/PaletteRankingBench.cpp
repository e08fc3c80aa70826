// The palette's two ranking passes over a generated vault of 10,000 notes with bodies, beside the vault's own
// query match of every note for the same query. Goals: the first pass under 5 ms, the deep pass under 50 ms.
#include "vault/NoteMatching.h"
#include "window/palette/PaletteRanking.h"

#include <benchmark/benchmark.h>

using namespace tollvane;

namespace {

VaultDocs generatedVault()
{
    static const VaultDocs docs = [] {
        VaultDocs out;
        const QString filler = QStringLiteral("lorem ipsum dolor sit amet consectetur adipiscing elit sed do ");
        for (int i = 0; i < 10000; ++i) {
            VaultDoc d;
            d.title = QStringLiteral("Note %1 about topic %2").arg(i).arg(i % 97);
            d.folder = QStringLiteral("area%1").arg(i % 20);
            d.tags = {QStringLiteral("tag%1").arg(i % 13)};
            d.filenameStem = QStringLiteral("note-%1").arg(i);
            d.path = QStringLiteral("/vault/") + d.folder + QLatin1Char('/') + d.filenameStem + QStringLiteral(".md");
            // About 2 KB of body; one note in ten not plain ASCII, so the string path runs too.
            d.setBodyText(filler.repeated(32) + (i % 10 == 0 ? QStringLiteral(" café ") : QString()) + QString::number(i));
            d.paletteFold = PaletteFold(d.title, d.tags.join(QLatin1Char(' ')), d.filenameStem);
            out << d;
        }
        return out;
    }();
    return docs;
}

PaletteRanking::Input input(const char* query, int bodyScanLimit, std::shared_ptr<PaletteIndex> index)
{
    PaletteRanking::Input in;
    in.query = QString::fromLatin1(query);
    in.notes = generatedVault();
    in.notesGeneration = 1;
    in.index = std::move(index);
    in.now = QDateTime::currentDateTimeUtc();
    in.bodyScanLimit = bodyScanLimit;
    in.commands = PaletteCommands::all();
    return in;
}

std::shared_ptr<PaletteIndex> loadedIndex()
{
    static const auto index = [] {
        auto i = std::make_shared<PaletteIndex>(generatedVault(), 1, QList<SourcedTask> {}, QList<PaletteFolder> {});
        i->ensureBodies();
        return i;
    }();
    return index;
}

void firstPass(benchmark::State& state, const char* query)
{
    const auto in = input(query, 0, loadedIndex());
    for (auto _ : state)
        benchmark::DoNotOptimize(PaletteRanking::sections(in));
}

void deepPass(benchmark::State& state, const char* query)
{
    const auto in = input(query, 50000, loadedIndex());
    for (auto _ : state)
        benchmark::DoNotOptimize(PaletteRanking::sections(in));
}

void vaultMatch(benchmark::State& state, const char* query)
{
    const VaultDocs docs = generatedVault();
    const QString q = QString::fromLatin1(query);
    for (auto _ : state) {
        int hits = 0;
        for (const VaultDoc& d : docs)
            hits += VaultLibrary::matches(q, d.title, d.tags, d.bodyText(), d.filenameStem) ? 1 : 0;
        benchmark::DoNotOptimize(hits);
    }
}

void loadBodies(benchmark::State& state)
{
    for (auto _ : state) {
        PaletteIndex index(generatedVault(), 1, {}, {});
        index.ensureBodies();
    }
}

} // namespace

BENCHMARK_CAPTURE(firstPass, one_char, "t")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(firstPass, five_chars, "topic")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(deepPass, one_char, "t")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(deepPass, five_chars, "topic")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(deepPass, body_word, "zebra")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(vaultMatch, one_char, "t")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(vaultMatch, five_chars, "topic")->Unit(benchmark::kMillisecond);
BENCHMARK(loadBodies)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
