// The application at 1,000, 10,000 and 100,000 notes: three vaults generated with one seed, the real binary on an
// Xvfb display of its own, watched from outside. The main thread's responsiveness is read from _NET_WM_PING, which
// Qt answers on its main thread: a ping sent every 10 ms that comes back late marks a busy stretch of that length.
// For each size, one run prints
//   launch to first event     process start to the first ping answered
//   launch to final count     process start to the status line's note count equal to the vault's
//   peak / settled memory     VmHWM, and VmRSS once it holds within 1% for five seconds after the count (the work
//                             put off until the count has run by then), at most a minute
//   launch's whole peak       VmHWM once the launch's background work is done (see keystroke), the outside change
//                             and the note opened meanwhile included                        goal <= 1.5x settled
//   longest busy stretch      the latest ping answer from start until the memory has settled     goal <= 100 ms
//   outside change            a note written from outside once the main thread is quiet: until the count shows
//                             it, and main-thread CPU, read without pings (each costs a wakeup) and without the
//                             widget map's own time (it says it); beside it the same wall time idle, and of pings
//                                                                                                  goal < 50 ms CPU
//   keystroke                 key to the ping sent after it, median of 20 in the open note         goal <= 1.2x 1k
//                             (typed once the launch's background work is done: the process's CPU quiet)
//   after the first autosave  VmRSS once it holds within 1% for five seconds after the save, beside it the memory
//                             before the keys
//   All Notes, first visit    a launch of its own left on Home, All Notes clicked 25 s after the first launch's
//                             count: click to the rows drawn (20 ms frames), longest stall      goal <= 250 ms
//   list / palette search     last key to the ping after it, and the longest stretch in the second after it
//                                                                                                  goal < 50 ms
//   list search drawn         last key sent to the list's count and rows on screen settled on the answer (20 ms
//   broad list search         frames), for a narrow query and for a word nearly every note holds   goal <= 150 ms
//   bytes written, launches   what the first launch handed to write() by the time its background work was done,
//                             and what the launch of the first visit wrote, over the vault as the first left it at
//                             its quit, with whether graph.json and retrieval.json were among it
//                                                                                  goal: neither file written
//   raw read                  one thread reading every note's bytes, after the launch; the vault is read once
//                             untimed before the launch, so both find it in the page cache
//   the count's freeze        a launch of its own, All Notes shown from its start: the longest stall from 5 s
//                             before the final count to 20 s after it                        goal <= 250 ms
//   first search              then the list's search of the narrow query: last key to the map's count and rows on
//                             the answer; again in a second launch, typed 1 s after the count goal <= 250 ms
//                             (typed 1 s after the count of a million notes: goal <= 1000 ms)
//   first click, cleared      after each, the query cleared and the first row clicked once the map shows one:
//                             click to the note's text in the map                            goal <= 250 ms
// then the exponent of each figure from 10,000 to 100,000 notes (goal <= 1.1), and the goals at 100,000: final count
// within 2x the raw read plus 1 s, memory at most the empty vault's plus 2x the Markdown bytes. The broad list
// search at a million notes: goal <= 500 ms drawn.
// With --scan-reference BIN, first the full scan of a small vault (the multilingual 6,280 notes bench_vault writes,
// or --scan-vault DIR) by this build's folder bench (bench/vault/ScanFolderBench.cpp, or --scan-harness BIN) beside
// BIN, the same source built in an older checkout: five processes of each in turn on the cores this bench runs on,
// the median one's warm scan                                                                        goal <= 1.05x
// Usage: bench_scale [--app PATH] [--sizes 1000,10000,100000] [--keep DIR] (the vaults are kept in DIR and reused)
// [--generate] (only writes the vaults into DIR) and one part alone: [--cold] (the launches of the count's freeze,
// the first search and the click after it) [--early] (the launch with the search typed 1 s after the count)
// [--settled] (the launch to its settled memory, then a launch that writes the derived files, removed first, read
// once both are written) [--switch] (Light to Dark and back in a running window, with
// [--switch-reference APP] beside another build's application: longest stall <= 100 ms, at a million notes <= 250 ms)
// [--typed] (the user's searches typed 1 s after the count, a word in a tenth of the notes and one in most, and the
// count's freeze; with [--reference APP] beside another build's application: listed <= 1000 ms at a million notes,
// else 250 ms) [--outside] (a note written from outside while a cold launch writes graph.json and while it writes the
// next file, to the list's count: goal within the time it takes on a relaunch with nothing to write, or 2 s; beside
// --reference APP) [--outside-listed] (a note written from outside 5 s after the count, to the list's count and the
// longest stall after it, then a search cleared, to a row shown again: goals < 2 s, <= 100 ms, <= 250 ms; beside
// --reference APP; with --settled, the memory against the empty vault's) [--quit APP] (the quit beside another build's
// application) [--chain SECONDS] (with --quit: a row of launches each quit SECONDS after its count; [--closed]: the
// note written before the first launch) [--scan] (the scan beside the reference); [--shots DIR] [--appearance light|dark]
// [--wrap "heaptrack -o FILE"] (runs the application under a profiler).
#include "bench/scale/ScaleVault.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <unistd.h>
#include <vector>

using namespace tollvane;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool writeFile(const QString& path, const std::string& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text.data(), qint64(text.size())) == qint64(text.size());
}

// Generates the vault of `count` notes under `dir` once; its Markdown bytes.
qint64 ensureVault(const QString& dir, int count)
{
    // Named for the vault's form: a vault kept from before the marked words is written again.
    const QString stamp = dir + QStringLiteral("/.generated-marked");
    qint64 bytes = 0;
    if (QFile::exists(stamp))
        return readText(stamp).toLongLong();
    QDir(dir).removeRecursively();
    scale::ScaleVault gen;
    for (const scale::ScaleVault::Note& note : gen.notes(count)) {
        writeFile(dir + u'/' + QString::fromStdString(note.path), note.text);
        bytes += qint64(note.text.size());
    }
    writeFile(stamp, std::to_string(bytes));
    return bytes;
}

// One thread reading every note's bytes, as the floor a scan is held against.
double rawRead(const QString& dir)
{
    QStringList files;
    std::function<void(const QString&)> walk = [&](const QString& d) {
        for (const QFileInfo& fi : QDir(d).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (fi.isDir())
                walk(fi.filePath());
            else if (fi.suffix() == QLatin1String("md"))
                files << fi.filePath();
        }
    };
    const auto start = Clock::now();
    walk(dir);
    for (const QString& f : files) {
        QFile file(f);
        if (file.open(QIODevice::ReadOnly))
            file.readAll();
    }
    return msSince(start);
}

struct Proc {
    static qint64 kB(qint64 pid, const char* field)
    {
        const QString status = readText(QStringLiteral("/proc/%1/status").arg(pid));
        const QRegularExpression re(QString::fromLatin1(field) + QStringLiteral(":\\s+(\\d+)"));
        const auto m = re.match(status);
        return m.hasMatch() ? m.captured(1).toLongLong() : 0;
    }
    // CPU time of the main thread (its id is the process's), in ms.
    // From the scheduler's own count, in nanoseconds: the 10 ms ticks of "stat" round one change's work to 40 or 50.
    static double mainThreadCpuMs(qint64 pid)
    {
        const QString stat = readText(QStringLiteral("/proc/%1/task/%1/schedstat").arg(pid));
        const QStringList f = stat.split(u' ');
        if (f.isEmpty())
            return 0;
        return f[0].toDouble() / 1e6;
    }
    // Bytes the process has handed to write() so far.
    static qint64 writtenBytes(qint64 pid)
    {
        const QString io = readText(QStringLiteral("/proc/%1/io").arg(pid));
        const QRegularExpression re(QStringLiteral("wchar:\\s+(\\d+)"));
        const auto m = re.match(io);
        return m.hasMatch() ? m.captured(1).toLongLong() : -1;
    }
    // Whether the process still runs (not gone, not a zombie): a launch that died ends the wait on it.
    static bool alive(qint64 pid)
    {
        const QString stat = readText(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype close = stat.lastIndexOf(u')');
        return close > 0 && close + 2 < stat.size() && stat[close + 2] != u'Z';
    }
    // CPU time of every thread of the process, in ms (10 ms ticks).
    static double processCpuMs(qint64 pid)
    {
        const QString stat = readText(QStringLiteral("/proc/%1/stat").arg(pid));
        // The fields after the command's name, which may hold spaces: the state, then utime and stime 11 and 12 on.
        const QStringList f = stat.mid(stat.lastIndexOf(u')') + 2).split(u' ');
        if (f.size() < 13)
            return 0;
        return (f[11].toDouble() + f[12].toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
    }
};

// The display, its pings and keys.
class Display {
public:
    explicit Display(const QString& name)
    {
        m_c = xcb_connect(name.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(m_c))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
        m_protocols = atom("WM_PROTOCOLS");
        m_ping = atom("_NET_WM_PING");
        xcb_flush(m_c);
    }
    ~Display() { xcb_disconnect(m_c); }
    bool ok() const { return !xcb_connection_has_error(m_c); }

    xcb_atom_t atom(const char* name)
    {
        auto* r = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        free(r);
        return a;
    }
    // The first top-level window that takes pings.
    std::optional<xcb_window_t> pingable()
    {
        auto* tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, m_root), nullptr);
        std::optional<xcb_window_t> found;
        if (!tree)
            return found;
        const xcb_window_t* kids = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            auto* p = xcb_get_property_reply(
                m_c, xcb_get_property(m_c, 0, kids[i], m_protocols, XCB_ATOM_ATOM, 0, 32), nullptr);
            if (p) {
                const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(p));
                for (int k = 0; k < xcb_get_property_value_length(p) / 4; ++k)
                    if (atoms[k] == m_ping)
                        found = kids[i];
                free(p);
            }
        }
        free(tree);
        return found;
    }
    void ping(xcb_window_t window, uint32_t serial)
    {
        xcb_client_message_event_t e {};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = window;
        e.type = m_protocols;
        e.data.data32[0] = m_ping;
        e.data.data32[1] = serial;
        e.data.data32[2] = window;
        xcb_send_event(m_c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
        xcb_flush(m_c);
    }
    // Ping answers that came in: their serials.
    std::vector<uint32_t> answers()
    {
        std::vector<uint32_t> out;
        while (xcb_generic_event_t* ev = xcb_poll_for_event(m_c)) {
            if ((ev->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* cm = reinterpret_cast<xcb_client_message_event_t*>(ev);
                if (cm->type == m_protocols && cm->data.data32[0] == m_ping)
                    out.push_back(cm->data.data32[1]);
            }
            free(ev);
        }
        return out;
    }
    void click(int x, int y)
    {
        xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, int16_t(x), int16_t(y), 0);
        xcb_test_fake_input(m_c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_c);
    }
    // The screen's pixels in `r` as one hash per 32-pixel tile of each row: a frame small enough to keep some hundreds
    // of, and comparable afterwards over any rectangle. Empty when the server sent no image.
    static constexpr int kTile = 32;
    std::vector<uint64_t> tiles(const QRect& r)
    {
        std::vector<uint64_t> out;
        auto* img = xcb_get_image_reply(m_c,
            xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()),
                uint16_t(r.height()), ~0u),
            nullptr);
        if (!img)
            return out;
        const uint8_t* px = xcb_get_image_data(img);
        const int stride = xcb_get_image_data_length(img) / std::max(1, r.height());
        const int perRow = (r.width() + kTile - 1) / kTile;
        out.resize(size_t(perRow) * size_t(r.height()));
        for (int y = 0; y < r.height(); ++y) {
            const uint8_t* row = px + size_t(y) * size_t(stride);
            for (int t = 0; t < perRow; ++t) {
                uint64_t h = 1469598103934665603ull; // FNV-1a over the tile's pixels, two at a time
                for (int b = t * kTile * 4, e = std::min(r.width(), (t + 1) * kTile) * 4; b < e; b += 8) {
                    uint64_t two = 0;
                    memcpy(&two, row + b, size_t(std::min(8, e - b)));
                    h = (h ^ two) * 1099511628211ull;
                }
                out[size_t(y) * size_t(perRow) + size_t(t)] = h;
            }
        }
        free(img);
        return out;
    }
    void key(uint32_t keysym, std::initializer_list<uint32_t> modifiers = {})
    {
        for (uint32_t m : modifiers)
            xcb_test_fake_input(m_c, XCB_KEY_PRESS, code(m), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_c, XCB_KEY_PRESS, code(keysym), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_c, XCB_KEY_RELEASE, code(keysym), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        for (uint32_t m : modifiers)
            xcb_test_fake_input(m_c, XCB_KEY_RELEASE, code(m), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_c);
    }

private:
    uint8_t code(uint32_t keysym)
    {
        if (m_codes.empty()) {
            const xcb_setup_t* setup = xcb_get_setup(m_c);
            const uint8_t first = setup->min_keycode;
            const int count = setup->max_keycode - first + 1;
            auto* r
                = xcb_get_keyboard_mapping_reply(m_c, xcb_get_keyboard_mapping(m_c, first, uint8_t(count)), nullptr);
            if (r) {
                const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
                for (int k = 0; k < count; ++k)
                    for (int s = 0; s < r->keysyms_per_keycode; ++s)
                        m_codes.emplace(syms[k * r->keysyms_per_keycode + s], uint8_t(first + k));
                free(r);
            }
        }
        const auto it = m_codes.find(keysym);
        return it == m_codes.end() ? 0 : it->second;
    }

    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_protocols = 0;
    xcb_atom_t m_ping = 0;
    std::multimap<uint32_t, uint8_t> m_codes;
};

