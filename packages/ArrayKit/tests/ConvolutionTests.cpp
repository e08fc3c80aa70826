// Channels-last convolutions against a direct loop.
#include "packages/ArrayKit/tests/TestSupport.h"

using namespace arraykit;
using namespace arraykit::test;

namespace {

// out[n, y, x, o] = sum over ky, kx, c of in[n, y*s - p + ky, x*s - p + kx, g*Cg + c] * w[o, ky, kx, c].
std::vector<double> referenceConv2d(const Sample& input, const Shape& is, const Sample& weight, const Shape& ws, int sh,
    int sw, int ph, int pw, int groups, Shape& outShape, std::vector<double>& magnitudes)
{
    const std::int64_t n = is[0], h = is[1], w = is[2], c = is[3];
    const std::int64_t o = ws[0], kh = ws[1], kw = ws[2], cg = ws[3];
    const std::int64_t oh = (h + 2 * ph - kh) / sh + 1, ow = (w + 2 * pw - kw) / sw + 1;
    const std::int64_t og = o / groups;
    outShape = {n, oh, ow, o};
    std::vector<double> out(static_cast<std::size_t>(n * oh * ow * o), 0.0);
    magnitudes.assign(out.size(), 0.0);
    for (std::int64_t b = 0; b < n; ++b)
        for (std::int64_t y = 0; y < oh; ++y)
            for (std::int64_t x = 0; x < ow; ++x)
                for (std::int64_t f = 0; f < o; ++f) {
                    const std::int64_t g = f / og;
                    double s = 0, mag = 0;
                    for (std::int64_t ky = 0; ky < kh; ++ky)
                        for (std::int64_t kx = 0; kx < kw; ++kx) {
                            const std::int64_t iy = y * sh - ph + ky, ix = x * sw - pw + kx;
                            if (iy < 0 || iy >= h || ix < 0 || ix >= w)
                                continue;
                            for (std::int64_t ch = 0; ch < cg; ++ch) {
                                const double v = input.values[std::size_t(((b * h + iy) * w + ix) * c + g * cg + ch)]
                                    * weight.values[std::size_t(((f * kh + ky) * kw + kx) * cg + ch)];
                                s += v;
                                mag += std::fabs(v);
                            }
                        }
                    out[std::size_t(((b * oh + y) * ow + x) * o + f)] = s;
                    magnitudes[std::size_t(((b * oh + y) * ow + x) * o + f)] = mag;
                }
    return out;
}

void expectNear(const Array& actual, const std::vector<double>& expected, const std::vector<double>& magnitudes,
    Dtype dtype, const char* what)
{
    const auto values = actual.toVector<float>();
    ASSERT_EQ(values.size(), expected.size()) << what;
    int reported = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double bound
            = 2e-6 * magnitudes[i] + (dtype == Dtype::float32 ? 1e-30 : unitRoundoff(dtype) * std::fabs(expected[i]));
        if (!(std::fabs(values[i] - expected[i]) <= bound) && reported++ < 5)
            ADD_FAILURE() << what << ": element " << i << " is " << values[i] << ", expected " << expected[i];
    }
}

} // namespace

