// Sums, means, argmax and layer norm against plain loops.
#include "packages/ArrayKit/tests/TestSupport.h"

#include <algorithm>

using namespace arraykit;
using namespace arraykit::test;

TEST(Reduce, SumAndMeanOverAnyAxes)
{
    const Shape shape {3, 4, 5};
    const std::vector<std::vector<int>> axesCases {{0}, {1}, {2}, {-1}, {0, 2}, {1, 0}, {0, 1, 2}};
    for (Dtype dtype : {Dtype::float32, Dtype::bfloat16}) {
        const Sample x = randomSample(shape, dtype, 21);
        for (const auto& axes : axesCases) {
            for (bool keep : {false, true}) {
                SCOPED_TRACE(std::string(dtypeName(dtype)) + " axes " + std::to_string(axes.size()) + " first "
                    + std::to_string(axes[0]) + (keep ? " keep" : ""));
                std::vector<bool> reduced(3, false);
                for (int a : axes)
                    reduced[std::size_t((a + 3) % 3)] = true;
                Shape outShape, keptShape;
                for (int d = 0; d < 3; ++d) {
                    if (!reduced[std::size_t(d)])
                        keptShape.push_back(shape[std::size_t(d)]);
                    if (!reduced[std::size_t(d)] || keep)
                        outShape.push_back(reduced[std::size_t(d)] ? 1 : shape[std::size_t(d)]);
                }
                std::vector<double> totals(static_cast<std::size_t>(elementCount(keptShape)), 0.0);
                std::int64_t count = 1;
                for (int d = 0; d < 3; ++d)
                    if (reduced[std::size_t(d)])
                        count *= shape[std::size_t(d)];
                for (std::int64_t i = 0; i < elementCount(shape); ++i) {
                    const auto index = unravel(i, shape);
                    std::vector<std::int64_t> kept;
                    for (int d = 0; d < 3; ++d)
                        if (!reduced[std::size_t(d)])
                            kept.push_back(index[std::size_t(d)]);
                    totals[std::size_t(ravel(kept, keptShape))] += x.values[std::size_t(i)];
                }
                std::vector<float> sums, means;
                for (double t : totals) {
                    sums.push_back(roundTo(dtype, float(t)));
                    means.push_back(roundTo(dtype, float(t / double(count))));
                }
                const Array s = sum(x.array, axes, keep);
                const Array m = mean(x.array, axes, keep);
                EXPECT_EQ(s.shape(), outShape);
                EXPECT_EQ(m.dtype(), dtype);
                const float tolerance = dtype == Dtype::float32 ? 1e-6f : unitRoundoff(dtype);
                expectClose(s.toVector<float>(), sums, 1e-6f, tolerance, "sum");
                expectClose(m.toVector<float>(), means, 1e-6f, tolerance, "mean");
            }
        }
    }
}

TEST(Reduce, StridedViewsIntegersAndRefusals)
{
    const Array a = Array::fromVector(std::vector<float> {1, 2, 3, 4, 5, 6}, {2, 3});
    EXPECT_EQ(sum(transpose(a), {1}).toVector<float>(), (std::vector<float> {5, 7, 9}));
    EXPECT_EQ(mean(slice(a, 1, 0, 3, 2), {0, 1}).item<float>(), 3.5f);
    EXPECT_EQ(sum(a).item<float>(), 21.0f);
    EXPECT_EQ(mean(a, {0, 1}, true).shape(), (Shape {1, 1}));
    EXPECT_EQ(sum(a, {1}).shape(), (Shape {2}));
    const Array ints = Array::fromVector(std::vector<std::int32_t> {1, -4, 9}, {3});
    EXPECT_EQ(sum(ints).dtype(), Dtype::int32);
    EXPECT_EQ(sum(ints).item<std::int32_t>(), 6);
    EXPECT_EQ(mean(ints).item<float>(), 2.0f);
    EXPECT_THROW(sum(a, {2}), Error);
    EXPECT_THROW(sum(a, {0, 0}), Error);
    // The front end's normalisation over time of a [bins, frames] log-mel block.
    const Sample logMel = randomSample({4, 300}, Dtype::float32, 22, -20, 5);
    const Array mu = mean(logMel.array, {1}, true);
    const Array centred = logMel.array - mu;
    const Array deviation = arraykit::sqrt(sum(square(centred), {1}, true) / double(300 - 1));
    const auto dev = deviation.toVector<float>();
    for (int bin = 0; bin < 4; ++bin) {
        double m = 0, s = 0;
        for (int t = 0; t < 300; ++t)
            m += logMel.values[std::size_t(bin * 300 + t)];
        m /= 300;
        for (int t = 0; t < 300; ++t)
            s += (logMel.values[std::size_t(bin * 300 + t)] - m) * (logMel.values[std::size_t(bin * 300 + t)] - m);
        EXPECT_NEAR(dev[std::size_t(bin)], std::sqrt(s / 299), 1e-5 * std::sqrt(s / 299));
    }
}