struct Figures {
    int notes = 0;
    qint64 bytes = 0;
    double firstEvent = -1, finalCount = -1, peakMB = 0, settledMB = 0, stretch = 0;
    double changeWall = -1, changeCpu = -1, changeMapCpu = 0, idleCpu = -1, pingCpu = -1, quietAfter = -1,
           keyMedian = -1, keyMax = -1, listSearch = -1, listStretch = -1, paletteSearch = -1, paletteStretch = -1,
           rawRead = 0;
    // With a note open in the editor: the click on its row to its text drawn, and the longest stall meanwhile; an
    // outside change's longest stall; the list search from the last key to its answer drawn, and the longest stall
    // from the first key until then.
    double openDrawn = -1, openTurned = -1, openBegun = -1, openShown = -1, openMapped = -1, openStretch = -1,
           changeOpenStretch = -1, listDrawn = -1, listDrawnStretch = -1;
    // The memory once the first autosave of the typed note has run and settled, the peak by then, and the longest
    // stall from the save's start until then.
    double savedMB = 0, savedPeakMB = 0, saveStretch = -1;
    // Before the keys, the launch's work in the background done: when since launch, the memory then and the
    // process's peak by then (the launch's whole peak, with what the bench did meanwhile).
    double backgroundDone = -1, beforeKeysMB = 0, launchPeakMB = 0;
    bool graphWritten = false, retrievalWritten = false; // their files written since the launch
    double launchWrittenMB = -1; // what the first launch wrote by the time its background work was done
    // The launch of the first visit, over the vault as the first launch left it at its quit: what it wrote by its end,
    // and whether the files beside the notes were among it.
    double relaunchWrittenMB = -1, relaunchPeakMB = 0, relaunchMB = 0;
    bool relaunchGraphWritten = false, relaunchRetrievalWritten = false;
    // A launch of its own left on Home, All Notes clicked some time after the count came in the first launch: from
    // the click to the list's rows drawn and settled (20 ms frames), the longest stall meanwhile, whether the list
    // said its notes were coming, and when after the launch it was clicked.
    double firstVisitDrawn = -1, firstVisitStretch = -1, firstVisitMapped = -1, firstVisitAt = -1, firstVisitMB = 0;
    bool firstVisitLoading = false;
    // Two launches of their own, All Notes shown from the start: in the first, the longest stall from 5 s before the
    // final count until 20 s after it, then the list's first search (the narrow query); in the second the same
    // search typed a second after the count, while the launch's work on the notes is still under way.
    struct Cold {
        double countFreeze = -1;
        // From the last key to the map's count and rows settled on the answer, and the longest stall meanwhile;
        // then the query cleared: until the map shows a row to click (at least 300 ms), the first row clicked at
        // once, and from the click to the map showing the note's text, with the longest stalls meanwhile.
        double searchMapped = -1, searchRows = -1, searchStall = -1, clearedRows = -1, clearedRowsStall = -1,
               clearedOpen = -1, clearedStall = -1;
        int searchAfter = -1;
    };
    Cold settledCold, earlyCold;
    int listBefore = -1, listAfter = -1; // the list's count before the query and with its answer
    // The same for a word nearly every note holds, whose answer lists most of the vault.
    double broadDrawn = -1, broadDrawnStretch = -1;
    int broadBefore = -1, broadAfter = -1;
    // From the last key to the rows on screen settled on the answer's, their notes and match lines (-1: they did
    // not change).
    double listRows = -1, broadRows = -1;
    // From the last key to the map's count settled on the answer.
    double listMapped = -1, broadMapped = -1;
};

// The app under watch: pings every 10 ms, the widget map read on demand.
class Watch {
public:
    Watch(Display& display, xcb_window_t window)
        : m_d(display)
        , m_window(window)
    {
    }
    // Runs the pings for `ms` or until `until` holds; the longest answer time seen.
    double run(double ms, const std::function<bool()>& until = {})
    {
        const auto start = Clock::now();
        double longest = 0;
        auto lastCheck = Clock::now();
        while (msSince(start) < ms) {
            if (msSince(m_lastPing) >= 10) {
                m_sent.emplace(++m_serial, Clock::now());
                m_d.ping(m_window, m_serial);
                m_lastPing = Clock::now();
            }
            for (uint32_t s : m_d.answers()) {
                const auto it = m_sent.find(s);
                if (it == m_sent.end())
                    continue;
                const double late = msSince(it->second);
                longest = std::max(longest, late);
                m_lastAnswer = late;
                m_answered = s;
                m_answers.push_back({it->second, late});
                m_sent.erase(m_sent.begin(), std::next(it));
            }
            // An unanswered ping counts as late as it is.
            if (!m_sent.empty())
                longest = std::max(longest, msSince(m_sent.begin()->second));
            if (msSince(lastCheck) >= 20) {
                lastCheck = Clock::now();
                if ((until && until()) || (m_pid > 0 && !Proc::alive(m_pid)))
                    break;
            }
            QThread::usleep(500);
        }
        return longest;
    }
    // Waits without pinging for `ms` or until `until` holds: each answered ping costs the main thread a wakeup, which
    // over a second of pings every 10 ms is as much as the work being measured.
    static void quiet(double ms, const std::function<bool()>& until = {})
    {
        const auto start = Clock::now();
        while (msSince(start) < ms) {
            if (until && until())
                return;
            QThread::usleep(2000);
        }
    }
    // Sends a ping now and waits for its answer: ms until it came.
    double roundTrip(double timeoutMs = 20000)
    {
        const auto start = Clock::now();
        const uint32_t mine = ++m_serial;
        m_sent.emplace(mine, start);
        m_d.ping(m_window, mine);
        while (msSince(start) < timeoutMs) {
            for (uint32_t s : m_d.answers()) {
                m_sent.erase(m_sent.begin(), m_sent.upper_bound(s));
                if (s >= mine)
                    return msSince(start);
            }
            QThread::usleep(200);
        }
        return -1;
    }
    uint32_t answered() const { return m_answered; }
    // From now on a wait ends once this process is gone.
    void whileAlive(qint64 pid) { m_pid = pid; }
    // The longest answer of the pings sent between `from` and `to`.
    double longestSent(Clock::time_point from, Clock::time_point to) const
    {
        double longest = 0;
        for (const auto& [sent, late] : m_answers)
            if (sent >= from && sent <= to)
                longest = std::max(longest, late);
        return longest;
    }

private:
    Display& m_d;
    xcb_window_t m_window;
    uint32_t m_serial = 0;
    uint32_t m_answered = 0;
    double m_lastAnswer = 0;
    std::map<uint32_t, Clock::time_point> m_sent;
    std::vector<std::pair<Clock::time_point, double>> m_answers; // each answered ping: when sent, how late
    qint64 m_pid = 0;
    Clock::time_point m_lastPing = Clock::now() - std::chrono::seconds(1);
};

struct MapLine {
    QString kind, cls, object, name, text;
    QRect rect;
};

QList<MapLine> readMap(const QString& path)
{
    QList<MapLine> out;
    for (const QString& line : readText(path).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(u'\t');
        if (f.size() < 11)
            continue;
        out.append({f[0], f[2].startsWith(QLatin1String("tollvane::")) ? f[2].mid(10) : f[2], f[3], f[4], f[5],
            QRect(f[6].toInt(), f[7].toInt(), f[8].toInt(), f[9].toInt())});
    }
    return out;
}

// The notes list's count (the list shows All Notes).
std::optional<int> shownCount(const QString& mapPath)
{
    for (const MapLine& l : readMap(mapPath))
        if (l.object == QLatin1String("notesListCount") && !l.rect.isEmpty())
            return l.text.toInt();
    return std::nullopt;
}

// The widget map's own main-thread time so far: the bench's watching, not the application's work.
double mapCostMs(const QString& mapPath)
{
    for (const MapLine& l : readMap(mapPath))
        if (l.object == QLatin1String("widgetMapCost"))
            return l.text.toDouble() / 1e6;
    return 0;
}

// The list's rows on screen, each note by where it stands, and the match line a search's row draws under its title
// (a broad answer may list the very notes that were on screen before it).
QStringList rowsOnScreen(const QString& mapPath)
{
    QStringList out;
    for (const MapLine& l : readMap(mapPath))
        if (l.cls == QLatin1String("NotesListRow") && l.kind == QLatin1String("row"))
            out << l.object + u'@' + QString::number(l.rect.y());
        else if (l.cls == QLatin1String("NotesListRow") && l.kind == QLatin1String("rowContext"))
            out << l.object + u'@' + QString::number(l.rect.y()) + u':' + l.text;
    return out;
}

std::optional<MapLine> findLine(const QString& mapPath, const std::function<bool(const MapLine&)>& match)
{
    for (const MapLine& l : readMap(mapPath))
        if (match(l))
            return l;
    return std::nullopt;
}

// The list's search field, the rightmost "Search notes" of the top row clicked until it shows (six tries at most).
std::optional<MapLine> listSearchField(Display& d, Watch& watch, const QString& mapPath)
{
    const auto field = [&] {
        return findLine(mapPath, [](const MapLine& l) {
            return l.cls == QLatin1String("QLineEdit") && l.text == QLatin1String("Search") && !l.rect.isEmpty();
        });
    };
    for (int attempt = 0; attempt < 6 && !field(); ++attempt) {
        std::optional<MapLine> button;
        for (const MapLine& l : readMap(mapPath))
            if (l.cls == QLatin1String("ShellIconButton") && l.name == QLatin1String("Search notes")
                && !l.rect.isEmpty() && (!button || l.rect.x() > button->rect.x()))
                button = l;
        if (button)
            d.click(button->rect.center().x(), button->rect.center().y());
        watch.run(2500, [&] { return field().has_value(); });
    }
    return field();
}

// A command the application runs under (a profiler), from --wrap; none by default.
QStringList wrapper;
// The launch measured only up to its settled memory (--settled).
bool settledOnly = false;
// Before the memory is read, graph.json and retrieval.json are waited for (the settled launch that writes them).
bool settleAfterWrites = false;
// Where screenshots of the moments measured go (--shots DIR), and the appearance the application runs in.
QString shotsDir;
QString appearance = QStringLiteral("light");

void shot(const QString& display, int notes, const char* moment)
{
    if (shotsDir.isEmpty())
        return;
    QDir().mkpath(shotsDir);
    QProcess::execute(QStringLiteral("import"),
        {QStringLiteral("-display"), display, QStringLiteral("-window"), QStringLiteral("root"),
            QStringLiteral("%1/%2-%3-%4.png").arg(shotsDir).arg(notes).arg(appearance, QString::fromLatin1(moment))});
}

