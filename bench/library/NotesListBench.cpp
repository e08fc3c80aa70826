// The notes list of a 10,000-note vault on disk: a full build (every row formed: snippet, date, kind; then the
// groups), a re-sort and a re-grouping that take their rows from the memo, and an unchanged request, beside the
// vault scan of the same vault in the same run. Goals: a full build under 20 ms and under 0.2x the scan.
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "vault/VaultIncrementalScan.h"
#include "window/library/NotesListRowsCache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <ctime>

using namespace tollvane;

namespace {

const QString& vaultRoot()
{
    static QTemporaryDir dir;
    static const bool written = [] {
        const QString body = QStringLiteral("lorem ipsum dolor sit amet consectetur adipiscing elit sed do ").repeated(24);
        const QDateTime base = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < 10000; ++i) {
            const QString folder = i % 10 == 0 ? QStringLiteral("meetings")
                : i % 7 == 0                  ? QString()
                                              : QStringLiteral("area%1").arg(i % 20);
            QDir().mkpath(QDir(dir.path()).filePath(folder));
            const QString created = base.addSecs(-qint64(i) * 3217).toString(Qt::ISODate);
            QFile f(QDir(dir.path()).filePath((folder.isEmpty() ? QString() : folder + u'/')
                + QStringLiteral("note-%1.md").arg(i)));
            f.open(QIODevice::WriteOnly);
            f.write(QStringLiteral("---\ntitle: Note %1 about topic %2\ncreated: %3\ntags: [tag%4]\n---\n# Note %1 about "
                                   "topic %2\n\n- first point %1\n%5\n")
                        .arg(i)
                        .arg(i % 97)
                        .arg(created)
                        .arg(i % 13)
                        .arg(body)
                        .toUtf8());
        }
        return true;
    }();
    Q_UNUSED(written);
    static const QString path = dir.path();
    return path;
}

VaultDocs scanned()
{
    return VaultLibrary::scan(vaultRoot(), {}, vaultcrypto::VaultLockState::plaintext(), 0, std::nullopt).docs;
}

const VaultDocs& docs()
{
    static const VaultDocs d = scanned();
    return d;
}

NotesListRequest request(NoteSortMode mode, bool grouped)
{
    NotesListRequest r;
    r.docs = docs();
    r.docsGeneration = 1;
    r.folderOrder = {QStringLiteral("dictations"), QStringLiteral("meetings")};
    r.now = QDateTime::currentMSecsSinceEpoch();
    r.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    r.yesterdayLabel = QStringLiteral("Yesterday");
    r.folderTotal = [](const QString&) { return 0; };
    r.sortMode = mode;
    r.isGrouped = grouped;
    r.cap = 5;
    return r;
}

// This thread's processor time: the machine is shared, so wall time says more about the neighbours.
double cpuMilliseconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// The scan's own time in this run (the best of three), for the ratio counters.
double scanMilliseconds()
{
    static const double ms = [] {
        docs();
        double best = 1e18;
        for (int i = 0; i < 3; ++i) {
            const double t0 = cpuMilliseconds();
            benchmark::DoNotOptimize(scanned());
            best = std::min(best, cpuMilliseconds() - t0);
        }
        return best;
    }();
    return ms;
}

void ratio(benchmark::State& state, double bestMs)
{
    state.counters["best_ms"] = bestMs;
    state.counters["scan_ms"] = scanMilliseconds();
    state.counters["vs_scan"] = bestMs / scanMilliseconds();
}

void vaultScan(benchmark::State& state)
{
    vaultRoot();
    for (auto _ : state)
        benchmark::DoNotOptimize(scanned());
}

void fullBuild(benchmark::State& state)
{
    scanMilliseconds();
    const NotesListRequest r = request(NoteSortMode::recency, true);
    double best = 1e18;
    for (auto _ : state) {
        auto cache = std::make_unique<NotesListRowsCache>();
        const double t0 = cpuMilliseconds();
        benchmark::DoNotOptimize(cache->resolve(r));
        best = std::min(best, cpuMilliseconds() - t0);
        state.PauseTiming(); // the cache's teardown is no part of a build
        cache.reset();
        state.ResumeTiming();
    }
    ratio(state, best);
}

// Forming the rows alone, without the memo and the grouping.
void formRows(benchmark::State& state)
{
    const NotesListRequest r = request(NoteSortMode::recency, true);
    for (auto _ : state)
        for (const VaultDoc& d : r.docs)
            benchmark::DoNotOptimize(NotesListRows::resolvedDoc(d, r.ledgerVaultPaths));
}

void reSort(benchmark::State& state)
{
    scanMilliseconds();
    NotesListRowsCache cache;
    cache.resolve(request(NoteSortMode::recency, true));
    bool title = false;
    for (auto _ : state) {
        title = !title;
        benchmark::DoNotOptimize(cache.resolve(request(title ? NoteSortMode::title : NoteSortMode::recency, true)));
    }
}

void reGroup(benchmark::State& state)
{
    NotesListRowsCache cache;
    cache.resolve(request(NoteSortMode::recency, true));
    bool grouped = false;
    for (auto _ : state) {
        grouped = !grouped;
        benchmark::DoNotOptimize(cache.resolve(request(NoteSortMode::recency, grouped)));
    }
}

void unchanged(benchmark::State& state)
{
    NotesListRowsCache cache;
    const NotesListRequest r = request(NoteSortMode::recency, true);
    cache.resolve(r);
    for (auto _ : state)
        benchmark::DoNotOptimize(cache.resolve(r));
}

void prewarmThenBuild(benchmark::State& state)
{
    const NotesListRequest r = request(NoteSortMode::recency, true);
    for (auto _ : state) {
        state.PauseTiming();
        auto owned = std::make_unique<NotesListRowsCache>();
        NotesListRowsCache& cache = *owned;
        NotesListPrewarm::Input in;
        in.docs = r.docs.base();
        in.docsGeneration = r.docsGeneration;
        in.now = r.now;
        in.locale = r.locale;
        in.yesterdayLabel = r.yesterdayLabel;
        NotesListPrewarm::warm(*cache.memo(), in);
        state.ResumeTiming();
        benchmark::DoNotOptimize(cache.resolve(r));
        state.PauseTiming();
        owned.reset();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(vaultScan)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(fullBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(formRows)->Unit(benchmark::kMillisecond);
BENCHMARK(reSort)->Unit(benchmark::kMillisecond);
BENCHMARK(reGroup)->Unit(benchmark::kMillisecond);
BENCHMARK(prewarmThenBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(unchanged)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