TEST(Reduce, ArgmaxTakesTheFirstLargest)
{
    const Array logits = Array::fromVector(std::vector<float> {1, 7, 7, 2, -1, -3, -1, -9}, {2, 4});
    EXPECT_EQ(argmax(logits, 1).toVector<std::int32_t>(), (std::vector<std::int32_t> {1, 0}));
    EXPECT_EQ(argmax(logits, 0).toVector<std::int32_t>(), (std::vector<std::int32_t> {0, 0, 0, 0}));
    EXPECT_EQ(argmax(logits, -1, true).shape(), (Shape {2, 1}));
    EXPECT_EQ(argmax(astype(logits, Dtype::bfloat16), 1).dtype(), Dtype::int32);
    // A slice of logits (the five duration logits after the token logits).
    const Sample big = randomSample({1, 1, 8198}, Dtype::bfloat16, 23);
    const Array durations = slice(big.array, {0, 0, 8193}, {1, 1, 8198});
    const auto best = std::max_element(big.values.begin() + 8193, big.values.end()) - (big.values.begin() + 8193);
    EXPECT_EQ(argmax(durations, -1).item<std::int32_t>(), std::int32_t(best));
    const auto tokenBest = std::max_element(big.values.begin(), big.values.begin() + 8193) - big.values.begin();
    EXPECT_EQ(argmax(slice(big.array, {0, 0, 0}, {1, 1, 8193}), -1).item<std::int32_t>(), std::int32_t(tokenBest));
    const Array withNan = Array::fromVector(std::vector<float> {1, std::nanf(""), 5}, {3});
    EXPECT_EQ(argmax(withNan, 0).item<std::int32_t>(), 1);
    EXPECT_EQ(argmax(Array::fromVector(std::vector<std::int32_t> {-5, 3, 3}, {3}), 0).item<std::int32_t>(), 1);
    EXPECT_THROW(argmax(zeros({2, 0}), 1), Error);
}

TEST(LayerNorm, NormalisesTheLastAxisInFloat)
{
    for (Dtype dtype : {Dtype::float32, Dtype::bfloat16}) {
        SCOPED_TRACE(dtypeName(dtype));
        const std::int64_t width = 1024;
        const Sample x = randomSample({2, 3, width}, dtype, 31, -3, 5);
        const Sample w = randomSample({width}, dtype, 32, 0.5f, 1.5f);
        const Sample b = randomSample({width}, dtype, 33);
        for (int variant = 0; variant < 3; ++variant) {
            const Array weight = variant == 2 ? Array() : w.array;
            const Array bias = variant >= 1 ? Array() : b.array;
            const Array y = layerNorm(x.array, weight, bias, 1e-5f);
            EXPECT_EQ(y.dtype(), dtype);
            std::vector<float> expected;
            for (int row = 0; row < 6; ++row) {
                double m = 0, v = 0;
                for (std::int64_t i = 0; i < width; ++i)
                    m += x.values[std::size_t(row * width + i)];
                m /= double(width);
                for (std::int64_t i = 0; i < width; ++i)
                    v += (x.values[std::size_t(row * width + i)] - m) * (x.values[std::size_t(row * width + i)] - m);
                v /= double(width);
                for (std::int64_t i = 0; i < width; ++i) {
                    double r = (x.values[std::size_t(row * width + i)] - m) / std::sqrt(v + 1e-5);
                    if (!weight.isNull())
                        r *= w.values[std::size_t(i)];
                    if (!bias.isNull())
                        r += b.values[std::size_t(i)];
                    expected.push_back(float(r));
                }
            }
            expectClose(y.toVector<float>(), expected, 1e-5f, dtype == Dtype::float32 ? 1e-5f : unitRoundoff(dtype),
                "layerNorm");
        }
    }
    EXPECT_THROW(layerNorm(zeros({2, 4}), zeros({3}), Array(), 1e-5f), Error);
    EXPECT_THROW(layerNorm(zeros({2, 4}, Dtype::int32), Array(), Array(), 1e-5f), Error);
    // One element: deviation 0, so the result is the bias.
    EXPECT_EQ(layerNorm(full({1, 1}, 3), Array(), full({1}, 0.25), 1e-5f).item<float>(), 0.25f);
}
