// Element-wise arithmetic, comparisons, select and the unary functions, against plain loops.
#include "packages/ArrayKit/tests/TestSupport.h"

#include <functional>
#include <limits>

using namespace arraykit;
using namespace arraykit::test;

namespace {

struct BroadcastCase {
    Shape a;
    Shape b;
};

const BroadcastCase kBroadcastCases[] = {
    {{2, 3}, {2, 3}},
    {{2, 3}, {3}},
    {{2, 1, 4}, {3, 1}},
    {{1}, {5}},
    {{}, {2, 2}},
    {{4, 1}, {1, 5}},
    {{3, 2000}, {2000}},
};

using FloatOp = std::function<float(float, float)>;

// The reference: the exact float operation on the held values, rounded once to the result type.
void checkBinary(const char* name, Array (*op)(const Array&, const Array&), FloatOp reference)
{
    for (Dtype dtype : {Dtype::float32, Dtype::bfloat16, Dtype::float16}) {
        for (const auto& c : kBroadcastCases) {
            SCOPED_TRACE(std::string(name) + " " + dtypeName(dtype) + " " + std::to_string(c.a.size()) + "-d");
            const Sample a = randomSample(c.a, dtype, 11, -2, 2);
            const Sample b = randomSample(c.b, dtype, 12, 0.5f, 2);
            const Array r = op(a.array, b.array);
            ASSERT_EQ(r.dtype(), dtype);
            const Shape shape = r.shape();
            std::vector<float> expected(static_cast<std::size_t>(elementCount(shape)));
            for (std::int64_t i = 0; i < elementCount(shape); ++i) {
                const auto index = unravel(i, shape);
                expected[std::size_t(i)] = roundTo(dtype,
                    reference(a.values[std::size_t(broadcastIndex(index, shape, c.a))],
                        b.values[std::size_t(broadcastIndex(index, shape, c.b))]));
            }
            expectClose(r.toVector<float>(), expected, 0, 0, name);
        }
    }
}

} // namespace

TEST(Elementwise, ArithmeticBroadcastsAndRoundsOnce)
{
    checkBinary("add", add, [](float x, float y) { return x + y; });
    checkBinary("subtract", subtract, [](float x, float y) { return x - y; });
    checkBinary("multiply", multiply, [](float x, float y) { return x * y; });
    checkBinary("divide", divide, [](float x, float y) { return x / y; });
}

TEST(Elementwise, StridedViewsReadLikeTheirCopies)
{
    const Sample a = randomSample({6, 5}, Dtype::float32, 3);
    const Sample b = randomSample({5, 6}, Dtype::bfloat16, 4);
    const Array aView = slice(a.array, {1, 0}, {6, 5}, {2, 2}); // rows 1, 3, 5; columns 0, 2, 4
    const Array bView = slice(transpose(b.array), {1, 0}, {6, 5}, {2, 2});
    const Array r = aView * bView + 1.0;
    std::vector<float> expected;
    for (int i : {1, 3, 5})
        for (int j : {0, 2, 4})
            expected.push_back(a.values[std::size_t(i * 5 + j)] * b.values[std::size_t(j * 6 + i)] + 1.0f);
    EXPECT_EQ(r.dtype(), Dtype::float32);
    expectClose(r.toVector<float>(), expected, 0, 0, "strided");
    // A broadcast view as an operand.
    const Array row = broadcastTo(Array::fromVector(std::vector<float> {1, 2, 3}, {1, 3}), {2, 3});
    EXPECT_EQ((row * row).toVector<float>(), (std::vector<float> {1, 4, 9, 1, 4, 9}));
}

