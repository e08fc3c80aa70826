#include "packages/ArrayKit/BlockQuant.h"
#include "packages/ArrayKit/Half.h"
#include "packages/ArrayKit/Threads.h"
#include "packages/ArrayKit/detail/Kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace arraykit;

namespace {

// One block of a 256-value kind built from chosen codes, packed by hand from the layouts, with the values
// it must expand to. A value is scaled - offset: the scaled part multiplies a code, the offset (the
// minimum of q4_K and q5_K) does not.
struct Block {
    std::vector<std::byte> bytes;
    std::vector<double> values;
    std::vector<double> offsets;
};

void put(std::vector<std::byte>& b, std::uint8_t v) { b.push_back(std::byte(v)); }
void putHalf(std::vector<std::byte>& b, float v)
{
    const auto h = float16FromFloat(v);
    put(b, std::uint8_t(h));
    put(b, std::uint8_t(h >> 8));
}

Block kBlock(BlockKind kind, std::mt19937& rng)
{
    Block blk;
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const float d = floatFromFloat16(float16FromFloat(0.01f * float(pick(1, 9))));
    const float dmin = floatFromFloat16(float16FromFloat(0.003f * float(pick(1, 9))));
    if (kind == BlockKind::q6_K) {
        int q[256], sc[16];
        for (int& v : q)
            v = pick(0, 63);
        for (int& s : sc)
            s = pick(-128, 127);
        std::uint8_t ql[128] = {}, qh[64] = {};
        for (int v = 0; v < 256; ++v) {
            // value v: half h = v / 128, quarter c = (v % 128) / 32, column l = v % 32.
            const int h = v / 128, c = (v % 128) / 32, l = v % 32;
            const int byte = 64 * h + (c % 2) * 32 + l;
            ql[byte] |= std::uint8_t((q[v] & 15) << (c >= 2 ? 4 : 0));
            qh[32 * h + l] |= std::uint8_t((q[v] >> 4) << (2 * c));
            blk.values.push_back(double(d) * sc[v / 16] * (q[v] - 32));
            blk.offsets.push_back(0);
        }
        for (auto b : ql)
            put(blk.bytes, b);
        for (auto b : qh)
            put(blk.bytes, b);
        for (int s : sc)
            put(blk.bytes, std::uint8_t(std::int8_t(s)));
        putHalf(blk.bytes, d);
        return blk;
    }
    const bool five = kind == BlockKind::q5_K;
    int q[256], sc[8], mn[8];
    for (int& v : q)
        v = pick(0, five ? 31 : 15);
    for (int j = 0; j < 8; ++j) {
        sc[j] = pick(0, 63);
        mn[j] = pick(0, 63);
    }
    putHalf(blk.bytes, d);
    putHalf(blk.bytes, dmin);
    std::uint8_t s[12] = {};
    for (int j = 0; j < 8; ++j) {
        if (j < 4) {
            s[j] |= std::uint8_t(sc[j]);
            s[j + 4] |= std::uint8_t(mn[j]);
        } else {
            s[j + 4] = std::uint8_t((sc[j] & 15) | ((mn[j] & 15) << 4));
            s[j - 4] |= std::uint8_t((sc[j] >> 4) << 6);
            s[j] |= std::uint8_t((mn[j] >> 4) << 6);
        }
    }
    for (auto b : s)
        put(blk.bytes, b);
    std::uint8_t qh[32] = {}, qs[128] = {};
    for (int v = 0; v < 256; ++v) {
        const int chunk = v / 64, high = (v % 64) / 32, l = v % 32;
        qs[32 * chunk + l] |= std::uint8_t((q[v] & 15) << (4 * high));
        qh[l] |= std::uint8_t(((q[v] >> 4) & 1) << (2 * chunk + high));
        blk.values.push_back(double(d) * sc[v / 32] * q[v] - double(dmin) * mn[v / 32]);
        blk.offsets.push_back(double(dmin) * mn[v / 32]);
    }
    if (five)
        for (auto b : qh)
            put(blk.bytes, b);
    for (auto b : qs)
        put(blk.bytes, b);
    return blk;
}

} // namespace