// A session bus of the launch's own: one started for the display outlived the application, and the document
// portal it woke kept a mount inside the home, which then could not be removed.
struct LaunchBus {
    QProcess daemon;
    QString address;
    bool start(const QString& folder)
    {
        daemon.setProcessChannelMode(QProcess::SeparateChannels);
        // A group of its own, which what it activates joins: the whole group is stopped with it.
        daemon.setChildProcessModifier([] { ::setpgid(0, 0); });
        daemon.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                QStringLiteral("--address=unix:path=") + folder + QStringLiteral("/bus")});
        if (!daemon.waitForStarted(10000))
            return false;
        while (address.isEmpty() && daemon.waitForReadyRead(10000))
            address = QString::fromLatin1(daemon.readLine()).trimmed();
        return !address.isEmpty();
    }
    ~LaunchBus()
    {
        if (daemon.state() == QProcess::NotRunning)
            return;
        const pid_t group = pid_t(daemon.processId());
        ::kill(-group, SIGTERM);
        if (!daemon.waitForFinished(10000))
            daemon.kill();
        daemon.waitForFinished(2000);
        // What the bus woke is let finish its way out (the portal lets its mount go), then killed if still there.
        for (int waited = 0; ::kill(-group, 0) == 0; waited += 10) {
            if (waited >= 5000) {
                ::kill(-group, SIGKILL);
                break;
            }
            QThread::msleep(10);
        }
    }
};

// A launch asked to quit, given the time a large vault's quit takes, and killed only past it; then waited for: a
// process still ending, or still being torn down after its kill, would share the cores with the next launch.
void endLaunch(QProcess& proc)
{
    if (proc.state() == QProcess::NotRunning)
        return;
    proc.terminate();
    if (!proc.waitForFinished(120000)) {
        std::fprintf(stderr, "the application did not end within 120 s of its quit: killed\n");
        proc.kill();
        proc.waitForFinished(30000);
    }
}

// The application started on `vault` with a home of its own, its window found and its first ping answered.
struct Launched {
    ~Launched() { endLaunch(proc); }
    QTemporaryDir home;
    QTemporaryDir busFolder;
    LaunchBus bus; // after the home, so it stops before the home goes
    QString mapPath;
    QProcess proc;
    qint64 pid = 0;
    Clock::time_point start;
    std::optional<xcb_window_t> window;
    double firstEvent = -1;
};

bool launch(Launched& run, Display& d, const QString& app, const QString& display, const QString& vault)
{
    const QString h = run.home.path();
    QDir().mkpath(h + QStringLiteral("/.config/Marrowbeck"));
    {
        QFile prefs(h + QStringLiteral("/.config/Marrowbeck/preferences.json"));
        prefs.open(QIODevice::WriteOnly);
        prefs.write(QJsonDocument(QJsonObject {{"hasOnboarded", true}, {"vaultFolderPath", vault},
                                      {"firstRunNoteWritten", true}, {"appearance", appearance}})
                        .toJson());
    }
    run.mapPath = h + QStringLiteral("/widget-map.tsv");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), h);
    env.insert(QStringLiteral("XDG_DATA_HOME"), h + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), h + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), h + QStringLiteral("/.local/state"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), h + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("TOLLVANE_WIDGET_MAP"), run.mapPath);
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (run.bus.start(run.busFolder.path()))
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), run.bus.address);
    else
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    QProcess& proc = run.proc;
    proc.setProcessEnvironment(env);
    proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc.setStandardOutputFile(QProcess::nullDevice());
    run.start = Clock::now();
    if (wrapper.isEmpty())
        proc.start(app, {});
    else
        proc.start(wrapper.first(), wrapper.mid(1) + QStringList {app});
    if (!proc.waitForStarted(10000))
        return false;
    run.pid = proc.processId();
    // Under a wrapper the application is its child: its figures are read from there.
    for (int tries = 0; !wrapper.isEmpty() && tries < 2000; ++tries) {
        const QString kids = readText(QStringLiteral("/proc/%1/task/%1/children").arg(run.pid)).trimmed();
        if (!kids.isEmpty()) {
            run.pid = kids.split(u' ').first().toLongLong();
            break;
        }
        QThread::usleep(5000);
    }

    // The first window that takes pings, then its first answer.
    while (!run.window && msSince(run.start) < 120000) {
        run.window = d.pingable();
        QThread::usleep(2000);
    }
    if (!run.window) {
        std::fprintf(stderr, "the launch showed no window in two minutes\n");
        shot(display, 0, "no-window");
        return false;
    }
    Watch(d, *run.window).roundTrip(120000);
    run.firstEvent = msSince(run.start);
    return true;
}

