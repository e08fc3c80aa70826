#pragma once
// The quit at scale, for bench_scale --quit REFERENCE: Ctrl+Q to the process gone, this build beside a reference
// build (today's main) in one run, over the same vault, each run on the cores bench_scale was given (taskset). For
// each size and build, three launches over the vault:
//   the quit after a change   a note written from outside once the launch's background work is done, Ctrl+Q 20 s
//                             later (its rebuild under way or its write held back by the pace): key to the process
//                             gone, and what the quit handed to write()                            goal <= 5 s
//   the next launch           whether it wrote graph.json and retrieval.json (what the quit had no time to write is
//                             rebuilt by it, once), and its own quit with nothing changed
//   the launch after that     neither file written
// With --chain SECONDS, a row of short launches instead: a note written from outside after the first launch's count,
// each launch quit SECONDS after its own count (background work or not), until graph.json and retrieval.json both
// hold the note or ten launches have gone by: which launch's quit left each file holding it, per build; once both
// hold it, one more such launch, which writes neither. With --closed the note is written before the first launch, as
// while the program was closed.
//                                                                    goal: both, each build beside the other
// Included by ScaleBench.cpp after its display, launch and watch helpers, which it uses.

#include <sched.h>

namespace quitbench {

struct FileStamp {
    bool exists = false;
    QDateTime modified;
    qint64 size = -1;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? FileStamp {true, info.lastModified(), info.size()} : FileStamp {};
}

struct Launch {
    double quitMs = -1; // Ctrl+Q to the process gone
    double quitWrittenMB = -1; // handed to write() from Ctrl+Q on, as last read before the process was gone
    double launchWrittenMB = -1; // handed to write() from the launch until its background work was done
    bool graphWritten = false, retrievalWritten = false; // by the launch, before its quit
    bool counted = false;
};

// The launch's background work done: the whole process under 3% of one core (the widget map's own time aside) for
// five seconds in a row, at most twenty minutes.
void waitQuiet(qint64 pid, const QString& mapPath)
{
    const auto waiting = Clock::now();
    int quietSeconds = 0;
    while (quietSeconds < 5 && msSince(waiting) < 1200000 && Proc::alive(pid)) {
        const double before = Proc::processCpuMs(pid) - mapCostMs(mapPath);
        Watch::quiet(1000);
        quietSeconds = Proc::processCpuMs(pid) - mapCostMs(mapPath) - before < 30 ? quietSeconds + 1 : 0;
    }
}

// One launch over `vault`: the count, the background work (unless `waitForWork` is false), then `beforeQuit` (with
// the launch's pid), then Ctrl+Q.
Launch runOnce(Display& d, const QString& app, const QString& display, const QString& vault, int notes,
    const std::function<void(Watch&, const Launched&)>& beforeQuit, bool waitForWork = true)
{
    Launch out;
    Launched run;
    const QString graph = vault + QStringLiteral("/.tollvane/graph.json");
    const QString retrieval = vault + QStringLiteral("/.tollvane/retrieval.json");
    const FileStamp graphBefore = stampOf(graph), retrievalBefore = stampOf(retrieval);
    if (!launch(run, d, app, display, vault))
        return out;
    Watch watch(d, *run.window);
    watch.whileAlive(run.pid);
    out.counted = countAll(d, watch, run.mapPath, notes);
    if (waitForWork)
        waitQuiet(run.pid, run.mapPath);
    out.launchWrittenMB = double(Proc::writtenBytes(run.pid)) / 1e6;
    out.graphWritten = !(stampOf(graph) == graphBefore);
    out.retrievalWritten = !(stampOf(retrieval) == retrievalBefore);
    if (beforeQuit)
        beforeQuit(watch, run);

    const qint64 writtenAtKey = Proc::writtenBytes(run.pid);
    qint64 written = writtenAtKey;
    d.key('q', {0xffe3}); // Ctrl+Q, as a user quits
    const auto pressed = Clock::now();
    QProcess& proc = run.proc;
    while (proc.state() != QProcess::NotRunning && msSince(pressed) < 600000) {
        if (const qint64 now = Proc::writtenBytes(run.pid); now >= 0)
            written = now;
        proc.waitForFinished(10);
    }
    if (proc.state() == QProcess::NotRunning)
        out.quitMs = msSince(pressed);
    else
        proc.kill();
    proc.waitForFinished(10000);
    out.quitWrittenMB = double(written - writtenAtKey) / 1e6;
    return out;
}

struct Row {
    Launch changed, next, after;
};

// The three launches of one build over `vault`; the outside note is gone again afterwards.
Row measure(Display& d, const QString& app, const QString& display, const QString& vault, int notes)
{
    Row row;
    const QString outside = vault + QStringLiteral("/Inbox/Quit outside.md");
    row.changed = runOnce(d, app, display, vault, notes, [&](Watch& watch, const Launched& run) {
        writeFile(outside, "---\ntitle: Quit outside\n---\nWritten outside before the quit, see [[Quit outside]].\n");
        watch.run(60000 + notes * 0.1, [&] { return shownCount(run.mapPath) == notes + 1; });
        watch.run(20000);
    });
    row.next = runOnce(d, app, display, vault, notes + 1, {});
    row.after = runOnce(d, app, display, vault, notes + 1, {});
    QFile::remove(outside);
    QDir().rmdir(vault + QStringLiteral("/Inbox"));
    return row;
}

const char* written(bool graph, bool retrieval)
{
    if (graph && retrieval)
        return "both written";
    if (graph)
        return "graph.json written";
    if (retrieval)
        return "retrieval.json written";
    return "neither written";
}

void print(const char* name, const Row& r)
{
    std::printf("    %-9s quit after a change %8.0f ms, %.1f MB written   goal <= 5000 ms%s\n", name, r.changed.quitMs,
        r.changed.quitWrittenMB, r.changed.counted ? "" : " (the count never showed)");
    std::printf("              next launch: %s (%.1f MB by its background work's end); its quit %.0f ms, %.1f MB"
                " written; the launch after it: %s\n",
        written(r.next.graphWritten, r.next.retrievalWritten), r.next.launchWrittenMB, r.next.quitMs,
        r.next.quitWrittenMB, written(r.after.graphWritten, r.after.retrievalWritten));
}

// Whether the file at `path` holds `text`, read in pieces (the graph's file of a million notes is 1.5 GB).
bool fileHolds(const QString& path, const QByteArray& text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray carry;
    while (!file.atEnd()) {
        QByteArray piece = carry + file.read(qint64(8) << 20);
        if (piece.contains(text))
            return true;
        carry = piece.right(text.size());
    }
    return false;
}

constexpr int chainLaunches = 10;

struct Chain {
    int graphAt = 0, retrievalAt = 0; // the launch whose quit left the file holding the note; 0: none did
    int launches = 0;
    double longestQuitMs = 0;
    // Once both hold it, one more short launch with nothing changed: whether it rewrote either file.
    bool afterRan = false;
    bool afterRewrote = false;
};

// A file's size and time, to tell a rewrite.
QString stamped(const QString& path)
{
    const QFileInfo info(path);
    return QString::number(info.size()) + u' ' + QString::number(info.lastModified().toMSecsSinceEpoch());
}

// The row of short launches of one build: the note written after the first launch's count, each launch quit `ms`
// after its count. The note is gone again afterwards.
Chain chain(Display& d, const QString& app, const QString& display, const QString& vault, int notes, qint64 ms,
    const QString& name, bool closed)
{
    Chain out;
    // A name no earlier run wrote: a file a row before it left holding its own note would count as written at once.
    // Written while closed, the note's name sorts after every other path: a launch comparing the graph with its file
    // meets it last, after reading all the rest.
    const QString relative = QStringLiteral("%1%2 %3.md")
                                 .arg(closed ? QStringLiteral("Work/Zz ") : QStringLiteral("Inbox/"), name)
                                 .arg(QDateTime::currentMSecsSinceEpoch());
    const QString outside = vault + QLatin1Char('/') + relative;
    const QString graph = vault + QStringLiteral("/.tollvane/graph.json");
    const QString retrieval = vault + QStringLiteral("/.tollvane/retrieval.json");
    const QByteArray key = relative.toUtf8();
    const auto writeNote = [&] {
        writeFile(outside, QStringLiteral("---\ntitle: %1\n---\nWritten outside, see [[%1]].\n")
                               .arg(QFileInfo(relative).completeBaseName())
                               .toStdString());
    };
    if (closed)
        writeNote();
    for (int i = 1; i <= chainLaunches && !(out.graphAt && out.retrievalAt); ++i) {
        const bool first = i == 1 && !closed;
        const Launch l = runOnce(
            d, app, display, vault, first ? notes : notes + 1,
            [&](Watch& watch, const Launched& run) {
                if (first) {
                    writeNote();
                    watch.run(60000 + notes * 0.1, [&] { return shownCount(run.mapPath) == notes + 1; });
                }
                watch.run(int(ms));
            },
            false);
        out.launches = i;
        out.longestQuitMs = std::max(out.longestQuitMs, l.quitMs);
        if (!out.graphAt && fileHolds(graph, key))
            out.graphAt = i;
        if (!out.retrievalAt && fileHolds(retrieval, key))
            out.retrievalAt = i;
    }
    if (out.graphAt && out.retrievalAt) {
        const QString before = stamped(graph) + stamped(retrieval);
        runOnce(d, app, display, vault, notes + 1, [&](Watch& watch, const Launched&) { watch.run(int(ms)); }, false);
        out.afterRan = true;
        out.afterRewrote = stamped(graph) + stamped(retrieval) != before;
    }
    QFile::remove(outside);
    if (!closed)
        QDir().rmdir(vault + QStringLiteral("/Inbox"));
    return out;
}

void printChain(const char* name, const Chain& c)
{
    const auto at = [](int launch) {
        return launch ? QStringLiteral("after launch %1").arg(launch)
                      : QStringLiteral("not after %1 launches").arg(chainLaunches);
    };
    std::printf("    %-9s graph.json %s, retrieval.json %s; longest quit %.0f ms%s   goal: both, then neither\n",
        name, qPrintable(at(c.graphAt)), qPrintable(at(c.retrievalAt)), c.longestQuitMs,
        !c.afterRan           ? ""
            : c.afterRewrote ? "; the launch after them rewrote one"
                              : "; the launch after them wrote neither");
}

int runChain(const QString& app, const QString& reference, const QString& display, const QString& root,
    const QList<int>& sizes, qint64 ms, bool closed)
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const int given = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : -1;
    std::printf("short launches on %d core(s), each quit %lld s after its count: this build %s beside %s\n", given,
        qlonglong(ms / 1000), qPrintable(app), qPrintable(reference));
    Display d(display);
    for (int n : sizes) {
        const QString dir = root + QStringLiteral("/vault-") + QString::number(n);
        const qint64 bytes = ensureVault(dir, n);
        rawRead(dir);
        const Chain before = chain(d, reference, display, dir, n, ms, QStringLiteral("Chain outside main"), closed);
        const Chain now = chain(d, app, display, dir, n, ms, QStringLiteral("Chain outside this"), closed);
        std::printf("\n%d notes (%.0f MB of Markdown), a note from outside %s, then launches quit %lld s after the "
                    "count\n",
            n, double(bytes) / 1e6, closed ? "written before the first launch" : "written after the first count",
            qlonglong(ms / 1000));
        printChain("main", before);
        printChain("this", now);
        std::fflush(stdout);
    }
    return 0;
}

// Every size with both builds, this one first; the vaults are made as the other rows make them.
int run(
    const QString& app, const QString& reference, const QString& display, const QString& root, const QList<int>& sizes)
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const int given = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : -1;
    std::printf("the quit on %d core(s): this build %s beside %s\n", given, qPrintable(app), qPrintable(reference));
    // One connection for the whole run: with none, the server resets between launches, and a connection made
    // during the reset was left waiting for its answer.
    Display d(display);
    for (int n : sizes) {
        const QString dir = root + QStringLiteral("/vault-") + QString::number(n);
        const qint64 bytes = ensureVault(dir, n);
        rawRead(dir);
        // The reference first: the derived files it leaves are then as a launch of main leaves them for this build.
        const Row before = measure(d, reference, display, dir, n);
        const Row now = measure(d, app, display, dir, n);
        std::printf("\n%d notes (%.0f MB of Markdown), Ctrl+Q to the process gone\n", n, double(bytes) / 1e6);
        print("main", before);
        print("this", now);
        std::fflush(stdout);
    }
    return 0;
}

} // namespace quitbench