// The products of these kinds round x to int8 in blocks of 32 where the CPU has integer dot products, for
// one row of x as for a prompt's thousand (whose rows go through the kernels in chunks of cached rows): y must then equal the
// stored weights' product with exactly that rounding of x (the minimums too multiply the rounded x), and so
// stay within the rounding's bound of the exact product: half a step, amax / 254 of the block's largest |x|,
// times the sum of the |weight values| of that block.
TEST(KBlocks, BlocksExpandToTheirCodesAndProductsMatchAtFewAndManyRows)
{
    const auto isas = detail::supportedIsas();
    for (const auto isa : isas) {
        detail::setIsa(isa);
        SCOPED_TRACE(int(isa));
        std::mt19937 rng(9);
        for (const auto kind : {BlockKind::q4_K, BlockKind::q5_K, BlockKind::q6_K}) {
            SCOPED_TRACE(blockKindName(kind));
            EXPECT_EQ(blockValueCount(kind), 256);
            const std::int64_t n = 37, k = 512;
            std::vector<std::byte> w;
            std::vector<double> values, offsets;
            for (std::int64_t b = 0; b < n * k / 256; ++b) {
                const auto blk = kBlock(kind, rng);
                ASSERT_EQ(blk.bytes.size(), blockBytes(kind));
                w.insert(w.end(), blk.bytes.begin(), blk.bytes.end());
                values.insert(values.end(), blk.values.begin(), blk.values.end());
                offsets.insert(offsets.end(), blk.offsets.begin(), blk.offsets.end());
            }
            std::vector<float> expanded(std::size_t(n * k));
            expandBlocks(kind, w.data(), n * k, expanded.data());
            for (std::size_t i = 0; i < values.size(); ++i)
                ASSERT_NEAR(expanded[i], values[i], 1e-5 * (1 + std::abs(values[i]))) << i;

            for (const std::int64_t m : {1, 3, 6, 16, 17, 40, 1003}) {
                const bool rounded = isa != detail::Isa::generic;
                std::vector<float> x(std::size_t(m * k)), y(std::size_t(m * n));
                std::uniform_real_distribution<float> u(-1, 1);
                for (auto& v : x)
                    v = u(rng);
                // A block of zeros and one with a single outlier: the scale's edge cases.
                std::fill(x.begin(), x.begin() + 32, 0.0f);
                x[40] = 300.0f;
                std::vector<double> xr(x.size()), half(x.size() / 32);
                for (std::size_t b = 0; b < half.size(); ++b) {
                    float amax = 0;
                    for (int j = 0; j < 32; ++j)
                        amax = std::max(amax, std::abs(x[32 * b + j]));
                    const float step = amax / 127.0f, inv = amax > 0 ? 127.0f / amax : 0.0f;
                    half[b] = double(amax) / 254;
                    for (int j = 0; j < 32; ++j)
                        xr[32 * b + j] = rounded ? double(std::nearbyint(x[32 * b + j] * inv)) * step : x[32 * b + j];
                }
                blockProduct(kind, w.data(), n, k, x.data(), m, y.data());
                for (std::int64_t i = 0; i < m; ++i)
                    for (std::int64_t r = 0; r < n; ++r) {
                        double exact = 0, want = 0, size = 0, bound = 0;
                        for (std::int64_t c = 0; c < k; ++c) {
                            const auto xi = std::size_t(i * k + c), wi = std::size_t(r * k + c);
                            const double scaled = values[wi] + offsets[wi];
                            exact += double(x[xi]) * values[wi];
                            want += xr[xi] * values[wi];
                            size += std::abs(double(x[xi]) * values[wi]) + std::abs(double(x[xi]) * scaled);
                            bound += half[xi / 32] * std::abs(values[wi]);
                        }
                        const double got = y[std::size_t(i * n + r)];
                        ASSERT_NEAR(got, want, 1e-5 * size + 1e-6) << m << " " << i << " " << r;
                        if (rounded) {
                            ASSERT_NEAR(got, exact, bound + 1e-5 * size + 1e-6) << m << " " << i << " " << r;
                        }
                    }
            }
        }
    }
    detail::setIsa(isas.back());
    std::vector<float> out(256);
    EXPECT_ANY_THROW(expandBlocks(BlockKind::q4_K, nullptr, 32, out.data()));
    EXPECT_ANY_THROW(blockProduct(BlockKind::q6_K, nullptr, 1, 32, out.data(), 1, out.data()));
}

