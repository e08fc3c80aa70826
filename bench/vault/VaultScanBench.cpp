// Scans of two vaults, each beside the floor it is measured against in the same run: a generated 10,000-note vault
// with English titles, and a multilingual one of 6,280 notes (accented, CJK, Cyrillic, Arabic and Greek titles and
// bodies, a fifth of the names decomposed, about 4,700 images beside the notes), both made at bench time.
//   full scan          vs reading every note's bytes with no parsing       goal <= 2x, on both vaults
//   unchanged rescan   vs a bare walk with a stat of each entry             goal <= 1.5x
//   one-file rescan    vs the same bare walk                                goal <= 2x
//   palette match of a 3-letter query over all records                      goal < 2 ms
//   --scale [--million]: the scale bench's generated vault at 10,000 and 100,000 notes (and 1,000,000 with
//   --million, about 2 GB in the bench's own temporary folder, removed at the end): the full scan beside a one-thread
//   raw read of the same files, its processor time, the heap held with its records, and each cost's exponent from
//   the smallest vault to the largest; the table has the fastest
//   runs, then lines with the medians and with each vault's first scan, the one a launch makes. Run it on two
//   pinned cores (taskset -c 8,9) to compare with the goal of a scan within 2x the raw read.
// Usage: bench_vault [notes] [--multilingual | --scale-notes | --damaged] [mode] (default 10000 generated notes; the
// multilingual vault has 6,280 unless a count is given with it; --scale-notes, for a mode, the notes --scale
// measures; --damaged the generated notes with damaged input among them). Times are the fastest and the median of
// several warm runs. "--write DIR" writes the chosen vault to DIR and keeps it, for bench_vault_folder. The modes
// run on one vault:
// "--stages" prints where a full scan spends its time; "--only-full", "--only-rescan", "--only-onefile" run one
// case for a profiler.
#include "bench/ProcessFigures.h"
#include "bench/scale/ScaleVault.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"
#include "vault/PaletteFold.h"
#include "vault/VaultFrontmatter.h"
#include "vault/VaultIncrementalScan.h"
#include "vault/VaultScan.h"
#include "vault/VaultTaskFold.h"
#include "vault/VaultWalk.h"
#include <QStringDecoder>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <malloc.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tollvane;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kWords[] = {"plan", "meeting", "review", "budget", "design", "launch", "customer", "notes", "idea",
    "draft", "project", "roadmap", "quarter", "team", "follow", "decision", "question", "research", "summary",
    "release", "migration", "vault", "search", "index", "sync", "phone", "call", "email", "report", "weekly"};
const char* const kTops[] = {"dictations", "meetings", "projects", "journal", "ideas", "inbox", "notes", "decisions",
    "conversations", "manual", "Reading", "Archive"};

struct Generator {
    std::mt19937_64 rng {20240501};
    std::string word() { return kWords[rng() % (sizeof(kWords) / sizeof(kWords[0]))]; }
    std::string sentence(int words)
    {
        std::string s;
        for (int i = 0; i < words; ++i) {
            if (i)
                s += ' ';
            s += word();
        }
        s[0] = char(std::toupper(s[0]));
        return s + ".";
    }
    // Sizes from 200 bytes to 50 KB, most of them small, as in a real vault.
    size_t size()
    {
        std::uniform_real_distribution<double> u(std::log(200.0), std::log(50000.0));
        return size_t(std::exp(u(rng)));
    }

    std::string note(int index, const std::vector<std::string>& titles)
    {
        const bool crlf = rng() % 10 == 0;
        std::string text;
        const std::string title = titles[size_t(index)];
        if (rng() % 100 < 85) {
            text += "---\ntitle: " + title + "\ntype: note\n";
            text += "created: 2024-" + std::to_string(1 + rng() % 12) + "-" + std::to_string(10 + rng() % 18)
                + "T09:" + std::to_string(10 + rng() % 50) + ":00Z\n";
            text += "source: marrowbeck\ntags: [" + word() + ", " + word() + "]\n";
            if (rng() % 3 == 0)
                text += "people:\n  - [[Ann Lee]]\n  - [[Bo Chen]]\n";
            if (rng() % 4 == 0)
                text += "project: [[" + titles[rng() % titles.size()] + "]]\n";
            if (rng() % 5 == 0)
                text += "status: Doing\n";
            text += "---\n\n";
        }
        const size_t target = size();
        text += "# " + title + "\n\n";
        while (text.size() < target) {
            switch (rng() % 6) {
            case 0:
                text += "## " + sentence(3) + "\n\n";
                break;
            case 1:
                text += "- [ ] " + sentence(5) + " @ann\n- [x] " + sentence(4) + " \xE2\x9C\x85 2024-05-01\n";
                break;
            case 2:
                text
                    += "See [[" + titles[rng() % titles.size()] + "]] and [[" + titles[rng() % titles.size()] + "]].\n";
                break;
            default:
                text += sentence(12 + int(rng() % 20)) + " " + sentence(10) + "\n\n";
                break;
            }
        }
        if (crlf) {
            std::string out;
            for (char c : text)
                out += c == '\n' ? std::string("\r\n") : std::string(1, c);
            return out;
        }
        return text;
    }
};

