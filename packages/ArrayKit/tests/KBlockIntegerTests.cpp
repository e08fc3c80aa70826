#include "packages/ArrayKit/BlockQuant.h"
#include "packages/ArrayKit/Half.h"
#include "packages/ArrayKit/detail/Kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace arraykit;

namespace {

// Random bytes are valid blocks of the 256-value kinds once their float16 scales are finite. Row 0 holds
// the largest codes with the largest scales everywhere (q6_K: code 63, scale -128), where a narrow integer
// sum would overflow first.
std::vector<std::byte> randomBlocks(BlockKind kind, std::int64_t n, std::int64_t k, std::mt19937& rng)
{
    const std::size_t bytes = blockBytes(kind), perRow = std::size_t(k / 256);
    std::vector<std::byte> w(std::size_t(n) * perRow * bytes);
    for (auto& b : w)
        b = std::byte(rng());
    std::uniform_real_distribution<float> scale(-0.02f, 0.02f);
    auto setHalf = [&](std::size_t at, float v) {
        const std::uint16_t h = float16FromFloat(v);
        std::memcpy(&w[at], &h, 2);
    };
    for (std::size_t b = 0; b < w.size() / bytes; ++b) {
        const std::size_t at = b * bytes;
        if (b < perRow)
            std::fill(w.begin() + std::ptrdiff_t(at), w.begin() + std::ptrdiff_t(at + bytes), std::byte(0xff));
        if (kind == BlockKind::q6_K) {
            if (b < perRow)
                std::fill(w.begin() + std::ptrdiff_t(at + 192), w.begin() + std::ptrdiff_t(at + 208), std::byte(0x80));
            setHalf(at + 208, scale(rng));
        } else {
            setHalf(at, scale(rng));
            setHalf(at + 2, scale(rng));
        }
    }
    return w;
}

} // namespace

// Where the CPU has AVX-512 with VNNI the products of these kinds take that build; it must give the AVX2
// build's products (the same int8 rounding of x and exact integer dots, so only the float sums' order
// differs) at block counts and row counts off its four-row groups and a prompt's chunks of rows, with codes
// and inputs at their extremes.
TEST(KBlockIntegers, TheAvx512BuildGivesTheAvx2BuildsProducts)
{
    const auto isas = detail::supportedIsas();
    if (std::find(isas.begin(), isas.end(), detail::Isa::avx512) == isas.end() || !__builtin_cpu_supports("avx512vnni"))
        GTEST_SKIP() << "no AVX-512 VNNI";
    std::mt19937 rng(12);
    struct Shape {
        std::int64_t n, k;
    };
    for (const auto kind : {BlockKind::q4_K, BlockKind::q5_K, BlockKind::q6_K})
        for (const Shape s : {Shape {1, 256}, Shape {61, 2304}})
            for (const std::int64_t m : {1, 2, 5, 7, 16, 17, 70, 1003}) {
                SCOPED_TRACE(std::string(blockKindName(kind)) + " n " + std::to_string(s.n) + " k "
                    + std::to_string(s.k) + " m " + std::to_string(m));
                const auto w = randomBlocks(kind, s.n, s.k, rng);
                std::vector<float> x(std::size_t(m * s.k));
                std::uniform_real_distribution<float> u(-3, 3);
                for (auto& v : x)
                    v = u(rng);
                // Row 0 of x: every code at +-127, the signs alternating.
                for (std::int64_t j = 0; j < s.k; ++j)
                    x[std::size_t(j)] = j % 2 ? -5.0f : 5.0f;
                std::vector<float> wide(std::size_t(s.n * s.k)), avx2(std::size_t(m * s.n)), avx512(avx2.size());
                expandBlocks(kind, w.data(), s.n * s.k, wide.data());
                detail::setIsa(detail::Isa::avx2);
                blockProduct(kind, w.data(), s.n, s.k, x.data(), m, avx2.data());
                detail::setIsa(detail::Isa::avx512);
                blockProduct(kind, w.data(), s.n, s.k, x.data(), m, avx512.data());
                for (std::int64_t i = 0; i < m; ++i)
                    for (std::int64_t r = 0; r < s.n; ++r) {
                        double size = 0;
                        for (std::int64_t c = 0; c < s.k; ++c)
                            size += std::abs(double(x[std::size_t(i * s.k + c)]) * wide[std::size_t(r * s.k + c)]);
                        const auto at = std::size_t(i * s.n + r);
                        ASSERT_NEAR(avx512[at], avx2[at], 1e-5 * size + 1e-6) << i << " " << r;
                    }
            }
    detail::setIsa(isas.back());
}

