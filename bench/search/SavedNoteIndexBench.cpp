// What one saved note costs the copilot's retrieval digests and the semantic index's plan: a vault's notes scanned
// once, then a run of changes of one note's body each, the digests refreshed by a full pass over the stored file and
// by the refresher that keeps the last file's digests, and the plan made without and with the kept chunks, with the
// process's CPU time and the notes fingerprinted per change; then a first pass cut at the half and the one after it,
// with the bytes the two wrote.
// The vault's ".tollvane/retrieval.json" is rewritten:
// run it on a copy.
// Usage: bench_saved_note_indexes <vault folder> [changes]
#include "bench/ProcessFigures.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "search/RetrievalIndex.h"
#include "semantic/SemanticIndexer.h"
#include "vault/VaultScan.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace tollvane;

namespace {

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_saved_note_indexes <vault folder> [changes]\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const int changes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const auto state = vaultcrypto::VaultLockState::plaintext();
    VaultDocs docs = VaultLibrary::scan(root, {}, state);
    if (docs.isEmpty()) {
        std::fprintf(stderr, "no notes under %s\n", argv[1]);
        return 1;
    }
    std::printf("%lld notes\n", qlonglong(docs.size()));
    qint64 sequence = 0;
    int serial = 0;
    // One note's body edited, as an autosave hands on the list: the other notes keep their bodies.
    const auto change = [&] {
        VaultDoc& doc = docs[(qsizetype(serial) * 7919) % docs.size()];
        doc.setBodyText(doc.bodyText() + QStringLiteral("\nEdited %1.").arg(++serial));
    };
    const auto timed = [&](const char* what, const std::function<bool()>& refresh) {
        QElapsedTimer wall;
        wall.start();
        const double cpu = bench::processCpuSeconds();
        const bool written = refresh();
        std::printf("  %-28s %7.3f s CPU %7.3f s wall%s\n", what, bench::processCpuSeconds() - cpu,
            wall.elapsed() / 1000.0, written ? "" : " (nothing written)");
        std::fflush(stdout);
    };
    std::printf("full pass over the stored file:\n");
    timed("first", [&] { return RetrievalPersistPolicy::refresh(docs, root, ++sequence, QStringLiteral("t"), state); });
    for (int i = 0; i < changes; ++i) {
        change();
        timed("one note changed",
            [&] { return RetrievalPersistPolicy::refresh(docs, root, ++sequence, QStringLiteral("t"), state); });
    }
    std::printf("kept digests:\n");
    RetrievalRefresher refresher;
    timed("first", [&] { return refresher.refresh(docs, root, ++sequence, QStringLiteral("t"), state); });
    for (int i = 0; i < changes; ++i) {
        change();
        timed(
            "one note changed", [&] { return refresher.refresh(docs, root, ++sequence, QStringLiteral("t"), state); });
        std::printf("    bodies fingerprinted: %lld\n", qlonglong(refresher.lastBodiesFingerprinted()));
    }
    // A launch's first pass cut by the quit half way through its notes, and the next launch's refresher going on
    // from what it kept beside the file.
    std::printf("first pass cut at the half, then the next launch's:\n");
    change();
    const qint64 writtenBeforeCut = bench::writtenBytes();
    {
        RetrievalRefresher cut;
        qsizetype asked = 0;
        const qsizetype half = docs.size() / 2 / 256; // asked every 256 notes
        QElapsedTimer sinceQuit;
        timed("cut at the half", [&] {
            const bool wrote = cut.refresh(docs, root, ++sequence, QStringLiteral("t"), state, [&] {
                if (++asked <= half)
                    return false;
                if (!sinceQuit.isValid())
                    sinceQuit.start();
                return true;
            });
            return wrote;
        });
        std::printf("    bodies fingerprinted: %lld; from the quit to the return %.1f ms\n",
            qlonglong(cut.lastBodiesFingerprinted()), double(sinceQuit.nsecsElapsed()) / 1e6);
    }
    RetrievalRefresher next;
    timed("next launch", [&] { return next.refresh(docs, root, ++sequence, QStringLiteral("t"), state); });
    std::printf("    bodies fingerprinted: %lld%s\n", qlonglong(next.lastBodiesFingerprinted()),
        next.lastResumed() ? ", gone on from the cut" : "");
    std::printf("    written by the two: %.1f MB, for a file of %.1f MB\n",
        double(bench::writtenBytes() - writtenBeforeCut) / 1e6,
        double(QFileInfo(RetrievalPersistPolicy::path(root)).size()) / 1e6);
    const auto plan = [&](SemanticPlanMemo* memo) {
        const SemanticIndexRequest request {docs, root, state};
        return (memo ? SemanticIndexer::memoPlan(request, *memo) : SemanticIndexer::defaultPlan(request)).has_value();
    };
    std::printf("semantic plan:\n");
    change();
    timed("one note changed", [&] { return plan(nullptr); });
    SemanticPlanMemo memo;
    std::printf("semantic plan, kept chunks:\n");
    timed("first", [&] { return plan(&memo); });
    for (int i = 0; i < changes; ++i) {
        change();
        timed("one note changed", [&] { return plan(&memo); });
        std::printf("    notes cut: %lld\n", qlonglong(memo.lastNotesCut()));
    }
    return 0;
}
