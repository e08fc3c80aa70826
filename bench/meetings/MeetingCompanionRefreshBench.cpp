// The companion's Live refresh on a two-hour meeting growing a line a second: each refresh takes the recorder's
// whole transcript (7,200 lines by the end, the last one still growing with provisional words) through the line
// order, the incremental turn parse and the row model, as the Live tab does once a second. Beside it, a full parse
// of the same text from scratch. Goals: each refresh at most 0.2x the full parse, and under 5 ms. Then, beside the
// goal, what the shown list takes to lay out and paint after a refresh. The goal's figures are the main thread's
// own time: on a shared machine the wall clock also counts what other processes, and the log's writer thread, took
// from that core meanwhile. The wall figures are printed beside them.
#include "meetings/attribution/TranscriptTurns.h"
#include "meetings/companion/views/CompanionLivePane.h"
#include "meetings/companion/views/CompanionTranscriptRows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace tollvane;

namespace {

const char* const kWords[] = {"budget", "plan", "team", "review", "quarter", "launch", "numbers", "friday", "report",
    "network", "update", "customers", "deadline", "board", "design", "the", "we", "should", "and", "then"};

QString sentence(int line)
{
    QStringList words;
    for (int w = 0; w < 12; ++w)
        words << QString::fromLatin1(kWords[(line * 7 + w * 3) % 20]);
    return words.join(u' ') + u'.';
}

QString label(int line)
{
    switch (line % 3) {
    case 0:
        return QStringLiteral("Me: ");
    case 1:
        return QStringLiteral("Speaker 1: ");
    default:
        return QStringLiteral("Speaker 2: ");
    }
}

double threadMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Two hours, a line a second; a first argument runs a shorter meeting.
    const int lines = argc > 1 ? std::max(200, QString::fromLocal8Bit(argv[1]).toInt()) : 7200;
    QString committed;
    QList<std::optional<double>> starts;
    CompanionLivePane::Snapshot next;
    CompanionLivePane::Inputs in;
    in.state = [] { return MeetingState::recording; };
    in.lastTranscript = [] { return QString(); };
    in.readSnapshot = [&next](bool, std::function<void(CompanionLivePane::Snapshot)> done) { done(next); };
    in.refreshIntervalMs = 0;
    CompanionLivePane pane(in);

    std::vector<double> refreshMs, parseMs, refreshWallMs, parseWallMs;
    QElapsedTimer timer;
    double cpuStart = 0;
    for (int i = 0; i < lines; ++i) {
        // The newest line arrives with its last three words still provisional, then is committed a second later.
        const QString line = label(i) + sentence(i);
        const QStringList words = line.split(u' ');
        const QString provisional = words.mid(words.size() - 3).join(u' ');
        starts.append(double(i));
        next = {committed + line, provisional, 1u, starts, std::nullopt};
        const bool measured = i >= lines - 120;
        timer.start();
        cpuStart = threadMs();
        pane.refresh();
        if (measured) {
            refreshMs.push_back(threadMs() - cpuStart);
            refreshWallMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        committed += line + u'\n';
        if (measured) {
            timer.start();
            cpuStart = threadMs();
            const QList<TranscriptTurn> turns = TranscriptTurns::parse(next.transcript);
            parseMs.push_back(threadMs() - cpuStart);
            parseWallMs.push_back(double(timer.nsecsElapsed()) / 1e6);
            if (turns.isEmpty())
                return 1;
        }
    }
    const int rows = int(pane.rows()->items().size());
    // Beside the goal: the list shown (offscreen), laid out and painted after each of a few more refreshes.
    pane.resize(420, 640);
    pane.show();
    QCoreApplication::processEvents();
    std::vector<double> viewMs;
    for (int i = lines; i < lines + 20; ++i) {
        const QString line = label(i) + sentence(i);
        starts.append(double(i));
        next = {committed + line, QString(), 1u, starts, std::nullopt};
        pane.refresh();
        timer.start();
        QCoreApplication::processEvents();
        viewMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        committed += line + u'\n';
    }
    const double refresh = median(refreshMs), parse = median(parseMs);
    std::printf("lines %d, rows %d\n", lines, rows);
    const double refreshWall = median(refreshWallMs), parseWall = median(parseWallMs);
    std::printf("refresh (order, incremental parse, row model)  median %.2f ms  max %.2f ms  (wall median %.2f ms)\n",
        refresh, *std::max_element(refreshMs.begin(), refreshMs.end()), refreshWall);
    std::printf("full parse of the same text                    median %.2f ms  (wall median %.2f ms)\n", parse,
        parseWall);
    std::printf("refresh / full parse                           %.2fx  (goal <= 0.2x, under 5 ms; wall %.2fx)\n",
        parse > 0 ? refresh / parse : 0, parseWall > 0 ? refreshWall / parseWall : 0);
    std::printf("list layout and paint after a refresh (shown)  median %.2f ms\n", median(viewMs));
    return 0;
}