// A prompt's rows (17 or more) go through the AVX2 build's panels, whose sums of pairs add up in int16
// over several words of codes before widening: at codes and inputs at their extremes of both signs they
// must still give the few-row kernels' products (a token's), at a panel and a part of weight rows.
TEST(KBlockIntegers, APromptsPanelsGiveATokensProductsAtExtremeCodes)
{
    const auto isas = detail::supportedIsas();
    if (std::find(isas.begin(), isas.end(), detail::Isa::avx2) == isas.end())
        GTEST_SKIP() << "no AVX2";
    detail::setIsa(detail::Isa::avx2);
    const std::int64_t n = 9, k = 512, m = 20, few = 4;
    // Each row of W one byte throughout: every code and scale at its largest, smallest or sign-only.
    const std::uint8_t fills[n] = {0xff, 0x00, 0x80, 0x7f, 0xff, 0x00, 0x80, 0x7f, 0xff};
    for (const auto kind : {BlockKind::q8_0, BlockKind::q4_0, BlockKind::q4_K, BlockKind::q5_K, BlockKind::q6_K}) {
        SCOPED_TRACE(blockKindName(kind));
        const std::size_t bytes = blockBytes(kind), perRow = std::size_t(k / blockValueCount(kind));
        std::vector<std::byte> w(std::size_t(n) * perRow * bytes);
        for (std::int64_t r = 0; r < n; ++r)
            std::fill(w.begin() + std::ptrdiff_t(std::size_t(r) * perRow * bytes),
                w.begin() + std::ptrdiff_t(std::size_t(r + 1) * perRow * bytes), std::byte(fills[r]));
        const std::uint16_t d = float16FromFloat(0.01f);
        for (std::size_t b = 0; b < w.size() / bytes; ++b) {
            std::memcpy(&w[b * bytes + (kind == BlockKind::q6_K ? 208 : 0)], &d, 2);
            if (kind == BlockKind::q4_K || kind == BlockKind::q5_K)
                std::memcpy(&w[b * bytes + 2], &d, 2);
        }
        // Rows of x all at +127, all at -127, alternating, then random.
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> u(-2, 2);
        std::vector<float> x(std::size_t(m * k));
        for (std::int64_t i = 0; i < m; ++i)
            for (std::int64_t j = 0; j < k; ++j)
                x[std::size_t(i * k + j)] = i == 0 ? 3.0f : i == 1 ? -3.0f : i == 2 ? (j % 2 ? -3.0f : 3.0f) : u(rng);
        std::vector<float> many(std::size_t(m * n)), token(std::size_t(few * n)), wide(std::size_t(n * k));
        blockProduct(kind, w.data(), n, k, x.data(), m, many.data(), XRounding::allKinds);
        blockProduct(kind, w.data(), n, k, x.data(), few, token.data(), XRounding::allKinds);
        expandBlocks(kind, w.data(), n * k, wide.data());
        for (std::int64_t i = 0; i < few; ++i)
            for (std::int64_t r = 0; r < n; ++r) {
                double size = 0;
                for (std::int64_t c = 0; c < k; ++c)
                    size += std::abs(double(x[std::size_t(i * k + c)]) * wide[std::size_t(r * k + c)]);
                const auto at = std::size_t(i * n + r);
                ASSERT_NEAR(many[at], token[at], 1e-5 * size + 1e-6) << i << " " << r;
            }
    }
    detail::setIsa(isas.back());
}
