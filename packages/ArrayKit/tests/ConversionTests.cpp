// Element types, conversions and array creation, including arrays over mapped file bytes.
#include "packages/ArrayKit/tests/TestSupport.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <cstring>
#include <limits>

using namespace arraykit;
using namespace arraykit::test;

namespace {

float fromBits(std::uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

} // namespace

TEST(HalfConversion, BfloatRoundsToNearestEven)
{
    struct Case {
        float input;
        float expected;
    };
    const Case cases[] = {
        {1.0f + 1.0f / 1024, 1.0f}, // below half a step: down
        {1.0f + 1.0f / 256, 1.0f}, // exactly half, 1.0 is even: down
        {1.0f + 3.0f / 256, 1.015625f}, // exactly half, odd below: up
        {1.0f + 1.0f / 256 + 1.0f / 65536, 1.0078125f}, // just above half: up
        {-2.3f, -2.296875f},
        {fromBits(0x7f7f7fffu), fromBits(0x7f7f0000u)}, // just below half a step: the largest
        {fromBits(0x7f7f8000u), std::numeric_limits<float>::infinity()}, // half a step above it, odd: infinity
        {0.0f, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(floatFromBfloat16(bfloat16FromFloat(c.input)), c.expected) << c.input;
    EXPECT_TRUE(std::isnan(floatFromBfloat16(bfloat16FromFloat(std::nanf("")))));
    // A NaN whose payload sits only in the low bits must not round into infinity.
    EXPECT_TRUE(std::isnan(floatFromBfloat16(bfloat16FromFloat(fromBits(0x7f800001u)))));
    EXPECT_EQ(bfloat16FromFloat(-0.0f), 0x8000u);
}

TEST(HalfConversion, Float16RoundsToNearestEvenWithSubnormalsAndOverflow)
{
    struct Case {
        float input;
        std::uint16_t expected;
    };
    const float tiny = std::ldexp(1.0f, -24); // smallest float16 subnormal
    const Case cases[] = {
        {1.0f, 0x3c00},
        {1.0f + std::ldexp(1.0f, -11), 0x3c00}, // half a step above 1: to even
        {1.0f + 3 * std::ldexp(1.0f, -11), 0x3c02}, // half a step above an odd value: up
        {65504.0f, 0x7bff},
        {65519.0f, 0x7bff},
        {65520.0f, 0x7c00}, // half a step above the largest value: infinity
        {-1e6f, 0xfc00},
        {tiny, 0x0001},
        {tiny / 2, 0x0000}, // tie with zero: even
        {tiny * 1.5f, 0x0002}, // tie between 1 and 2 steps: even
        {std::ldexp(1.0f, -14), 0x0400}, // smallest normal
        {-0.0f, 0x8000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(float16FromFloat(c.input), c.expected) << c.input;
    EXPECT_EQ(float16FromFloat(std::nanf("")) & 0x7c00, 0x7c00);
    EXPECT_NE(float16FromFloat(std::nanf("")) & 0x03ff, 0);
}

TEST(HalfConversion, EveryFloat16SurvivesTheRoundTrip)
{
    for (std::uint32_t bits = 0; bits < 65536; ++bits) {
        const float value = floatFromFloat16(std::uint16_t(bits));
        if (std::isnan(value))
            continue;
        ASSERT_EQ(float16FromFloat(value), bits) << bits;
    }
}

TEST(HalfConversion, BulkKernelsAgreeWithTheScalarRules)
{
    Random random(7);
    std::vector<float> values;
    for (int i = 0; i < 999; ++i)
        values.push_back(std::ldexp(random.uniform(-1, 1), int(random.next() % 60) - 30));
    for (float special : {0.0f, -0.0f, 65520.0f, 1e-8f, 3e-8f, 1.0f + 1.0f / 256,
             std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 3.3895314e38f})
        values.push_back(special);
    forEachIsa([&](detail::Isa) {
        const auto& k = detail::kernels();
        const auto n = std::int64_t(values.size());
        std::vector<std::uint16_t> bf(values.size()), half(values.size());
        std::vector<float> back(values.size());
        k.floatToBfloat16(values.data(), bf.data(), n);
        k.floatToFloat16(values.data(), half.data(), n);
        for (std::size_t i = 0; i < values.size(); ++i) {
            ASSERT_EQ(bf[i], bfloat16FromFloat(values[i])) << values[i];
            ASSERT_EQ(half[i], float16FromFloat(values[i])) << values[i];
        }
        k.bfloat16ToFloat(bf.data(), back.data(), n);
        for (std::size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ(back[i], floatFromBfloat16(bf[i]));
        k.float16ToFloat(half.data(), back.data(), n);
        for (std::size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ(back[i], floatFromFloat16(half[i]));
    });
}

TEST(Astype, ConvertsBetweenEveryTypeWithTheStatedRounding)
{
    const std::vector<float> values {1.0f + 1.0f / 1024, -1.7f, 2.5f, 0.0f, 3e9f, -3e9f, std::nanf(""), 1e-3f};
    const Array a = Array::fromVector(values, {8});
    std::vector<float> bf, half;
    for (float v : values) {
        bf.push_back(roundTo(Dtype::bfloat16, v));
        half.push_back(roundTo(Dtype::float16, v));
    }
    expectClose(astype(a, Dtype::bfloat16).toVector<float>(), bf, 0, 0, "bfloat16");
    expectClose(astype(a, Dtype::float16).toVector<float>(), half, 0, 0, "float16");
    // Toward zero, NaN to 0, clamped at the ends.
    EXPECT_EQ(astype(a, Dtype::int32).toVector<std::int32_t>(),
        (std::vector<std::int32_t> {1, -1, 2, 0, 2147483647, -2147483647 - 1, 0, 0}));
    EXPECT_EQ(astype(a, Dtype::boolean).toVector<std::uint8_t>(), (std::vector<std::uint8_t> {1, 1, 1, 0, 1, 1, 1, 1}));
    // bfloat16 to float16 rounds once, from the exact bfloat16 value.
    expectClose(
        astype(astype(a, Dtype::bfloat16), Dtype::float16).toVector<float>(),
        [&] {
            std::vector<float> e;
            for (float v : bf)
                e.push_back(roundTo(Dtype::float16, v));
            return e;
        }(),
        0, 0, "bfloat16 to float16");
    const Array ints = Array::fromVector(std::vector<std::int32_t> {-3, 0, 16777217}, {3});
    EXPECT_EQ(astype(ints, Dtype::float32).toVector<float>(), (std::vector<float> {-3.0f, 0.0f, 16777216.0f}));
    EXPECT_EQ(astype(ints, Dtype::uint32).toVector<std::uint32_t>(),
        (std::vector<std::uint32_t> {4294967293u, 0, 16777217u}));
    EXPECT_THROW(astype(rfft(zeros({4})), Dtype::float32), Error);
}

TEST(Astype, FloatSixteenThroughBfloatSixteenMatchesTheLstmBiasPath)
{
    // The sum of two biases passes through float16 and then bfloat16.
    const float sum = 0.1f + 0.2f;
    const Array a = astype(astype(Array::fromVector(std::vector<float> {sum}, {1}), Dtype::float16), Dtype::bfloat16);
    EXPECT_EQ(a.item<float>(), roundTo(Dtype::bfloat16, roundTo(Dtype::float16, sum)));
    EXPECT_EQ(a.dtype(), Dtype::bfloat16);
}

TEST(ArrayCreation, HostDataScalarsAndFills)
{
    std::vector<float> values {1, 2, 3, 4, 5, 6};
    const float* buffer = values.data();
    const Array adopted = Array::fromVector(std::move(values), {2, 3});
    EXPECT_EQ(adopted.data<float>(), buffer); // the vector's buffer is taken over, not copied
    EXPECT_EQ(adopted.shape(), (Shape {2, 3}));
    EXPECT_EQ(adopted.strides(), (Strides {3, 1}));

    const std::uint16_t bits[3] = {bfloat16FromFloat(1.5f), bfloat16FromFloat(-2.0f), bfloat16FromFloat(0.25f)};
    const Array copied = Array::fromData(bits, {3}, Dtype::bfloat16);
    EXPECT_NE(static_cast<const void*>(copied.data<std::uint16_t>()), static_cast<const void*>(bits));
    EXPECT_EQ(copied.toVector<float>(), (std::vector<float> {1.5f, -2.0f, 0.25f}));

    EXPECT_EQ(Array::scalar(0.088388346, Dtype::bfloat16).item<float>(), 0.08837890625f);
    EXPECT_EQ(Array::scalar(7, Dtype::int32).item<std::int32_t>(), 7);
    EXPECT_EQ(full({2, 2}, 3.5, Dtype::float16).toVector<float>(), (std::vector<float> {3.5f, 3.5f, 3.5f, 3.5f}));
    EXPECT_EQ(arange(3, -3, -2).toVector<float>(), (std::vector<float> {3, 1, -1}));
    EXPECT_EQ(arange(0, 4, 1, Dtype::int32).toVector<std::int32_t>(), (std::vector<std::int32_t> {0, 1, 2, 3}));
    EXPECT_EQ(zeros({0, 3}).size(), 0);

    EXPECT_THROW(Array::fromVector(std::vector<float> {1, 2}, {3}), Error);
    EXPECT_THROW(adopted.item<float>(), Error);
    EXPECT_THROW(adopted.data<std::int32_t>(), Error);
    EXPECT_THROW(add(Array(), adopted), Error);
}

TEST(ArrayCreation, MappedFileBytesAreUsedInPlace)
{
    const QString dir = tollvane::test::makeTempDir("mapped");
    const QString path = QDir(dir).filePath("weights.bin");
    std::vector<std::uint16_t> halves;
    for (int i = 0; i < 6; ++i)
        halves.push_back(float16FromFloat(float(i) - 2.5f));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const char header[6] = {'A', 'R', 'R', 'A', 'Y', '!'}; // records start 6 bytes in
        file.write(header, 6);
        file.write(reinterpret_cast<const char*>(halves.data()), qint64(halves.size() * 2));
        file.write("x", 1);
    }
    Array weights;
    const std::byte* mapped = nullptr;
    {
        auto file = MappedFile::open(path.toStdString());
        ASSERT_EQ(file->size(), 6u + 12u + 1u);
        mapped = file->data();
        weights = Array::fromBytes(file->data() + 6, 12, {2, 3}, Dtype::float16, file);
        // Misaligned for 4-byte elements, and a byte count that does not match the shape.
        EXPECT_THROW(Array::fromBytes(file->data() + 6, 12, {3}, Dtype::float32, file), Error);
        EXPECT_THROW(Array::fromBytes(file->data() + 6, 10, {2, 3}, Dtype::float16, file), Error);
    }
    // The file object is gone from this scope; the array keeps the mapping alive.
    EXPECT_EQ(reinterpret_cast<const std::byte*>(weights.data<std::uint16_t>()), mapped + 6);
    EXPECT_EQ(weights.toVector<float>(), (std::vector<float> {-2.5f, -1.5f, -0.5f, 0.5f, 1.5f, 2.5f}));
    EXPECT_EQ((transpose(weights) * 2.0).toVector<float>(), (std::vector<float> {-5, 1, -3, 3, -1, 5}));
}

TEST(ArrayCreation, MappingAMissingFileSaysWhich)
{
    try {
        MappedFile::open("/nonexistent/model.bin");
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("/nonexistent/model.bin"), std::string::npos);
        EXPECT_NE(std::string(error.what()).find("No such file"), std::string::npos);
    }
    EXPECT_THROW(MappedFile::open(QDir::tempPath().toStdString()), Error); // a folder
}

TEST(ArrayCreation, LargeBuffersAreReusedOnlyAfterRelease)
{
    const void* first;
    {
        const Array a = zeros({512, 512});
        const Array b = zeros({512, 512});
        first = a.data<float>();
        EXPECT_NE(static_cast<const void*>(b.data<float>()), first); // both alive: distinct storage
    }
    // b went back to the cache last, a before it; the next two of that size get both back.
    const Array c = full({512, 512}, 1.0);
    const Array d = full({512, 512}, 2.0);
    const bool reused = c.data<float>() == first || d.data<float>() == first;
    EXPECT_TRUE(reused);
    EXPECT_EQ(sum(c).item<float>(), 512.0f * 512.0f);
    EXPECT_EQ(sum(d).item<float>(), 2 * 512.0f * 512.0f);
}
