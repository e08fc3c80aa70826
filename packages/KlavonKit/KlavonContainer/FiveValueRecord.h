#pragma once
#include "packages/KlavonKit/KlavonContainer/AffineQuantized.h"
#include "packages/KlavonKit/KlavonContainer/KlavonBytes.h"
#include "packages/KlavonKit/KlavonContainer/KlavonFailure.h"
#include "packages/KlavonKit/KlavonContainer/KlavonShape.h"

#include <QString>
#include <array>
#include <vector>

namespace klavon {

// A "five_value" record: a rows x cols matrix whose every weight is -hi, -lo, 0, +lo or +hi of its row.
// Layout: a plane of base-3 sign digits (five per byte, rowBytes per row), one residual bit per nonzero
// digit (row-major, least significant bit first; set means hi), then the lo scales and the hi scales as
// half-precision values, one per row each. Checked once when made, so every decoder reads only inside
// the record. Immutable; any thread, also several ranges of one record at once.
class FiveValueRecord {
public:
    // Built once per process on first use: trits[5v + i] = (v / 3^i) mod 3, and the number of digits
    // other than 1 (the zero weight) in each byte value.
    struct Tables {
        std::array<std::uint8_t, 1280> trits;
        std::array<std::uint8_t, 256> nonzeroPerByte;
        static const Tables& shared();
    };

    static KlavonResult<FiveValueRecord> make(QString name, const KlavonShape& shape, KlavonBytes blob);

    const QString& name() const { return m_name; }
    std::int64_t rows() const { return m_rows; }
    std::int64_t cols() const { return m_cols; }
    const KlavonBytes& blob() const { return m_blob; }
    std::int64_t rowBytes() const { return m_rowBytes; }
    std::int64_t residualOffset() const { return m_residualOffset; }
    std::int64_t metaOffset() const { return m_metaOffset; }
    // rows + 1 entries: entry r is the number of nonzero digits in the rows before r.
    const std::vector<std::int64_t>& nonzeroBefore() const { return m_nonzeroBefore; }

    // row must be in 0 ..< rows.
    float lo(std::int64_t row) const;
    float hi(std::int64_t row) const;

    KlavonResult<std::vector<float>> denseRows(KlavonRowRange range) const;
    std::vector<float> dense() const;
    // Two 2-bit planes in groups of 128 columns whose sum is the matrix: the base plane holds the sign
    // digit as its code (scale lo, bias -lo), the residual plane the digit where the residual bit is set
    // and 1 elsewhere (scale hi - lo, bias -(hi - lo)).
    KlavonResult<TwoPlaneAffine> twoPlane(KlavonRowRange range) const;
    KlavonResult<TwoPlaneAffine> twoPlane() const;

private:
    FiveValueRecord() = default;
    QString m_name;
    std::int64_t m_rows = 0;
    std::int64_t m_cols = 0;
    KlavonBytes m_blob;
    std::int64_t m_rowBytes = 0;
    std::int64_t m_residualOffset = 0;
    std::int64_t m_metaOffset = 0;
    std::vector<std::int64_t> m_nonzeroBefore;
};

} // namespace klavon