TEST(Conv2d, StridesPaddingAndGroupsMatchTheLoop)
{
    struct Case {
        const char* name;
        Shape input, weight;
        int stride, padding, groups;
    };
    const Case cases[] = {
        {"first subsampling layer", {1, 13, 16, 1}, {4, 3, 3, 1}, 2, 1, 1},
        {"depthwise stride 2", {1, 9, 10, 6}, {6, 3, 3, 1}, 2, 1, 6},
        {"depthwise odd sizes", {2, 7, 5, 3}, {3, 3, 3, 1}, 1, 1, 3},
        {"pointwise", {1, 5, 4, 8}, {6, 1, 1, 8}, 1, 0, 1},
        {"two groups", {1, 6, 6, 4}, {6, 3, 3, 2}, 1, 1, 2},
        {"no padding, batch of 2", {2, 6, 7, 3}, {5, 2, 3, 3}, 1, 0, 1},
        {"kernel as large as the padded input", {1, 1, 2, 2}, {2, 3, 4, 2}, 1, 1, 1},
    };
    for (Dtype dtype : {Dtype::float32, Dtype::bfloat16}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + dtypeName(dtype));
            const Sample x = randomSample(c.input, dtype, 81);
            const Sample w = randomSample(c.weight, dtype, 82);
            Shape shape;
            std::vector<double> mags;
            const auto expected = referenceConv2d(
                x, c.input, w, c.weight, c.stride, c.stride, c.padding, c.padding, c.groups, shape, mags);
            const Array y = conv2d(x.array, w.array, {c.stride, c.stride}, {c.padding, c.padding}, c.groups);
            EXPECT_EQ(y.shape(), shape);
            EXPECT_EQ(y.dtype(), dtype);
            expectNear(y, expected, mags, dtype, c.name);
        }
    }
}

TEST(Conv2d, UnequalStridesAndPaddingAndAStridedInput)
{
    const Sample x = randomSample({1, 8, 6, 2}, Dtype::float32, 83);
    const Sample w = randomSample({3, 3, 2, 2}, Dtype::float32, 84);
    Shape shape;
    std::vector<double> mags;
    const auto expected = referenceConv2d(x, {1, 8, 6, 2}, w, {3, 3, 2, 2}, 2, 1, 0, 1, 1, shape, mags);
    expectNear(conv2d(x.array, w.array, {2, 1}, {0, 1}), expected, mags, Dtype::float32, "unequal");
    // The same input handed over as a transposed view of its transpose.
    const Array view = transpose(contiguous(transpose(x.array, {0, 2, 1, 3})), {0, 2, 1, 3});
    EXPECT_FALSE(view.isContiguous());
    expectNear(conv2d(view, w.array, {2, 1}, {0, 1}), expected, mags, Dtype::float32, "view");
}

TEST(Conv2d, BiasAndReluInThePassEqualTheSeparateOperations)
{
    // Bit for bit, in the rounding of each type: a short kernel, a long one and a depthwise one (each
    // finished in its own pass into bfloat16), and a bias that broadcasts differently (through the
    // separate operations). Output channels of whole vectors and a remainder, on every instruction set.
    struct Case {
        Shape input, weight, bias;
        bool relu;
        int groups = 1;
    };
    const Case cases[] = {
        {{1, 9, 7, 1}, {5, 3, 3, 1}, {5}, true},
        {{1, 9, 7, 1}, {5, 3, 3, 1}, {5}, false},
        {{1, 6, 5, 8}, {4, 3, 3, 8}, {4}, true},
        {{1, 9, 7, 1}, {5, 3, 3, 1}, {1, 1, 5}, true},
        {{1, 11, 13, 1}, {37, 3, 3, 1}, {37}, true},
        {{1, 7, 9, 40}, {19, 1, 1, 40}, {19}, true},
        {{1, 9, 7, 19}, {19, 3, 3, 1}, {19}, false, 19},
    };
    forEachIsa([&](detail::Isa) {
        for (const Dtype dtype : {Dtype::float32, Dtype::bfloat16, Dtype::float16})
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(dtypeName(dtype)) + " " + std::to_string(c.input[3]) + " channels in, "
                    + std::to_string(c.weight[0]) + " out");
                const Sample x = randomSample(c.input, dtype, 91);
                const Sample w = randomSample(c.weight, dtype, 92);
                const Sample b = randomSample(c.bias, dtype, 93);
                const Array separate = conv2d(x.array, w.array, {2, 2}, {1, 1}, c.groups) + b.array;
                const Array fused = conv2d(x.array, w.array, {2, 2}, {1, 1}, c.groups, b.array, c.relu);
                EXPECT_EQ(fused.dtype(), dtype);
                EXPECT_EQ(fused.toVector<float>(), (c.relu ? relu(separate) : separate).toVector<float>());
            }
    });
}

