// The semantic index over a generated 10,000-note vault on disk: planning an unchanged vault (chunking every note,
// fingerprinting its chunks and reading the stored index) beside reading the same files in the same run, and one
// query embedded on the reduced model and ranked over 10,000 chunks, the ranking beside a brute-force float dot
// product in the same run.
// Goals: planning within 2x of reading the files; query and ranking under 50 ms; the same top 10 as brute force
// and the ranking within 1.5x of it.
#include "packages/GGUFRuntime/tests/GgufTestModel.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "search/SemanticLookup.h"
#include "semantic/EmbeddingEngine.h"
#include "semantic/EmbeddingLlamaRuntime.h"
#include "semantic/SemanticIndexStep.h"
#include "semantic/SemanticIndexStore.h"
#include "vault/VaultScan.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFloat16>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstring>
#include <ctime>
#include <random>

using namespace tollvane;

namespace {

constexpr int noteCount = 10000;
const auto plain = vaultcrypto::VaultLockState::plaintext();

const QStringList& words()
{
    static const QStringList w = QStringLiteral("meeting budget Zürich café roadmap résumé hiring naïve design "
                                                "Ærøskøbing review launch Straße quarterly München señor notes")
                                     .split(u' ');
    return w;
}

// Notes of one to three paragraphs, a tenth of them meeting notes with a transcript, a fifth with characters beyond
// Latin.
const QString& vaultRoot()
{
    static QTemporaryDir dir;
    static const bool written = [] {
        const QString filler = QStringLiteral("lorem ipsum dolor sit amet consectetur adipiscing elit. ").repeated(8);
        const QStringList& w = words();
        for (int i = 0; i < noteCount; ++i) {
            const QString folder = i % 10 == 0 ? QStringLiteral("meetings") : QStringLiteral("area%1").arg(i % 20);
            QDir().mkpath(QDir(dir.path()).filePath(folder));
            // A fifth of the notes in scripts whose characters span several code units, for the boundary finder.
            const QString extra = i % 5 == 0 ? QStringLiteral(" 会議の議事録 cafe\u0301 👩‍💻") : QString();
            QString body = QStringLiteral("# Note %1\n\nAbout %2 and %3%5.\n%4\n")
                               .arg(i)
                               .arg(w[i % w.size()], w[(i * 7 + 3) % w.size()], filler, extra);
            for (int p = 0; p < i % 3; ++p)
                body += QStringLiteral("\n## Part %1\n%2 %3\n").arg(p).arg(filler, w[(i + p) % w.size()]);
            if (i % 10 == 0)
                body += QStringLiteral("\n## Transcript\nMe: the %1 looks fine\nThem: agreed, ship the %2\n")
                            .arg(w[i % w.size()], w[(i * 3) % w.size()]);
            QFile f(QDir(dir.path()).filePath(folder + QStringLiteral("/note-%1.md").arg(i)));
            f.open(QIODevice::WriteOnly);
            f.write(
                QStringLiteral("---\ntitle: Note %1\ntags: [tag%2]\n---\n%3").arg(i).arg(i % 13).arg(body).toUtf8());
        }
        return true;
    }();
    Q_UNUSED(written);
    static const QString path = dir.path();
    return path;
}

const VaultDocs& docs()
{
    static const VaultDocs d = VaultLibrary::scan(vaultRoot(), {}, plain);
    return d;
}

double cpuMilliseconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

double wallMilliseconds()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

std::vector<quint16> halfVector(std::mt19937& rng)
{
    std::normal_distribution<float> n;
    std::vector<float> v(256);
    for (float& c : v)
        c = n(rng);
    v = SemanticVectorMath::l2Normalized(v);
    std::vector<quint16> out(256);
    for (int i = 0; i < 256; ++i) {
        const qfloat16 h(v[std::size_t(i)]);
        std::memcpy(&out[std::size_t(i)], &h, 2);
    }
    return out;
}

// The index a finished run leaves for the vault, with random unit vectors: the plan reads it back whole.
const SemanticIndex& storedIndex()
{
    static const SemanticIndex index = [] {
        const auto job = SemanticIndexStep::plan(
            docs(), vaultRoot(), plain, true, [](auto&&, auto&&) { return std::optional<SemanticIndex>(); });
        SemanticIndex built {job->header, {}};
        std::mt19937 rng(1);
        for (const SemanticEmbedItem& item : job->allItems())
            built.rows.append(
                {item.ref.path, item.ref.chunk, item.ref.startLine, item.ref.endLine, item.ref.hash, halfVector(rng)});
        SemanticIndexStore::persist(built, vaultRoot(), plain);
        return built;
    }();
    return index;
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

void planUnchanged(benchmark::State& state)
{
    storedIndex();
    double readMs = 1e18;
    for (int i = 0; i < 3; ++i) {
        const double t0 = cpuMilliseconds();
        benchmark::DoNotOptimize(readAllFiles());
        readMs = std::min(readMs, cpuMilliseconds() - t0);
    }
    double best = 1e18;
    qsizetype kept = 0, items = 0;
    for (auto _ : state) {
        const double t0 = cpuMilliseconds();
        const auto job = SemanticIndexStep::plan(docs(), vaultRoot(), plain, true);
        best = std::min(best, cpuMilliseconds() - t0);
        kept = job->keptRows.size();
        items = job->itemCount();
    }
    state.counters["best_ms"] = best;
    state.counters["read_ms"] = readMs;
    state.counters["vs_read"] = best / readMs;
    state.counters["chunks"] = double(kept);
    state.counters["to_embed"] = double(items); // 0: the vault is unchanged
}

// The plain reference: every row widened and multiplied in double, all rows sorted.
std::vector<int> bruteForceTop(const SemanticIndex& index, const std::vector<float>& query, int k)
{
    std::vector<std::pair<double, int>> scored;
    scored.reserve(std::size_t(index.rows.size()));
    for (qsizetype r = 0; r < index.rows.size(); ++r) {
        double dot = 0;
        const auto& v = index.rows[r].vector;
        for (std::size_t i = 0; i < v.size(); ++i) {
            float widened;
            qFloatFromFloat16(&widened, reinterpret_cast<const qfloat16*>(&v[i]), 1);
            dot += double(widened) * double(query[i]);
        }
        scored.push_back({-dot, int(r)});
    }
    std::sort(scored.begin(), scored.end());
    std::vector<int> out;
    for (int i = 0; i < k; ++i)
        out.push_back(scored[std::size_t(i)].second);
    return out;
}

void queryAndRank(benchmark::State& state)
{
    const SemanticIndex& index = storedIndex();
    SemanticLookup lookup(256);
    for (const SemanticIndexRow& row : index.rows.mid(0, 10000))
        lookup.add(row.vector);
    SemanticIndex tenThousand {index.header, index.rows.mid(0, 10000)};
    QTemporaryDir dir;
    const QString model = dir.filePath(QStringLiteral("tiny.gguf"));
    gguftest::makeGemmaEmbedding({}, 3).write(model.toStdString());
    auto session = EmbeddingLlamaRuntime::load(model, EmbeddingEngine::contextTokens);
    const QString query = EmbeddingEngine::prompt(QString(), QStringLiteral("the quarterly budget review in Zürich"));
    double best = 1e18, embedMs = 1e18, rankMs = 1e18, bruteMs = 1e18;
    bool sameTop = true;
    for (auto _ : state) {
        const double t0 = wallMilliseconds();
        const auto vector = EmbeddingEngine::finish(session->embed(query));
        const double t1 = wallMilliseconds();
        const auto top = lookup.top(*vector, 10);
        const double t2 = wallMilliseconds();
        const std::vector<int> reference = bruteForceTop(tenThousand, *vector, 10);
        const double t3 = wallMilliseconds();
        for (int i = 0; i < 10; ++i)
            sameTop = sameTop && top[std::size_t(i)].first == reference[std::size_t(i)];
        best = std::min(best, t2 - t0);
        embedMs = std::min(embedMs, t1 - t0);
        rankMs = std::min(rankMs, t2 - t1);
        bruteMs = std::min(bruteMs, t3 - t2);
    }
    state.counters["best_ms"] = best;
    state.counters["embed_ms"] = embedMs;
    state.counters["rank_ms"] = rankMs;
    state.counters["brute_ms"] = bruteMs;
    state.counters["rank_vs_brute"] = rankMs / bruteMs;
    state.counters["same_top10"] = sameTop ? 1 : 0;
    state.counters["rows"] = double(lookup.count());
}

} // namespace

BENCHMARK(planUnchanged)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(queryAndRank)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_MAIN();
