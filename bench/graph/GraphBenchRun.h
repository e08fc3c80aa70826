#pragma once
// What the graph benches share: a vault's notes scanned as the window has them, and a piece of work timed over a few
// rounds (its best and its median).

#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "vault/VaultScan.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace tollvane::graphbench {

struct Timing {
    double best = 0, median = 0;
};

enum class Clock { wall, threadCpu };

inline Timing timed(int rounds, const std::function<void()>& run, Clock clock = Clock::wall)
{
    const auto nowMs = [clock] {
        timespec t {};
        clock_gettime(clock == Clock::threadCpu ? CLOCK_THREAD_CPUTIME_ID : CLOCK_MONOTONIC, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        const double began = nowMs();
        run();
        ms.push_back(nowMs() - began);
    }
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2]};
}

// The vault's notes, with how long the scan took printed; none when it holds fewer than ten.
inline std::optional<VaultDocs> scanned(const QString& root)
{
    QElapsedTimer scanClock;
    scanClock.start();
    VaultDocs docs = VaultLibrary::scan(root, {}, vaultcrypto::VaultLockState::plaintext());
    std::printf("%lld notes scanned in %.1f s\n", qlonglong(docs.size()), double(scanClock.elapsed()) / 1000);
    if (docs.size() < 10)
        return std::nullopt;
    return docs;
}

} // namespace tollvane::graphbench
