#pragma once
#include <cstdint>

namespace vaultcrypto {

// The Argon2id cost of a password-wrapped envelope, as its header carries it.
struct VaultKDFParams {
    std::uint32_t memoryKiB = 0;
    std::uint32_t iterations = 0;
    std::uint8_t parallelism = 0;
    bool operator==(const VaultKDFParams&) const = default;

    // What new key files are wrapped with: 64 MiB, 5 passes, 1 lane.
    static constexpr VaultKDFParams current() { return {65536, 5, 1}; }
    // What direct envelopes carry.
    static constexpr VaultKDFParams none() { return {0, 0, 0}; }
};

enum class VaultKDFVerdict { ok, belowFloor, aboveCeiling };

// The accepted range of KDF parameters. Checked before any Argon2 work, so a crafted header cannot demand
// more than the ceiling.
struct VaultKDFFloor {
    std::uint32_t minMemoryKiB = 0;
    std::uint32_t minIterations = 0;
    std::uint8_t minParallelism = 0;
    std::uint32_t maxMemoryKiB = 0;
    std::uint32_t maxIterations = 0;
    std::uint8_t maxParallelism = 0;
    bool operator==(const VaultKDFFloor&) const = default;

    static constexpr std::uint32_t minimumMemoryKiBPerLane = 8;
    // 64 MiB to 4 GiB, 3 to 64 passes, 1 to 16 lanes.
    static constexpr VaultKDFFloor production() { return {65536, 3, 1, 4194304, 64, 16}; }
    // What unlocking accepts: production's minimum under a ceiling of our own, 256 MiB, 16 passes, 4 lanes
    // (new key files take 64 MiB, 5, 1). A key file planted in a synced vault may ask for production's 4 GiB
    // and 64 passes, which every unlock would then allocate and grind through.
    static constexpr VaultKDFFloor opening() { return {65536, 3, 1, 262144, 16, 4}; }

    // Too small in any field wins over too large in another.
    constexpr VaultKDFVerdict admits(const VaultKDFParams& p) const
    {
        if (p.memoryKiB < minMemoryKiB || p.iterations < minIterations || p.parallelism < minParallelism
            || std::uint64_t(p.memoryKiB) < std::uint64_t(minimumMemoryKiBPerLane) * p.parallelism)
            return VaultKDFVerdict::belowFloor;
        if (p.parallelism > maxParallelism || p.iterations > maxIterations || p.memoryKiB > maxMemoryKiB)
            return VaultKDFVerdict::aboveCeiling;
        return VaultKDFVerdict::ok;
    }
};

} // namespace vaultcrypto
