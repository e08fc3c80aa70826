#include "packages/ArrayKit/Ops.h"
#include "packages/KlavonKit/KlavonMLX/ConformerEncoder.h"
#include "packages/KlavonKit/KlavonMLX/tests/ReducedModel.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace klavon;
using namespace klavon::test;
using arraykit::Array;
using arraykit::Dtype;

namespace {

Matrix randomInput(std::int64_t rows, std::int64_t cols, std::uint32_t seed)
{
    Random random(seed);
    Matrix x(rows, cols);
    for (double& v : x.v)
        v = random.uniform(-1.5, 1.5);
    return x;
}

} // namespace

TEST(RelPosAttention, RelShiftOfOneFrameKeepsTheScore)
{
    const Array x = Array::fromVector(std::vector<float> {3.5f}, {1, 1, 1, 1});
    EXPECT_EQ(RelPosAttention::relShift(x).toVector<float>(), std::vector<float> {3.5f});
}

TEST(RelPosAttention, RelShiftPutsRelativeDistanceIMinusJAtIJ)
{
    // Score (i, r) = 100 i + r against table row r (position n - 1 - r). After the shift and the cut to n
    // columns, entry (i, j) must come from the row of position i - j, that is row n - 1 - (i - j).
    for (const std::int64_t n : {2, 3, 5}) {
        const std::int64_t p = 2 * n - 1;
        std::vector<float> values;
        for (std::int64_t h = 0; h < 2; ++h)
            for (std::int64_t i = 0; i < n; ++i)
                for (std::int64_t r = 0; r < p; ++r)
                    values.push_back(float(1000 * h + 100 * i + r));
        const Array shifted
            = arraykit::slice(RelPosAttention::relShift(Array::fromVector(values, {1, 2, n, p})), 3, 0, n);
        const std::vector<float> out = shifted.toVector<float>();
        for (std::int64_t h = 0; h < 2; ++h)
            for (std::int64_t i = 0; i < n; ++i)
                for (std::int64_t j = 0; j < n; ++j)
                    EXPECT_EQ(out[std::size_t((h * n + i) * n + j)], float(1000 * h + 100 * i + (n - 1) - (i - j)))
                        << n << ": " << i << "," << j;
    }
}

TEST(RelativePositions, TableRowsAndInterleaving)
{
    const std::int64_t n = 5;
    const std::vector<float> table = RelativePositions::embedding(n, 1024, Dtype::float32).toVector<float>();
    ASSERT_EQ(table.size(), std::size_t(9 * 1024));
    EXPECT_NEAR(table[0], std::sin(4.0), 1e-6);
    EXPECT_NEAR(table[1], std::cos(4.0), 1e-6);
    EXPECT_NEAR(table[1023], std::cos(4.0 * std::pow(10000.0, -1022.0 / 1024.0)), 1e-6);
    EXPECT_NEAR(table[2], std::sin(4.0 * std::exp(-0.017988946)), 1e-6);
    // Row n - 1 is position 0; the last row is position -(n - 1).
    EXPECT_EQ(table[4 * 1024], 0.0f);
    EXPECT_EQ(table[4 * 1024 + 1], 1.0f);
    EXPECT_NEAR(table[8 * 1024], std::sin(-4.0), 1e-6);
    const std::vector<float> one = RelativePositions::embedding(1, 1024, Dtype::bfloat16).toVector<float>();
    ASSERT_EQ(one.size(), 1024u);
    EXPECT_EQ(one[0], 0.0f);
    EXPECT_EQ(one[1], 1.0f);
}

// One block against the reference, in float32 (weights as stored): differences are float32 rounding
// through norms, products of 128 to 256 terms and a softmax (about 1e-6 on outputs of order 1).
TEST(ConformerBlock, MatchesTheDoublePrecisionReferenceInFloat32)
{
    const ReducedModel model(reducedConfig(), 11);
    const ConformerBlock block = model.makeBlock(0, Dtype::float32);
    for (const std::int64_t frames : {1, 2, 9}) {
        const Matrix x = randomInput(frames, 128, std::uint32_t(frames));
        const Array posEmb = RelativePositions::embedding(frames, 128, Dtype::float32);
        const Matrix y = matrixOf(block.apply(arrayOf(x, Dtype::float32), posEmb));
        const Matrix reference = referenceBlock(model.config(), ReferenceWeights::stored(model), 0, x);
        EXPECT_LT(maxAbsDifference(y, reference), 1e-5) << frames << " frames";
        EXPECT_GT(maxAbs(reference), 0.5);
    }
}

