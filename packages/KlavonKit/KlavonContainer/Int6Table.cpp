#include "packages/KlavonKit/KlavonContainer/Int6Table.h"

#include "packages/KlavonKit/KlavonContainer/KlavonHalf.h"

#include <bit>
#include <climits>
#include <cstring>

namespace klavon {

namespace {

// (elements + 3) / 4 * 3 without leaving the 64-bit range.
std::int64_t packedBytes(std::int64_t elements)
{
    return elements / 4 * 3 + (elements % 4 != 0 ? 3 : 0);
}

std::uint32_t codeAt(const std::uint8_t* codes, std::int64_t element)
{
    const std::uint8_t* group = codes + 3 * (element / 4);
    const std::uint32_t word = std::uint32_t(group[0]) | std::uint32_t(group[1]) << 8 | std::uint32_t(group[2]) << 16;
    return (word >> (6 * (element % 4))) & 63u;
}

} // namespace

KlavonResult<Int6Table> Int6Table::make(QString name, KlavonShape shape, KlavonBytes blob)
{
    using R = KlavonResult<Int6Table>;
    if (shape.empty() || shape[0] < 1)
        return R::failure(
            KlavonError::corruptRecord(name, QStringLiteral("int6 shape %1 has no rows").arg(shapeText(shape))));
    const auto elements = checkedElementCount(shape);
    const std::int64_t bytes = blob.size();
    const std::int64_t packed = elements ? packedBytes(*elements) : 0;
    const auto scaleBytes = checkedMultiply(2, shape[0]);
    const auto need = elements && scaleBytes ? checkedAdd(packed, *scaleBytes) : std::nullopt;
    if (!need || *need != bytes) {
        const QString needText = need ? QString::number(*need) : QStringLiteral("more than %1").arg(INT64_MAX);
        return R::failure(KlavonError::corruptRecord(
            name, QStringLiteral("%1 bytes, shape %2 needs %3").arg(bytes).arg(shapeText(shape), needText)));
    }
    Int6Table table;
    table.m_name = std::move(name);
    table.m_rows = shape[0];
    table.m_cols = *elements / shape[0];
    table.m_shape = std::move(shape);
    table.m_blob = std::move(blob);
    table.m_scaleOffset = packed;
    return R::ok(std::move(table));
}

float Int6Table::scale(std::int64_t row) const
{
    return halfAt(m_blob.data() + m_scaleOffset + 2 * row);
}

KlavonResult<std::vector<float>> Int6Table::denseRows(KlavonRowRange range) const
{
    using R = KlavonResult<std::vector<float>>;
    if (range.lowerBound < 0 || range.upperBound > m_rows || range.upperBound < range.lowerBound)
        return R::failure(KlavonError::rowRangeOutOfBounds(m_rows, range));
    std::vector<float> out(static_cast<std::size_t>(range.count() * m_cols));
    const std::uint8_t* codes = m_blob.data();
    float* o = out.data();
    for (std::int64_t r = range.lowerBound; r < range.upperBound; ++r) {
        const float s = scale(r);
        const std::int64_t first = r * m_cols;
        for (std::int64_t c = 0; c < m_cols; ++c)
            *o++ = s * float(int(codeAt(codes, first + c)) - 32);
    }
    return R::ok(std::move(out));
}

std::vector<float> Int6Table::dense() const
{
    return denseRows({0, m_rows}).value();
}

KlavonResult<AffineQuantized> Int6Table::affine(KlavonRowRange range) const
{
    using R = KlavonResult<AffineQuantized>;
    if (range.lowerBound < 0 || range.upperBound > m_rows || range.upperBound < range.lowerBound)
        return R::failure(KlavonError::rowRangeOutOfBounds(m_rows, range));
    if (m_cols % AffineQuantized::defaultGroupSize != 0)
        return R::failure(KlavonError::notGroupable(m_cols));
    static_assert(std::endian::native == std::endian::little, "code bytes are read as little-endian words");
    AffineQuantized q;
    q.rows = range.count();
    q.cols = m_cols;
    q.bits = 6;
    q.groupSize = AffineQuantized::defaultGroupSize;
    const std::int64_t wordsPerRow = m_cols * 6 / 32;
    q.weights.resize(static_cast<std::size_t>(q.rows * wordsPerRow));
    std::memcpy(q.weights.data(), m_blob.data() + range.lowerBound * wordsPerRow * 4,
        static_cast<std::size_t>(q.rows * wordsPerRow) * 4);
    const std::int64_t groups = m_cols / q.groupSize;
    q.scales.reserve(static_cast<std::size_t>(q.rows * groups));
    q.biases.reserve(static_cast<std::size_t>(q.rows * groups));
    for (std::int64_t r = range.lowerBound; r < range.upperBound; ++r) {
        const float s = scale(r);
        for (std::int64_t g = 0; g < groups; ++g) {
            q.scales.push_back(s);
            q.biases.push_back(s * -32.0f);
        }
    }
    return R::ok(std::move(q));
}

KlavonResult<AffineQuantized> Int6Table::affine() const
{
    return affine({0, m_rows});
}

} // namespace klavon
