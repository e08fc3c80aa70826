#include "packages/KlavonKit/KlavonMLX/PackedFiveValueLinear.h"

#include "packages/ArrayKit/Ops.h"
#include "packages/KlavonKit/KlavonContainer/FiveValueRecord.h"

namespace klavon {

using namespace arraykit;

KlavonResult<std::shared_ptr<const PackedFiveValueLinear>> PackedFiveValueLinear::make(
    const FiveValueRecord& record, const std::optional<std::vector<float>>& bias)
{
    using R = KlavonResult<std::shared_ptr<const PackedFiveValueLinear>>;
    if (bias && std::int64_t(bias->size()) != record.rows())
        return R::failure(KlavonError::corruptRecord(
            record.name(), QStringLiteral("bias of %1 values for %2 rows").arg(bias->size()).arg(record.rows())));
    auto planes = record.twoPlane({0, record.rows()});
    if (!planes)
        return R::failure(planes.error());
    TwoPlaneAffine& p = planes.value();
    const std::int64_t rows = record.rows(), cols = record.cols();
    const Shape codes {rows, cols / 16}, groups {rows, cols / AffineQuantized::defaultGroupSize};
    std::shared_ptr<PackedFiveValueLinear> layer(new PackedFiveValueLinear);
    layer->m_outFeatures = rows;
    layer->m_inFeatures = cols;
    layer->m_baseWeights = Array::fromVector(std::move(p.base.weights), codes);
    layer->m_baseScales = Array::fromVector(std::move(p.base.scales), groups);
    layer->m_baseBiases = Array::fromVector(std::move(p.base.biases), groups);
    layer->m_residualWeights = Array::fromVector(std::move(p.residual.weights), codes);
    layer->m_residualScales = Array::fromVector(std::move(p.residual.scales), groups);
    layer->m_residualBiases = Array::fromVector(std::move(p.residual.biases), groups);
    if (bias)
        layer->m_bias = Array::fromVector(*bias, {std::int64_t(bias->size())});
    return R::ok(std::move(layer));
}

Array PackedFiveValueLinear::apply(const Array& x) const
{
    const int group = int(AffineQuantized::defaultGroupSize);
    // Both planes in one product: each tile of base + residual is dequantised just before it is used,
    // which equals the sum of the two products and streams x once instead of twice. The bias is added in
    // float32 before the result takes x's type.
    return quantizedMatmulSum(x,
        {{m_baseWeights, m_baseScales, m_baseBiases}, {m_residualWeights, m_residualScales, m_residualBiases}}, m_bias,
        group, 2);
}

std::vector<Array> PackedFiveValueLinear::arrays() const
{
    std::vector<Array> all {
        m_baseWeights, m_baseScales, m_baseBiases, m_residualWeights, m_residualScales, m_residualBiases};
    if (!m_bias.isNull())
        all.push_back(m_bias);
    return all;
}

} // namespace klavon
