#pragma once
// The peaks the runtime's benchmarks hold a prompt's products against, measured in the same run on every
// thread of the library's pool: the float micro kernel on tiles held in L1, and int8 dot products.
#include "packages/ArrayKit/detail/Kernels.h"
#include "packages/ArrayKit/detail/ThreadPool.h"

#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace benchgguf {

// Multiply-adds per second of the float micro kernel on tiles held in L1, every thread at once.
inline double floatPeak()
{
    const auto& kr = arraykit::detail::kernels();
    const std::int64_t kc = 256;
    const auto threads = arraykit::detail::ThreadPool::shared().threadCount();
    constexpr int calls = 4000;
    // The best of five: a neighbour's burst would otherwise lower the peak.
    double t = 1e9;
    for (int round = 0; round < 5; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        arraykit::detail::ThreadPool::shared().parallelFor(threads, [&](std::int64_t) {
            alignas(64) static thread_local float a[16 * 256], b[64 * 256], c[16 * 64];
            for (int i = 0; i < calls; ++i)
                kr.microKernel(kc, a, b, c, kr.nr, i > 0);
        });
        t = std::min(t, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return double(threads) * calls * kc * kr.mr * kr.nr / t;
}

// Multiply-adds per second of int8 dot products (VNNI's dpbusd on 64 bytes, else AVX2's maddubs on 32 widened by
// madd, as the products run them), ten sums per thread so that only the instructions' throughput counts. Each
// step multiplies the sum before it: with constant operands the compiler computes an AVX2 product once, ahead of
// the loop, and the loop only adds. The sums start apart so that none is the copy of another. The bench's build
// checks in the disassembly that every step multiplies (check-peak-loops.py).
inline constexpr int int8Sums = 10;

__attribute__((target("avx512f,avx512bw,avx512vnni"))) inline std::int64_t vnniLoop(std::int64_t steps)
{
    __m512i s[int8Sums];
    for (int i = 0; i < int8Sums; ++i)
        s[i] = _mm512_set1_epi32(i + 1);
    const __m512i a = _mm512_set1_epi8(3), b = _mm512_set1_epi8(-2);
    for (std::int64_t i = 0; i < steps; ++i)
        for (auto& v : s)
            v = _mm512_dpbusd_epi32(v, a, b);
    // Through memory: GCC 12 warns of an undefined operand inside _mm512_reduce_add_epi32.
    alignas(64) std::int32_t lanes[16];
    std::int64_t total = 0;
    for (auto& v : s) {
        _mm512_store_si512(lanes, v);
        for (const auto l : lanes)
            total += l;
    }
    return total;
}

__attribute__((target("avx2"))) inline std::int64_t avx2Loop(std::int64_t steps)
{
    __m256i s[int8Sums];
    for (int i = 0; i < int8Sums; ++i)
        s[i] = _mm256_set1_epi32(i + 1);
    const __m256i b = _mm256_set1_epi8(-2), ones = _mm256_set1_epi16(1);
    for (std::int64_t i = 0; i < steps; ++i)
        for (auto& v : s)
            v = _mm256_add_epi32(v, _mm256_madd_epi16(_mm256_maddubs_epi16(v, b), ones));
    alignas(32) std::int32_t lanes[8];
    std::int64_t total = 0;
    for (auto& v : s) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
        for (const auto l : lanes)
            total += l;
    }
    return total;
}

inline double int8Peak(bool vnni)
{
    const auto threads = arraykit::detail::ThreadPool::shared().threadCount();
    constexpr std::int64_t steps = 2000000;
    std::vector<std::int64_t> sinks(static_cast<std::size_t>(threads));
    double t = 1e9;
    for (int round = 0; round < 5; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        arraykit::detail::ThreadPool::shared().parallelFor(
            threads, [&](std::int64_t i) { sinks[std::size_t(i)] = vnni ? vnniLoop(steps) : avx2Loop(steps); });
        t = std::min(t, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return double(threads) * double(steps) * int8Sums * (vnni ? 64 : 32) / t;
}

} // namespace benchgguf
