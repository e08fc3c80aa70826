#pragma once
#include "packages/KlavonKit/KlavonContainer/AffineQuantized.h"
#include "packages/KlavonKit/KlavonContainer/KlavonBytes.h"
#include "packages/KlavonKit/KlavonContainer/KlavonFailure.h"
#include "packages/KlavonKit/KlavonContainer/KlavonShape.h"

#include <QString>
#include <vector>

namespace klavon {

// An "int6" record: 6-bit codes (integer + 32), four in every 3 bytes as one little-endian bit stream
// over the whole table, then one half-precision scale per row; value = scale[row] * (code - 32).
// Checked once when made, so every decoder reads only inside the record. Immutable; any thread.
class Int6Table {
public:
    static KlavonResult<Int6Table> make(QString name, KlavonShape shape, KlavonBytes blob);

    const QString& name() const { return m_name; }
    const KlavonShape& shape() const { return m_shape; }
    std::int64_t rows() const { return m_rows; }
    std::int64_t cols() const { return m_cols; }
    const KlavonBytes& blob() const { return m_blob; }
    std::int64_t scaleOffset() const { return m_scaleOffset; }

    // row must be in 0 ..< rows.
    float scale(std::int64_t row) const;
    KlavonResult<std::vector<float>> denseRows(KlavonRowRange range) const;
    std::vector<float> dense() const;
    // Bits 6, group size 128: the code bytes are already that layout, so they are copied as words.
    KlavonResult<AffineQuantized> affine(KlavonRowRange range) const;
    KlavonResult<AffineQuantized> affine() const;

private:
    Int6Table() = default;
    QString m_name;
    KlavonShape m_shape;
    std::int64_t m_rows = 0;
    std::int64_t m_cols = 0;
    KlavonBytes m_blob;
    std::int64_t m_scaleOffset = 0;
};

} // namespace klavon