TEST(Elementwise, ScalarsTakeTheArrayType)
{
    const Array x = astype(Array::fromVector(std::vector<float> {1.0f, 3.0f}, {2}), Dtype::bfloat16);
    const Array scaled = x * 0.088388346;
    EXPECT_EQ(scaled.dtype(), Dtype::bfloat16);
    // The scalar is rounded to bfloat16 first (0.08837890625), then the product is rounded.
    EXPECT_EQ(
        scaled.toVector<float>(), (std::vector<float> {0.08837890625f, roundTo(Dtype::bfloat16, 3 * 0.08837890625f)}));
    EXPECT_EQ((0.5 * x).toVector<float>(), (std::vector<float> {0.5f, 1.5f}));
    const Array ints = Array::fromVector(std::vector<std::int32_t> {7, -8}, {2});
    EXPECT_EQ((ints + 1.0).dtype(), Dtype::int32);
    EXPECT_EQ((ints * 0.5).dtype(), Dtype::float32);
    EXPECT_EQ((ints / 2.0).toVector<float>(), (std::vector<float> {3.5f, -4.0f}));
    EXPECT_EQ((ints * ints - ints).toVector<std::int32_t>(), (std::vector<std::int32_t> {42, 72}));
    EXPECT_EQ(promoteTypes(Dtype::bfloat16, Dtype::float16), Dtype::float32);
    EXPECT_EQ((x + Array::fromVector(std::vector<float> {0.25f, 0.25f}, {2})).dtype(), Dtype::float32);
}

TEST(Elementwise, ComparisonsAndSelect)
{
    const Array token = Array::fromVector(std::vector<std::int32_t> {8192}, {1});
    EXPECT_TRUE(equal(token, 8192).item<bool>());
    EXPECT_FALSE(equal(token, 17).item<bool>());
    const Array a = Array::fromVector(std::vector<float> {1, 2, 3, 4}, {2, 2});
    const Array b = Array::fromVector(std::vector<float> {2, 2}, {2});
    EXPECT_EQ(less(a, b).toVector<std::uint8_t>(), (std::vector<std::uint8_t> {1, 0, 0, 0}));
    EXPECT_EQ(lessEqual(a, b).toVector<std::uint8_t>(), (std::vector<std::uint8_t> {1, 1, 0, 0}));
    EXPECT_EQ(greater(a, b).toVector<std::uint8_t>(), (std::vector<std::uint8_t> {0, 0, 1, 1}));
    EXPECT_EQ(greaterEqual(a, b).toVector<std::uint8_t>(), (std::vector<std::uint8_t> {0, 1, 1, 1}));
    EXPECT_EQ(notEqual(a, b).toVector<std::uint8_t>(), (std::vector<std::uint8_t> {1, 0, 1, 1}));
    // The decoder's "zero vector for the blank": a scalar condition broadcast over a row.
    const Array row = astype(Array::fromVector(std::vector<float> {0.5f, -1.5f, 2}, {1, 3}), Dtype::bfloat16);
    const Array blank = equal(token, 8192);
    const Array chosen = select(blank, zeros({1, 3}, Dtype::bfloat16), row);
    EXPECT_EQ(chosen.dtype(), Dtype::bfloat16);
    EXPECT_EQ(chosen.toVector<float>(), (std::vector<float> {0, 0, 0}));
    EXPECT_EQ(select(equal(token, 1), zeros({1, 3}, Dtype::bfloat16), row).toVector<float>(),
        (std::vector<float> {0.5f, -1.5f, 2}));
    // Per element, with a float condition (nonzero is true, -0 is false).
    const Array condition = Array::fromVector(std::vector<float> {1, 0, -0.0f, 2}, {2, 2});
    EXPECT_EQ(select(condition, a, full({2, 2}, -1)).toVector<float>(), (std::vector<float> {1, -1, -1, 4}));
    EXPECT_THROW(select(condition, a, zeros({3})), Error);
}

TEST(Elementwise, MismatchedShapesAndComplexArithmeticAreRefused)
{
    EXPECT_THROW(zeros({2, 3}) + zeros({2}), Error);
    EXPECT_THROW(zeros({4}) * rfft(zeros({4})), Error);
    try {
        (void)(zeros({2, 3}) - zeros({4, 1, 2}));
        FAIL();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("[2, 3]"), std::string::npos) << e.what();
    }
}