Figures measure(const QString& app, const QString& display, const QString& vault, int notes, qint64 bytes)
{
    Figures fig;
    fig.notes = notes;
    fig.bytes = bytes;
    Display d(display);
    Launched run;
    if (!launch(run, d, app, display, vault))
        return fig;
    const QString& mapPath = run.mapPath;
    QProcess& proc = run.proc;
    const qint64 pid = run.pid;
    const auto start = run.start;
    Watch watch(d, *run.window);
    fig.firstEvent = run.firstEvent;

    if (notes == 0) {
        watch.run(5000);
        fig.settledMB = double(Proc::kB(pid, "VmRSS")) / 1024.0;
        fig.peakMB = double(Proc::kB(pid, "VmHWM")) / 1024.0;
        endLaunch(proc);
        return fig;
    }
    // All Notes, clicked again while the list does not show (a click can land before the sidebar is laid out).
    const double timeout = 60000 + notes * 2.0;
    auto lastClick = Clock::now() - std::chrono::seconds(10);
    fig.stretch = watch.run(timeout, [&] {
        if (!shownCount(mapPath) && msSince(lastClick) > 2000) {
            if (const auto all = findLine(mapPath, [](const MapLine& l) {
                    return l.kind == QLatin1String("item") && l.object == QLatin1String("sidebarEntries")
                        && l.name == QLatin1String("All Notes");
                })) {
                d.click(all->rect.center().x(), all->rect.center().y());
                lastClick = Clock::now();
            }
        }
        return shownCount(mapPath) == notes;
    });
    if (shownCount(mapPath) == notes)
        fig.finalCount = msSince(start);
    shot(display, notes, "counted");
    fig.stretch = std::max(fig.stretch, watch.run(2000));
    // A launch that writes the derived files: the memory may hold still while the graph is built, before either is
    // written; it is read once both are there (each is renamed into place whole).
    if (settleAfterWrites) {
        const QString hidden = vault + QStringLiteral("/.tollvane/");
        const auto since = Clock::now();
        while ((!QFileInfo::exists(hidden + QStringLiteral("graph.json"))
                   || !QFileInfo::exists(hidden + QStringLiteral("retrieval.json")))
            && msSince(since) < 900000 && proc.state() == QProcess::Running)
            fig.stretch = std::max(fig.stretch, watch.run(1000));
        if (!QFileInfo::exists(hidden + QStringLiteral("graph.json"))
            || !QFileInfo::exists(hidden + QStringLiteral("retrieval.json")))
            std::fprintf(stderr, "the launch did not write both derived files within 15 minutes of its count\n");
    }
    // What the launch put off until the count (the graph, the indexes, the model warm-up) runs now: the memory is
    // read once it stops moving.
    std::vector<double> rss {double(Proc::kB(pid, "VmRSS")) / 1024.0};
    const auto settling = Clock::now();
    while (msSince(settling) < 60000) {
        fig.stretch = std::max(fig.stretch, watch.run(1000));
        rss.push_back(double(Proc::kB(pid, "VmRSS")) / 1024.0);
        if (rss.size() >= 6) {
            const auto last = rss.end() - 6;
            const auto [low, high] = std::minmax_element(last, rss.end());
            if (*high - *low <= 0.01 * *high)
                break;
        }
    }
    fig.settledMB = rss.back();
    fig.peakMB = double(Proc::kB(pid, "VmHWM")) / 1024.0;
    if (notes == 0 || settledOnly) {
        endLaunch(proc);
        return fig;
    }
    watch.run(3000); // the launch's deferred work

    // One note written from outside, once the launch's work in the background has handed its last results to the main
    // thread (a second with under 2 ms of its time, at most half a minute). The main thread's time without pings
    // and without the widget map's own; beside it, what the same wall time idle and of pings alone costs it.
    {
        const auto settleStart = Clock::now();
        while (msSince(settleStart) < 30000) {
            const double before = Proc::mainThreadCpuMs(pid) - mapCostMs(mapPath);
            Watch::quiet(1000);
            if (Proc::mainThreadCpuMs(pid) - mapCostMs(mapPath) - before < 2)
                break;
        }
        fig.quietAfter = msSince(settleStart);
        const double idle0 = Proc::mainThreadCpuMs(pid) - mapCostMs(mapPath);
        const auto idleStart = Clock::now();
        Watch::quiet(2500);
        const double idleWall = msSince(idleStart);
        fig.idleCpu = Proc::mainThreadCpuMs(pid) - mapCostMs(mapPath) - idle0;
        const double cpu0 = Proc::mainThreadCpuMs(pid);
        const double map0 = mapCostMs(mapPath);
        const auto t = Clock::now();
        writeFile(
            vault + QStringLiteral("/Inbox/Outside change.md"), "---\ntitle: Outside change\n---\nWritten outside.\n");
        Watch::quiet(30000, [&] { return shownCount(mapPath) == notes + 1; });
        fig.changeWall = msSince(t);
        Watch::quiet(1500); // what the change still sets off
        fig.changeCpu = Proc::mainThreadCpuMs(pid) - cpu0;
        fig.changeMapCpu = mapCostMs(mapPath) - map0;
        const double ping0 = Proc::mainThreadCpuMs(pid) - mapCostMs(mapPath);
        watch.run(std::max(idleWall, fig.changeWall + 1500));
        fig.pingCpu = Proc::mainThreadCpuMs(pid) - mapCostMs(mapPath) - ping0;
        // The change undone, so the vault stays as generated.
        QFile::remove(vault + QStringLiteral("/Inbox/Outside change.md"));
        QDir().rmdir(vault + QStringLiteral("/Inbox"));
        watch.run(30000, [&] { return shownCount(mapPath) == notes; });
        watch.run(1500);
    }

    // Keys in one note, the same in every vault: the vaults' own notes differ from size to size, and a key's cost
    // follows the length of the note it lands in.
    // Made and updated now, so the list shows it first in its group.
    const std::string now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    std::string typing = "---\ntitle: Typing\ncreated: " + now + "\nupdated: " + now + "\n---\n";
    for (int i = 0; i < 12; ++i)
        typing += "A paragraph of the note the keys land in, the same in every vault so that only the vault's size "
                  "differs between the runs.\n\n";
    // It goes in the folder of the list's first row: the newest there, it is that group's first row, in view to be
    // clicked, and the keys never land in one of the vault's own notes.
    const auto firstRow = findLine(mapPath, [](const MapLine& l) { return l.kind == QLatin1String("row"); });
    const QString typingFolder = firstRow && QFileInfo(firstRow->object).isAbsolute()
        ? QFileInfo(firstRow->object).absolutePath()
        : vault + QStringLiteral("/Inbox");
    QDir().mkpath(typingFolder);
    const QString typingPath = typingFolder + QStringLiteral("/Typing.md");
    writeFile(typingPath, typing);
    watch.run(30000, [&] { return shownCount(mapPath) == notes + 1; });
    watch.run(1500);
    const auto editorShown = [&] {
        return findLine(mapPath, [](const MapLine& l) {
            return l.cls == QLatin1String("DropAwareTextView");
        }).has_value();
    };
    // The note's text drawn: its editor in the map with the note's words (the map is written every 100 ms, so a
    // figure under that reads as up to 100 ms).
    const auto textShown = [&] {
        return findLine(mapPath, [](const MapLine& l) {
            return l.object == QLatin1String("noteEditor") && !l.rect.isEmpty() && !l.text.isEmpty();
        });
    };
    // The map comes a few times a second, so the moment the text was drawn is read off the screen: frames of it
    // every 20 ms from the click on, and once the map shows the editor with text, four moments over the editor area's
    // tiles that the opening changes: the first frame in which half of them have left the list (the page turned, its
    // placeholder drawn), the first in which nine in ten already look as they do once settled (the text drawn and
    // faded in; what is styled later, and a caret, aside), the first in which half of the text's own tiles below the
    // placeholder's lines have left the bare page (the text first drawn, its fade in begun), and the first in which
    // half of them look settled (the text on screen).
    struct Frame {
        double ms = 0;
        std::vector<uint64_t> tiles;
    };
    // The application's window only: each frame is a copy of it from the X server.
    const auto windowLine = findLine(mapPath, [](const MapLine& l) {
        // The main window, not the dictation bar's, which the map may list first.
        return l.kind == QLatin1String("window") && l.object == QLatin1String("main") && !l.rect.isEmpty();
    });
    const QRect screen = (windowLine ? windowLine->rect : QRect(0, 0, 1440, 900)).intersected(QRect(0, 0, 1440, 900));
    struct Drawn {
        double turned = -1, begun = -1, shown = -1, text = -1;
    };
    const auto drawnAt = [&](const std::vector<Frame>& frames, const QRect& editor) -> Drawn {
        const int perRow = (screen.width() + Display::kTile - 1) / Display::kTile;
        const QRect r = editor.intersected(screen).translated(-screen.topLeft());
        Drawn out;
        if (frames.size() < 2 || r.isEmpty())
            return out;
        const Frame& before = frames.front();
        const Frame& settled = frames.back();
        std::vector<size_t> changed;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int t = r.left() / Display::kTile; t <= r.right() / Display::kTile; ++t) {
                const size_t i = size_t(y) * size_t(perRow) + size_t(t);
                if (i < before.tiles.size() && i < settled.tiles.size() && before.tiles[i] != settled.tiles[i])
                    changed.push_back(i);
            }
        if (changed.size() < 20)
            return out;
        size_t turnedAt = 0;
        for (size_t f = 1; f < frames.size() && out.text < 0; ++f) {
            size_t same = 0, left = 0;
            for (size_t i : changed) {
                same += i < frames[f].tiles.size() && frames[f].tiles[i] == settled.tiles[i];
                left += i < frames[f].tiles.size() && frames[f].tiles[i] != before.tiles[i];
            }
            if (out.turned < 0 && left * 2 >= changed.size()) {
                out.turned = frames[f].ms;
                turnedAt = f;
            }
            if (same * 10 >= changed.size() * 9)
                out.text = frames[f].ms;
        }
        // The text's own tiles: those the page turned to still lacks, below where the placeholder's five lines stand
        // (what fades over the text's first lines aside).
        std::vector<size_t> text;
        if (turnedAt > 0)
            for (size_t i : changed)
                if (int(i / size_t(perRow)) >= r.top() + 160 && i < frames[turnedAt].tiles.size()
                    && frames[turnedAt].tiles[i] != settled.tiles[i])
                    text.push_back(i);
        for (size_t f = turnedAt; f > 0 && text.size() >= 20 && f < frames.size() && out.shown < 0; ++f) {
            size_t same = 0, left = 0;
            for (size_t i : text) {
                same += i < frames[f].tiles.size() && frames[f].tiles[i] == settled.tiles[i];
                left += i < frames[f].tiles.size() && frames[f].tiles[i] != frames[turnedAt].tiles[i];
            }
            // The first paint of the text: half its tiles no longer the bare page, the fade in under way.
            if (out.begun < 0 && left * 2 >= text.size())
                out.begun = frames[f].ms;
            if (same * 2 >= text.size())
                out.shown = frames[f].ms;
        }
        return out;
    };
    for (int attempt = 0; attempt < 8 && !editorShown(); ++attempt) {
        auto row = findLine(
            mapPath, [&](const MapLine& l) { return l.kind == QLatin1String("row") && l.object == typingPath; });
        if (!row)
            row = findLine(mapPath, [](const MapLine& l) { return l.kind == QLatin1String("row"); });
        std::vector<Frame> frames {{0, d.tiles(screen)}};
        if (row)
            d.click(row->rect.center().x(), row->rect.center().y());
        const auto clicked = Clock::now();
        std::optional<Clock::time_point> shownAt;
        std::optional<MapLine> editor; // as the map saw it then: a later map may be the one being replaced
        const double stall = watch.run(3000 + notes / 100.0, [&] {
            // Timed once the image is back: the screen held it by then.
            std::vector<uint64_t> now = d.tiles(screen);
            frames.push_back({msSince(clicked), std::move(now)});
            if (!shownAt && (editor = textShown()))
                shownAt = Clock::now();
            // Frames for a little after the map saw the text, so the last one is the settled look.
            return shownAt && msSince(*shownAt) >= 300;
        });
        if (fig.openDrawn < 0 && shownAt) {
            fig.openMapped = std::chrono::duration<double, std::milli>(*shownAt - clicked).count();
            const Drawn drawn = editor ? drawnAt(frames, editor->rect) : Drawn {};
            fig.openTurned = drawn.turned;
            fig.openBegun = drawn.begun;
            fig.openShown = drawn.shown;
            fig.openDrawn = drawn.text;
            fig.openStretch = stall;
        }
        watch.run(3000, editorShown);
    }
    shot(display, notes, "open");
    watch.run(1000);
    // What the launch set off in the background (the graph and its file, the retrieval index and its file, the
    // semantic plan) done before the keys, so that the memory after the autosave is the edit's, not that work's
    // peak: the whole process under 3% of one core (the widget map's own time aside) for three seconds in a row, at
    // most ten minutes. The files say only whether they were written: an unchanged vault's are not written again.
    {
        const QString graphFile = vault + QStringLiteral("/.tollvane/graph.json");
        const QString retrievalFile = vault + QStringLiteral("/.tollvane/retrieval.json");
        const auto writtenSinceLaunch = [&](const QString& file) {
            const QFileInfo info(file);
            return info.exists()
                && info.lastModified() >= QDateTime::currentDateTime().addMSecs(-qint64(msSince(start)));
        };
        const auto waiting = Clock::now();
        int quietSeconds = 0;
        while (quietSeconds < 3 && msSince(waiting) < 600000) {
            const double before = Proc::processCpuMs(pid) - mapCostMs(mapPath);
            Watch::quiet(1000);
            quietSeconds = Proc::processCpuMs(pid) - mapCostMs(mapPath) - before < 30 ? quietSeconds + 1 : 0;
        }
        fig.backgroundDone = msSince(start);
        fig.graphWritten = writtenSinceLaunch(graphFile);
        fig.retrievalWritten = writtenSinceLaunch(retrievalFile);
        fig.launchWrittenMB = double(Proc::writtenBytes(pid)) / 1e6;
        fig.beforeKeysMB = double(Proc::kB(pid, "VmRSS")) / 1024.0;
        fig.launchPeakMB = double(Proc::kB(pid, "VmHWM")) / 1024.0;
        watch.run(500);
    }
    if (const auto editor
        = findLine(mapPath, [](const MapLine& l) { return l.cls == QLatin1String("DropAwareTextView"); })) {
        d.click(editor->rect.center().x(), editor->rect.top() + 12);
        watch.run(800);
        d.key(0xff57); // End
        watch.run(300);
        std::vector<double> keys;
        for (int i = 0; i < 20; ++i) {
            d.key('a' + uint32_t(i % 26));
            keys.push_back(watch.roundTrip());
            watch.run(150);
        }
        std::sort(keys.begin(), keys.end());
        shot(display, notes, "typed");
        fig.keyMedian = keys[keys.size() / 2];
        fig.keyMax = keys.back();
        // The autosave runs half a second after the last key: its work is done once the memory holds still.
        {
            std::vector<double> rss {double(Proc::kB(pid, "VmRSS")) / 1024.0};
            fig.saveStretch = watch.run(1500);
            const auto saving = Clock::now();
            while (msSince(saving) < 60000) {
                fig.saveStretch = std::max(fig.saveStretch, watch.run(1000));
                rss.push_back(double(Proc::kB(pid, "VmRSS")) / 1024.0);
                if (rss.size() >= 5) {
                    const auto [low, high] = std::minmax_element(rss.end() - 5, rss.end());
                    if (*high - *low <= 0.01 * *high)
                        break;
                }
            }
            fig.savedMB = rss.back();
            fig.savedPeakMB = double(Proc::kB(pid, "VmHWM")) / 1024.0;
        }
        // A note written from outside while this one is open: the longest the window stalls over it.
        writeFile(vault + QStringLiteral("/Inbox/Outside while open.md"),
            "---\ntitle: Outside while open\n---\nWritten outside.\n");
        fig.changeOpenStretch = watch.run(4000);
        QFile::remove(vault + QStringLiteral("/Inbox/Outside while open.md"));
        watch.run(3000);
    }

    // The palette (Ctrl+K) and a query typed into it.
    const auto search = [&](double& lastKey, double& stretch) {
        for (const char c : std::string("plan"))
            d.key(uint32_t(c)), watch.run(80);
        lastKey = watch.roundTrip();
        stretch = watch.run(1000);
        d.key(0xff1b); // Escape
        watch.run(500);
    };
    // A word and a number that the short fields of all but one note lack, so the answer looks into the bodies (the
    // links to that note; some 1,200 notes of a million): from the last key to the list's count settled on the
    // answer (moved off the count before it, then no change for 1.5 s), and the longest stall from the first key.
    // The first search of a large vault folds every note first, which takes a minute at a million: the wait allows
    // for it, and a list that never narrows shows as -1. Then the same for "plan", which nearly every body holds.
    // The moment drawn is read off the screen, frames of the list's count and rows every 20 ms: the map, written
    // every 100 ms, would add up to that to the figure (the map's moments are given beside it).
    const auto listAnswer = [&](const std::string& query, bool narrow, double& drawn, double& drawnStretch, int& before,
                                int& after, double& rowsDrawn, double& mapped) {
        double stall = 0;
        before = shownCount(mapPath).value_or(-1);
        QStringList rows = rowsOnScreen(mapPath);
        std::optional<Clock::time_point> rowsChanged;
        // The count and the rows' viewport: the scroll bar's thumb, which a large answer's later groups resize, aside.
        QList<QRect> areas;
        const QList<MapLine> map = readMap(mapPath);
        for (const MapLine& l : map) {
            if (l.rect.isEmpty())
                continue;
            if (l.object == QLatin1String("notesListCount"))
                areas << l.rect.intersected(screen);
            if (l.object != QLatin1String("notesListArea"))
                continue;
            QRect viewport = l.rect;
            for (const MapLine& v : map)
                if (v.object == QLatin1String("qt_scrollarea_viewport") && l.rect.contains(v.rect) && !v.rect.isEmpty())
                    viewport = v.rect;
            areas << viewport.intersected(screen);
        }
        struct Shot {
            double ms = 0;
            std::vector<std::vector<uint64_t>> tiles;
        };
        std::vector<Shot> shots;
        const auto snap = [&](Clock::time_point from) {
            Shot s {std::chrono::duration<double, std::milli>(Clock::now() - from).count(), {}};
            for (const QRect& r : std::as_const(areas))
                s.tiles.push_back(d.tiles(r));
            shots.push_back(std::move(s));
        };
        // Timed from the last key sent, not from after the wait that follows it.
        Clock::time_point last = Clock::now();
        auto changed = last;
        std::optional<int> count;
        // A frame, and the map's count and rows where they changed.
        const auto follow = [&] {
            snap(last);
            const std::optional<int> now = shownCount(mapPath);
            if (now != count) {
                count = now;
                changed = Clock::now();
            }
            if (QStringList shown = rowsOnScreen(mapPath); shown != rows) {
                rows = std::move(shown);
                rowsChanged = Clock::now();
            }
        };
        for (size_t i = 0; i < query.size(); ++i) {
            d.key(query[i] == ' ' ? 0x20 : uint32_t(query[i]));
            if (i + 1 == query.size()) {
                last = changed = Clock::now();
                count = shownCount(mapPath);
                snap(last);
            }
            stall = std::max(stall, watch.run(60, [&] {
                if (i + 1 == query.size())
                    follow();
                return false;
            }));
        }
        // A moment after the last key, a list still on its earlier answer has the field say a search runs (the
        // shot holds up the watch: a run with shots times the answer late).
        if (!shotsDir.isEmpty()) {
            stall = std::max(stall, watch.run(400));
            if (shownCount(mapPath) == before)
                shot(display, notes, "search-busy");
        }
        stall = std::max(stall, watch.run(30000 + notes * 0.3, [&] {
            follow();
            // An earlier key's answer to a narrow query lists most notes; it may stand for longer than the wait.
            const bool answer = !narrow || (count && *count < notes / 100 + 10);
            return count != before && answer && msSince(changed) > 1500
                && (!rowsChanged || msSince(*rowsChanged) > 1500);
        }));
        mapped = count != before ? std::chrono::duration<double, std::milli>(changed - last).count() : -1;
        rowsDrawn = rowsChanged ? std::chrono::duration<double, std::milli>(*rowsChanged - last).count() : -1;
        // The first frame from which on the count and the rows look as they do settled (0: as at the last key).
        drawn = -1;
        if (count != before && !shots.empty()) {
            size_t f = shots.size();
            while (f > 0 && shots[f - 1].tiles == shots.back().tiles)
                --f;
            drawn = shots[f].ms;
        }
        drawnStretch = stall;
        after = count.value_or(-1);
        shot(display, notes, query == "plan" ? "search-broad" : "search");
        for (int i = 0; i < 15; ++i)
            d.key(0xff08), watch.run(30); // Backspace
        watch.run(2000);
    };
    // At a million notes the palette's first opening takes seconds: keys typed before it shows are lost, and an
    // Escape sent before it leaves it open over the list the next steps click on.
    const auto paletteShown = [&] {
        return findLine(mapPath, [](const MapLine& l) {
            return l.name == QLatin1String("Command palette") && !l.rect.isEmpty();
        }).has_value();
    };
    d.key('k', {0xffe3});
    watch.run(30000, paletteShown);
    watch.run(600);
    search(fig.paletteSearch, fig.paletteStretch);
    watch.run(10000, [&] { return !paletteShown(); });
    // The notes list's search field: All Notes, then the top row's search button (the rightmost "Search notes").
    if (const auto all = findLine(mapPath,
            [](const MapLine& l) { return l.kind == QLatin1String("item") && l.name == QLatin1String("All Notes"); }))
        d.click(all->rect.center().x(), all->rect.center().y());
    watch.run(1000);
    if (const auto field = listSearchField(d, watch, mapPath)) {
        d.click(field->rect.center().x(), field->rect.center().y());
        watch.run(400);
        listAnswer("invoice 4321", true, fig.listDrawn, fig.listDrawnStretch, fig.listBefore, fig.listAfter,
            fig.listRows, fig.listMapped);
        listAnswer("plan", false, fig.broadDrawn, fig.broadDrawnStretch, fig.broadBefore, fig.broadAfter, fig.broadRows,
            fig.broadMapped);
        search(fig.listSearch, fig.listStretch);
    }
    QFile::remove(typingPath);
    QDir().rmdir(vault + QStringLiteral("/Inbox"));
    watch.run(30000, [&] { return shownCount(mapPath) == notes; });
    endLaunch(proc);
    return fig;
}

