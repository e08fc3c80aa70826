#include "packages/KlavonKit/KlavonContainer/FiveValueRecord.h"
#include "packages/KlavonKit/KlavonContainer/tests/KlavonFixtures.h"

#include <gtest/gtest.h>
#include <random>

using namespace klavon;
namespace fx = klavon::fixtures;

namespace {

KlavonResult<FiveValueRecord> record(const KlavonShape& shape, const QByteArray& bytes)
{
    return FiveValueRecord::make(QStringLiteral("w"), shape, KlavonBytes(bytes));
}

QString reason(const KlavonResult<FiveValueRecord>& result)
{
    const auto* corrupt = result ? nullptr : result.error().as<KlavonError::CorruptRecord>();
    return corrupt ? corrupt->reason : QString();
}

// The value of element (r, c) of a plane.
float planeValue(const AffineQuantized& p, std::int64_t r, std::int64_t c)
{
    const std::uint32_t word = p.weights[std::size_t(r * (p.cols / 16) + c / 16)];
    const float code = float((word >> (2 * (c % 16))) & 3u);
    const std::size_t g = std::size_t(r * (p.cols / p.groupSize) + c / p.groupSize);
    return p.scales[g] * code + p.biases[g];
}

struct RandomMatrix {
    std::int64_t rows, cols;
    std::vector<int> levels;
    std::vector<std::uint16_t> lo, hi;
    QByteArray bytes() const { return fx::fiveValueRecord(rows, cols, levels, lo, hi); }
};

RandomMatrix randomMatrix(std::int64_t rows, std::int64_t cols, unsigned seed)
{
    std::mt19937 random(seed);
    RandomMatrix m {rows, cols, {}, {}, {}};
    for (std::int64_t i = 0; i < rows * cols; ++i)
        m.levels.push_back(int(random() % 5) - 2);
    for (std::int64_t r = 0; r < rows; ++r) {
        const float low = 0.001f + float(random() % 1000) / 10000.0f;
        m.lo.push_back(fx::halfBits(low));
        m.hi.push_back(fx::halfBits(low * (1.0f + float(random() % 100) / 25.0f)));
    }
    return m;
}

} // namespace

TEST(FiveValueRecord, TablesDecodeEveryByteValue)
{
    const auto& t = FiveValueRecord::Tables::shared();
    EXPECT_EQ(t.trits[5 * 121 + 0], 1);
    EXPECT_EQ(t.nonzeroPerByte[121], 0);
    EXPECT_EQ(t.nonzeroPerByte[242], 5);
    // 255 = 100110 in base 3, least significant digit first: 0, 1, 1, 0, 0.
    EXPECT_EQ((std::array<int, 5> {t.trits[5 * 255], t.trits[5 * 255 + 1], t.trits[5 * 255 + 2], t.trits[5 * 255 + 3],
                  t.trits[5 * 255 + 4]}),
        (std::array<int, 5> {0, 1, 1, 0, 0}));
    EXPECT_EQ(t.nonzeroPerByte[255], 3);
}

TEST(FiveValueRecord, FixtureBytesFollowTheLayout)
{
    // The worked example: [2, 5], row 0 all zero, row 1 +lo +hi +lo +hi +lo, lo 0.5 and hi 2.0 in both rows.
    const QByteArray bytes = fx::fiveValueRecord(2, 5, {0, 0, 0, 0, 0, 1, 2, 1, 2, 1},
        {fx::halfBits(0.5f), fx::halfBits(0.5f)}, {fx::halfBits(2.0f), fx::halfBits(2.0f)});
    EXPECT_EQ(bytes,
        QByteArray::fromHex("79f20a"
                            "0038"
                            "0038"
                            "0040"
                            "0040"));
    // [1, 7] with digits (2, 0, 1, 1, 1, 2, 0): 2 + 0 + 9 + 27 + 81, then 2 + 0 and unused zeros (digit 1).
    const QByteArray seven = fx::fiveValueRecord(1, 7, {1, -1, 0, 0, 0, 1, -1}, {0x3C00}, {0x3C00});
    EXPECT_EQ(seven.size(), 7);
    EXPECT_EQ(std::uint8_t(seven[0]), 119);
    EXPECT_EQ(std::uint8_t(seven[1]), 2 + 9 + 27 + 81);
}

TEST(FiveValueRecord, DecodesTheWorkedExample)
{
    const auto r = record({2, 5}, QByteArray::fromHex("79f20a0038003800400040"));
    ASSERT_TRUE(r) << r.error().description().toStdString();
    EXPECT_EQ(r.value().nonzeroBefore(), (std::vector<std::int64_t> {0, 0, 5}));
    EXPECT_EQ(r.value().rowBytes(), 1);
    EXPECT_EQ(r.value().residualOffset(), 2);
    EXPECT_EQ(r.value().metaOffset(), 3);
    EXPECT_EQ(r.value().dense(), (std::vector<float> {0, 0, 0, 0, 0, 0.5f, 2.0f, 0.5f, 2.0f, 0.5f}));
    EXPECT_EQ(r.value().denseRows({1, 2}).value(), (std::vector<float> {0.5f, 2.0f, 0.5f, 2.0f, 0.5f}));
}

