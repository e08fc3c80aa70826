// Bytes written into the vault's hidden folder per change: the real graph index controller over the scale bench's
// generated vault (100,000 notes unless a count is given), a first build, then a run of new 80-byte notes, one a
// second, each announced as the application announces a save. Once with every graph written at once, as before the
// write pacing, once with the pacing, and once more with the copilot's retrieval digests refreshed after each
// rebuild as the application does; the bytes are those the process handed to write() beyond the notes' own.
// Usage: bench_sidecars [notes] [changes] [--relaunch-only] (the last: a first launch that writes both files, then the
// quit and the launch after it, without the three rounds)
#include "bench/ProcessFigures.h"
#include "bench/scale/ScaleVault.h"
#include "graph/GraphExport.h"
#include "graph/GraphIndexController.h"
#include "search/RetrievalIndex.h"
#include "vault/VaultChangeSequence.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

using namespace tollvane;

namespace {

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

struct Run {
    qint64 fileBytes = 0; // graph.json after the first build
    qint64 noteBytes = 0;
    qint64 duringBurst = 0; // beyond the notes, until the last change's graph was shown
    qint64 afterwards = 0; // the same once the held graph, if any, was written
    bool newestOnDisk = false;
};

Run run(const QString& root, int changes, bool paced, bool retrieval, int& serial)
{
    Run r;
    GraphIndexController controller([root] { return std::optional<QString>(root); });
    if (retrieval) { // as the application sets it: the copilot's digests, ".tollvane/retrieval.json", paced too
        auto refresher = std::make_shared<RetrievalRefresher>();
        refresher->setPacing(controller.sidecarPacing());
        controller.setAfterRebuild(
            [refresher](const VaultDocs& docs, const QString& at, qint64 sequence, const QString& generatedAt,
                const vaultcrypto::VaultLockState& state, const std::function<bool()>& cancelled) {
                refresher->refresh(docs, at, sequence, generatedAt, state, cancelled);
            });
    }
    if (!paced)
        controller.setGraphWriteRate(qint64(1) << 50); // every graph written at once
    controller.start();
    if (!waitUntil([&] { return controller.graphGeneration() >= 1; }, 600000))
        std::printf("WARNING: no first build\n");
    const QString graphPath = GraphPersistPolicy::graphPath(root);
    r.fileBytes = QFileInfo(graphPath).size();
    const qint64 before = bench::writtenBytes();
    QString last;
    for (int i = 0; i < changes; ++i) {
        const qint64 generation = controller.graphGeneration();
        last = QStringLiteral("Inbox note %1").arg(++serial);
        const QByteArray note = "---\ntitle: " + last.toUtf8() + "\n---\nA new line, see [[Plan review 1]].\n";
        writeFile(root + "/" + last + ".md", note);
        r.noteBytes += note.size();
        VaultChangeSequence::announce();
        QElapsedTimer pause;
        pause.start();
        waitUntil([&] { return controller.graphGeneration() > generation; }, 600000);
        waitUntil([&] { return pause.elapsed() >= 1000; }, 2000);
    }
    r.duringBurst = bench::writtenBytes() - before - r.noteBytes;
    const auto holdsLast = [&] {
        QFile f(graphPath);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains(last.toUtf8());
    };
    r.newestOnDisk = waitUntil(holdsLast, 600000);
    r.afterwards = bench::writtenBytes() - before - r.noteBytes;
    return r;
}

// A change whose files the pace still holds when the application quits, then a launch over the vault as it was left:
// the bytes written at the quit, and by the launch until its first rebuild's step after the graph has run.
struct Relaunch {
    qint64 atQuit = 0;
    qint64 quitMs = 0;
    qint64 launch = 0;
};

// Starts the controller with the copilot's digests refreshed after each rebuild, as the application does; steps
// counts the rebuilds done.
void startWithRetrieval(GraphIndexController& controller, std::atomic<int>& steps)
{
    auto refresher = std::make_shared<RetrievalRefresher>();
    refresher->setPacing(controller.sidecarPacing());
    controller.setAfterRebuild(
        [refresher, &steps](const VaultDocs& docs, const QString& at, qint64 sequence, const QString& generatedAt,
            const vaultcrypto::VaultLockState& state, const std::function<bool()>& cancelled) {
            refresher->refresh(docs, at, sequence, generatedAt, state, cancelled);
            ++steps;
        });
    controller.start();
}

Relaunch quitWithAChangeHeld(const QString& root, int& serial)
{
    Relaunch r;
    {
        std::atomic<int> steps {0};
        GraphIndexController controller([root] { return std::optional<QString>(root); });
        startWithRetrieval(controller, steps);
        waitUntil([&] { return steps.load() >= 1; }, 3600000);
        const QString name = QStringLiteral("Inbox note %1").arg(++serial);
        const QByteArray note = "---\ntitle: " + name.toUtf8() + "\n---\nA new line, see [[Plan review 1]].\n";
        const qint64 generation = controller.graphGeneration();
        writeFile(root + "/" + name + ".md", note);
        VaultChangeSequence::announce();
        waitUntil([&] { return controller.graphGeneration() > generation && steps.load() >= 2; }, 3600000);
        const qint64 before = bench::writtenBytes();
        QElapsedTimer quit;
        quit.start();
        controller.stop();
        r.quitMs = quit.elapsed();
        r.atQuit = bench::writtenBytes() - before;
    }
    std::atomic<int> steps {0};
    const qint64 before = bench::writtenBytes();
    GraphIndexController controller([root] { return std::optional<QString>(root); });
    startWithRetrieval(controller, steps);
    waitUntil([&] { return steps.load() >= 1; }, 3600000);
    r.launch = bench::writtenBytes() - before;
    controller.stop();
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 && argv[1][0] != '-' ? std::max(1, std::atoi(argv[1])) : 100000;
    const int changes = argc > 2 && argv[2][0] != '-' ? std::max(1, std::atoi(argv[2])) : 10;
    QTemporaryDir tmp;
    const QString root = tmp.path() + QStringLiteral("/Vault");
    qint64 markdown = 0;
    for (const scale::ScaleVault::Note& note : scale::ScaleVault().notes(count)) {
        const QString path = root + "/" + QString::fromStdString(note.path);
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeFile(path, QByteArray::fromStdString(note.text));
        markdown += qint64(note.text.size());
    }
    std::printf("%d notes, %.1f MB of Markdown; %d new notes of about 80 bytes, one a second\n", count,
        double(markdown) / 1e6, changes);
    int serial = 0;
    const bool relaunchOnly = app.arguments().contains(QStringLiteral("--relaunch-only"));
    if (relaunchOnly) {
        QElapsedTimer first;
        first.start();
        std::atomic<int> steps {0};
        GraphIndexController controller([root] { return std::optional<QString>(root); });
        startWithRetrieval(controller, steps);
        waitUntil([&] { return steps.load() >= 1; }, 3600000);
        controller.stop();
        std::printf("first launch: graph.json %.1f MB, retrieval.json %.1f MB, written in %.0f s\n",
            double(QFileInfo(GraphPersistPolicy::graphPath(root)).size()) / 1e6,
            double(QFileInfo(RetrievalPersistPolicy::path(root)).size()) / 1e6, first.elapsed() / 1000.0);
        std::fflush(stdout);
    }
    const struct {
        bool paced;
        bool retrieval;
        const char* what;
    } rounds[] = {{false, false, "every graph written at once:"}, {true, false, "paced writes:"},
        {true, true, "paced, with retrieval.json:"}};
    for (const auto& round : rounds) {
        if (relaunchOnly)
            break;
        const bool paced = round.paced;
        const Run r = run(root, changes, paced, round.retrieval, serial);
        std::printf("%-30s graph.json %.1f MB; written during the run %.1f MB (%.1f MB a change), after it %.1f MB "
                    "(%.1f MB a change, %.2fx the notes' %lld bytes); newest graph on disk: %s\n",
            round.what, double(r.fileBytes) / 1e6, double(r.duringBurst) / 1e6, double(r.duringBurst) / 1e6 / changes,
            double(r.afterwards) / 1e6, double(r.afterwards) / 1e6 / changes,
            double(r.afterwards) / double(std::max<qint64>(1, r.noteBytes)), qlonglong(r.noteBytes),
            r.newestOnDisk ? "yes" : "no");
        std::fflush(stdout);
    }
    const Relaunch relaunch = quitWithAChangeHeld(root, serial);
    std::printf("quit with one change held by the pace: %.1f MB written at the quit, in %.1f s; the launch after it, "
                "nothing changed: %.1f MB written   goal 0\n",
        double(relaunch.atQuit) / 1e6, double(relaunch.quitMs) / 1000.0, double(relaunch.launch) / 1e6);
    return 0;
}