void writeFile(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    if (::write(fd, bytes.data(), bytes.size()) < 0)
        std::perror("write");
    ::close(fd);
}

struct Vault {
    std::string root;
    std::vector<std::string> notes;
    size_t bytes = 0;
    int folders = 0;
    int images = 0;
};

Vault generate(const std::string& root, int count)
{
    Generator g;
    Vault v;
    v.root = root;
    std::vector<std::string> dirs;
    for (const char* top : kTops) {
        const std::string t = root + "/" + top;
        dirs.push_back(t);
        for (int i = 0; i < 6; ++i) {
            const std::string sub = t + "/" + g.word() + "-" + std::to_string(i);
            dirs.push_back(sub);
            for (int j = 0; j < 4; ++j) {
                dirs.push_back(sub + "/" + g.word() + "-" + std::to_string(j));
                if (j == 0)
                    dirs.push_back(sub + "/" + g.word() + "-" + std::to_string(j) + "/deep");
            }
        }
        dirs.push_back(t + "/attachments");
    }
    dirs.push_back(root + "/.tollvane");
    dirs.push_back(root + "/.tollvane/versions");
    for (const auto& d : dirs)
        QDir().mkpath(QString::fromStdString(d));
    v.folders = int(dirs.size());

    std::vector<std::string> titles;
    for (int i = 0; i < count; ++i)
        titles.push_back(g.sentence(2 + int(g.rng() % 3)).substr(0, 40) + " " + std::to_string(i));
    for (int i = 0; i < count; ++i) {
        std::string dir = dirs[g.rng() % dirs.size()];
        if (dir.find("/.tollvane") != std::string::npos || dir.find("/attachments") != std::string::npos)
            dir = root;
        std::string name = titles[size_t(i)];
        std::replace(name.begin(), name.end(), '.', ' ');
        const std::string path = dir + "/" + name + ".md";
        const std::string text = g.note(i, titles);
        writeFile(path, text);
        v.notes.push_back(path);
        v.bytes += text.size();
    }
    // Files the scans pass over: images, hidden versions.
    v.images = 300;
    for (int i = 0; i < 300; ++i)
        writeFile(
            root + "/" + kTops[i % 12] + "/attachments/img-" + std::to_string(i) + ".png", std::string(4096, '\x89'));
    for (int i = 0; i < 100; ++i)
        writeFile(root + "/.tollvane/versions/v" + std::to_string(i) + ".md", "old version");
    return v;
}

// The generated vault with damaged input among its notes: a stray byte that is not UTF-8, a frontmatter block that
// never closes, NUL bytes, a byte-order mark before CRLF lines, a body of one long line, a few of each.
Vault generateDamaged(const std::string& root, int count)
{
    Vault v = generate(root, count);
    std::mt19937_64 rng {20270102};
    v.bytes = 0;
    for (size_t i = 0; i < v.notes.size(); ++i) {
        QFile f(QString::fromStdString(v.notes[i]));
        std::string text;
        if (f.open(QIODevice::ReadOnly))
            text = f.readAll().toStdString();
        f.close();
        const size_t at = text.empty() ? 0 : size_t(rng() % text.size());
        switch (rng() % 10) {
        case 0:
            text.insert(at, "\xFF\xC3");
            break;
        case 1:
            text = "---\ntitle: Never closed\ntags: [a, b]\n" + text;
            break;
        case 2:
            text.insert(at, std::string(3, '\0'));
            break;
        case 3: {
            std::string crlf = "\xEF\xBB\xBF";
            for (char c : text)
                crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
            text = crlf;
            break;
        }
        case 4:
            std::replace(text.begin(), text.end(), '\n', ' ');
            break;
        default:
            break;
        }
        writeFile(v.notes[i], text);
        v.bytes += text.size();
    }
    return v;
}

// The scale bench's generated notes, as --scale measures them, for the single modes.
Vault generateScale(const std::string& root, int count)
{
    Vault v;
    v.root = root;
    for (const scale::ScaleVault::Note& note : scale::ScaleVault().notes(count)) {
        const std::string path = root + "/" + note.path;
        QDir().mkpath(QString::fromStdString(path.substr(0, path.rfind('/'))));
        writeFile(path, note.text);
        v.notes.push_back(path);
        v.bytes += note.text.size();
    }
    std::sort(v.notes.begin(), v.notes.end()); // read folder by folder, as the walk meets them
    return v;
}