TEST(Conv2d, RefusesShapesThatDoNotFit)
{
    EXPECT_THROW(conv2d(zeros({1, 4, 4, 6}), zeros({6, 3, 3, 2}), {1, 1}, {1, 1}, 4), Error); // 6 % 4
    EXPECT_THROW(conv2d(zeros({1, 4, 4, 6}), zeros({6, 3, 3, 6}), {1, 1}, {1, 1}, 6), Error); // Cg != C / groups
    EXPECT_THROW(conv2d(zeros({1, 2, 2, 1}), zeros({1, 5, 5, 1}), {1, 1}, {1, 1}), Error); // kernel too large
    EXPECT_THROW(conv2d(zeros({1, 4, 4, 1}), zeros({1, 3, 3, 1}), {0, 1}, {0, 0}), Error);
    EXPECT_THROW(conv2d(zeros({4, 4, 1}), zeros({1, 3, 3, 1})), Error);
    EXPECT_THROW(conv2d(zeros({1, 4, 4, 1}, Dtype::int32), zeros({1, 3, 3, 1})), Error);
}

TEST(Conv1d, DepthwiseKernelNineKeepsTheLength)
{
    for (Dtype dtype : {Dtype::float32, Dtype::bfloat16}) {
        SCOPED_TRACE(dtypeName(dtype));
        const std::int64_t t = 23, channels = 40;
        const Sample x = randomSample({1, t, channels}, dtype, 91);
        const Sample w = randomSample({channels, 9, 1}, dtype, 92);
        const Array y = conv1d(x.array, w.array, 1, 4, int(channels));
        ASSERT_EQ(y.shape(), (Shape {1, t, channels}));
        std::vector<float> expected;
        for (std::int64_t i = 0; i < t; ++i)
            for (std::int64_t c = 0; c < channels; ++c) {
                double s = 0;
                for (int k = 0; k < 9; ++k) {
                    const std::int64_t j = i - 4 + k;
                    if (j >= 0 && j < t)
                        s += double(x.values[std::size_t(j * channels + c)]) * w.values[std::size_t(c * 9 + k)];
                }
                expected.push_back(float(s));
            }
        expectClose(y.toVector<float>(), expected, 2e-6f, dtype == Dtype::float32 ? 1e-6f : unitRoundoff(dtype),
            "depthwise conv1d");
    }
    // A window shorter than the kernel still gives one output per frame.
    const Array one = conv1d(full({1, 1, 2}, 2), full({2, 9, 1}, 3), 1, 4, 2);
    EXPECT_EQ(one.toVector<float>(), (std::vector<float> {6, 6}));
}

TEST(Conv1d, OrdinaryFiltersWithStride)
{
    const Sample x = randomSample({2, 11, 3}, Dtype::float32, 93);
    const Sample w = randomSample({4, 3, 3}, Dtype::float32, 94);
    const Array y = conv1d(x.array, w.array, 2, 1, 1);
    ASSERT_EQ(y.shape(), (Shape {2, 6, 4}));
    const auto got = y.toVector<float>();
    for (int b = 0; b < 2; ++b)
        for (int i = 0; i < 6; ++i)
            for (int o = 0; o < 4; ++o) {
                double s = 0;
                for (int k = 0; k < 3; ++k) {
                    const int j = i * 2 - 1 + k;
                    if (j < 0 || j >= 11)
                        continue;
                    for (int c = 0; c < 3; ++c)
                        s += double(x.values[std::size_t((b * 11 + j) * 3 + c)])
                            * w.values[std::size_t((o * 3 + k) * 3 + c)];
                }
                EXPECT_NEAR(got[std::size_t((b * 6 + i) * 4 + o)], s, 1e-5);
            }
    EXPECT_THROW(conv1d(zeros({1, 4, 2}), zeros({2, 9})), Error);
}