TEST(FiveValueRecord, PartialLastByteCountsOnlyRealColumns)
{
    // Digits (2, 0, 1, 1, 1, 2, 0) but the second byte's unused positions say nonzero: still nnz 4.
    QByteArray bytes;
    bytes.append(char(119));
    bytes.append(char(2 + 0 * 3 + 2 * 9 + 2 * 27 + 2 * 81));
    bytes.append(char(0b1001));
    bytes += fx::fp16Record(std::vector<float> {0.25f, 1.0f});
    const auto r = record({1, 7}, bytes);
    ASSERT_TRUE(r) << r.error().description().toStdString();
    EXPECT_EQ(r.value().nonzeroBefore().back(), 4);
    EXPECT_EQ(r.value().dense(), (std::vector<float> {1.0f, -0.25f, 0, 0, 0, 0.25f, -1.0f}));
}

TEST(FiveValueRecord, RefusesBadShapesAndSizes)
{
    EXPECT_EQ(reason(record({4096}, {})), QStringLiteral("five_value shape [4096] is not 2-D"));
    EXPECT_EQ(reason(record({2, 3, 4}, {})), QStringLiteral("five_value shape [2, 3, 4] is not 2-D"));
    const auto empty = record({0, 640}, {});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty.value().dense().empty());

    const QByteArray good = QByteArray::fromHex("79f20a0038003800400040");
    EXPECT_EQ(reason(record({2, 5}, good.left(10))), QStringLiteral("10 bytes, shape [2, 5] needs 11"));
    EXPECT_EQ(reason(record({2, 5}, good + 'x')), QStringLiteral("12 bytes, shape [2, 5] needs 11"));
    EXPECT_EQ(reason(record({2, 5}, good.left(1))), QStringLiteral("1 bytes cannot hold 2 trit bytes"));
    EXPECT_EQ(reason(record({std::int64_t(1) << 62, 20}, good)),
        QStringLiteral("11 bytes cannot hold 18446744073709551616 trit bytes"));
}

TEST(FiveValueRecord, RowRangesAreChecked)
{
    const RandomMatrix m = randomMatrix(4, 10, 1);
    const auto r = record({4, 10}, m.bytes());
    ASSERT_TRUE(r);
    EXPECT_EQ(r.value().denseRows({2, 5}).error(), KlavonError::rowRangeOutOfBounds(4, {2, 5}));
    EXPECT_TRUE(r.value().denseRows({3, 3}).value().empty());
    EXPECT_EQ(r.value().twoPlane({-1, 2}).error(), KlavonError::rowRangeOutOfBounds(4, {-1, 2}));
    // Any row range decodes on its own like the same rows of the whole.
    const std::vector<float> all = r.value().dense();
    const std::vector<float> middle = r.value().denseRows({1, 3}).value();
    EXPECT_EQ(middle, std::vector<float>(all.begin() + 10, all.begin() + 30));
}

TEST(FiveValueRecord, DenseMatchesTheLevelsAndScales)
{
    const RandomMatrix m = randomMatrix(7, 33, 2);
    const auto r = record({7, 33}, m.bytes());
    ASSERT_TRUE(r);
    const std::vector<float> dense = r.value().dense();
    for (std::int64_t i = 0; i < 7 * 33; ++i) {
        const int level = m.levels[std::size_t(i)];
        const float lo = r.value().lo(i / 33), hi = r.value().hi(i / 33);
        const float expected = level == 0 ? 0.0f : (level > 0 ? 1.0f : -1.0f) * (std::abs(level) == 2 ? hi : lo);
        EXPECT_EQ(dense[std::size_t(i)], expected) << i;
    }
}

TEST(FiveValueRecord, TwoPlanesSumToTheDenseMatrix)
{
    const RandomMatrix m = randomMatrix(6, 256, 3);
    const auto r = record({6, 256}, m.bytes());
    ASSERT_TRUE(r);
    const auto planes = r.value().twoPlane({2, 6});
    ASSERT_TRUE(planes);
    const AffineQuantized& base = planes.value().base;
    EXPECT_EQ(base.rows, 4);
    EXPECT_EQ(base.bits, 2);
    EXPECT_EQ(base.groupSize, 128);
    EXPECT_EQ(base.weights.size(), std::size_t(4 * 16));
    EXPECT_EQ(base.scales.size(), std::size_t(4 * 2));
    const std::vector<float> dense = r.value().denseRows({2, 6}).value();
    for (std::int64_t row = 0; row < 4; ++row)
        for (std::int64_t c = 0; c < 256; ++c) {
            const float sum = planeValue(base, row, c) + planeValue(planes.value().residual, row, c);
            EXPECT_NEAR(sum, dense[std::size_t(row * 256 + c)], 1e-6f * std::abs(r.value().hi(row + 2))) << row << c;
        }
}

TEST(FiveValueRecord, TwoPlaneRefusesUngroupableColumnsAndDescendingScales)
{
    const RandomMatrix narrow = randomMatrix(2, 100, 4);
    EXPECT_EQ(record({2, 100}, narrow.bytes()).value().twoPlane().error(), KlavonError::notGroupable(100));

    RandomMatrix m = randomMatrix(3, 128, 5);
    m.hi[2] = fx::halfBits(0.0001f);
    const auto r = record({3, 128}, m.bytes());
    ASSERT_TRUE(r);
    EXPECT_EQ(r.value().twoPlane({1, 3}).error(),
        KlavonError::corruptRecord(QStringLiteral("w"), QStringLiteral("hi < lo in row 2")));
    EXPECT_TRUE(r.value().twoPlane({0, 2}));
    EXPECT_EQ(r.value().dense().size(), std::size_t(3 * 128));
}