// The multilingual vault: titles and bodies in accented Latin, CJK, Cyrillic, Arabic and Greek as well as English,
// some names in decomposed form (as a vault copied from a Mac has them), and images beside most notes.
struct Language {
    const char* const* words;
    size_t count;
    const char* space; // between words
    const char* stop; // after a sentence
};
const char* const kAccented[] = {"été", "café", "réunion", "déjà", "naïve", "façade", "crème", "élève", "fenêtre",
    "Zürich", "Straße", "München", "Übung", "São", "coração", "añoranza", "niño", "mañana", "Ørsted", "smørbrød",
    "Łódź", "Dvořák", "čaj", "şehir", "Ångström", "résumé", "jalapeño", "Kraków", "Göteborg", "Íslands"};
const char* const kCjk[] = {"会议", "项目", "计划", "笔记", "東京", "日本語", "メモ", "회의", "資料", "予定", "报告",
    "想法", "周报", "客户", "设计", "发布", "問題", "検討", "결정", "일정", "研究", "摘要", "团队", "季度"};
const char* const kCyrillic[] = {"встреча", "проект", "заметки", "план", "Москва", "отчёт", "идея", "неделя", "бюджет",
    "решение", "вопрос", "команда", "клиент", "дизайн", "выпуск", "итоги", "Київ", "зустріч", "ёлка"};
const char* const kArabic[] = {"اجتماع", "مشروع", "ملاحظات", "خطة", "تقرير", "فكرة", "أسبوع", "ميزانية", "قرار", "سؤال",
    "فريق", "عميل", "تصميم", "إصدار", "ملخص", "بحث", "مراجعة"};
const char* const kGreek[] = {"σημειώσεις", "συνάντηση", "σχέδιο", "έργο", "ιδέα", "αναφορά", "εβδομάδα", "ομάδα"};
const Language kLanguages[] = {
    {kWords, sizeof(kWords) / sizeof(kWords[0]), " ", "."},
    {kAccented, sizeof(kAccented) / sizeof(kAccented[0]), " ", "."},
    {kCjk, sizeof(kCjk) / sizeof(kCjk[0]), "", "。"},
    {kCyrillic, sizeof(kCyrillic) / sizeof(kCyrillic[0]), " ", "."},
    {kArabic, sizeof(kArabic) / sizeof(kArabic[0]), " ", "."},
    {kGreek, sizeof(kGreek) / sizeof(kGreek[0]), " ", "."},
};
const int kLanguageWeights[] = {38, 22, 14, 14, 8, 4}; // percent of the notes

// The canonical decomposition of a UTF-8 text.
std::string decomposed(const std::string& s)
{
    return QString::fromStdString(s).normalized(QString::NormalizationForm_D).toStdString();
}