// The 32-value kinds round x only when asked: then, as the 256-value kinds, y is the product with exactly
// that rounding of x (offsets and minimums multiply the rounded x too) and within its bound of the exact
// product, at few and many rows, at k whole blocks of 256 and not (and in whole groups of eight blocks, less
// than one, and groups and a part); unasked, y is the exact product. Every instruction set the CPU has is
// forced in turn, the portable one included.
TEST(SmallBlocks, RoundedInputsGiveTheProductOfTheirRoundingAndUnroundedOnesTheExactProduct)
{
    const auto isas = detail::supportedIsas();
    for (const auto isa : isas) {
        detail::setIsa(isa);
        SCOPED_TRACE(int(isa));
        std::mt19937 rng(12);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        for (const auto kind : {BlockKind::q8_0, BlockKind::q4_0, BlockKind::q5_0, BlockKind::q5_1})
            for (const std::int64_t k : {96, 288, 512}) {
                SCOPED_TRACE(std::string(blockKindName(kind)) + " k " + std::to_string(k));
                const std::int64_t n = 21;
                // value = scaled - offset, scaled = d code, offset = d shift - m.
                std::vector<std::byte> w;
                std::vector<double> scaled, offsets;
                for (std::int64_t b = 0; b < n * k / 32; ++b) {
                    const float d = floatFromFloat16(float16FromFloat(0.01f * float(pick(1, 9))));
                    const float mn = floatFromFloat16(float16FromFloat(-0.02f * float(pick(0, 9))));
                    int q[32];
                    const int top = kind == BlockKind::q8_0 ? 127 : kind == BlockKind::q4_0 ? 15 : 31;
                    for (int& v : q)
                        v = pick(kind == BlockKind::q8_0 ? -127 : 0, top);
                    const int shift = kind == BlockKind::q4_0 ? 8 : kind == BlockKind::q5_0 ? 16 : 0;
                    putHalf(w, d);
                    if (kind == BlockKind::q5_1)
                        putHalf(w, mn);
                    if (kind == BlockKind::q8_0) {
                        for (int v : q)
                            put(w, std::uint8_t(std::int8_t(v)));
                    } else {
                        if (kind != BlockKind::q4_0) {
                            std::uint32_t fifth = 0;
                            for (int j = 0; j < 32; ++j)
                                fifth |= std::uint32_t((q[j] >> 4) & 1) << j;
                            for (int j = 0; j < 4; ++j)
                                put(w, std::uint8_t(fifth >> (8 * j)));
                        }
                        for (int j = 0; j < 16; ++j)
                            put(w, std::uint8_t((q[j] & 15) | ((q[j + 16] & 15) << 4)));
                    }
                    for (int v : q) {
                        scaled.push_back(double(d) * v);
                        offsets.push_back(double(d) * shift - (kind == BlockKind::q5_1 ? double(mn) : 0.0));
                    }
                }
                ASSERT_EQ(w.size(), std::size_t(n * k / 32) * blockBytes(kind));
                for (const std::int64_t m : {1, 3, 16, 17, 40}) {
                    std::vector<float> x(std::size_t(m * k)), y(std::size_t(m * n)), exactY(y.size());
                    std::uniform_real_distribution<float> u(-1, 1);
                    for (auto& v : x)
                        v = u(rng);
                    std::fill(x.begin(), x.begin() + 32, 0.0f);
                    x[40] = 300.0f;
                    blockProduct(kind, w.data(), n, k, x.data(), m, y.data(), XRounding::allKinds);
                    blockProduct(kind, w.data(), n, k, x.data(), m, exactY.data());
                    // Many rows take another way on one thread than on several.
                    std::vector<float> exactOnOne(y.size());
                    const int saved = threadCount();
                    setThreadCount(1);
                    blockProduct(kind, w.data(), n, k, x.data(), m, exactOnOne.data());
                    setThreadCount(saved);
                    const bool rounded = isa != detail::Isa::generic;
                    for (std::int64_t i = 0; i < m; ++i)
                        for (std::int64_t r = 0; r < n; ++r) {
                            double exact = 0, want = 0, size = 0, bound = 0;
                            for (std::int64_t b = 0; b < k / 32; ++b) {
                                float amax = 0;
                                for (int j = 0; j < 32; ++j)
                                    amax = std::max(amax, std::abs(x[std::size_t(i * k + 32 * b + j)]));
                                const float step = amax / 127.0f, inv = amax > 0 ? 127.0f / amax : 0.0f;
                                for (int j = 0; j < 32; ++j) {
                                    const auto xi = std::size_t(i * k + 32 * b + j), wi = std::size_t(r * k + 32 * b + j);
                                    const double xv = x[xi];
                                    const double xr = rounded ? double(std::nearbyint(x[xi] * inv)) * step : xv;
                                    exact += xv * (scaled[wi] - offsets[wi]);
                                    want += xr * (scaled[wi] - offsets[wi]);
                                    size += std::abs(xv * (scaled[wi] - offsets[wi])) + std::abs(xv * offsets[wi]);
                                    bound += double(amax) / 254 * std::abs(scaled[wi] - offsets[wi]);
                                }
                            }
                            const auto at = std::size_t(i * n + r);
                            ASSERT_NEAR(y[at], want, 1e-5 * size + 1e-6) << m << " " << i << " " << r;
                            ASSERT_NEAR(y[at], exact, bound + 1e-5 * size + 1e-6) << m << " " << i << " " << r;
                            ASSERT_NEAR(exactY[at], exact, 1e-5 * size + 1e-6) << m << " " << i << " " << r;
                            ASSERT_NEAR(exactOnOne[at], exact, 1e-5 * size + 1e-6) << m << " " << i << " " << r;
                        }
                }
            }
    }
    detail::setIsa(isas.back());
}