// A launch of its own, left on Home until `clickAt` ms after its start, then All Notes clicked: frames of the main
// window every 20 ms or so from the click until the map has shown the list's count and rows for a second, then the
// first frame from which the list's rows look as they do then.
void firstVisit(Figures& fig, const QString& app, const QString& display, const QString& vault, double clickAt)
{
    Display d(display);
    Launched run;
    if (!launch(run, d, app, display, vault))
        return;
    Watch watch(d, *run.window);
    watch.run(std::max(0.0, clickAt - msSince(run.start)));
    const auto all = findLine(run.mapPath, [](const MapLine& l) {
        return l.kind == QLatin1String("item") && l.object == QLatin1String("sidebarEntries")
            && l.name == QLatin1String("All Notes");
    });
    const auto windowLine = findLine(run.mapPath, [](const MapLine& l) {
        return l.kind == QLatin1String("window") && l.object == QLatin1String("main") && !l.rect.isEmpty();
    });
    if (!all || !windowLine)
        return;
    const QRect screen = windowLine->rect.intersected(QRect(0, 0, 1440, 900));
    struct Frame {
        double ms = 0;
        std::vector<uint64_t> tiles;
    };
    std::vector<Frame> frames;
    std::optional<Clock::time_point> rowsAt;
    fig.firstVisitAt = msSince(run.start);
    fig.firstVisitMB = double(Proc::kB(run.pid, "VmRSS")) / 1024.0;
    d.click(all->rect.center().x(), all->rect.center().y());
    const auto clicked = Clock::now();
    fig.firstVisitStretch = watch.run(60000 + fig.notes * 0.1, [&] {
        frames.push_back({msSince(clicked), d.tiles(screen)});
        const QList<MapLine> map = readMap(run.mapPath);
        bool counted = false, rows = false;
        for (const MapLine& l : map) {
            if (l.rect.isEmpty())
                continue;
            counted |= l.object == QLatin1String("notesListCount") && l.text.toInt() == fig.notes;
            rows |= l.cls == QLatin1String("NotesListRow") && l.kind == QLatin1String("row");
            fig.firstVisitLoading |= l.text == QStringLiteral("Loading notes…");
        }
        if (counted && rows && !rowsAt)
            rowsAt = Clock::now();
        return rowsAt && msSince(*rowsAt) >= 1000;
    });
    if (rowsAt && !frames.empty()) {
        fig.firstVisitMapped = std::chrono::duration<double, std::milli>(*rowsAt - clicked).count();
        // The rows' viewport, in the frames' tiles.
        QRect area;
        const QList<MapLine> map = readMap(run.mapPath);
        for (const MapLine& l : map)
            if (l.object == QLatin1String("notesListArea") && !l.rect.isEmpty()) {
                area = l.rect;
                for (const MapLine& v : map)
                    if (v.object == QLatin1String("qt_scrollarea_viewport") && l.rect.contains(v.rect)
                        && !v.rect.isEmpty())
                        area = v.rect;
            }
        const QRect r = area.intersected(screen).translated(-screen.topLeft());
        const int perRow = (screen.width() + Display::kTile - 1) / Display::kTile;
        const auto sameInArea = [&](const Frame& a, const Frame& b) {
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int t = r.left() / Display::kTile; t <= r.right() / Display::kTile; ++t) {
                    const size_t i = size_t(y) * size_t(perRow) + size_t(t);
                    if (i >= a.tiles.size() || i >= b.tiles.size() || a.tiles[i] != b.tiles[i])
                        return false;
                }
            return true;
        };
        if (!r.isEmpty()) {
            size_t f = frames.size();
            while (f > 1 && sameInArea(frames[f - 2], frames.back()))
                --f;
            fig.firstVisitDrawn = frames[f - 1].ms;
        }
    }
    {
        const auto writtenSinceLaunch = [&](const QString& name) {
            const QFileInfo info(vault + QStringLiteral("/.tollvane/") + name);
            return info.exists()
                && info.lastModified() >= QDateTime::currentDateTime().addMSecs(-qint64(msSince(run.start)));
        };
        fig.relaunchWrittenMB = double(Proc::writtenBytes(run.pid)) / 1e6;
        fig.relaunchPeakMB = double(Proc::kB(run.pid, "VmHWM")) / 1024.0;
        fig.relaunchMB = double(Proc::kB(run.pid, "VmRSS")) / 1024.0;
        fig.relaunchGraphWritten = writtenSinceLaunch(QStringLiteral("graph.json"));
        fig.relaunchRetrievalWritten = writtenSinceLaunch(QStringLiteral("retrieval.json"));
    }
    endLaunch(run.proc);
}

// A launch of its own with All Notes clicked as soon as the sidebar shows: the count's freeze, then the first list
// search of the launch and the first click after it is cleared.
// With `expected`, the query's answer is that many notes; without it, under a hundredth of the vault.
// The list of every note shown (All Notes clicked until the map shows a count) and counted to `notes`.
bool countAll(Display& d, Watch& watch, const QString& mapPath, int notes)
{
    auto lastClick = Clock::now() - std::chrono::seconds(10);
    watch.run(60000 + notes * 2.0, [&] {
        if (!shownCount(mapPath) && msSince(lastClick) > 2000) {
            if (const auto all = findLine(mapPath, [](const MapLine& l) {
                    return l.kind == QLatin1String("item") && l.object == QLatin1String("sidebarEntries")
                        && l.name == QLatin1String("All Notes");
                })) {
                d.click(all->rect.center().x(), all->rect.center().y());
                lastClick = Clock::now();
            }
        }
        return shownCount(mapPath) == notes;
    });
    return shownCount(mapPath) == notes;
}

void coldLaunch(Figures::Cold& fig, int notes, const QString& app, const QString& display, const QString& vault,
    double searchAfterMs, const std::string& query = "invoice 4321", std::optional<int> expected = std::nullopt)
{
    const auto isAnswer = [&](int count) { return expected ? count == *expected : count < notes / 100 + 10; };
    Display d(display);
    Launched run;
    if (!launch(run, d, app, display, vault))
        return;
    const QString& mapPath = run.mapPath;
    Watch watch(d, *run.window);
    watch.whileAlive(run.pid);
    if (!countAll(d, watch, mapPath, notes)) {
        std::fprintf(stderr, "the launch's list never counted %d notes (it shows %d)\n", notes,
            shownCount(mapPath).value_or(-1));
        return;
    }
    const auto counted = Clock::now();
    watch.run(searchAfterMs);
    fig.countFreeze = watch.longestSent(counted - std::chrono::seconds(5), Clock::now());

    const auto box = listSearchField(d, watch, mapPath);
    if (!box) {
        std::fprintf(stderr, "the launch's list showed no search field\n");
        shot(display, notes, "no-search-field");
        return;
    }
    d.click(box->rect.center().x(), box->rect.center().y());
    watch.run(400);
    const QStringList rowsBefore = rowsOnScreen(mapPath);
    // The keys at once, as a paste would come: an answer of the query's start could already be the answer's count.
    for (const char c : query)
        d.key(c == ' ' ? 0x20 : uint32_t(c));
    const auto lastKey = Clock::now();
    double stall = 0;
    std::optional<Clock::time_point> countAt, rowsAt;
    std::optional<int> count = shownCount(mapPath);
    QStringList rows = rowsBefore;
    stall = std::max(stall, watch.run(60000 + notes * 0.3, [&] {
        if (const std::optional<int> now = shownCount(mapPath); now != count) {
            count = now;
            countAt = Clock::now();
        }
        if (QStringList shown = rowsOnScreen(mapPath); shown != rows) {
            rows = std::move(shown);
            rowsAt = Clock::now();
        }
        const bool answered = count && isAnswer(*count) && rows != rowsBefore;
        return answered && msSince(*countAt) > 1500 && (!rowsAt || msSince(*rowsAt) > 1500);
    }));
    fig.searchStall = stall;
    fig.searchAfter = count.value_or(-1);
    if (count && isAnswer(*count) && countAt) {
        fig.searchMapped = std::chrono::duration<double, std::milli>(*countAt - lastKey).count();
        if (rowsAt)
            fig.searchRows = std::chrono::duration<double, std::milli>(*rowsAt - lastKey).count();
    }
    shot(display, notes, searchAfterMs < 5000 ? "early-search" : "cold-search");

    // The query cleared, and the first row the map then shows clicked at once.
    for (size_t i = 0; i < query.size() + 3; ++i)
        d.key(0xff08), watch.run(30); // Backspace
    const auto cleared = Clock::now();
    std::optional<MapLine> row;
    const auto rowShown = [&] {
        row = findLine(mapPath, [](const MapLine& l) {
            return l.cls == QLatin1String("NotesListRow") && l.kind == QLatin1String("row") && !l.rect.isEmpty();
        });
        return row.has_value();
    };
    watch.run(300);
    fig.clearedRowsStall = watch.run(60000, rowShown);
    if (row)
        fig.clearedRows = msSince(cleared);
    if (row) {
        d.click(row->rect.center().x(), row->rect.center().y());
        const auto clicked = Clock::now();
        std::optional<Clock::time_point> openAt;
        fig.clearedStall = watch.run(60000, [&] {
            if (findLine(mapPath, [](const MapLine& l) {
                    return l.object == QLatin1String("noteEditor") && !l.rect.isEmpty() && !l.text.isEmpty();
                }))
                openAt = Clock::now();
            return openAt.has_value();
        });
        if (openAt)
            fig.clearedOpen = std::chrono::duration<double, std::milli>(*openAt - clicked).count();
        shot(display, notes, "cleared-open");
    }
    if (!Proc::alive(run.pid))
        std::fprintf(stderr, "the application of the launch ended before the bench did (%.0f s after the count)\n",
            msSince(counted) / 1000.0);
    endLaunch(run.proc);
}