Vault generateMultilingual(const std::string& root, int count)
{
    Generator g;
    g.rng.seed(20250117);
    Vault v;
    v.root = root;
    const char* const tops[]
        = {"Notizen", "réunions", "项目", "Заметки", "ملاحظات", "journal", "inbox", "Ideas", "Προσωπικά", "Archive"};
    std::vector<std::string> dirs;
    for (const char* top : tops) {
        const std::string t = root + "/" + top;
        dirs.push_back(t);
        for (int i = 0; i < 5; ++i) {
            const Language& l = kLanguages[size_t(i) % 6];
            const std::string sub = t + "/" + l.words[g.rng() % l.count] + "-" + std::to_string(i);
            dirs.push_back(sub);
            dirs.push_back(sub + "/" + l.words[g.rng() % l.count]);
        }
    }
    for (const auto& d : dirs)
        QDir().mkpath(QString::fromStdString(d));
    v.folders = int(dirs.size());

    const auto pickLanguage = [&] {
        int r = int(g.rng() % 100);
        size_t i = 0;
        while (r >= kLanguageWeights[i]) {
            r -= kLanguageWeights[i];
            ++i;
        }
        return i;
    };
    const auto sentence = [&](const Language& l, int words) {
        std::string out;
        for (int i = 0; i < words; ++i)
            out += std::string(i ? l.space : "") + l.words[g.rng() % l.count];
        return out + l.stop;
    };
    std::vector<std::string> titles;
    std::vector<size_t> languages;
    for (int i = 0; i < count; ++i) {
        const size_t lang = pickLanguage();
        languages.push_back(lang);
        titles.push_back(sentence(kLanguages[lang], 2 + int(g.rng() % 3)) + " " + std::to_string(i));
    }
    for (int i = 0; i < count; ++i) {
        const Language& l = kLanguages[languages[size_t(i)]];
        const std::string& title = titles[size_t(i)];
        std::string text;
        if (g.rng() % 100 < 85) {
            text += "---\ntitle: " + title + "\ntype: note\n";
            text += "created: 2024-" + std::to_string(1 + g.rng() % 12) + "-" + std::to_string(10 + g.rng() % 18)
                + "T09:" + std::to_string(10 + g.rng() % 50) + ":00Z\n";
            text += std::string("tags: [") + l.words[g.rng() % l.count] + ", " + l.words[g.rng() % l.count] + "]\n";
            if (g.rng() % 4 == 0)
                text += "project: [[" + titles[g.rng() % titles.size()] + "]]\n";
            text += "---\n\n";
        }
        const size_t target = g.size();
        text += "# " + title + "\n\n";
        while (text.size() < target) {
            switch (g.rng() % 6) {
            case 0:
                text += "## " + sentence(l, 3) + "\n\n";
                break;
            case 1:
                text += "- [ ] " + sentence(l, 5) + " @ann\n- [x] " + sentence(l, 4) + " \xE2\x9C\x85 2024-05-01\n";
                break;
            case 2:
                text += "[[" + titles[g.rng() % titles.size()] + "]] · [[" + titles[g.rng() % titles.size()] + "]]\n";
                break;
            default:
                text += sentence(l, 12 + int(g.rng() % 20)) + " " + sentence(l, 10) + "\n\n";
                break;
            }
        }
        std::string name = title;
        std::replace(name.begin(), name.end(), '.', ' ');
        if (g.rng() % 5 == 0)
            name = decomposed(name); // copied from a Mac
        const std::string dir = dirs[g.rng() % dirs.size()];
        const std::string path = dir + "/" + name + ".md";
        writeFile(path, text);
        v.notes.push_back(path);
        v.bytes += text.size();
        // About three images for every four notes, beside them.
        const int images = int(g.rng() % 4) == 0 ? 0 : 1 + int(g.rng() % 2);
        for (int k = 0; k < images && v.images < count * 3 / 4; ++k) {
            writeFile(dir + "/" + name + "-" + std::to_string(k) + (k % 2 ? ".jpg" : ".png"),
                std::string(2048 + g.rng() % 8192, '\x89'));
            ++v.images;
        }
    }
    return v;
}

// The floor of a walk: readdir and one stat per entry, hidden entries skipped, no strings built.
size_t bareWalk(const std::string& dir)
{
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return 0;
    size_t n = 0;
    const int fd = ::dirfd(d);
    std::vector<std::string> subdirs;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        struct stat st { };
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        ++n;
        if (S_ISDIR(st.st_mode))
            subdirs.push_back(dir + "/" + e->d_name);
    }
    ::closedir(d);
    for (const auto& s : subdirs)
        n += bareWalk(s);
    return n;
}

// The bytes of paths[first], paths[first + step], ...
size_t rawRead(const std::vector<std::string>& paths, size_t first = 0, size_t step = 1)
{
    thread_local std::vector<char> buffer(1 << 20);
    size_t total = 0;
    for (size_t i = first; i < paths.size(); i += step) {
        const std::string& p = paths[i];
        const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ssize_t got;
        while ((got = ::read(fd, buffer.data(), buffer.size())) > 0)
            total += size_t(got);
        ::close(fd);
    }
    return total;
}

// The same read on `threads` threads, each taking every threads-th note: the floor of a scan that reads on as many.
size_t rawReadThreads(const std::vector<std::string>& paths, int threads)
{
    std::vector<size_t> totals(size_t(threads), 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] { totals[size_t(t)] = rawRead(paths, size_t(t), size_t(threads)); });
    for (auto& thread : pool)
        thread.join();
    size_t total = 0;
    for (size_t n : totals)
        total += n;
    return total;
}

// The fastest and the median of several timed calls, in milliseconds. On a shared machine the slower runs
// measure the neighbours, so the fastest is the figure to compare; the median shows how steady it was.
struct Timing {
    double best = 0;
    double median = 0;
};

Timing timing(int runs, const std::function<void()>& body, const std::function<void()>& prepare = {})
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        if (prepare)
            prepare();
        const auto t0 = Clock::now();
        body();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2]};
}

// `prepare` runs untimed before each call.
double fastest(int runs, const std::function<void()>& body, const std::function<void()>& prepare = {})
{
    return timing(runs, body, prepare).best;
}

volatile size_t g_sink = 0;

struct Scanned {
    Timing read; // ms
    Timing read4; // the same read on four threads, as the full scan reads
    Timing full;
    double fullCpu = 0;
    Timing walk;
    Timing unchanged;
    Timing oneFile;
    int reads = 0;
};

