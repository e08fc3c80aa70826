#include "packages/KlavonKit/KlavonContainer/FiveValueRecord.h"

#include "packages/KlavonKit/KlavonContainer/KlavonHalf.h"

#include <climits>

namespace klavon {

namespace {

bool validRange(KlavonRowRange range, std::int64_t rows)
{
    return range.lowerBound >= 0 && range.upperBound <= rows && range.lowerBound <= range.upperBound;
}

// A 128-bit count as decimal text, for the sizes of records too large for 64 bits.
QString decimal(unsigned __int128 value)
{
    if (value <= UINT64_MAX)
        return QString::number(static_cast<quint64>(value));
    QString digits;
    while (value > 0) {
        digits.prepend(QChar(u'0' + int(value % 10)));
        value /= 10;
    }
    return digits;
}

} // namespace

const FiveValueRecord::Tables& FiveValueRecord::Tables::shared()
{
    static const Tables tables = [] {
        Tables t {};
        for (int v = 0; v < 256; ++v) {
            int rest = v, nonzero = 0;
            for (int i = 0; i < 5; ++i) {
                t.trits[std::size_t(5 * v + i)] = std::uint8_t(rest % 3);
                nonzero += rest % 3 != 1;
                rest /= 3;
            }
            t.nonzeroPerByte[std::size_t(v)] = std::uint8_t(nonzero);
        }
        return t;
    }();
    return tables;
}

KlavonResult<FiveValueRecord> FiveValueRecord::make(QString name, const KlavonShape& shape, KlavonBytes blob)
{
    using R = KlavonResult<FiveValueRecord>;
    if (shape.size() != 2 || shape[0] < 0 || shape[1] < 0)
        return R::failure(
            KlavonError::corruptRecord(name, QStringLiteral("five_value shape %1 is not 2-D").arg(shapeText(shape))));
    const std::int64_t rows = shape[0], cols = shape[1];
    const std::int64_t rowBytes = cols / 5 + (cols % 5 != 0 ? 1 : 0);
    const unsigned __int128 plane = static_cast<unsigned __int128>(rows) * static_cast<unsigned __int128>(rowBytes);
    const std::int64_t bytes = blob.size();
    if (plane > static_cast<unsigned __int128>(bytes))
        return R::failure(KlavonError::corruptRecord(
            name, QStringLiteral("%1 bytes cannot hold %2 trit bytes").arg(bytes).arg(decimal(plane))));

    // The plane fits the record, so rows * rowBytes is a valid 64-bit count from here on.
    const Tables& tables = Tables::shared();
    const std::uint8_t* digits = blob.data();
    const std::int64_t whole = cols % 5 == 0 ? rowBytes : rowBytes - 1;
    const std::int64_t tail = cols % 5;
    std::vector<std::int64_t> nonzeroBefore(static_cast<std::size_t>(rows) + 1);
    std::int64_t nnz = 0;
    for (std::int64_t r = 0; r < rows; ++r) {
        nonzeroBefore[std::size_t(r)] = nnz;
        const std::uint8_t* row = digits + r * rowBytes;
        for (std::int64_t b = 0; b < whole; ++b)
            nnz += tables.nonzeroPerByte[row[b]];
        for (std::int64_t i = 0; i < tail; ++i)
            nnz += tables.trits[std::size_t(5 * row[whole] + i)] != 1;
    }
    nonzeroBefore[std::size_t(rows)] = nnz;

    const unsigned __int128 need
        = plane + static_cast<unsigned __int128>((nnz + 7) / 8) + 4 * static_cast<unsigned __int128>(rows);
    if (need != static_cast<unsigned __int128>(bytes))
        return R::failure(KlavonError::corruptRecord(
            name, QStringLiteral("%1 bytes, shape %2 needs %3").arg(bytes).arg(shapeText(shape), decimal(need))));

    FiveValueRecord record;
    record.m_name = std::move(name);
    record.m_rows = rows;
    record.m_cols = cols;
    record.m_blob = std::move(blob);
    record.m_rowBytes = rowBytes;
    record.m_residualOffset = static_cast<std::int64_t>(plane);
    record.m_metaOffset = record.m_residualOffset + (nnz + 7) / 8;
    record.m_nonzeroBefore = std::move(nonzeroBefore);
    return R::ok(std::move(record));
}

float FiveValueRecord::lo(std::int64_t row) const
{
    return halfAt(m_blob.data() + m_metaOffset + 2 * row);
}

float FiveValueRecord::hi(std::int64_t row) const
{
    return halfAt(m_blob.data() + m_metaOffset + 2 * m_rows + 2 * row);
}

KlavonResult<std::vector<float>> FiveValueRecord::denseRows(KlavonRowRange range) const
{
    using R = KlavonResult<std::vector<float>>;
    if (!validRange(range, m_rows))
        return R::failure(KlavonError::rowRangeOutOfBounds(m_rows, range));
    const Tables& tables = Tables::shared();
    const std::uint8_t* residual = m_blob.data() + m_residualOffset;
    std::vector<float> out(static_cast<std::size_t>(range.count() * m_cols));
    float* o = out.data();
    for (std::int64_t r = range.lowerBound; r < range.upperBound; ++r) {
        const float low = lo(r), high = hi(r);
        const std::uint8_t* row = m_blob.data() + r * m_rowBytes;
        std::int64_t k = m_nonzeroBefore[std::size_t(r)];
        for (std::int64_t c = 0; c < m_cols; ++c) {
            const int d = tables.trits[std::size_t(5 * row[c / 5] + c % 5)];
            if (d == 1) {
                *o++ = low * 0.0f;
                continue;
            }
            const bool useHigh = (residual[k / 8] >> (k % 8)) & 1;
            *o++ = (useHigh ? high : low) * float(d - 1);
            ++k;
        }
    }
    return R::ok(std::move(out));
}

std::vector<float> FiveValueRecord::dense() const
{
    return denseRows({0, m_rows}).value();
}

KlavonResult<TwoPlaneAffine> FiveValueRecord::twoPlane(KlavonRowRange range) const
{
    using R = KlavonResult<TwoPlaneAffine>;
    if (!validRange(range, m_rows))
        return R::failure(KlavonError::rowRangeOutOfBounds(m_rows, range));
    const std::int64_t groupSize = AffineQuantized::defaultGroupSize;
    if (m_cols % groupSize != 0)
        return R::failure(KlavonError::notGroupable(m_cols));

    const std::int64_t n = range.count();
    const std::int64_t wordsPerRow = m_cols / 16;
    const std::int64_t groups = m_cols / groupSize;
    TwoPlaneAffine planes;
    for (AffineQuantized* plane : {&planes.base, &planes.residual}) {
        plane->rows = n;
        plane->cols = m_cols;
        plane->bits = 2;
        plane->groupSize = groupSize;
        plane->weights.assign(static_cast<std::size_t>(n * wordsPerRow), 0u);
        plane->scales.reserve(static_cast<std::size_t>(n * groups));
        plane->biases.reserve(static_cast<std::size_t>(n * groups));
    }

    const Tables& tables = Tables::shared();
    const std::uint8_t* residual = m_blob.data() + m_residualOffset;
    for (std::int64_t r = range.lowerBound; r < range.upperBound; ++r) {
        const float low = lo(r);
        const float delta = hi(r) - low;
        if (delta < 0)
            return R::failure(KlavonError::corruptRecord(m_name, QStringLiteral("hi < lo in row %1").arg(r)));
        for (std::int64_t g = 0; g < groups; ++g) {
            planes.base.scales.push_back(low);
            planes.base.biases.push_back(-low);
            planes.residual.scales.push_back(delta);
            planes.residual.biases.push_back(-delta);
        }
        const std::uint8_t* row = m_blob.data() + r * m_rowBytes;
        std::uint32_t* baseWords = planes.base.weights.data() + (r - range.lowerBound) * wordsPerRow;
        std::uint32_t* residualWords = planes.residual.weights.data() + (r - range.lowerBound) * wordsPerRow;
        std::int64_t k = m_nonzeroBefore[std::size_t(r)];
        for (std::int64_t w = 0; w < wordsPerRow; ++w) {
            std::uint32_t baseWord = 0, residualWord = 0;
            for (std::int64_t i = 0; i < 16; ++i) {
                const std::int64_t c = w * 16 + i;
                const std::uint32_t d = tables.trits[std::size_t(5 * row[c / 5] + c % 5)];
                std::uint32_t residualCode = 1;
                if (d != 1) {
                    if ((residual[k / 8] >> (k % 8)) & 1)
                        residualCode = d;
                    ++k;
                }
                baseWord |= d << (2 * i);
                residualWord |= residualCode << (2 * i);
            }
            baseWords[w] = baseWord;
            residualWords[w] = residualWord;
        }
    }
    return R::ok(std::move(planes));
}

KlavonResult<TwoPlaneAffine> FiveValueRecord::twoPlane() const
{
    return twoPlane({0, m_rows});
}

} // namespace klavon