// A launch of its own, the list counted, then a note written from outside: from its write until the list counts it.
// `cold`: the derived files beside the notes removed first, and a note written 5 s after the count, as the launch
// begins writing graph.json and as it begins writing the next file (a temporary file in the hidden folder), each taken
// away once listed; the launch then runs until
// its background work is done, so the next one has nothing to write. Otherwise the note is written once the launch's
// background work is done.
struct Outside {
    double listed = -1; // ms from the write to the list's count
    double afterCount = -1; // ms from the count to the write
    // The same while the second file is written, and 5 s after the count while the files are made (a cold launch).
    double listedLater = -1, laterAfterCount = -1, listedBuilding = -1, buildingAfterCount = -1;
};

Outside outsideLaunch(int notes, const QString& app, const QString& display, const QString& vault, bool cold)
{
    Outside fig;
    const QString hidden = vault + QStringLiteral("/.tollvane");
    if (cold)
        for (const QString& name : QDir(hidden).entryList(QDir::Files | QDir::Hidden))
            if (name != QLatin1String("vault-id"))
                QFile::remove(hidden + u'/' + name);
    const QStringList before = QDir(hidden).entryList(QDir::Files | QDir::Hidden);
    Display d(display);
    Launched run;
    if (!launch(run, d, app, display, vault))
        return fig;
    Watch watch(d, *run.window);
    watch.whileAlive(run.pid);
    if (!countAll(d, watch, run.mapPath, notes)) {
        std::fprintf(stderr, "the launch's list never counted %d notes\n", notes);
        return fig;
    }
    const auto counted = Clock::now();
    const auto backgroundDone = [&](int seconds) {
        int quietSeconds = 0;
        const auto waiting = Clock::now();
        while (quietSeconds < seconds && msSince(waiting) < 900000 && Proc::alive(run.pid)) {
            const double cpu = Proc::processCpuMs(run.pid) - mapCostMs(run.mapPath);
            watch.run(1000);
            quietSeconds = Proc::processCpuMs(run.pid) - mapCostMs(run.mapPath) - cpu < 30 ? quietSeconds + 1 : 0;
        }
    };
    // A note written from outside, from its write until the list counts it; then taken away again.
    const auto outsideNote = [&](double& listed, double& afterCount) {
        afterCount = msSince(counted);
        const QString note = vault + QStringLiteral("/Inbox/Outside during writing.md");
        const auto t = Clock::now();
        writeFile(note, "---\ntitle: Outside during writing\n---\nWritten outside.\n");
        watch.run(120000, [&] { return shownCount(run.mapPath) == notes + 1; });
        if (shownCount(run.mapPath) == notes + 1)
            listed = msSince(t);
        QFile::remove(note);
        QDir().rmdir(vault + QStringLiteral("/Inbox"));
        watch.run(60000, [&] { return shownCount(run.mapPath) == notes; });
    };
    // A file of the launch's being written: a temporary one beside them, the graph's first.
    const auto writing = [&](bool graphWritten) {
        const QStringList names = QDir(hidden).entryList(QDir::Files | QDir::Hidden);
        return names != before && names.filter(QStringLiteral(".tmp")).size() > 0
            && (!graphWritten || names.contains(QStringLiteral("graph.json")));
    };
    if (cold) {
        watch.run(5000);
        outsideNote(fig.listedBuilding, fig.buildingAfterCount);
        watch.run(900000, [&] { return writing(false); });
        outsideNote(fig.listed, fig.afterCount);
        watch.run(900000, [&] { return writing(true); });
        outsideNote(fig.listedLater, fig.laterAfterCount);
    } else {
        backgroundDone(3);
        outsideNote(fig.listed, fig.afterCount);
    }
    // The launch's work let end, so the next launch finds nothing to write.
    if (cold)
        backgroundDone(5);
    endLaunch(run.proc);
    return fig;
}

// A launch of its own, All Notes shown, and a note written from outside `afterCountMs` after the count, while the
// launch's background work runs: from its write until the list counts it, and the longest stall from the write until
// 2 s after that. Then the list's search of the narrow query, cleared once answered: from the last Backspace until a
// row shows again, the longest stall meanwhile, and whether "Loading notes…" showed. The launch's VmHWM and VmRSS at
// its end. The note is taken away again.
struct OutsideListed {
    double listed = -1, stall = -1;
    double cleared = -1, clearedStall = -1;
    bool loadingShown = false;
    double peakMB = 0, endMB = 0;
};

OutsideListed outsideListed(int notes, const QString& app, const QString& display, const QString& vault,
    double afterCountMs, bool searchFirst = false)
{
    OutsideListed fig;
    Display d(display);
    Launched run;
    if (!launch(run, d, app, display, vault))
        return fig;
    const QString& mapPath = run.mapPath;
    Watch watch(d, *run.window);
    watch.whileAlive(run.pid);
    if (!countAll(d, watch, mapPath, notes)) {
        std::fprintf(stderr, "the launch's list never counted %d notes\n", notes);
        return fig;
    }
    watch.run(afterCountMs);
    const QString inbox = vault + QStringLiteral("/Inbox");
    const QString note = inbox + QStringLiteral("/Outside listed %1.md").arg(QDateTime::currentMSecsSinceEpoch());
    const auto writeNote = [&] {
        const auto written = Clock::now();
        writeFile(note, "---\ntitle: Outside listed\n---\nWritten outside.\n");
        if (searchFirst) {
            // The list shows the search's answer, which the note does not join: the longest stall over 3 s.
            fig.stall = watch.run(3000);
            return;
        }
        const double stall = watch.run(120000, [&] { return shownCount(mapPath) == notes + 1; });
        if (shownCount(mapPath) == notes + 1)
            fig.listed = msSince(written);
        fig.stall = std::max(stall, watch.run(2000));
    };
    if (!searchFirst)
        writeNote();

    if (const auto box = listSearchField(d, watch, mapPath)) {
        d.click(box->rect.center().x(), box->rect.center().y());
        watch.run(400);
        const std::string query = "invoice 4321";
        for (const char c : query)
            d.key(c == ' ' ? 0x20 : uint32_t(c));
        watch.run(60000, [&] {
            const std::optional<int> count = shownCount(mapPath);
            return count && *count < notes / 100 + 10;
        });
        watch.run(1500);
        if (searchFirst)
            writeNote();
        for (size_t i = 0; i < query.size() + 3; ++i)
            d.key(0xff08), watch.run(30); // Backspace
        const auto cleared = Clock::now();
        const auto rowShown = [&] {
            if (findLine(mapPath, [](const MapLine& l) {
                    return !l.rect.isEmpty() && l.text == QStringLiteral("Loading notes…");
                }))
                fig.loadingShown = true;
            return findLine(mapPath, [](const MapLine& l) {
                return l.cls == QLatin1String("NotesListRow") && l.kind == QLatin1String("row") && !l.rect.isEmpty();
            }).has_value()
                && shownCount(mapPath) == notes + 1;
        };
        fig.clearedStall = watch.run(60000, rowShown);
        if (rowShown())
            fig.cleared = msSince(cleared);
    } else {
        std::fprintf(stderr, "the launch's list showed no search field\n");
    }
    fig.peakMB = double(Proc::kB(run.pid, "VmHWM")) / 1024.0;
    fig.endMB = double(Proc::kB(run.pid, "VmRSS")) / 1024.0;
    QFile::remove(note);
    QDir().rmdir(inbox);
    watch.run(60000, [&] { return shownCount(mapPath) == notes; });
    endLaunch(run.proc);
    return fig;
}

// A launch of its own in Light, the list counted and the launch's work let settle, then Dark picked on the Settings
// page's Appearance: the longest stall over the 5 s after the click, and the memory before it, at its highest
// meanwhile (read every 20 ms or so) and 5 s after.
struct Switch {
    double stall = -1, beforeMB = 0, highMB = 0, afterMB = 0;
    bool switched = false;
    double backStall = -1, backAfterMB = 0; // Dark to Light again, once the switch's work is done
    bool switchedBack = false;
    // The anonymous part of each (the heap and the allocator's arenas), to tell a kept allocation from mapped files.
    double beforeAnonMB = 0, afterAnonMB = 0, backAnonMB = 0;
};
Switch darkSwitch(int notes, const QString& app, const QString& display, const QString& vault)
{
    Switch out;
    Display d(display);
    Launched run;
    const QString was = appearance;
    appearance = QStringLiteral("light");
    const bool launched = launch(run, d, app, display, vault);
    appearance = was;
    if (!launched)
        return out;
    const QString& mapPath = run.mapPath;
    Watch watch(d, *run.window);
    watch.whileAlive(run.pid);
    const auto clickLine = [&](const std::function<bool(const MapLine&)>& match) {
        const auto line = findLine(mapPath, match);
        if (line)
            d.click(line->rect.center().x(), line->rect.center().y());
        return line.has_value();
    };
    auto lastClick = Clock::now() - std::chrono::seconds(10);
    watch.run(60000 + notes * 2.0, [&] {
        if (!shownCount(mapPath) && msSince(lastClick) > 2000
            && clickLine([](const MapLine& l) {
                   return l.kind == QLatin1String("item") && l.object == QLatin1String("sidebarEntries")
                       && l.name == QLatin1String("All Notes");
               }))
            lastClick = Clock::now();
        return shownCount(mapPath) == notes;
    });
    // The launch's work in the background done: the process under 3% of a core for three seconds, at most 5 min.
    for (int quiet = 0, waited = 0; quiet < 3 && waited < 300; ++waited) {
        const double before = Proc::processCpuMs(run.pid) - mapCostMs(mapPath);
        watch.run(1000);
        quiet = Proc::processCpuMs(run.pid) - mapCostMs(mapPath) - before < 30 ? quiet + 1 : 0;
    }
    const auto tile = [](const MapLine& l) { return l.object == QLatin1String("appearanceTile.dark") && !l.rect.isEmpty(); };
    for (int attempt = 0; attempt < 5 && !findLine(mapPath, tile); ++attempt) {
        clickLine([](const MapLine& l) { return l.name == QLatin1String("Settings") && l.cls.endsWith(QLatin1String("NavRow")); });
        watch.run(2000);
        clickLine([](const MapLine& l) { return l.kind == QLatin1String("item") && l.name == QLatin1String("Appearance"); });
        watch.run(2000, [&] { return findLine(mapPath, tile).has_value(); });
    }
    watch.run(2000);
    out.beforeMB = double(Proc::kB(run.pid, "VmRSS")) / 1024.0;
    out.beforeAnonMB = double(Proc::kB(run.pid, "RssAnon")) / 1024.0;
    out.highMB = out.beforeMB;
    if (!clickLine(tile))
        return out;
    out.stall = watch.run(5000, [&] {
        out.highMB = std::max(out.highMB, double(Proc::kB(run.pid, "VmRSS")) / 1024.0);
        return false;
    });
    out.afterMB = double(Proc::kB(run.pid, "VmRSS")) / 1024.0;
    out.afterAnonMB = double(Proc::kB(run.pid, "RssAnon")) / 1024.0;
    const QString prefs = run.home.path() + QStringLiteral("/.config/Marrowbeck/preferences.json");
    out.switched = readText(prefs).contains(QLatin1String("\"dark\""));
    shot(display, notes, "switched-dark");
    // And back to Light once the process is quiet again (under 3% of a core for three seconds, at most 2 min).
    for (int quiet = 0, waited = 0; quiet < 3 && waited < 120; ++waited) {
        const double before = Proc::processCpuMs(run.pid) - mapCostMs(mapPath);
        watch.run(1000);
        quiet = Proc::processCpuMs(run.pid) - mapCostMs(mapPath) - before < 30 ? quiet + 1 : 0;
    }
    const auto light
        = [](const MapLine& l) { return l.object == QLatin1String("appearanceTile.light") && !l.rect.isEmpty(); };
    watch.run(2000, [&] { return findLine(mapPath, light).has_value(); });
    if (clickLine(light)) {
        out.backStall = watch.run(5000);
        out.backAfterMB = double(Proc::kB(run.pid, "VmRSS")) / 1024.0;
        out.backAnonMB = double(Proc::kB(run.pid, "RssAnon")) / 1024.0;
        out.switchedBack = readText(prefs).contains(QLatin1String("\"light\""));
    }
    endLaunch(run.proc);
    return out;
}