TEST(Elementwise, UnaryFunctionsMatchTheMathLibrary)
{
    struct Case {
        const char* name;
        Array (*op)(const Array&);
        double (*reference)(double);
        float low, high;
        float relative; // for float32
    };
    const Case cases[] = {
        {"negative", negative, [](double x) { return -x; }, -3, 3, 0},
        {"sqrt", arraykit::sqrt, [](double x) { return std::sqrt(x); }, 0, 9, 1.2e-7f},
        {"rsqrt", rsqrt, [](double x) { return 1 / std::sqrt(x); }, 1e-3f, 9, 2.4e-7f},
        {"exp", arraykit::exp, [](double x) { return std::exp(x); }, -80, 80, 3e-7f},
        {"log", arraykit::log, [](double x) { return std::log(x); }, 1e-8f, 100, 2e-7f},
        {"sin", arraykit::sin, [](double x) { return std::sin(x); }, -20, 20, 2e-7f},
        {"cos", arraykit::cos, [](double x) { return std::cos(x); }, -20, 20, 2e-7f},
        {"abs", arraykit::abs, [](double x) { return std::fabs(x); }, -3, 3, 0},
        {"square", square, [](double x) { return x * x; }, -3, 3, 1.2e-7f},
        {"sigmoid", sigmoid, [](double x) { return 1 / (1 + std::exp(-x)); }, -30, 30, 5e-7f},
        {"tanh", arraykit::tanh, [](double x) { return std::tanh(x); }, -5, 5, 2e-7f},
        {"relu", relu, [](double x) { return x < 0 ? 0.0 : x; }, -3, 3, 0},
        {"silu", silu, [](double x) { return x / (1 + std::exp(-x)); }, -30, 30, 5e-7f},
    };
    forEachIsa([&](detail::Isa) {
        for (const auto& c : cases) {
            for (Dtype dtype : {Dtype::float32, Dtype::bfloat16, Dtype::float16}) {
                SCOPED_TRACE(std::string(c.name) + " " + dtypeName(dtype));
                const float high = dtype == Dtype::float16 && std::string(c.name) == "exp" ? 10 : c.high;
                const Sample x = randomSample({3, 1111}, dtype, 5, c.low, high);
                const Array r = c.op(x.array);
                ASSERT_EQ(r.dtype(), dtype);
                std::vector<float> expected;
                for (float v : x.values)
                    expected.push_back(float(c.reference(double(v))));
                // float32: the stated accuracy; 16-bit: the rounding to the type, once.
                const float relative = dtype == Dtype::float32 ? c.relative : unitRoundoff(dtype);
                const float absolute = dtype == Dtype::float16 ? 6e-8f : 1e-30f; // float16 subnormal steps
                expectClose(r.toVector<float>(), expected, absolute, relative, c.name);
            }
        }
    });
}

TEST(Elementwise, ExponentialFamilyAtTheEdgesOfTheRange)
{
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> inputs {-inf, -200, -103, -100, -87.5f, 0, 1, 88.5f, 88.8f, 200, inf, std::nanf("")};
    std::vector<float> expectedExp, expectedSigmoid;
    for (float v : inputs) {
        expectedExp.push_back(float(std::exp(double(v))));
        expectedSigmoid.push_back(float(1 / (1 + std::exp(-double(v)))));
    }
    forEachIsa([&](detail::Isa) {
        const Array x = Array::fromVector(inputs, {std::int64_t(inputs.size())});
        const auto e = arraykit::exp(x).toVector<float>();
        // Subnormal results are allowed the error of their few significant bits.
        expectClose(e, expectedExp, 1e-44f, 3e-7f, "exp");
        EXPECT_EQ(e[0], 0.0f);
        EXPECT_EQ(e[9], inf);
        EXPECT_TRUE(std::isnan(e[11]));
        expectClose(sigmoid(x).toVector<float>(), expectedSigmoid, 1e-44f, 5e-7f, "sigmoid");
        const auto s = silu(x).toVector<float>();
        EXPECT_EQ(s[5], 0.0f);
        EXPECT_EQ(s[9], 200.0f);
    });
}

TEST(Elementwise, IntegerUnaryStaysInteger)
{
    const Array ints = Array::fromVector(std::vector<std::int32_t> {-3, 0, 5}, {3});
    EXPECT_EQ(arraykit::abs(ints).toVector<std::int32_t>(), (std::vector<std::int32_t> {3, 0, 5}));
    EXPECT_EQ(relu(ints).toVector<std::int32_t>(), (std::vector<std::int32_t> {0, 0, 5}));
    EXPECT_EQ((-ints).toVector<std::int32_t>(), (std::vector<std::int32_t> {3, 0, -5}));
    EXPECT_EQ(arraykit::sqrt(ints * ints).toVector<float>(), (std::vector<float> {3, 0, 5}));
}
