// What one saved note costs everything that follows it in the background, as the application wires it: the graph
// index's controller takes the list a window publishes for the change, updates the graph and writes graph.json as
// its pacing allows, refreshes the copilot's retrieval digests and hands the list to a semantic indexer planning
// against ".tollvane/embeddings.bin" (made first, one row a chunk, so the plan has a stored index to match). The
// process's CPU time from the announcement until the indexer is idle, and the bytes handed to write() beyond the
// note's own, per change. Writes into the vault's hidden folder: run it on a copy, or give --into a folder the notes
// are taken to lie in (nothing is then written into the vault read). --no-embeddings leaves the stored semantic index
// out (a vault with no embedding model). Waits for a line on standard input before the changes with --wait, so a
// profiler can be attached to the changes alone.
// Usage: bench_after_change <vault folder> [changes] [--wait] [--into <folder>] [--no-embeddings]
#include "bench/ProcessFigures.h"
#include "foundation/MainThread.h"
#include "graph/GraphIndexController.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "search/RetrievalIndex.h"
#include "semantic/SemanticIndexStore.h"
#include "semantic/SemanticIndexWiring.h"
#include "semantic/SemanticIndexer.h"
#include "vault/VaultChangeSequence.h"
#include "vault/VaultScan.h"
#include "vault/VaultScanCache.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>

using namespace tollvane;

namespace {

void waitUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); // what is awaited is posted here
}

// A unit vector of the header's size, the same for the same fingerprint.
std::vector<quint16> vectorFor(quint64 hash, qint64 dims)
{
    std::vector<quint16> bits(size_t(dims), 0);
    bits[size_t(hash % quint64(dims))] = 0x3c00; // 1.0 as a half float
    return bits;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_after_change <vault folder> [changes] [--wait]\n");
        return 2;
    }
    const QString read = QString::fromLocal8Bit(argv[1]);
    QString root = read;
    int changes = 5;
    bool waitForLine = false, embeddings = true;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--wait") == 0)
            waitForLine = true;
        else if (std::strcmp(argv[i], "--no-embeddings") == 0)
            embeddings = false;
        else if (std::strcmp(argv[i], "--into") == 0 && i + 1 < argc)
            root = QString::fromLocal8Bit(argv[++i]);
        else
            changes = std::max(1, std::atoi(argv[i]));
    }
    const auto state = vaultcrypto::VaultLockState::plaintext();
    VaultDocs docs = VaultLibrary::scan(read, {}, state);
    if (root != read) {
        for (VaultDoc& doc : docs)
            doc.path = root + doc.path.mid(read.size());
    }
    if (docs.isEmpty()) {
        std::fprintf(stderr, "no notes under %s\n", argv[1]);
        return 1;
    }
    std::printf("%lld notes\n", qlonglong(docs.size()));

    // A stored semantic index with a row for every chunk, as a finished backfill leaves it.
    if (embeddings) {
        const std::optional<SemanticIndexJob> job = SemanticIndexer::defaultPlan({docs, root, state});
        SemanticIndex index {job->header, job->keptRows};
        for (qsizetype i = 0; i < job->itemCount(); ++i) {
            const SemanticChunkRef ref = job->item(i).ref;
            index.rows.append(
                {ref.path, ref.chunk, ref.startLine, ref.endLine, ref.hash, vectorFor(ref.hash, job->header.dims)});
        }
        SemanticIndexStore::persist(index, root, state);
        std::printf("embeddings.bin: %lld rows, %.1f MB\n", qlonglong(index.rows.size()),
            double(QFile(SemanticIndexStore::path(root)).size()) / 1e6);
    }

    SemanticIndexer::Environment env;
    env.embed = [](const QList<std::pair<QString, QString>>& documents) {
        QList<SemanticIndexer::Vector> out;
        for (const auto& [title, text] : documents) {
            const std::vector<quint16> bits = vectorFor(SemanticIndexStep::fingerprint(text), 256);
            std::vector<float> v(bits.size(), 0.0f);
            for (size_t c = 0; c < bits.size(); ++c)
                v[c] = bits[c] ? 1.0f : 0.0f;
            out.append(v);
        }
        return out;
    };
    env.canRun = [] { return true; };
    env.lockState = [state] { return state; };
    env.vaultRoot = [root] { return std::optional<QString>(root); };
    env.now = [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
    env.sleep = [](double) {};
    GraphIndexController controller([root] { return std::optional<QString>(root); });
    SemanticIndexWiring::planAndWrite(env, controller.sidecarPacing()); // as the application's
    SemanticIndexer indexer(env);

    auto retrieval = std::make_shared<RetrievalRefresher>();
    retrieval->setPacing(controller.sidecarPacing());
    controller.setAfterRebuild(
        [retrieval, &indexer](const VaultDocs& list, const QString& at, qint64 sequence, const QString& generatedAt,
            const vaultcrypto::VaultLockState& s, const std::function<bool()>& cancelled) {
            retrieval->refresh(list, at, sequence, generatedAt, s, cancelled);
            if (!cancelled())
                indexer.enqueue(SemanticIndexRequest {list, at, s});
        });
    VaultScanCache::shared().publish(docs, root, VaultChangeSequence::current());
    QElapsedTimer wall;
    wall.start();
    double cpu = bench::processCpuSeconds();
    controller.start();
    waitUntil([&] { return controller.graphGeneration() >= 1; });
    indexer.waitUntilIdle(3600000);
    std::printf("first build: %.2f s CPU, %.2f s wall\n", bench::processCpuSeconds() - cpu, wall.elapsed() / 1000.0);
    std::fflush(stdout);
    if (waitForLine) {
        std::printf("press return to begin the changes\n");
        std::fflush(stdout);
        std::string line;
        std::getline(std::cin, line);
    }
    int serial = 0;
    double cpuTotal = 0;
    qint64 bytesTotal = 0;
    for (int i = 0; i < changes; ++i) {
        VaultDoc& doc = docs[(qsizetype(++serial) * 7919) % docs.size()];
        doc.setBodyText(doc.bodyText() + QStringLiteral("\nEdited %1.").arg(serial));
        const qint64 generation = controller.graphGeneration();
        const qint64 bytes = bench::writtenBytes();
        cpu = bench::processCpuSeconds();
        wall.restart();
        const qint64 sequence = VaultChangeSequence::announce();
        VaultScanCache::shared().publish(docs, root, sequence);
        waitUntil([&] { return controller.graphGeneration() > generation; });
        indexer.waitUntilIdle(3600000);
        const double spent = bench::processCpuSeconds() - cpu;
        const qint64 wrote = bench::writtenBytes() - bytes;
        cpuTotal += spent;
        bytesTotal += wrote;
        std::printf("  one note changed: %6.3f s CPU, %6.3f s wall (0.5 s of it the debounce), %8.2f MB written\n",
            spent, wall.elapsed() / 1000.0, double(wrote) / 1e6);
        std::fflush(stdout);
    }
    std::printf(
        "mean per change: %.3f s CPU, %.2f MB written\n", cpuTotal / changes, double(bytesTotal) / 1e6 / changes);
    controller.stop();
    indexer.stop();
    return 0;
}
