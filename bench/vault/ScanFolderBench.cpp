// The full scan of a vault already on disk, in a fresh process: the first scan (as a launch makes it) with the
// memory it took at its peak, until its bodies are settled, and the fastest and the median of the warm scans after
// it, wall and processor time. One folder read by two builds gives figures of the same vault side by side; run it
// pinned (taskset -c 8,9 for two cores, 8-11 for four). It only calls what every release of the scan has, so the
// same source builds against an older checkout.
// Then as many rescans, each with the result before it held until it is in, as the application's rescans run.
// Usage: bench_vault_folder <vault folder> [runs] (default 9 warm runs).
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "vault/PackedBody.h"
#include "vault/VaultScan.h"

#include <QDirIterator>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tollvane;
using Clock = std::chrono::steady_clock;

namespace {

double cpuSeconds()
{
    timespec t {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A line of /proc/self/status in kB.
long statusKb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(std::strlen(key))).trimmed().split(' ').front().toLong();
    }
    return 0;
}

// The peak resident size starts again from the current one.
void resetPeak()
{
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY);
    if (fd >= 0) {
        if (::write(fd, "5", 1) != 1)
            std::perror("clear_refs");
        ::close(fd);
    }
}

// Releases that packed the bodies after the scan, off its path, settle them here; others pack them in the scan.
template<typename Body> void settle()
{
    if constexpr (requires { Body::finishPacking(); })
        Body::finishPacking();
}

double heapMb()
{
    const struct mallinfo2 info = ::mallinfo2();
    return double(info.uordblks + info.hblkhd) / 1e6;
}

volatile size_t g_sink = 0;

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <vault folder> [runs]\n", argv[0]);
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    const auto state = vaultcrypto::VaultLockState::plaintext();
    // The page cache holds every file, for the first scan as for the others.
    size_t bytes = 0;
    for (QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            bytes += size_t(f.readAll().size());
    }
    const long rss0 = statusKb("VmRSS:");
    const double heap0 = heapMb();
    resetPeak();
    double cpu0 = cpuSeconds();
    auto t0 = Clock::now();
    qsizetype notes = 0;
    double firstMs = 0, firstCpu = 0, settledHeap = 0;
    {
        VaultDocs docs = VaultLibrary::scan(root, {}, state);
        firstMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        firstCpu = (cpuSeconds() - cpu0) * 1000.0;
        settle<PackedBody>();
        notes = docs.size();
        settledHeap = heapMb() - heap0;
    }
    const double peakMb = double(statusKb("VmHWM:") - rss0) / 1024.0;
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs; ++i) {
        cpu0 = cpuSeconds();
        t0 = Clock::now();
        VaultDocs docs = VaultLibrary::scan(root, {}, state);
        wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        cpu.push_back((cpuSeconds() - cpu0) * 1000.0);
        g_sink = size_t(docs.size());
        settle<PackedBody>(); // untimed, as a launch does it off the scan's path
    }
    // Rescans as the application makes them: each while the result before it is still held, let go of once the
    // new one is in.
    std::vector<double> heldWall, heldCpu;
    {
        VaultDocs previous = VaultLibrary::scan(root, {}, state);
        settle<PackedBody>();
        for (int i = 0; i < runs; ++i) {
            cpu0 = cpuSeconds();
            t0 = Clock::now();
            VaultDocs docs = VaultLibrary::scan(root, {}, state);
            heldWall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            heldCpu.push_back((cpuSeconds() - cpu0) * 1000.0);
            previous = std::move(docs);
            settle<PackedBody>();
        }
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    const std::vector<double> heldInTurn = heldWall; // in the order they ran: every second one may differ
    std::sort(heldWall.begin(), heldWall.end());
    std::sort(heldCpu.begin(), heldCpu.end());
    std::printf("%lld notes, %.1f MB read | first %.1f ms (cpu %.1f) | fastest %.1f ms | median %.1f ms (cpu %.1f) | "
                "peak +%.1f MB, settled heap %.1f MB | rescans with the result before held: median %.1f ms (cpu %.1f),"
                " slowest %.1f ms\n",
        qlonglong(notes), double(bytes) / 1e6, firstMs, firstCpu, wall.front(), wall[wall.size() / 2],
        cpu[cpu.size() / 2], peakMb, settledHeap, heldWall[heldWall.size() / 2], heldCpu[heldCpu.size() / 2],
        heldWall.back());
    std::printf("  rescans in turn:");
    for (const double ms : heldInTurn)
        std::printf(" %.1f", ms);
    std::printf(" ms\n");
    return 0;
}