// The full scan of one vault on disk by two builds of the folder bench (bench/vault/ScanFolderBench.cpp, whose one
// source builds against older checkouts), on the cores this bench runs on, in turn: a few rounds of each, the median
// round's figures. A round is a process of its own: its first scan, then the median of nine warm ones, wall and CPU.
struct ScanFigures {
    double firstMs = -1, warmMs = -1, warmCpu = -1, settledHeapMB = -1;
    qlonglong notes = 0;
};
struct ScanBeside {
    ScanFigures own, reference;
};
ScanBeside scanBeside(const QString& ownHarness, const QString& referenceHarness, const QString& vault, int rounds)
{
    const QRegularExpression line(QStringLiteral(
        "(\\d+) notes.*first ([\\d.]+) ms .*median ([\\d.]+) ms \\(cpu ([\\d.]+)\\).*settled heap ([\\d.]+) MB"));
    const auto once = [&](const QString& harness) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(harness, {vault, QStringLiteral("9")});
        ScanFigures f;
        if (!p.waitForFinished(600000))
            p.kill();
        const auto m = line.match(QString::fromUtf8(p.readAllStandardOutput()));
        if (m.hasMatch())
            f = {m.captured(2).toDouble(), m.captured(3).toDouble(), m.captured(4).toDouble(), m.captured(5).toDouble(),
                m.captured(1).toLongLong()};
        return f;
    };
    std::vector<ScanFigures> own, reference;
    for (int r = 0; r < rounds; ++r) {
        reference.push_back(once(referenceHarness));
        own.push_back(once(ownHarness));
    }
    const auto median = [](std::vector<ScanFigures> rounds) {
        std::sort(rounds.begin(), rounds.end(), [](const auto& a, const auto& b) { return a.warmMs < b.warmMs; });
        return rounds[rounds.size() / 2];
    };
    return {median(own), median(reference)};
}

double exponent(double small, double big)
{
    return small > 0 && big > 0 ? std::log(big / small) / std::log(10.0) : NAN;
}

} // namespace

#include "bench/scale/QuitBench.h"

