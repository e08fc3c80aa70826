// The whole graph of a vault, one run: its notes scanned as the window has them, and their link index built as the
// window keeps it (which the graph takes over), then the CPU time of the graph index's first build (GraphUpdater,
// keeping what later changes need), of one keeping what it reads beside the notes and of one taking all of that as
// read, of the graph's fingerprint, and of making graph.json's text (to no file). Each
// figure is the best and the median of a few rounds, the thread's CPU time. With --make COUNT the vault is first
// generated at VAULT (the scale bench's notes, the same for the same count). With --resume, a cut and a resume of
// graph.json instead: the graph index writes the vault's file until its kept part passes two records, the quit (no time
// for the files) is timed, and the next launch's bytes written counted.
//
//   bench_graph_build [--make COUNT] VAULT [ROUNDS]
//   bench_graph_build --resume VAULT
#include "bench/graph/GraphBenchRun.h"
#include "bench/scale/ScaleVault.h"
#include "testing/WrittenBytes.h"
#include "graph/GraphExport.h"
#include "graph/GraphIndexController.h"
#include "graph/GraphReadKept.h"
#include "graph/GraphUpdater.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/files/AtomicFile.h"
#include "vault/VaultScan.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

using namespace tollvane;

namespace {

using graphbench::Timing;

// Thread CPU time: the build is the process's one busy thread here, and wall time would count the machine's load.
Timing timed(int rounds, const std::function<void()>& run)
{
    return graphbench::timed(rounds, run, graphbench::Clock::threadCpu);
}

bool make(const QString& root, int count)
{
    scale::ScaleVault vault;
    for (const scale::ScaleVault::Note& note : vault.notes(count)) {
        const QString path = root + u'/' + QString::fromStdString(note.path);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)
            || f.write(note.text.data(), qint64(note.text.size())) != qint64(note.text.size()))
            return false;
    }
    return true;
}

void runUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

int cutAndResume(const QString& root)
{
    const QString graphFile = GraphPersistPolicy::graphPath(root);
    const QString part = AtomicFile::partPath(graphFile);
    GraphPersistPolicy::dropKept(root);
    QFile::remove(graphFile);
    const auto provider = [root] { return std::optional<QString>(root); };
    {
        GraphIndexController first(provider);
        first.start();
        runUntil([&] { return QFileInfo(part).size() > 2 * GraphPersistPolicy::keptRecordBytes + (8 << 20); });
        first.setQuitBudget(0);
        QElapsedTimer quit;
        quit.start();
        first.stop();
        std::printf("quit with a part of %lld bytes: %.0f ms\n", qlonglong(QFileInfo(part).size()),
            double(quit.nsecsElapsed()) / 1e6);
    }
    QFile record(GraphPersistPolicy::keptRecordPath(root));
    if (!record.open(QIODevice::ReadOnly))
        return 1;
    std::printf("record: %s\n", record.readAll().constData());
    const qint64 before = test::writtenBytes();
    QElapsedTimer took;
    took.start();
    GraphIndexController next(provider);
    next.start();
    runUntil([&] { return next.graphGeneration() == 1; });
    std::printf("next launch: graph.json of %lld bytes in %.1f s, %lld bytes written\n",
        qlonglong(QFileInfo(graphFile).size()), double(took.elapsed()) / 1000, qlonglong(test::writtenBytes() - before));
    QFile written(graphFile);
    if (!written.open(QIODevice::ReadOnly) || !next.currentGraph())
        return 1;
    const QByteArray text = written.readAll();
    const QByteArray stampKey = "\"generated_at\":\"";
    const qsizetype at = text.indexOf(stampKey) + stampKey.size();
    const QString stamp = QString::fromUtf8(text.mid(at, text.indexOf('"', at) - at));
    const bool whole = text == GraphExport::json(*next.currentGraph(), stamp);
    std::printf("graph.json is the whole text of the graph stamped %s: %s; part left: %s\n", qPrintable(stamp),
        whole ? "yes" : "NO", QFile::exists(part) ? "YES" : "no");
    return whole ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 2 && QByteArray(argv[1]) == "--resume")
        return cutAndResume(QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath());
    int at = 1;
    int count = 0;
    if (argc > 2 && QByteArray(argv[1]) == "--make") {
        count = std::atoi(argv[2]);
        at = 3;
    }
    if (argc <= at) {
        std::fprintf(stderr, "usage: %s [--make COUNT] VAULT [ROUNDS]\n", argv[0]);
        return 2;
    }
    const QString root = QFileInfo(QString::fromLocal8Bit(argv[at])).absoluteFilePath();
    const int rounds = argc > at + 1 ? std::max(1, std::atoi(argv[at + 1])) : 3;
    if (count > 0 && !make(root, count)) {
        std::fprintf(stderr, "could not write the vault\n");
        return 1;
    }

    const std::optional<VaultDocs> scan = graphbench::scanned(root);
    if (!scan)
        return 1;
    const VaultDocs& docs = *scan;

    const WikilinkTargetIndex windowLinks(docs);
    VaultGraph graph;
    const Timing whole = timed(rounds, [&] {
        GraphUpdater updater;
        graph = updater.update(docs, root);
    });
    std::printf("%lld nodes, %lld edges\n", qlonglong(graph.nodes.size()), qlonglong(graph.edges.size()));
    std::printf("whole build: best %.0f ms, median %.0f ms CPU\n", whole.best, whole.median);
    // While graph.json is behind, a whole build keeps what it reads (".tollvane/graph-read"), and the next launch's
    // takes that as read.
    VaultGraph taken;
    const Timing keeping = timed(rounds, [&] {
        GraphReadKept::drop(root);
        GraphUpdater updater;
        updater.setKeepsReading(true);
        updater.update(docs, root);
    });
    const qint64 keptBytes = QFileInfo(GraphReadKept::path(root)).size();
    const Timing taking = timed(rounds, [&] {
        GraphUpdater updater;
        updater.setKeepsReading(true);
        taken = updater.update(docs, root);
    });
    GraphReadKept::drop(root);
    std::printf("whole build keeping what it reads (%lld bytes): best %.0f ms, median %.0f ms CPU; one taking all of "
                "it as read: best %.0f ms, median %.0f ms CPU, %s graph\n",
        qlonglong(keptBytes), keeping.best, keeping.median, taking.best, taking.median,
        taken == graph ? "the same" : "ANOTHER");
    QByteArray fingerprint;
    const Timing print = timed(rounds, [&] { fingerprint = GraphExport::fingerprint(graph); });
    std::printf("fingerprint %s: best %.0f ms, median %.0f ms CPU\n", fingerprint.toHex().left(16).constData(),
        print.best, print.median);
    qint64 bytes = 0;
    const Timing text = timed(rounds, [&] {
        bytes = 0;
        GraphExport::write(graph, QStringLiteral("2027-01-01T00:00:00Z"), [&](QByteArrayView piece) {
            bytes += piece.size();
            return true;
        });
    });
    std::printf(
        "graph.json text, %lld bytes: best %.0f ms, median %.0f ms CPU\n", qlonglong(bytes), text.best, text.median);
    return 0;
}
