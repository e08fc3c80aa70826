#include "packages/ArrayKit/Ops.h"
#include "packages/KlavonKit/KlavonContainer/FiveValueRecord.h"
#include "packages/KlavonKit/KlavonMLX/PackedFiveValueLinear.h"
#include "packages/KlavonKit/KlavonMLX/tests/ReducedModel.h"

#include <gtest/gtest.h>

using namespace klavon;
using namespace klavon::test;
using arraykit::Array;
using arraykit::Dtype;

namespace {

struct Layer {
    std::shared_ptr<const PackedFiveValueLinear> layer;
    std::vector<double> dense; // [out, in]
};

Layer makeLayer(std::int64_t out, std::int64_t in, std::uint32_t seed, std::optional<std::vector<float>> bias = {})
{
    ReducedModel holder(reducedConfig(), 1);
    Random random(seed);
    holder.setFiveValue("w", out, in, random, 0.05);
    const StoredTensor& t = holder.tensors().at("w");
    const auto record = FiveValueRecord::make("w", t.shape, KlavonBytes(t.bytes));
    auto layer = PackedFiveValueLinear::make(record.value(), bias);
    EXPECT_TRUE(layer);
    return {layer.value(), t.values};
}

} // namespace

// Against x W^T summed in double from the record's dense values. The layer computes in float32: the
// tolerance is float32 rounding over a sum of `in` products.
TEST(PackedFiveValueLinear, MatchesTheDenseProduct)
{
    const Layer l = makeLayer(200, 384, 2, std::vector<float>(200, 0.25f));
    Random random(3);
    Matrix x(7, 384);
    for (double& v : x.v)
        v = random.uniform(-2, 2);
    const Matrix y = matrixOf(l.layer->apply(arrayOf(x, Dtype::float32)));
    ASSERT_EQ(y.rows, 7);
    ASSERT_EQ(y.cols, 200);
    for (std::int64_t r = 0; r < 7; ++r)
        for (std::int64_t o = 0; o < 200; ++o) {
            double sum = 0.25;
            for (std::int64_t i = 0; i < 384; ++i)
                sum += x(r, i) * l.dense[std::size_t(o * 384 + i)];
            ASSERT_NEAR(y(r, o), sum, 1e-4) << r << " " << o;
        }
}

TEST(PackedFiveValueLinear, IdentityGivesTheTransposedMatrix)
{
    const Layer l = makeLayer(64, 128, 4);
    std::vector<float> identity(128 * 128, 0.0f);
    for (int i = 0; i < 128; ++i)
        identity[std::size_t(i * 128 + i)] = 1.0f;
    const Matrix y = matrixOf(l.layer->apply(Array::fromVector(identity, {128, 128})));
    for (std::int64_t i = 0; i < 128; ++i)
        for (std::int64_t o = 0; o < 64; ++o)
            ASSERT_NEAR(y(i, o), l.dense[std::size_t(o * 128 + i)], 1e-6) << i << " " << o;
}

TEST(PackedFiveValueLinear, KeepsTheInputsTypeAndShape)
{
    const Layer l = makeLayer(32, 128, 5);
    const Array x3 = arraykit::astype(arraykit::full({1, 3, 128}, 0.5), Dtype::bfloat16);
    const Array y3 = l.layer->apply(x3);
    EXPECT_EQ(y3.dtype(), Dtype::bfloat16);
    EXPECT_EQ(y3.shape(), (arraykit::Shape {1, 3, 32}));
    const Array y2 = l.layer->apply(arraykit::full({3, 128}, 0.5));
    EXPECT_EQ(y2.dtype(), Dtype::float32);
    EXPECT_EQ(y2.shape(), (arraykit::Shape {3, 32}));
    // The same rows, however the batch is shaped.
    const std::vector<float> a = y3.toVector<float>();
    const std::vector<float> b = arraykit::astype(y2, Dtype::bfloat16).toVector<float>();
    EXPECT_EQ(a, b);
}

TEST(PackedFiveValueLinear, RefusesRecordsItCannotPack)
{
    ReducedModel holder(reducedConfig(), 1);
    Random random(6);
    holder.setFiveValue("narrow", 4, 100, random, 0.05);
    const StoredTensor& t = holder.tensors().at("narrow");
    const auto record = FiveValueRecord::make("narrow", t.shape, KlavonBytes(t.bytes));
    EXPECT_EQ(PackedFiveValueLinear::make(record.value()).error(), KlavonError::notGroupable(100));

    const Layer ok = makeLayer(4, 128, 7);
    holder.setFiveValue("w", 4, 128, random, 0.05);
    const auto good = FiveValueRecord::make("w", {4, 128}, KlavonBytes(holder.tensors().at("w").bytes));
    EXPECT_FALSE(PackedFiveValueLinear::make(good.value(), std::vector<float>(3, 0.0f)));
}
