// Scans of a generated 10,000-note vault, each beside the floor it is measured against in the same run:
//   full scan          vs reading every note's bytes with no parsing       goal <= 2x
//   unchanged rescan   vs a bare walk with a stat of each entry             goal <= 1.5x
//   one-file rescan    vs the same bare walk                                goal <= 2x
//   palette match of a 3-letter query over all records                      goal < 2 ms
// Usage: bench_vault [notes] (default 10000). Times are the fastest of several warm runs. "--stages" after the
// count prints where a full scan spends its time; "--only-full", "--only-rescan", "--only-onefile" run one case
// for a profiler.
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
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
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
        for (int i = 0; i < words; ++i)
            s += (i ? " " : "") + word();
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
    for (int i = 0; i < 300; ++i)
        writeFile(
            root + "/" + kTops[i % 12] + "/attachments/img-" + std::to_string(i) + ".png", std::string(4096, '\x89'));
    for (int i = 0; i < 100; ++i)
        writeFile(root + "/.tollvane/versions/v" + std::to_string(i) + ".md", "old version");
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

size_t rawRead(const std::vector<std::string>& paths)
{
    static std::vector<char> buffer(1 << 20);
    size_t total = 0;
    for (const auto& p : paths) {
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

// The fastest of `runs` timed calls, in milliseconds; `prepare` runs untimed before each. The fastest, not the
// median: on a shared machine the slower runs measure the neighbours.
double fastest(int runs, const std::function<void()>& body, const std::function<void()>& prepare = {})
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        if (prepare)
            prepare();
        const auto t0 = Clock::now();
        body();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return *std::min_element(ms.begin(), ms.end());
}

volatile size_t g_sink = 0;

double processSeconds()
{
    timespec ts {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    QTemporaryDir tmp;
    const std::string root = tmp.path().toStdString() + "/Vault";
    std::printf("Generating a vault of %d notes...\n", count);
    const Vault vault = generate(root, count);
    const QString qroot = QString::fromStdString(root);
    const auto state = vaultcrypto::VaultLockState::plaintext();
    std::printf("%zu notes, %d folders, %.1f MB of notes, plus 300 images and 100 hidden files\n\n", vault.notes.size(),
        vault.folders, double(vault.bytes) / 1e6);

    // Warm the page cache and check the scan sees every note.
    g_sink = rawRead(vault.notes);
    const VaultDocs check = VaultLibrary::scan(qroot, {}, state);
    if (check.size() != vault.notes.size())
        std::printf(
            "WARNING: the scan found %lld notes, %zu were written\n", qlonglong(check.size()), vault.notes.size());

    if (argc > 2 && std::string(argv[2]) == "--only-full") { // for a profiler
        for (int i = 0; i < 20; ++i)
            g_sink = size_t(VaultLibrary::scan(qroot, {}, state).size());
        return 0;
    }
    if (argc > 2 && std::string(argv[2]) == "--only-rescan") { // for a profiler
        VaultScanPass p = VaultLibrary::scan(qroot, {}, state, 1, std::nullopt);
        for (int i = 0; i < 40; ++i)
            g_sink = size_t(VaultLibrary::scan(qroot, {}, state, 1, p.memo).reads);
        return 0;
    }
    if (argc > 2 && std::string(argv[2]) == "--only-onefile") { // for a profiler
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
    if (argc > 2 && std::string(argv[2]) == "--stages") {
        std::vector<QString> paths;
        const double a = fastest(5, [&] {
            paths.clear();
            VaultWalk::walk(qroot, [&](const VaultWalkItem& item) {
                if (vaultcrypto::VaultNoteFile::isNote(item.path))
                    paths.push_back(item.path);
            });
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
        size_t tasks = 0;
        const double h = fastest(3, [&] {
            tasks = 0;
            for (const VaultDoc& d : all)
                tasks += size_t(VaultLibrary::foldTasks(
                    d.bodyText, d.title, d.folder, d.path, true, VaultLibrary::sharedDateDetector())
                                    .open.size());
        });
        std::printf("fold %zu open tasks with date phrases: %.1f ms\n", tasks, h);
        std::printf("walk %.1f  readNote %.1f  QFile %.1f  decode %.1f  body %.1f  front %.1f  status %.1f\n", a, b, c,
            d, e, f, g);
        return 0;
    }
    const int runs = 7;
    const double read = fastest(runs, [&] { g_sink = rawRead(vault.notes); });
    const double walk = fastest(runs, [&] { g_sink = bareWalk(root); });
    const double full = fastest(runs, [&] { g_sink = size_t(VaultLibrary::scan(qroot, {}, state).size()); });
    // The full scan reads on up to four threads: its processor time, summed over them, is shown beside it.
    const double cpu0 = processSeconds();
    g_sink = size_t(VaultLibrary::scan(qroot, {}, state).size());
    const double fullCpu = (processSeconds() - cpu0) * 1000.0;

    VaultScanPass last = VaultLibrary::scan(qroot, {}, state, 1, std::nullopt);
    const double unchanged = fastest(runs, [&] {
        VaultScanPass p = VaultLibrary::scan(qroot, {}, state, 1, last.memo);
        g_sink = size_t(p.reads);
    });

    int flip = 0;
    int reads = 0;
    const std::string changed = vault.notes[vault.notes.size() / 2];
    const double oneFile = fastest(
        runs,
        [&] {
            VaultScanPass p = VaultLibrary::scan(qroot, {}, state, 1, last.memo);
            reads = p.reads;
            last = std::move(p);
        },
        [&] {
            writeFile(changed,
                "---\ntitle: Changed " + std::to_string(++flip) + "\n---\n" + std::string(size_t(flip % 7) * 10, 'x'));
        });

    const std::optional<QByteArray> query = PaletteFold::asciiLowered(QStringLiteral("pla"));
    int hits = 0;
    const double palette = fastest(101, [&] {
        hits = 0;
        for (const VaultDoc& d : last.docs)
            hits += PaletteFold::contains(d.paletteHaystack, *query) ? 1 : 0;
    });

    std::printf("%-38s %9.2f ms\n", "raw read of every note (floor)", read);
    std::printf("%-38s %9.2f ms   %.2fx raw read   (goal <= 2x)\n", "full scan", full, full / read);
    std::printf("%-38s %9.2f ms   %.2fx raw read\n", "  its processor time, all threads", fullCpu, fullCpu / read);
    std::printf("%-38s %9.2f ms\n", "bare walk with a stat of each entry", walk);
    std::printf("%-38s %9.2f ms   %.2fx bare walk  (goal <= 1.5x)\n", "unchanged incremental rescan", unchanged,
        unchanged / walk);
    std::printf("%-38s %9.2f ms   %.2fx bare walk  (goal <= 2x; %d file read)\n", "rescan after one file changed",
        oneFile, oneFile / walk, reads);
    std::printf("%-38s %9.3f ms   %d of %lld records   (goal < 2 ms)\n", "palette match of \"pla\"", palette, hits,
        qlonglong(last.docs.size()));
    return 0;
}