constexpr int kScanThreads = 4;

// The full scan beside its floors, and the two rescans beside theirs.
Scanned measure(const Vault& vault, bool rescans)
{
    const QString qroot = QString::fromStdString(vault.root);
    const auto state = vaultcrypto::VaultLockState::plaintext();
    const int runs = 7;
    Scanned m;
    m.read = timing(runs, [&] { g_sink = rawRead(vault.notes); });
    m.read4 = timing(runs, [&] { g_sink = rawReadThreads(vault.notes, kScanThreads); });
    m.full = timing(runs, [&] { g_sink = size_t(VaultLibrary::scan(qroot, {}, state).size()); });
    // The full scan reads on up to eight threads: its processor time, summed over them, is shown beside it.
    const double cpu0 = bench::processCpuSeconds();
    g_sink = size_t(VaultLibrary::scan(qroot, {}, state).size());
    m.fullCpu = (bench::processCpuSeconds() - cpu0) * 1000.0;
    if (!rescans)
        return m;
    m.walk = timing(runs, [&] { g_sink = bareWalk(vault.root); });
    VaultScanPass last = VaultLibrary::scan(qroot, {}, state, 1, std::nullopt);
    m.unchanged = timing(runs, [&] {
        VaultScanPass p = VaultLibrary::scan(qroot, {}, state, 1, last.memo);
        g_sink = size_t(p.reads);
    });
    int flip = 0;
    const std::string changed = vault.notes[vault.notes.size() / 2];
    m.oneFile = timing(
        runs,
        [&] {
            VaultScanPass p = VaultLibrary::scan(qroot, {}, state, 1, last.memo);
            m.reads = p.reads;
            last = std::move(p);
        },
        [&] {
            ++flip;
            writeFile(changed,
                "---\ntitle: Changed " + std::to_string(flip) + "\n---\n" + std::string(size_t(flip % 7) * 10, 'x'));
        });
    return m;
}

// Figures as "fastest / median ms", ratios fastest to fastest and median to median.
void printScanned(const Scanned& m)
{
    const auto line
        = [](const char* what, const Timing& t) { std::printf("%-38s %9.2f / %9.2f ms", what, t.best, t.median); };
    const auto ratio = [](const Timing& a, const Timing& b) {
        char text[48];
        std::snprintf(text, sizeof text, "%.2fx / %.2fx", a.best / b.best, a.median / b.median);
        return std::string(text);
    };
    std::printf("(fastest / median of 7 runs)\n");
    line("raw read of every note (floor)", m.read);
    std::printf("\n");
    line("  the same read on four threads", m.read4);
    std::printf("\n");
    line("full scan (up to eight threads)", m.full);
    std::printf("   %s raw read (goal <= 2x)   %s four-thread read\n", ratio(m.full, m.read).c_str(),
        ratio(m.full, m.read4).c_str());
    std::printf(
        "%-38s %9.2f ms   %.2fx raw read\n", "  its processor time, all threads", m.fullCpu, m.fullCpu / m.read.best);
    if (m.walk.best <= 0)
        return;
    line("bare walk with a stat of each entry", m.walk);
    std::printf("\n");
    line("unchanged incremental rescan", m.unchanged);
    std::printf("   %s bare walk (goal <= 1.5x)\n", ratio(m.unchanged, m.walk).c_str());
    line("rescan after one file changed", m.oneFile);
    std::printf("   %s bare walk (goal <= 2x; %d file read)\n", ratio(m.oneFile, m.walk).c_str(), m.reads);
}

void describe(const char* kind, const Vault& v)
{
    std::printf("%s: %zu notes, %d folders, %.1f MB of notes, %d images\n", kind, v.notes.size(), v.folders,
        double(v.bytes) / 1e6, v.images);
}

// Warms the page cache and checks that the scan sees every note.
void warm(const Vault& vault)
{
    g_sink = rawRead(vault.notes);
    const VaultDocs check
        = VaultLibrary::scan(QString::fromStdString(vault.root), {}, vaultcrypto::VaultLockState::plaintext());
    if (check.size() != qsizetype(vault.notes.size()))
        std::printf(
            "WARNING: the scan found %lld notes, %zu were written\n", qlonglong(check.size()), vault.notes.size());
}

