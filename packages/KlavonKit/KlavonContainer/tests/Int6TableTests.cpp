#include "packages/KlavonKit/KlavonContainer/Int6Table.h"
#include "packages/KlavonKit/KlavonContainer/tests/KlavonFixtures.h"

#include <gtest/gtest.h>
#include <random>

using namespace klavon;
namespace fx = klavon::fixtures;

namespace {

KlavonResult<Int6Table> table(const KlavonShape& shape, const QByteArray& bytes)
{
    return Int6Table::make(QStringLiteral("t"), shape, KlavonBytes(bytes));
}

QString reason(const KlavonResult<Int6Table>& result)
{
    const auto* corrupt = result ? nullptr : result.error().as<KlavonError::CorruptRecord>();
    return corrupt ? corrupt->reason : QString();
}

} // namespace

TEST(Int6Table, FixtureBytesFollowTheLayout)
{
    // Four codes of 32 are the 24-bit word 0x820820, little-endian; then one scale per row.
    EXPECT_EQ(fx::int6Record({32, 32, 32, 32}, {0x3C00}), QByteArray::fromHex("200882003c"));
    // Codes 1, 2, 3, 4: 1 | 2 << 6 | 3 << 12 | 4 << 18 = 0x103081.
    EXPECT_EQ(fx::int6Record({1, 2, 3, 4, 5}, {0x3C00, 0x4000}), QByteArray::fromHex("813010050000003c0040"));
}

TEST(Int6Table, RefusesShapesWithoutRowsAndWrongSizes)
{
    EXPECT_EQ(reason(table({}, {})), QStringLiteral("int6 shape [] has no rows"));
    EXPECT_EQ(reason(table({0, 8}, {})), QStringLiteral("int6 shape [0, 8] has no rows"));
    const QByteArray good = fx::int6Record(std::vector<std::uint8_t>(12, 32), {0x3C00, 0x3C00});
    ASSERT_EQ(good.size(), 13);
    EXPECT_TRUE(table({2, 2, 3}, good));
    EXPECT_EQ(reason(table({2, 2, 3}, good.left(12))), QStringLiteral("12 bytes, shape [2, 2, 3] needs 13"));
    EXPECT_EQ(reason(table({2, 2, 3}, good + 'x')), QStringLiteral("14 bytes, shape [2, 2, 3] needs 13"));
    // Extents whose need leaves 64 bits are refused, not wrapped.
    EXPECT_TRUE(reason(table({std::int64_t(1) << 62, 0}, good)).startsWith(QStringLiteral("13 bytes, shape")));
}

TEST(Int6Table, ReadsRowsColumnsAndTheCodeStreamAcrossRows)
{
    const auto column = table({3}, fx::int6Record({32, 33, 31}, {0x3C00, 0x4000, 0x3800}));
    ASSERT_TRUE(column);
    EXPECT_EQ(column.value().rows(), 3);
    EXPECT_EQ(column.value().cols(), 1);
    EXPECT_EQ(column.value().blob().size(), 9);
    EXPECT_EQ(column.value().dense(), (std::vector<float> {0.0f, 2.0f, -0.5f}));

    // [2, 2, 3]: rows of 6; row 1 starts with code 6, inside the second 3-byte group.
    std::vector<std::uint8_t> codes(12);
    for (int i = 0; i < 12; ++i)
        codes[std::size_t(i)] = std::uint8_t(20 + i);
    const auto t = table({2, 2, 3}, fx::int6Record(codes, {0x3C00, 0x4000}));
    ASSERT_TRUE(t);
    EXPECT_EQ(t.value().cols(), 6);
    EXPECT_EQ(t.value().scaleOffset(), 9);
    const auto row1 = t.value().denseRows({1, 2});
    ASSERT_TRUE(row1);
    EXPECT_EQ(row1.value(), (std::vector<float> {-12, -10, -8, -6, -4, -2}));
}

TEST(Int6Table, CodeExtremes)
{
    const auto t = table({1, 3}, fx::int6Record({32, 0, 63}, {fx::halfBits(0.25f)}));
    ASSERT_TRUE(t);
    EXPECT_EQ(t.value().dense(), (std::vector<float> {0.0f, -8.0f, 7.75f}));
    const auto raw = table({1, 4}, QByteArray::fromHex("200882003c"));
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw.value().dense(), std::vector<float>(4, 0.0f));
}

TEST(Int6Table, RangeAndGroupingErrorsLeaveTheTableUsable)
{
    const auto t = table({2, 100}, fx::int6Record(std::vector<std::uint8_t>(200, 40), {0x3C00, 0x3C00}));
    ASSERT_TRUE(t);
    EXPECT_EQ(t.value().affine().error(), KlavonError::notGroupable(100));
    EXPECT_EQ(t.value().denseRows({1, 3}).error(), KlavonError::rowRangeOutOfBounds(2, {1, 3}));
    EXPECT_EQ(t.value().denseRows({-1, 1}).error(), KlavonError::rowRangeOutOfBounds(2, {-1, 1}));
    EXPECT_TRUE(t.value().denseRows({2, 2}).value().empty());
    EXPECT_EQ(t.value().dense().size(), 200u);
}

TEST(Int6Table, AffineFormDequantizesToTheDenseValues)
{
    std::mt19937 random(7);
    const int rows = 3, cols = 256;
    std::vector<std::uint8_t> codes(rows * cols);
    for (auto& c : codes)
        c = std::uint8_t(random() % 64);
    const std::vector<std::uint16_t> scales {fx::halfBits(0.01f), fx::halfBits(-0.5f), fx::halfBits(3.0f)};
    const auto t = table({rows, cols}, fx::int6Record(codes, scales));
    ASSERT_TRUE(t);
    const auto q = t.value().affine({1, 3});
    ASSERT_TRUE(q);
    EXPECT_EQ(q.value().rows, 2);
    EXPECT_EQ(q.value().bits, 6);
    EXPECT_EQ(q.value().groupSize, 128);
    ASSERT_EQ(q.value().weights.size(), std::size_t(2 * cols * 6 / 32));
    ASSERT_EQ(q.value().scales.size(), 4u);
    const std::vector<float> dense = t.value().denseRows({1, 3}).value();
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < cols; ++c) {
            // Row r's codes are one bit stream starting at word r * cols * 6 / 32.
            const std::int64_t bit = std::int64_t(r) * cols * 6 + std::int64_t(c) * 6;
            const auto& w = q.value().weights;
            std::uint64_t pair = w[std::size_t(bit / 32)];
            if (std::size_t(bit / 32 + 1) < w.size())
                pair |= std::uint64_t(w[std::size_t(bit / 32 + 1)]) << 32;
            const float code = float((pair >> (bit % 32)) & 63);
            const int g = r * 2 + c / 128;
            EXPECT_FLOAT_EQ(q.value().scales[std::size_t(g)] * code + q.value().biases[std::size_t(g)],
                dense[std::size_t(r * cols + c)]);
        }
}