// The same block in bfloat16, as the model runs it: every operation rounds to 8 significant bits, so the
// outputs (of order 1) drift by a few hundredths (0.03 seen) from the exact values.
TEST(ConformerBlock, StaysNearTheReferenceInBfloat16)
{
    const ReducedModel model(reducedConfig(), 12);
    const ConformerBlock block = model.makeBlock(0, Dtype::bfloat16);
    const Matrix x = randomInput(12, 128, 5);
    const Array posEmb = RelativePositions::embedding(12, 128, Dtype::bfloat16);
    const Array y = block.apply(arrayOf(x, Dtype::bfloat16), posEmb);
    EXPECT_EQ(y.dtype(), Dtype::bfloat16);
    const Matrix reference = referenceBlock(model.config(), ReferenceWeights::stored(model), 0, x);
    EXPECT_LT(maxAbsDifference(matrixOf(y), reference), 0.1);
}

// The stored projection of a longer table must give exactly what projecting the input's own table gives,
// up to the stored length and past it.
TEST(ConformerBlock, StoredPositionProjectionGivesTheSameOutput)
{
    const ReducedModel model(reducedConfig(), 14);
    ConformerBlock block = model.makeBlock(0, Dtype::bfloat16);
    std::vector<std::vector<float>> direct;
    const std::vector<std::int64_t> lengths {1, 2, 7, 8, 9};
    for (const std::int64_t frames : lengths) {
        const Array posEmb = RelativePositions::embedding(frames, 128, Dtype::bfloat16);
        direct.push_back(block.apply(arrayOf(randomInput(frames, 128, 7), Dtype::bfloat16), posEmb).toVector<float>());
    }
    block.attention.projectPositions(8, Dtype::bfloat16);
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        const Array posEmb = RelativePositions::embedding(lengths[i], 128, Dtype::bfloat16);
        const Array x = arrayOf(randomInput(lengths[i], 128, 7), Dtype::bfloat16);
        EXPECT_EQ(block.apply(x, posEmb).toVector<float>(), direct[i]) << lengths[i] << " frames";
    }
}

TEST(Subsampling, ReducesTimeByEightAndMatchesTheReference)
{
    const ReducedModel model(reducedConfig(), 13);
    Subsampling s;
    auto dense = [&](const QString& name) {
        const auto& t = model.tensors().at(name);
        return Array::fromVector(std::vector<float>(t.values.begin(), t.values.end()), t.shape);
    };
    auto conv = [&](int k) {
        return Subsampling::Conv2D {
            arraykit::transpose(dense(QStringLiteral("encoder.subsampling.layers.%1.weight").arg(k)), {0, 2, 3, 1}),
            dense(QStringLiteral("encoder.subsampling.layers.%1.bias").arg(k))};
    };
    s.conv0 = conv(0);
    s.depthwise = {conv(2), conv(5)};
    s.pointwise = {conv(3), conv(6)};
    s.outWeight = dense("encoder.subsampling.linear.weight");
    s.outBias = dense("encoder.subsampling.linear.bias");
    for (const auto& [frames, reduced] :
        std::vector<std::pair<std::int64_t, std::int64_t>> {{11, 2}, {101, 13}, {64, 8}}) {
        const Matrix features = randomInput(frames, 128, std::uint32_t(frames));
        const Matrix y = matrixOf(s.apply(arrayOf(features, Dtype::float32)));
        ASSERT_EQ(y.rows, reduced) << frames;
        const Matrix reference = referenceSubsampling(model.config(), ReferenceWeights::stored(model), features);
        EXPECT_LT(maxAbsDifference(y, reference), 2e-6) << frames;
    }
}
