// Search over a generated 10,000-note vault on disk: a two-word query's first results (ranked, sorted, the
// context lines of the first screen), the index build (search, wikilink and backlink indexes) beside reading the
// same files in the same run, and the indexes after one note's edit beside a full build.
// Goals: first results under 20 ms; the build within 2x of reading the files; one edit's update under 5 ms.
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "search/NoteBacklinkIndex.h"
#include "search/NotesSearchCache.h"
#include "search/WikilinkIndex.h"
#include "vault/VaultScan.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

using namespace tollvane;

namespace {

constexpr int noteCount = 10000;
constexpr int firstScreen = 40;

// Words of several scripts and accents, so folding does real work on part of the vault.
const QStringList& words()
{
    static const QStringList w = QStringLiteral("meeting budget Zürich café roadmap résumé hiring naïve design "
                                                "Ærøskøbing review launch Straße quarterly München señor notes")
                                     .split(u' ');
    return w;
}

const QString& vaultRoot()
{
    static QTemporaryDir dir;
    static const bool written = [] {
        const QString filler = QStringLiteral("lorem ipsum dolor sit amet consectetur adipiscing elit ").repeated(20);
        for (int i = 0; i < noteCount; ++i) {
            const QString folder = i % 10 == 0 ? QStringLiteral("meetings") : QStringLiteral("area%1").arg(i % 20);
            QDir().mkpath(QDir(dir.path()).filePath(folder));
            const QStringList& w = words();
            const QString body
                = QStringLiteral("# Note %1\n\nAbout %2 and %3 with [[Note %4]] and [[Note %5|later]].\n%6\n"
                                 "- next %7 step\n")
                      .arg(i)
                      .arg(w[i % w.size()], w[(i * 7 + 3) % w.size()])
                      .arg((i * 31) % noteCount)
                      .arg((i * 17 + 5) % noteCount)
                      .arg(i % 3 == 0 ? filler + w[(i / 3) % w.size()] : filler)
                      .arg(w[(i * 13) % w.size()]);
            QFile f(QDir(dir.path()).filePath(folder + QStringLiteral("/note-%1.md").arg(i)));
            f.open(QIODevice::WriteOnly);
            f.write(QStringLiteral("---\ntitle: Note %1\ntags: [tag%2]\nproject: Project %3\n---\n%4")
                        .arg(i)
                        .arg(i % 13)
                        .arg(i % 50)
                        .arg(body)
                        .toUtf8());
        }
        return true;
    }();
    Q_UNUSED(written);
    static const QString path = dir.path();
    return path;
}

const VaultDocs& docs()
{
    static const VaultDocs d = VaultLibrary::scan(vaultRoot(), {}, vaultcrypto::VaultLockState::plaintext());
    return d;
}

// This thread's processor time: the machine is shared, so wall time says more about the neighbours.
double cpuMilliseconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

qint64 readAllFiles()
{
    qint64 bytes = 0;
    QDirIterator it(vaultRoot(), {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            bytes += f.readAll().size();
    }
    return bytes;
}

// Reading the same files in this run (the best of three), the reference of the build's ratio.
double readMilliseconds()
{
    static const double ms = [] {
        docs();
        double best = 1e18;
        for (int i = 0; i < 3; ++i) {
            const double t0 = cpuMilliseconds();
            benchmark::DoNotOptimize(readAllFiles());
            best = std::min(best, cpuMilliseconds() - t0);
        }
        return best;
    }();
    return ms;
}

struct Indexes {
    NotesSearchIndex search;
    WikilinkIndex wikilinks;
    NoteBacklinkIndex backlinks;
};

// The backlink index resolves links with the wikilink index's table of the same notes.
Indexes buildIndexes(const VaultDocs& d, const Indexes* previous)
{
    WikilinkIndex wikilinks(d, previous ? &previous->wikilinks : nullptr);
    NoteBacklinkIndex backlinks
        = NoteBacklinkIndex::build(d, previous ? &previous->backlinks : nullptr, wikilinks.targets());
    return Indexes {
        NotesSearchIndex(d, previous ? &previous->search : nullptr), std::move(wikilinks), std::move(backlinks)};
}

void firstResults(benchmark::State& state)
{
    NotesSearchCache warm;
    warm.filtered(docs(), QString(), std::nullopt, 1, NoteSortMode::relevance);
    const NotesSearchIndex index = warm.index();
    double best = 1e18;
    qsizetype hits = 0;
    int generation = 1;
    for (auto _ : state) {
        NotesSearchCache cache;
        cache.install(index, ++generation);
        const double t0 = cpuMilliseconds();
        const VaultDocs results
            = cache.filtered(docs(), QStringLiteral("zurich cafe"), std::nullopt, generation, NoteSortMode::relevance);
        for (qsizetype i = 0; i < std::min<qsizetype>(firstScreen, results.size()); ++i)
            benchmark::DoNotOptimize(cache.matchContext(results[i], QStringLiteral("zurich cafe"), generation));
        best = std::min(best, cpuMilliseconds() - t0);
        hits = results.size();
    }
    state.counters["best_ms"] = best;
    state.counters["hits"] = double(hits);
}

// A word no note holds: every note's body is read, the most a query costs.
void everyBody(benchmark::State& state)
{
    const NotesSearchIndex index(docs(), nullptr);
    double best = 1e18, bestWall = 1e18;
    for (auto _ : state) {
        const double t0 = cpuMilliseconds();
        const auto w0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(index.ranked(QStringLiteral("zebra"), std::nullopt, NoteSortMode::relevance));
        bestWall = std::min(bestWall, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count());
        best = std::min(best, cpuMilliseconds() - t0);
    }
    state.counters["best_ms"] = best; // this thread's; a large vault's query has helpers beside it
    state.counters["wall_ms"] = bestWall;
}

void indexBuild(benchmark::State& state)
{
    const double readMs = readMilliseconds();
    double best = 1e18, searchMs = 1e18, wikilinkMs = 1e18, backlinkMs = 1e18;
    for (auto _ : state) {
        const double t0 = cpuMilliseconds();
        const NotesSearchIndex search(docs(), nullptr);
        const double t1 = cpuMilliseconds();
        const WikilinkIndex wikilinks(docs(), nullptr);
        const double t2 = cpuMilliseconds();
        const NoteBacklinkIndex backlinks = NoteBacklinkIndex::build(docs(), nullptr, wikilinks.targets());
        const double t3 = cpuMilliseconds();
        benchmark::DoNotOptimize(search);
        benchmark::DoNotOptimize(wikilinks);
        benchmark::DoNotOptimize(backlinks);
        best = std::min(best, t3 - t0);
        searchMs = std::min(searchMs, t1 - t0);
        wikilinkMs = std::min(wikilinkMs, t2 - t1);
        backlinkMs = std::min(backlinkMs, t3 - t2);
    }
    state.counters["best_ms"] = best;
    state.counters["search_ms"] = searchMs;
    state.counters["wikilink_ms"] = wikilinkMs;
    state.counters["backlink_ms"] = backlinkMs;
    state.counters["read_ms"] = readMs;
    state.counters["vs_read"] = best / readMs;
}

void oneEdit(benchmark::State& state)
{
    const Indexes full = buildIndexes(docs(), nullptr);
    VaultDocs edited = docs();
    double best = 1e18, searchMs = 1e18, wikilinkMs = 1e18, backlinkMs = 1e18;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        edited[4242].setBodyText(edited[4242].bodyText() + QStringLiteral(" [[Note %1]] Zürich").arg(++round));
        state.ResumeTiming();
        const double t0 = cpuMilliseconds();
        const NotesSearchIndex search(edited, &full.search);
        const double t1 = cpuMilliseconds();
        const WikilinkIndex wikilinks(edited, &full.wikilinks);
        const double t2 = cpuMilliseconds();
        const NoteBacklinkIndex backlinks = NoteBacklinkIndex::build(edited, &full.backlinks, wikilinks.targets());
        const double t3 = cpuMilliseconds();
        benchmark::DoNotOptimize(search);
        benchmark::DoNotOptimize(wikilinks);
        benchmark::DoNotOptimize(backlinks);
        best = std::min(best, t3 - t0);
        searchMs = std::min(searchMs, t1 - t0);
        wikilinkMs = std::min(wikilinkMs, t2 - t1);
        backlinkMs = std::min(backlinkMs, t3 - t2);
    }
    state.counters["best_ms"] = best;
    state.counters["search_ms"] = searchMs;
    state.counters["wikilink_ms"] = wikilinkMs;
    state.counters["backlink_ms"] = backlinkMs;
}

} // namespace

BENCHMARK(firstResults)->Unit(benchmark::kMillisecond);
BENCHMARK(everyBody)->Unit(benchmark::kMillisecond);
BENCHMARK(indexBuild)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(oneEdit)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
