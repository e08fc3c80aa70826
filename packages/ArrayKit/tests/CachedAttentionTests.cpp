// Attention over a per-head key-value cache against a softmax written out in double.
#include "packages/ArrayKit/CachedAttention.h"
#include "packages/ArrayKit/Half.h"
#include "packages/ArrayKit/tests/TestSupport.h"

using namespace arraykit;
using namespace arraykit::test;

namespace {

struct CachedCase {
    const char* name;
    int rows, heads, kvHeads, d, seen;
    bool causal;
    int blocks;
    float spread; // scores span about ±spread
};

// Head widths that are multiples of 8 take the vector kernel (of 16, with query heads sharing a cache head, the
// kernel of the group), 12 the plain one on every instruction set;
// more blocks than positions leave empty blocks; runs of 128 positions merge inside a block; a spread of
// 200 puts e^(score - top) far below float's range in all but a few positions; on AVX-512 a prompt's rows go
// together, eight query heads at once (a short last group, each row's own last positions after the shared
// ones), several groups to a job that takes each run of positions for all of them in turn.
const CachedCase cachedCases[] = {
    {"one-position", 1, 2, 2, 8, 1, false, 0, 1},
    {"cross-1500-auto", 1, 4, 4, 64, 1500, false, 0, 1},
    {"cross-1500-7-blocks", 1, 3, 3, 64, 1500, false, 7, 3},
    {"odd-width-plain", 2, 2, 2, 12, 37, false, 3, 1},
    {"more-blocks-than-positions", 1, 2, 2, 8, 3, false, 5, 1},
    {"prompt-causal", 5, 2, 2, 16, 4, true, 2, 1},
    {"wide-scores-merge", 1, 2, 2, 8, 1000, false, 4, 200},
    {"grouped-query-heads", 3, 8, 2, 128, 300, true, 0, 2},
    {"grouped-one-block", 1, 4, 1, 40, 700, true, 1, 1},
    {"nothing-visible", 1, 2, 2, 8, 0, false, 0, 1},
    {"prompt-pairs-causal", 7, 4, 2, 128, 140, true, 1, 2},
    {"prompt-eights-own-heads", 11, 2, 2, 64, 0, true, 1, 1},
    {"prompt-pairs-of-fours", 5, 8, 2, 128, 130, true, 1, 1},
    {"prompt-pairs-cross", 5, 2, 1, 64, 300, false, 0, 1},
    // Enough rows after a kept prefix that a job takes several groups of them, a short last job and an odd row.
    {"prompt-many-groups-after-prefix", 37, 8, 2, 128, 300, true, 1, 1},
};

class CachedAttention : public ::testing::TestWithParam<CachedCase> { };

} // namespace

// Each output is a convex combination of values (|v| <= 0.5), so float32 sums of s terms are off by at
// most about s·2^-24 of that (for the scores and the weighted sum), and e^x by 3e-7 relative: the bound.
TEST_P(CachedAttention, MatchesASoftmaxInDouble)
{
    const CachedCase& c = GetParam();
    const std::int64_t n = std::int64_t(c.heads) * c.d, pitch = n + 5;
    const int group = c.heads / c.kvHeads;
    const int positions = c.causal ? c.seen + c.rows : c.seen;
    const std::int64_t stride = positions + 3; // room past the positions, as the caches have
    std::vector<float> q(std::size_t(c.rows * pitch)), keys(std::size_t(c.kvHeads * stride * c.d)), values(keys.size());
    std::uint32_t state = 7;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return float(double(state >> 8) / double(1u << 24) - 0.5);
    };
    const float scale = 1.0f / std::sqrt(float(c.d));
    const float qScale = c.spread * 2.0f / std::sqrt(float(c.d));
    for (float& v : q)
        v = next() * qScale;
    // Keys and values that float16 holds exactly, so that a float16 cache of them answers to the same bound.
    std::vector<std::uint16_t> keys16(keys.size()), values16(values.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        keys16[i] = float16FromFloat(next() * 4.0f);
        keys[i] = floatFromFloat16(keys16[i]);
        values16[i] = float16FromFloat(next());
        values[i] = floatFromFloat16(values16[i]);
    }
    forEachIsa([&](detail::Isa) {
        for (const auto& [threads, half] :
            {std::pair {1, false}, std::pair {4, false}, std::pair {1, true}, std::pair {4, true}}) {
            setThreadCount(threads);
            std::vector<float> out(std::size_t(c.rows * pitch), NAN);
            if (half)
                cachedAttention(q.data(), pitch, c.rows, c.heads, c.kvHeads, c.d, keys16.data(), values16.data(),
                    stride, c.seen, c.causal, scale, out.data(), pitch, c.blocks);
            else
                cachedAttention(q.data(), pitch, c.rows, c.heads, c.kvHeads, c.d, keys.data(), values.data(), stride,
                    c.seen, c.causal, scale, out.data(), pitch, c.blocks);
            double worst = 0;
            for (int i = 0; i < c.rows; ++i)
                for (int h = 0; h < c.heads; ++h) {
                    const std::int64_t e = h / group;
                    const int seen = c.causal ? c.seen + i + 1 : c.seen;
                    std::vector<double> s(static_cast<std::size_t>(seen));
                    double top = -INFINITY;
                    for (int p = 0; p < seen; ++p) {
                        double dot = 0;
                        for (int j = 0; j < c.d; ++j)
                            dot += double(q[std::size_t(i * pitch + h * c.d + j)])
                                * keys[std::size_t((e * stride + p) * c.d + j)];
                        s[std::size_t(p)] = dot * scale;
                        top = std::max(top, s[std::size_t(p)]);
                    }
                    double total = 0;
                    for (double& v : s)
                        total += (v = std::exp(v - top));
                    for (int j = 0; j < c.d; ++j) {
                        double want = 0;
                        for (int p = 0; p < seen; ++p)
                            want += s[std::size_t(p)] / total * values[std::size_t((e * stride + p) * c.d + j)];
                        const float got = out[std::size_t(i * pitch + h * c.d + j)];
                        ASSERT_TRUE(std::isfinite(got)) << c.name << " threads " << threads << " float16 " << half;
                        worst = std::max(worst, std::fabs(got - want));
                    }
                }
            const double bound = (2.0 * positions + c.d) * std::ldexp(1.0, -24) * 0.5 + 3e-7 * 0.5 * 4;
            EXPECT_LT(worst, bound) << c.name << " threads " << threads << " float16 " << half;
        }
    });
    setThreadCount(0);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, CachedAttention, ::testing::ValuesIn(cachedCases), [](const ::testing::TestParamInfo<CachedCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == '-')
                ch = '_';
        return name;
    });
