#include "packages/KlavonKit/KlavonContainer/KlavonError.h"
#include "packages/KlavonKit/KlavonContainer/KlavonHalf.h"
#include "packages/KlavonKit/KlavonContainer/KlavonTensorInfo.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace klavon;

TEST(KlavonTensorKind, RawValuesAreExactAndCaseSensitive)
{
    EXPECT_EQ(tensorKindFromRaw(QStringLiteral("five_value")), KlavonTensorKind::fiveValue);
    EXPECT_EQ(tensorKindFromRaw(QStringLiteral("int6")), KlavonTensorKind::int6);
    EXPECT_EQ(tensorKindFromRaw(QStringLiteral("fp16")), KlavonTensorKind::float16);
    for (const char* raw : {"Five_Value", "FP16", "float", "", "int6 "})
        EXPECT_FALSE(tensorKindFromRaw(QString::fromLatin1(raw))) << raw;
    for (KlavonTensorKind kind : {KlavonTensorKind::fiveValue, KlavonTensorKind::int6, KlavonTensorKind::float16})
        EXPECT_EQ(tensorKindFromRaw(toRaw(kind)), kind);
}

TEST(KlavonTensorInfo, ElementCountIsTheProductOfTheShape)
{
    KlavonTensorInfo info;
    EXPECT_EQ(info.elementCount(), 1);
    info.shape = {3, 0, 7};
    EXPECT_EQ(info.elementCount(), 0);
    info.shape = {2, 3, 4};
    EXPECT_EQ(info.elementCount(), 24);
    EXPECT_FALSE(checkedElementCount({std::int64_t(1) << 32, std::int64_t(1) << 32}));
    EXPECT_EQ(shapeText({}), QStringLiteral("[]"));
    EXPECT_EQ(shapeText({2, 3, 4}), QStringLiteral("[2, 3, 4]"));
}

TEST(KlavonError, EqualOnlyWithTheSameCaseAndPayload)
{
    EXPECT_EQ(KlavonError::wrongFormat(std::nullopt), KlavonError::wrongFormat(std::nullopt));
    EXPECT_NE(KlavonError::wrongFormat(std::nullopt), KlavonError::wrongFormat(QString()));
    EXPECT_NE(KlavonError::wrongFormat(QStringLiteral("a")), KlavonError::wrongFormat(QStringLiteral("b")));
    EXPECT_NE(KlavonError::truncated(8, 7), KlavonError::truncated(8, 6));
    EXPECT_NE(KlavonError::archive(QStringLiteral("x")), KlavonError::malformedHeader(QStringLiteral("x")));
    EXPECT_EQ(KlavonError::rowRangeOutOfBounds(4, {2, 5}), KlavonError::rowRangeOutOfBounds(4, {2, 5}));
    EXPECT_NE(KlavonError::rowRangeOutOfBounds(4, {2, 5}), KlavonError::rowRangeOutOfBounds(4, {2, 6}));
    EXPECT_NE(KlavonError::kindMismatch(QStringLiteral("w"), KlavonTensorKind::fiveValue, KlavonTensorKind::float16),
        KlavonError::kindMismatch(QStringLiteral("w"), KlavonTensorKind::int6, KlavonTensorKind::float16));
    EXPECT_EQ(KlavonError::kindMismatch(QStringLiteral("w"), KlavonTensorKind::fiveValue, KlavonTensorKind::float16)
                  .description(),
        QStringLiteral("kindMismatch(name: \"w\", expected: five_value, actual: fp16)"));
}

TEST(KlavonHalf, ConvertsEveryClassOfValueExactly)
{
    EXPECT_EQ(floatFromHalfBits(0x3C00), 1.0f);
    EXPECT_EQ(floatFromHalfBits(0x8001), -std::ldexp(1.0f, -24));
    EXPECT_EQ(floatFromHalfBits(0x03FF), 1023 * std::ldexp(1.0f, -24));
    EXPECT_EQ(floatFromHalfBits(0x0400), std::ldexp(1.0f, -14));
    EXPECT_EQ(floatFromHalfBits(0x7BFF), 65504.0f);
    EXPECT_EQ(floatFromHalfBits(0x7C00), INFINITY);
    EXPECT_EQ(floatFromHalfBits(0xFC00), -INFINITY);
    EXPECT_TRUE(std::isnan(floatFromHalfBits(0x7E00)));
    EXPECT_TRUE(std::signbit(floatFromHalfBits(0x8000)));
    EXPECT_EQ(floatFromHalfBits(0x3555), 0.333251953125f);
}