int main(int argc, char** argv)
{
    QCoreApplication qapp(argc, argv);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    QString app = QCoreApplication::applicationDirPath() + QStringLiteral("/../../app/tollvane-testbuild");
    QList<int> sizes {1000, 10000, 100000};
    QString keep;
    bool generateOnly = false;
    const QStringList args = qapp.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--app"))
            app = args[++i];
        else if (args[i] == QLatin1String("--sizes")) {
            sizes.clear();
            for (const QString& s : args[++i].split(u','))
                sizes << s.toInt();
        } else if (args[i] == QLatin1String("--keep"))
            keep = args[++i];
        else if (args[i] == QLatin1String("--shots"))
            shotsDir = args[++i];
        else if (args[i] == QLatin1String("--appearance"))
            appearance = args[++i];
        else if (args[i] == QLatin1String("--wrap"))
            wrapper = args[++i].split(u' ', Qt::SkipEmptyParts);
    }
    generateOnly = args.contains(QLatin1String("--generate"));
    // A run of one part alone: the launches after the count, the one with a search typed a second after it, the
    // settled memory, the theme switch, the scan beside a reference build.
    const bool coldOnly = args.contains(QLatin1String("--cold"));
    const bool earlyOnly = args.contains(QLatin1String("--early"));
    settledOnly = args.contains(QLatin1String("--settled"));
    const bool switchOnly = args.contains(QLatin1String("--switch"));
    const bool scanOnly = args.contains(QLatin1String("--scan"));
    const bool typedOnly = args.contains(QLatin1String("--typed"));
    const bool outsideOnly = args.contains(QLatin1String("--outside"));
    const bool listedOnly = args.contains(QLatin1String("--outside-listed"));
    const bool onePart
        = coldOnly || earlyOnly || settledOnly || switchOnly || scanOnly || typedOnly || outsideOnly || listedOnly;
    const auto value = [&](const char* flag) -> QString {
        const qsizetype at = args.indexOf(QLatin1String(flag));
        return at > 0 && at + 1 < args.size() ? args[at + 1] : QString();
    };
    QTemporaryDir scratch;
    const QString root = keep.isEmpty() ? scratch.path() : keep;
    if (generateOnly) {
        for (int n : sizes)
            std::printf("%d notes: %lld bytes of Markdown\n", n,
                static_cast<long long>(ensureVault(root + QStringLiteral("/vault-") + QString::number(n), n)));
        return 0;
    }

    QProcess xvfb;
    xvfb.setProcessChannelMode(QProcess::SeparateChannels);
    // -noreset: between two launches the server may have no client, and a reset then dropped the next launch's
    // connection as it came: that launch never showed a window.
    xvfb.start(QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("1440x900x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
            QStringLiteral("-noreset")});
    if (!xvfb.waitForReadyRead(10000)) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    const QString display = QStringLiteral(":") + QString::fromLatin1(xvfb.readLine()).trimmed();

    std::printf("app %s, display %s, vaults under %s\n", qPrintable(app), qPrintable(display), qPrintable(root));
    if (const QString reference = value("--quit"); !reference.isEmpty()) {
        if (const QString seconds = value("--chain"); !seconds.isEmpty())
            return quitbench::runChain(app, reference, display, root, sizes, seconds.toLongLong() * 1000,
                args.contains(QLatin1String("--closed")));
        return quitbench::run(app, reference, display, root, sizes);
    }

    // The scan beside a reference build's, on a small vault: the multilingual one bench_vault writes, by default.
    if (const QString reference = value("--scan-reference"); !reference.isEmpty()) {
        const QString benches = QCoreApplication::applicationDirPath() + QStringLiteral("/../vault/");
        const QString own = value("--scan-harness").isEmpty() ? benches + QStringLiteral("bench_vault_folder")
                                                              : value("--scan-harness");
        QString vault = value("--scan-vault");
        if (vault.isEmpty()) {
            vault = root + QStringLiteral("/multilingual");
            if (!QFileInfo::exists(vault))
                QProcess::execute(benches + QStringLiteral("bench_vault"),
                    {QStringLiteral("--multilingual"), QStringLiteral("--write"), vault});
        }
        const ScanBeside scan = scanBeside(own, reference, vault, 5);
        const auto ratio = [](double a, double b) { return a > 0 && b > 0 ? a / b : NAN; };
        std::printf("\nfull scan of %lld notes (%s), warm: %.1f ms median, CPU %.1f ms; the reference build %.1f ms,"
                    " CPU %.1f ms: %.2fx, CPU %.2fx   goal <= 1.05x\n"
                    "  first scan %.1f ms beside %.1f ms (%.2fx); settled heap %.1f MB beside %.1f MB (the harness:"
                    " %s; the reference: %s; on the cores this bench runs on, five processes of each in turn)\n",
            scan.own.notes, qPrintable(vault), scan.own.warmMs, scan.own.warmCpu, scan.reference.warmMs,
            scan.reference.warmCpu, ratio(scan.own.warmMs, scan.reference.warmMs),
            ratio(scan.own.warmCpu, scan.reference.warmCpu), scan.own.firstMs, scan.reference.firstMs,
            ratio(scan.own.firstMs, scan.reference.firstMs), scan.own.settledHeapMB, scan.reference.settledHeapMB,
            qPrintable(own), qPrintable(reference));
    }
    if (scanOnly) {
        xvfb.terminate();
        xvfb.waitForFinished(5000);
        return 0;
    }

    QDir().mkpath(root + QStringLiteral("/empty"));
    // Under a profiler the empty vault says nothing: it is left out; so does a run of one part.
    const Figures empty
        = wrapper.isEmpty() && !onePart ? measure(app, display, root + QStringLiteral("/empty"), 0, 0) : Figures {};
    std::printf("empty vault: %.0f MB settled, %.0f MB peak\n", empty.settledMB, empty.peakMB);
    std::map<int, Figures> all;
    for (int n : sizes) {
        const QString dir = root + QStringLiteral("/vault-") + QString::number(n);
        const qint64 bytes = ensureVault(dir, n);
        // Read once untimed, so the launch and the floor after it both find the vault in the page cache: a kept
        // vault the page cache had let go of made the launch pay for the disk and the floor not.
        rawRead(dir);
        Figures f;
        f.notes = n;
        f.bytes = bytes;
        if (switchOnly) {
            // A million notes may stall the window up to 250 ms; fewer, 100 ms.
            const int goal = n >= 1000000 ? 250 : 100;
            const auto print = [&](const char* who, const Switch& sw) {
                std::printf(
                    "\n%d notes, %s: Light to Dark %s, longest stall %.0f ms over the 5 s after the click   goal"
                    " <= %d ms; memory %.0f MB before, %.0f MB at most meanwhile, %.0f MB after\n"
                    "  Dark to Light %s, longest stall %.0f ms   goal <= %d ms; %.0f MB after\n"
                    "  of which anonymous (the heap): %.0f MB before, %.0f MB after Dark, %.0f MB after Light\n",
                    n, who, sw.switched ? "switched" : "NOT switched", sw.stall, goal, sw.beforeMB, sw.highMB,
                    sw.afterMB, sw.switchedBack ? "switched" : "NOT switched", sw.backStall, goal, sw.backAfterMB,
                    sw.beforeAnonMB, sw.afterAnonMB, sw.backAnonMB);
            };
            print("this build", darkSwitch(n, app, display, dir));
            // Beside a reference build's application (--switch-reference BIN), on the same vault, in turn.
            if (const QString reference = value("--switch-reference"); !reference.isEmpty())
                print("the reference", darkSwitch(n, reference, display, dir));
            continue;
        }
        if (settledOnly) {
            // Against the empty vault's settled memory, measured first: settled within it plus 2x the Markdown, and
            // the peak at most a quarter above the settled figure's share over the empty vault.
            const Figures base = measure(app, display, root + QStringLiteral("/empty"), 0, 0);
            const double markdownMB = double(bytes) / 1048576.0;
            const auto print = [&](const Figures& f, const char* files) {
                std::printf("\n%d notes, %s: launch to final count %.0f ms, memory peak / settled %.0f / %.0f MB"
                            " (empty vault %.0f MB settled): settled %.2fx the Markdown above the empty vault   goal"
                            " <= 2x; peak adds %.0f%% to it   goal <= 25%%\n",
                    n, files, f.finalCount, f.peakMB, f.settledMB, base.settledMB,
                    (f.settledMB - base.settledMB) / markdownMB,
                    100.0 * (f.peakMB - f.settledMB) / std::max(1.0, f.settledMB - base.settledMB));
                std::fflush(stdout);
            };
            print(measure(app, display, dir, n, bytes), "the derived files as the vault holds them");
            // Then a launch that writes both: the files beside the notes removed first, as a cold launch finds them.
            const QString hidden = dir + QStringLiteral("/.tollvane");
            for (const QString& name : QDir(hidden).entryList(QDir::Files | QDir::Hidden))
                if (name != QLatin1String("vault-id"))
                    QFile::remove(hidden + u'/' + name);
            settleAfterWrites = true;
            print(measure(app, display, dir, n, bytes), "writing graph.json and retrieval.json");
            settleAfterWrites = false;
            continue;
        }
        if (typedOnly) {
            // The user's case: a word in a tenth and one in most of the vault, each typed 1 s after the count of a
            // launch of its own, then the longest stall around the count; this build and the reference in turn.
            const int goal = n >= 1000000 ? 1000 : 250;
            const auto typed = [&](const char* who, const QString& bin) {
                for (const scale::ScaleVault::Marked& m : scale::ScaleVault::marked) {
                    Figures::Cold c;
                    const int expected = scale::ScaleVault::holding(m, n);
                    coldLaunch(c, n, bin, display, dir, 1000, m.word, expected);
                    const double shown = c.searchMapped < 0 ? -1 : std::max(c.searchMapped, c.searchRows);
                    std::printf("%d notes, %s: \"%s\" (%d notes) typed 1 s after the count, listed %.0f ms after the last"
                                " key (count %.0f ms, rows %.0f ms; %d listed), longest stall %.0f ms   goal <= %d ms\n",
                        n, who, m.word, expected, shown, c.searchMapped, c.searchRows, c.searchAfter, c.searchStall,
                        goal);
                }
                Figures::Cold c;
                coldLaunch(c, n, bin, display, dir, 20000);
                std::printf("%d notes, %s: the count's freeze %.0f ms longest stall from 5 s before the final count to"
                            " 20 s after   goal <= 250 ms\n",
                    n, who, c.countFreeze);
                std::fflush(stdout);
            };
            typed("this build", app);
            if (const QString reference = value("--reference"); !reference.isEmpty())
                typed("the reference", reference);
            continue;
        }
        if (listedOnly) {
            // The user's case: a note written from outside 5 s after the count, with the launch's background work
            // under way, then a search cleared; this build and the reference in turn.
            const auto listed = [&](const char* who, const QString& bin) {
                const OutsideListed o = outsideListed(n, bin, display, dir, 5000);
                const OutsideListed under = outsideListed(n, bin, display, dir, 5000, true);
                std::printf("%d notes, %s: a search typed 5 s after the count, a note written from outside once it is"
                            " answered, longest stall over 3 s %.0f ms   goal <= 100 ms; then the search cleared: a row"
                            " and the count with the note %.0f ms after the last key   goal <= 250 ms, longest stall"
                            " %.0f ms, \"Loading notes…\" %s\n",
                    n, who, under.stall, under.cleared, under.clearedStall,
                    under.loadingShown ? "shown" : "not shown");
                std::printf("%d notes, %s: an outside note written 5 s after the count listed %.0f ms after its write"
                            "   goal < 2000 ms; longest stall from the write to 2 s after %.0f ms   goal <= 100 ms\n"
                            "  then a search cleared: a row again %.0f ms after the last key   goal <= 250 ms,"
                            " longest stall %.0f ms, \"Loading notes…\" %s; VmHWM %.0f MB, VmRSS %.0f MB at the end\n",
                    n, who, o.listed, o.stall, o.cleared, o.clearedStall, o.loadingShown ? "shown" : "not shown",
                    o.peakMB, o.endMB);
                std::fflush(stdout);
            };
            listed("this build", app);
            if (const QString reference = value("--reference"); !reference.isEmpty())
                listed("the reference", reference);
            continue;
        }
        if (outsideOnly) {
            // The user's case: a note written from outside while a cold launch writes the derived files, beside the
            // same after a relaunch with nothing to write; this build and the reference in turn.
            const auto outside = [&](const char* who, const QString& bin) {
                const Outside cold = outsideLaunch(n, bin, display, dir, true);
                const Outside warm = outsideLaunch(n, bin, display, dir, false);
                const double goal = std::max(2000.0, warm.listed);
                std::printf("%d notes, %s: an outside note listed %.0f ms after its write while a cold launch made the"
                            " derived files (%.0f s after the count), %.0f ms while it wrote graph.json (%.0f s after),"
                            " %.0f ms while it wrote the next file (%.0f s after); %.0f ms on a relaunch with nothing"
                            " to write   goal <= %.0f ms\n",
                    n, who, cold.listedBuilding, cold.buildingAfterCount / 1000.0, cold.listed,
                    cold.afterCount / 1000.0, cold.listedLater, cold.laterAfterCount / 1000.0, warm.listed, goal);
                std::fflush(stdout);
            };
            outside("this build", app);
            if (const QString reference = value("--reference"); !reference.isEmpty())
                outside("the reference", reference);
            continue;
        }
        if (!onePart) {
            f = measure(app, display, dir, n, bytes);
            f.rawRead = rawRead(dir);
            // Clicked a while after the count, with the launch's later work (the graph, the indexes) under way.
            if (f.finalCount > 0)
                firstVisit(f, app, display, dir, f.finalCount + 25000);
        }
        if (!earlyOnly)
            coldLaunch(f.settledCold, n, app, display, dir, 20000);
        coldLaunch(f.earlyCold, n, app, display, dir, 1000);
        all[n] = f;
        std::printf("\n%d notes (%.0f MB of Markdown)\n", n, double(bytes) / 1e6);
        if (!earlyOnly)
            std::printf("  the count's freeze         %8.0f ms longest stall from 5 s before the final count to 20 s"
                        " after   goal <= 250 ms\n",
                f.settledCold.countFreeze);
        const auto printCold = [](const Figures::Cold& c, const char* when, const char* goal) {
            std::printf("  first search, %s %6.0f ms last key to the map's count on the answer, its rows %.0f ms,"
                        " longest stall %.0f ms (%d notes listed)   %s (the map: every 100 ms)\n",
                when, c.searchMapped, c.searchRows, c.searchStall, c.searchAfter, goal);
            std::printf("    then cleared, first click %6.0f ms click to the note's text in the map, longest stall %.0f"
                        " ms   goal <= 250 ms (a row to click there %.0f ms after clearing, longest stall %.0f ms)\n",
                c.clearedOpen, c.clearedStall, c.clearedRows, c.clearedRowsStall);
        };
        if (!earlyOnly)
            printCold(f.settledCold, "20 s after the count", "goal <= 250 ms");
        // Typed as a million notes' background work has just begun, a search shares two cores with it.
        printCold(f.earlyCold, "1 s after the count", n >= 1000000 ? "goal <= 1000 ms" : "goal <= 250 ms");
        if (onePart)
            continue;
        std::printf("  launch to first event      %8.0f ms\n", f.firstEvent);
        std::printf("  launch to final count      %8.0f ms   goal <= %.0f ms (2x raw read + 1 s)\n", f.finalCount,
            2 * f.rawRead + 1000);
        std::printf("  raw read, one thread       %8.0f ms\n", f.rawRead);
        std::printf("  longest busy stretch       %8.0f ms   goal <= 100 ms\n", f.stretch);
        std::printf("  memory peak / settled      %5.0f / %5.0f MB   goal <= %.0f MB\n", f.peakMB, f.settledMB,
            empty.settledMB + 2 * double(bytes) / 1048576.0);
        std::printf("  launch's whole peak        %5.0f MB   goal <= %.0f MB (1.5x settled; VmHWM once the launch's"
                    " background work was done %.0f s after launch)\n",
            f.launchPeakMB, 1.5 * f.settledMB, f.backgroundDone / 1000.0);
        std::printf("  outside change             %8.0f ms wall, %.1f ms main-thread CPU   goal < 50 ms\n",
            f.changeWall, f.changeCpu - f.changeMapCpu);
        std::printf("    with the widget map       %8.1f ms (the map's own %.1f ms: the bench's watching)\n",
            f.changeCpu, f.changeMapCpu);
        std::printf("    reference: 2.5 s idle    %8.1f ms main-thread CPU; pings every 10 ms for as long: %.1f ms "
                    "(main thread quiet %.0f ms after the deferred work's wait)\n",
            f.idleCpu, f.pingCpu, f.quietAfter);
        std::printf("  keystroke                  %8.1f ms median, %.1f ms max\n", f.keyMedian, f.keyMax);
        std::printf(
            "  open a note: page turned   %8.0f ms, text first drawn %.0f ms   goal <= 100 ms\n"
            "    then on screen %.0f ms, drawn and faded in %.0f ms (20 ms frames; the map saw it at %.0f ms), longest "
            "stall %.0f ms   goal <= 100 ms\n",
            f.openTurned, f.openBegun, f.openShown, f.openDrawn, f.openMapped, f.openStretch);
        std::printf("  outside change, note open  %8.0f ms longest stall   goal <= 100 ms\n", f.changeOpenStretch);
        std::printf("  All Notes, first visit     %8.0f ms click to rows drawn, longest stall %.0f ms   goal <= 250 ms"
                    " stall, rows at once (clicked %.0f s after launch at %.0f MB; \"Loading notes…\" %s; 20 ms"
                    " frames; the map saw the rows at %.0f ms)\n",
            f.firstVisitDrawn, f.firstVisitStretch, f.firstVisitAt / 1000.0, f.firstVisitMB,
            f.firstVisitLoading ? "shown" : "not shown", f.firstVisitMapped);
        std::printf(
            "  after the first autosave   %5.0f MB settled, %.0f MB peak, longest stall %.0f ms (before the keys"
            " %.0f MB, once the launch's background work was done %.0f s after launch; graph.json %s,"
            " retrieval.json %s since launch)\n",
            f.savedMB, f.savedPeakMB, f.saveStretch, f.beforeKeysMB, f.backgroundDone / 1000.0,
            f.graphWritten ? "written" : "not written", f.retrievalWritten ? "written" : "not written");
        std::printf("  bytes written, launches    %8.1f MB by the first launch's background work; the launch after"
                    " its quit, nothing changed: %.1f MB, graph.json %s, retrieval.json %s   goal: neither file"
                    " written (that launch at its end: %.0f MB, peak %.0f MB)\n",
            f.launchWrittenMB, f.relaunchWrittenMB, f.relaunchGraphWritten ? "written" : "not written",
            f.relaunchRetrievalWritten ? "written" : "not written", f.relaunchMB, f.relaunchPeakMB);
        std::printf(
            "  list search, key to drawn  %8.0f ms, longest stall %.0f ms   goal <= 150 ms drawn, <= 100 ms stall"
            " (%d notes listed, then %d; 20 ms frames; the map saw the count at %.0f ms, its rows at %.0f ms)\n",
            f.listDrawn, f.listDrawnStretch, f.listBefore, f.listAfter, f.listMapped, f.listRows);
        std::printf(
            "  broad list search, drawn   %8.0f ms, longest stall %.0f ms   goal <= %d ms drawn, <= 100 ms stall"
            " (%d notes listed, then %d; 20 ms frames; the map saw the count at %.0f ms, its rows at %.0f ms)\n",
            f.broadDrawn, f.broadDrawnStretch, n >= 1000000 ? 500 : 150, f.broadBefore, f.broadAfter, f.broadMapped,
            f.broadRows);
        std::printf("  palette search, last key   %8.1f ms, longest stretch after %.0f ms   goal < 50 ms\n",
            f.paletteSearch, f.paletteStretch);
        std::printf("  list search, last key      %8.1f ms, longest stretch after %.0f ms   goal < 50 ms\n",
            f.listSearch, f.listStretch);
        std::fflush(stdout);
    }
    if (all.count(10000) && all.count(100000)) {
        const Figures& a = all[10000];
        const Figures& b = all[100000];
        std::printf("\nexponent 10k -> 100k (goal <= 1.1): first event %.2f, final count %.2f, settled memory %.2f, "
                    "change CPU %.2f, keystroke %.2f, palette %.2f, list %.2f\n",
            exponent(a.firstEvent, b.firstEvent), exponent(a.finalCount, b.finalCount),
            exponent(a.settledMB - empty.settledMB, b.settledMB - empty.settledMB),
            exponent(a.changeCpu - a.changeMapCpu, b.changeCpu - b.changeMapCpu), exponent(a.keyMedian, b.keyMedian),
            exponent(a.paletteStretch, b.paletteStretch), exponent(a.listStretch, b.listStretch));
    }
    if (all.count(1000) && all.count(100000))
        std::printf("keystroke at 100k / 1k: %.2fx (goal <= 1.2x)\n", all[100000].keyMedian / all[1000].keyMedian);
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    return 0;
}
