#include "packages/ArrayKit/Ops.h"
#include "packages/KlavonKit/KlavonMLX/FrontEnd.h"
#include "packages/KlavonKit/KlavonMLX/tests/ReducedModel.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace klavon;
using namespace klavon::test;

namespace {

std::vector<float> speechLike(int n, std::uint32_t seed)
{
    Random random(seed);
    std::vector<float> samples(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double t = i / 16000.0;
        samples[std::size_t(i)] = float(0.3 * std::sin(2 * M_PI * 220 * t) * (1 + 0.5 * std::sin(2 * M_PI * 3 * t))
            + 0.1 * std::sin(2 * M_PI * 1730 * t) + random.uniform(-0.05, 0.05));
    }
    return samples;
}

} // namespace

TEST(FrontEnd, FrameCounts)
{
    for (const auto& [samples, frames] :
        std::vector<std::pair<int, std::int64_t>> {{1600, 11}, {16000, 101}, {159, 1}, {160, 2}, {1, 1}}) {
        const arraykit::Array features = FrontEnd::logMel(std::vector<float>(std::size_t(samples), 0.25f));
        EXPECT_EQ(features.shape(), (arraykit::Shape {1, frames, 128})) << samples;
        EXPECT_EQ(features.dtype(), arraykit::Dtype::bfloat16);
    }
}

TEST(FrontEnd, OneSampleAndSilenceGiveZeros)
{
    for (const std::vector<float>& samples : {std::vector<float> {0.7f}, std::vector<float>(4000, 0.0f)}) {
        const std::vector<float> values = FrontEnd::logMel(samples).toVector<float>();
        EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](float v) { return v == 0.0f; })) << samples.size();
    }
}

TEST(FrontEnd, SamplesEnterAtBfloat16Precision)
{
    std::vector<float> exact = speechLike(3200, 1), perturbed = exact;
    exact[100] = 1.0f;
    perturbed[100] = 1.0f + std::ldexp(1.0f, -10);
    EXPECT_EQ(FrontEnd::logMel(exact).toVector<float>(), FrontEnd::logMel(perturbed).toVector<float>());
}

TEST(FrontEnd, WindowAndFilters)
{
    const std::vector<float>& w = FrontEnd::window();
    ASSERT_EQ(w.size(), 512u);
    EXPECT_EQ(w[55], 0.0f);
    EXPECT_EQ(w[56], 0.0f); // k = 0 of the symmetric window
    EXPECT_FLOAT_EQ(w[56 + 199], float(0.5 * (1 - std::cos(2 * M_PI * 199 / 399.0))));
    EXPECT_EQ(w[456], 0.0f);

    const std::vector<float>& filters = FrontEnd::melFilters();
    const std::vector<double> reference = referenceMelFilters();
    ASSERT_EQ(filters.size(), reference.size());
    double worst = 0;
    for (std::size_t i = 0; i < filters.size(); ++i)
        worst = std::max(worst, std::abs(filters[i] - reference[i]) / std::max(1e-3, std::abs(reference[i])));
    EXPECT_LT(worst, 1e-5);
    // The highest filter ends at 8000 Hz: it rises to, but stays zero at, the last bin.
    EXPECT_EQ(filters[127 * 257 + 256], 0.0f);
    EXPECT_GT(filters[127 * 257 + 255], 0.0f);
    // Each filter is nonzero only inside its band, and contiguous there.
    for (int i = 0; i < 128; ++i) {
        int first = -1, last = -1;
        for (int j = 0; j < 257; ++j)
            if (filters[std::size_t(i * 257 + j)] > 0) {
                if (first < 0)
                    first = j;
                last = j;
            }
        ASSERT_GE(first, 0) << i;
        for (int j = first; j <= last; ++j)
            EXPECT_GT(filters[std::size_t(i * 257 + j)], 0) << i << " " << j;
    }
}

// Against the reference, written as a direct DFT in double precision over the 400 samples centred on
// each frame's sample (so the first frame covers 200 zeros and samples 0 to 199). The features are bfloat16
// (8 significant bits): each may differ by half a unit of its last place, plus float32 rounding.
TEST(FrontEnd, MatchesTheDoublePrecisionReference)
{
    for (const int n : {1600, 5555}) {
        const std::vector<float> samples = speechLike(n, std::uint32_t(n));
        const Matrix features = matrixOf(FrontEnd::logMel(samples));
        const Matrix reference = referenceLogMel(samples);
        ASSERT_EQ(features.rows, reference.rows);
        for (std::size_t i = 0; i < features.v.size(); ++i)
            ASSERT_NEAR(features.v[i], reference.v[i], std::abs(reference.v[i]) * 0.0045 + 2e-3)
                << "n " << n << " frame " << i / 128 << " bin " << i % 128;
    }
}