// One case of one vault, for a profiler or for the stages.
int runMode(const Vault& vault, const std::string& mode)
{
    const QString qroot = QString::fromStdString(vault.root);
    const auto state = vaultcrypto::VaultLockState::plaintext();
    if (mode == "--only-full") {
        // Each scan's wall and processor time.
        std::vector<double> wall, cpu;
        for (int i = 0; i < 20; ++i) {
            const double cpu0 = bench::processCpuSeconds();
            const auto t0 = Clock::now();
            const VaultDocs docs = VaultLibrary::scan(qroot, {}, state);
            // Until the docs are handed back, as --scale times it: not their release.
            wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            cpu.push_back((bench::processCpuSeconds() - cpu0) * 1000.0);
            g_sink = size_t(docs.size());
        }
        std::sort(wall.begin(), wall.end());
        std::sort(cpu.begin(), cpu.end());
        std::printf("full scan fastest / median of 20: %.1f / %.1f ms, processor time %.1f / %.1f ms\n", wall.front(),
            wall[10], cpu.front(), cpu[10]);
        return 0;
    }
    if (mode == "--only-rescan") {
        VaultScanPass p = VaultLibrary::scan(qroot, {}, state, 1, std::nullopt);
        for (int i = 0; i < 40; ++i)
            g_sink = size_t(VaultLibrary::scan(qroot, {}, state, 1, p.memo).reads);
        return 0;
    }
    if (mode == "--only-onefile") {
        VaultScanPass p = VaultLibrary::scan(qroot, {}, state, 1, std::nullopt);
        for (int i = 0; i < 40; ++i) {
            writeFile(vault.notes[vault.notes.size() / 2],
                "---\ntitle: Changed " + std::to_string(i) + "\n---\n" + std::string(size_t(i % 7) * 10, 'x'));
            const auto t0 = Clock::now();
            p = VaultLibrary::scan(qroot, {}, state, 1, p.memo);
            std::printf("%.1f ", std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        std::printf("\n");
        return 0;
    }
    if (mode != "--stages") {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    std::vector<QString> paths;
    const double a = fastest(5, [&] {
        paths.clear();
        VaultWalk::walk(qroot, [&](const VaultWalkItem& item) {
            if (vaultcrypto::VaultNoteFile::isNote(item.path))
                paths.push_back(item.path);
        });
    });
    size_t folders = 0;
    const double aScan = fastest(5, [&] {
        folders = 0;
        VaultWalk::walk(
            qroot, [&](const VaultWalkItem& item) { folders += item.isDirectory ? 1 : 0; },
            VaultWalk::Values::notNoteFiles);
    });
    size_t n = 0;
    const double b = fastest(5, [&] {
        for (const auto& p : paths)
            n += size_t(vaultcrypto::VaultFileIO::readNote(p, state).content.size());
    });
    const double c = fastest(5, [&] {
        for (const auto& p : paths) {
            QFile f(p);
            f.open(QIODevice::ReadOnly);
            n += size_t(f.readAll().size());
        }
    });
    std::vector<QByteArray> bytes;
    for (const auto& p : paths)
        bytes.push_back(vaultcrypto::VaultFileIO::readNote(p, state).content);
    std::vector<QString> texts(bytes.size());
    const double d = fastest(5, [&] {
        for (size_t i = 0; i < bytes.size(); ++i) {
            QStringDecoder dec(QStringDecoder::Utf8);
            texts[i] = dec(bytes[i]);
        }
    });
    const double dOurs = fastest(5, [&] {
        for (size_t i = 0; i < bytes.size(); ++i)
            n += VaultLibrary::decodeUtf8(bytes[i], texts[i]) ? 1 : 0;
    });
    const double e = fastest(5, [&] {
        for (const auto& t : texts)
            n += size_t(VaultLibrary::body(t).size());
    });
    const double f = fastest(5, [&] {
        for (const auto& t : texts)
            n += size_t(VaultLibrary::parseFrontmatter(t).tags.size());
    });
    const double g = fastest(5, [&] {
        for (const auto& t : texts)
            n += VaultLibrary::frontmatterStatus(t) ? 1 : 0;
    });
    const VaultDocs all = VaultLibrary::scan(qroot, {}, state);
    const double sort = fastest(5, [&] { g_sink = size_t(VaultLibrary::sortedDocs(all).size()); });
    size_t tasks = 0;
    const double h = fastest(3, [&] {
        tasks = 0;
        for (const VaultDoc& d : all)
            tasks += size_t(VaultLibrary::foldTasks(
                d.bodyText(), d.title, d.folder, d.path, true, VaultLibrary::sharedDateDetector())
                                .open.size());
    });
    std::printf("fold %zu open tasks with date phrases: %.1f ms\n", tasks, h);
    std::printf("the scan's walk (%zu folders, listed notes not stated) %.1f\n", folders, aScan);
    std::printf("walk %.1f  readNote %.1f  QFile %.1f  decode: QStringDecoder %.1f, the scan's %.1f  body %.1f  "
                "front %.1f  status %.1f  sort %.1f (ms)\n",
        a, b, c, d, dOurs, e, f, g, sort);
    return 0;
}

// The heap this process holds, in megabytes: freed blocks stay resident for the allocator to reuse, so the resident
// figure would count the previous scan's records too.
double heapMb()
{
    const struct mallinfo2 info = ::mallinfo2();
    return double(info.uordblks + info.hblkhd) / 1e6;
}

struct ScaleRow {
    int notes = 0;
    double markdownMb = 0;
    double read = 0; // ms, one thread
    double readMedian = 0;
    double scanMedian = 0;
    double scanFirst = 0; // the first scan of the process, as a launch makes it
    double scan = 0; // ms, the full scan until its docs are handed back
    double scanCpu = 0; // ms, all its threads
    double heapMb = 0; // with the scan's docs
};

// One vault of the scale bench's generator in its own folder, written, measured and removed.
ScaleRow scaleRow(const QString& parent, int count)
{
    ScaleRow row;
    row.notes = count;
    const std::string root = parent.toStdString() + "/Scale" + std::to_string(count);
    std::vector<std::string> paths;
    {
        std::vector<scale::ScaleVault::Note> notes = scale::ScaleVault().notes(count);
        size_t bytes = 0;
        for (const scale::ScaleVault::Note& note : notes) {
            const std::string path = root + "/" + note.path;
            const std::string dir = path.substr(0, path.rfind('/'));
            if (paths.empty() || paths.back().compare(0, dir.size() + 1, dir + "/") != 0)
                QDir().mkpath(QString::fromStdString(dir));
            writeFile(path, note.text);
            paths.push_back(path);
            bytes += note.text.size();
        }
        row.markdownMb = double(bytes) / 1e6;
    }
    // Folder by folder, as the scan's walk meets them: in the generator's order a vault larger than the page cache
    // would be read from the disk at random.
    std::sort(paths.begin(), paths.end());
    const QString qroot = QString::fromStdString(root);
    const auto state = vaultcrypto::VaultLockState::plaintext();
    const int runs = count >= 1000000 ? 2 : count >= 100000 ? 3 : 5;
    g_sink = rawRead(paths); // the page cache holds the vault, for the floor and the scan alike
    const Timing read = timing(runs, [&] { g_sink = rawRead(paths); });
    row.read = read.best;
    row.readMedian = read.median;
    double best = 0;
    std::vector<double> scans;
    for (int i = 0; i < runs; ++i) {
        const double cpu0 = bench::processCpuSeconds();
        const auto t0 = Clock::now();
        VaultDocs docs = VaultLibrary::scan(qroot, {}, state);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        const double cpu = (bench::processCpuSeconds() - cpu0) * 1000.0;
        scans.push_back(ms);
        if (docs.size() != qsizetype(paths.size()))
            std::printf("WARNING: the scan found %lld notes, %zu were written\n", qlonglong(docs.size()), paths.size());
        if (i == 0 || ms < best) {
            best = ms;
            row.scan = ms;
            row.scanCpu = cpu;
            row.heapMb = heapMb();
        }
    }
    row.scanFirst = scans.front();
    std::sort(scans.begin(), scans.end());
    row.scanMedian = scans[scans.size() / 2];
    QDir(qroot).removeRecursively();
    return row;
}

int runScale(const QString& parent, bool million)
{
    std::vector<int> counts = {10000, 100000};
    if (million)
        counts.push_back(1000000);
    std::vector<ScaleRow> rows;
    std::printf("%9s %9s %10s %10s %8s %10s %8s %11s\n", "notes", "MB of md", "raw read", "full scan", "ratio",
        "scan CPU", "ratio", "heap");
    for (int count : counts) {
        const ScaleRow r = scaleRow(parent, count);
        rows.push_back(r);
        std::printf("%9d %9.1f %8.0f ms %8.0f ms %7.2fx %8.0f ms %7.2fx %8.0f MB\n", r.notes, r.markdownMb, r.read,
            r.scan, r.scan / r.read, r.scanCpu, r.scanCpu / r.read, r.heapMb);
        std::fflush(stdout);
    }
    const ScaleRow& a = rows.front();
    const ScaleRow& b = rows.back();
    const double n = std::log(double(b.notes) / double(a.notes));
    const auto exponent = [&](double x, double y) { return std::log(y / x) / n; };
    std::printf("exponents from %d to %d notes (goal <= 1.1): raw read %.2f, full scan %.2f, its CPU %.2f, heap %.2f\n",
        a.notes, b.notes, exponent(a.read, b.read), exponent(a.scan, b.scan), exponent(a.scanCpu, b.scanCpu),
        exponent(a.heapMb, b.heapMb));
    std::printf("full scan against the one-thread raw read (goal <= 2x on two cores):");
    for (const ScaleRow& r : rows)
        std::printf(" %d: %.2fx", r.notes, r.scan / r.read);
    std::printf("\n");
    // The table gives the fastest runs; on a shared machine the medians show how steady they were.
    std::printf("medians, raw read / full scan:");
    for (const ScaleRow& r : rows)
        std::printf(" %d: %.0f / %.0f ms %.2fx", r.notes, r.readMedian, r.scanMedian, r.scanMedian / r.readMedian);
    std::printf("\n");
    // The first scan of each vault is the process's first of that many notes, as at a launch: its memory is new.
    std::printf("first scan, against the median raw read:");
    for (const ScaleRow& r : rows)
        std::printf(" %d: %.0f ms %.2fx", r.notes, r.scanFirst, r.scanFirst / r.readMedian);
    std::printf("\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int count = 0;
    bool multilingual = false;
    bool scaleNotes = false;
    bool scaleMode = false;
    bool million = false;
    bool damaged = false;
    std::string writeTo;
    std::string mode;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--multilingual")
            multilingual = true;
        else if (arg == "--scale-notes")
            scaleNotes = true;
        else if (arg == "--scale")
            scaleMode = true;
        else if (arg == "--million")
            million = true;
        else if (arg == "--damaged")
            damaged = true;
        else if (arg == "--write" && i + 1 < argc)
            writeTo = argv[++i];
        else if (arg.rfind("--", 0) == 0)
            mode = arg;
        else
            count = std::max(1, std::atoi(argv[i]));
    }
    if (!writeTo.empty()) {
        // The vault stays, for bench_vault_folder to scan in builds of two releases.
        const Vault vault = damaged ? generateDamaged(writeTo, count ? count : 10000)
            : scaleNotes            ? generateScale(writeTo, count ? count : 10000)
            : multilingual          ? generateMultilingual(writeTo, count ? count : 6280)
                                    : generate(writeTo, count ? count : 10000);
        describe(damaged       ? "damaged vault"
                : scaleNotes   ? "scale vault"
                : multilingual ? "multilingual vault"
                               : "generated vault",
            vault);
        return 0;
    }
    QTemporaryDir tmp;
    if (scaleMode)
        return runScale(tmp.path(), million);
    if (!mode.empty()) {
        const std::string root = tmp.path().toStdString() + "/Vault";
        const Vault vault = damaged ? generateDamaged(root, count ? count : 10000)
            : scaleNotes            ? generateScale(root, count ? count : 10000)
            : multilingual          ? generateMultilingual(root, count ? count : 6280)
                                    : generate(root, count ? count : 10000);
        describe(scaleNotes ? "scale vault" : multilingual ? "multilingual vault" : "generated vault", vault);
        warm(vault);
        return runMode(vault, mode);
    }

    std::printf("Generating the vaults...\n");
    const Vault vault = generate(tmp.path().toStdString() + "/Vault", count ? count : 10000);
    const Vault world = generateMultilingual(tmp.path().toStdString() + "/World", 6280);
    describe("generated vault", vault);
    describe("multilingual vault", world);
    std::printf("\n");
    warm(vault);
    warm(world);

    std::printf("generated vault\n");
    const Scanned m = measure(vault, true);
    printScanned(m);
    // The palette match over the generated vault's records.
    const VaultDocs docs
        = VaultLibrary::scan(QString::fromStdString(vault.root), {}, vaultcrypto::VaultLockState::plaintext());
    const std::optional<QByteArray> query = PaletteFold::asciiLowered(QStringLiteral("pla"));
    int hits = 0;
    const Timing palette = timing(101, [&] {
        hits = 0;
        for (const VaultDoc& d : docs)
            hits += PaletteFold::contains(d.paletteFold.all(), *query) ? 1 : 0;
    });
    std::printf("%-38s %9.3f / %9.3f ms   %d of %lld records   (goal < 2 ms)\n", "palette match of \"pla\"",
        palette.best, palette.median, hits, qlonglong(docs.size()));

    std::printf("\nmultilingual vault\n");
    const Scanned w = measure(world, true);
    printScanned(w);

    std::printf("\nfull scan against the raw read, fastest / median: generated %.2fx / %.2fx, multilingual %.2fx / "
                "%.2fx (goal <= 2x on both)\n",
        m.full.best / m.read.best, m.full.median / m.read.median, w.full.best / w.read.best,
        w.full.median / w.read.median);
    std::printf("against the four-thread read: generated %.2fx / %.2fx, multilingual %.2fx / %.2fx\n",
        m.full.best / m.read4.best, m.full.median / m.read4.median, w.full.best / w.read4.best,
        w.full.median / w.read4.median);
    return 0;
}