// Several matrices in one pass give each one's own product, bit for bit, whatever their kinds and sizes.
TEST(KBlocks, SeveralMatricesInOnePassGiveEachOnesProduct)
{
    std::mt19937 rng(4);
    const std::int64_t k = 512;
    const std::pair<BlockKind, std::int64_t> shapes[][3] = {
        {{BlockKind::q4_K, 40}, {BlockKind::q6_K, 7}, {BlockKind::q5_K, 300}},
        {{BlockKind::q4_K, 24}, {BlockKind::q8_0, 9}, {BlockKind::q6_K, 0}},
    };
    for (const auto& set : shapes)
        for (const std::int64_t m : {1, 5, 20}) {
            std::vector<std::vector<std::byte>> ws;
            std::vector<std::vector<float>> together, alone;
            std::vector<BlockMatrix> ms;
            std::vector<float> x(std::size_t(m * k));
            std::uniform_real_distribution<float> u(-2, 2);
            for (auto& v : x)
                v = u(rng);
            for (const auto& [kind, n] : set) {
                std::vector<std::byte> w;
                for (std::int64_t b = 0; b < n * k / 256; ++b) {
                    if (kind == BlockKind::q8_0) {
                        for (int s = 0; s < 8; ++s) {
                            putHalf(w, 0.01f);
                            for (int j = 0; j < 32; ++j)
                                put(w, std::uint8_t(rng()));
                        }
                    } else {
                        const auto blk = kBlock(kind, rng);
                        w.insert(w.end(), blk.bytes.begin(), blk.bytes.end());
                    }
                }
                ws.push_back(std::move(w));
                together.emplace_back(std::size_t(m * n), -1.0f);
                alone.emplace_back(std::size_t(m * n));
            }
            for (std::size_t j = 0; j < ws.size(); ++j)
                ms.push_back({set[j].first, ws[j].data(), set[j].second, together[j].data()});
            // With the 32-value kind's inputs rounded too, all of them go in one pass.
            for (const auto rounding : {XRounding::largeBlocksOnly, XRounding::allKinds}) {
                for (std::size_t j = 0; j < ws.size(); ++j)
                    blockProduct(set[j].first, ws[j].data(), set[j].second, k, x.data(), m, alone[j].data(), rounding);
                blockProducts(ms.data(), ms.size(), k, x.data(), m, rounding);
                for (std::size_t j = 0; j < ws.size(); ++j)
                    EXPECT_EQ(together[j], alone[j]) << j << " " << m << " " << int(rounding);
            }
        }
}

// A token's product hands its rows out in runs that shrink as the rows run out: at any thread count every
// row is written once, as one thread writes it, and a then() sees each row in exactly one of its ranges.
TEST(KBlocks, ATokensRowsAreEachComputedOnceAtAnyThreadCount)
{
    std::mt19937 rng(9);
    const std::int64_t k = 256, n = 20001; // 2 x 2.9 MB of q4_K: runs of 2,500 rows down to 455
    std::vector<std::byte> a, b;
    for (std::int64_t r = 0; r < n; ++r)
        for (auto* w : {&a, &b}) {
            const auto blk = kBlock(BlockKind::q4_K, rng);
            w->insert(w->end(), blk.bytes.begin(), blk.bytes.end());
        }
    std::vector<float> x(static_cast<std::size_t>(k));
    std::uniform_real_distribution<float> u(-2, 2);
    for (auto& v : x)
        v = u(rng);
    const int saved = threadCount();
    std::vector<float> oneA, oneB;
    for (const int threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        setThreadCount(threads);
        std::vector<float> ya(std::size_t(n), NAN), yb(std::size_t(n), NAN);
        std::vector<int> seen(std::size_t(n), 0);
        const BlockMatrix both[2] = {{BlockKind::q4_K, a.data(), n, ya.data()}, {BlockKind::q4_K, b.data(), n, yb.data()}};
        blockProductsThen(both, 2, k, x.data(), 1, [&](std::int64_t r0, std::int64_t r1) {
            for (std::int64_t r = r0; r < r1; ++r)
                ++seen[std::size_t(r)];
        });
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), n);
        std::vector<float> alone(std::size_t(n), NAN);
        blockProduct(BlockKind::q4_K, a.data(), n, k, x.data(), 1, alone.data());
        if (threads == 1) {
            oneA = ya;
            oneB = yb;
            EXPECT_EQ(std::count_if(ya.begin(), ya.end(), [](float v) { return std::isnan(v); }), 0);
        }
        // Bit for bit: NaN, a row left out, compares unequal.
        EXPECT_EQ(ya, oneA);
        EXPECT_EQ(yb, oneB);
        EXPECT_EQ(alone, oneA);
    }
    setThreadCount(saved);
}
