#include "packages/KlavonKit/KlavonMLX/WeightLoader.h"

#include "packages/ArrayKit/Ops.h"
#include "packages/KlavonKit/KlavonContainer/KlavonContainer.h"
#include "packages/KlavonKit/KlavonMLX/FrontEnd.h"

#include <algorithm>

namespace klavon {

using namespace arraykit;

namespace {

using Status = tollvane::Result<void, KlavonFailure>;

// A failure on its way out of a chain of fallible steps: becomes whatever result the function returns.
struct Failed {
    KlavonFailure error;
    template<class T> operator KlavonOutcome<T>() const { return KlavonOutcome<T>::failure(error); }
};

#define KLAVON_TRY(variable, expression)                                                                               \
    auto variable##Result = (expression);                                                                              \
    if (!variable##Result)                                                                                             \
        return Failed {KlavonFailure(variable##Result.error())};                                                       \
    auto variable = std::move(variable##Result).value()

#define KLAVON_CHECK(expression)                                                                                       \
    do {                                                                                                               \
        const auto status = (expression);                                                                              \
        if (!status)                                                                                                   \
            return Failed {KlavonFailure(status.error())};                                                             \
    } while (false)

QString blockPrefix(int index)
{
    return QStringLiteral("encoder.layers.%1.").arg(index);
}

// A stride-2 convolution with padding 1 and kernel extent k over n positions; none when it does not fit.
std::int64_t stridedLength(std::int64_t n, std::int64_t k)
{
    return n < 1 || n + 2 < k ? 0 : (n + 2 - k) / 2 + 1;
}

// The shortest input the model transcribes: 1600 samples give 11 feature frames.
constexpr std::int64_t kShortestFrames = 1600 / FrontEnd::hop + 1;

} // namespace

WeightLoader::WeightLoader(std::shared_ptr<const KlavonContainer> container, KlavonConfig config)
    : m_container(std::move(container))
    , m_config(std::move(config))
{
}

const QStringList& WeightLoader::fiveValueLeaves()
{
    static const QStringList names {QStringLiteral("feed_forward1.linear1"), QStringLiteral("feed_forward1.linear2"),
        QStringLiteral("feed_forward2.linear1"), QStringLiteral("feed_forward2.linear2"),
        QStringLiteral("self_attn.q_proj"), QStringLiteral("self_attn.k_proj"), QStringLiteral("self_attn.v_proj"),
        QStringLiteral("self_attn.o_proj"), QStringLiteral("self_attn.relative_k_proj"),
        QStringLiteral("conv.pointwise_conv1"), QStringLiteral("conv.pointwise_conv2")};
    return names;
}

const QStringList& WeightLoader::normNames()
{
    static const QStringList names {QStringLiteral("norm_feed_forward1"), QStringLiteral("norm_self_att"),
        QStringLiteral("norm_conv"), QStringLiteral("norm_feed_forward2"), QStringLiteral("norm_out")};
    return names;
}

const std::vector<int>& WeightLoader::subsamplingConvs()
{
    static const std::vector<int> indices {0, 2, 3, 5, 6};
    return indices;
}

QSet<QString> WeightLoader::expectedNames(const KlavonConfig& config)
{
    QSet<QString> names;
    for (int i = 0; i < int(config.blocks); ++i) {
        const QString prefix = blockPrefix(i);
        for (const QString& leaf : fiveValueLeaves())
            names.insert(prefix + leaf);
        for (const char* leaf : {"self_attn.bias_u", "self_attn.bias_v", "conv.depthwise_conv.weight",
                 "conv.norm.weight", "conv.norm.bias", "conv.norm.running_mean", "conv.norm.running_var"})
            names.insert(prefix + QLatin1String(leaf));
        for (const QString& norm : normNames()) {
            names.insert(prefix + norm + QLatin1String(".weight"));
            names.insert(prefix + norm + QLatin1String(".bias"));
        }
    }
    for (int k : subsamplingConvs()) {
        names.insert(QStringLiteral("encoder.subsampling.layers.%1.weight").arg(k));
        names.insert(QStringLiteral("encoder.subsampling.layers.%1.bias").arg(k));
    }
    names.insert(QStringLiteral("encoder.subsampling.linear.weight"));
    names.insert(QStringLiteral("encoder.subsampling.linear.bias"));
    names.insert(QStringLiteral("decoder.embedding.weight"));
    for (int l = 0; l < int(config.lstmLayers); ++l)
        for (const char* leaf : {"weight_ih_l", "weight_hh_l", "bias_ih_l", "bias_hh_l"})
            names.insert(QStringLiteral("decoder.lstm.%1%2").arg(QLatin1String(leaf)).arg(l));
    for (const char* joint : {"encoder_projector", "decoder.decoder_projector", "joint.head"}) {
        names.insert(QLatin1String(joint) + QLatin1String(".weight"));
        names.insert(QLatin1String(joint) + QLatin1String(".bias"));
    }
    return names;
}

Status WeightLoader::verifyNames() const
{
    const QSet<QString> expected = expectedNames(m_config);
    QSet<QString> present;
    for (const KlavonTensorInfo& entry : m_container->tensors())
        if (!entry.name.endsWith(QLatin1String(".num_batches_tracked")))
            present.insert(entry.name);
    QStringList missing, unexpected;
    for (const QString& name : expected)
        if (!present.contains(name))
            missing << name;
    for (const QString& name : present)
        if (!expected.contains(name))
            unexpected << name;
    std::sort(missing.begin(), missing.end());
    std::sort(unexpected.begin(), unexpected.end());
    if (!missing.isEmpty())
        return Status::failure(KlavonModelError::missingTensors(missing));
    if (!unexpected.isEmpty())
        return Status::failure(KlavonModelError::unexpectedTensors(unexpected));
    return Status::ok();
}

Status WeightLoader::checkShape(const QString& name, const KlavonShape& pattern) const
{
    const KlavonTensorInfo* entry = m_container->info(name);
    if (!entry)
        return Status::failure(KlavonModelError::missingTensors({name}));
    bool fits = entry->shape.size() == pattern.size();
    for (std::size_t i = 0; fits && i < pattern.size(); ++i)
        fits = pattern[i] < 0 || pattern[i] == entry->shape[i];
    if (!fits) {
        QStringList wanted;
        for (std::int64_t extent : pattern)
            wanted << (extent < 0 ? QStringLiteral("any") : QString::number(extent));
        return Status::failure(KlavonError::corruptRecord(name,
            QStringLiteral("shape %1 does not fit the model, which needs [%2]")
                .arg(shapeText(entry->shape), wanted.join(QStringLiteral(", ")))));
    }
    return Status::ok();
}

KlavonOutcome<Array> WeightLoader::dense(const QString& name) const
{
    using R = KlavonOutcome<Array>;
    const KlavonTensorInfo* entry = m_container->info(name);
    if (!entry)
        return R::failure(KlavonModelError::missingTensors({name}));
    KlavonResult<std::vector<float>> values = KlavonResult<std::vector<float>>::failure(KlavonError());
    switch (entry->kind) {
    case KlavonTensorKind::fiveValue: {
        const auto record = m_container->fiveValueRecord(name);
        if (!record)
            return R::failure(record.error());
        values = record.value().denseRows({0, record.value().rows()});
        break;
    }
    case KlavonTensorKind::int6: {
        const auto table = m_container->int6Table(name);
        if (!table)
            return R::failure(table.error());
        values = KlavonResult<std::vector<float>>::ok(table.value().dense());
        break;
    }
    case KlavonTensorKind::float16:
        values = m_container->floats(name);
        break;
    }
    if (!values)
        return R::failure(values.error());
    return R::ok(astype(Array::fromVector(std::move(values).value(), entry->shape), Dtype::bfloat16));
}

KlavonOutcome<Array> WeightLoader::dense(const QString& name, const KlavonShape& expected) const
{
    KLAVON_CHECK(checkShape(name, expected));
    return dense(name);
}

KlavonOutcome<PackedLinear> WeightLoader::packed(const QString& name, const KlavonShape& expected) const
{
    KLAVON_CHECK(checkShape(name, expected));
    KLAVON_TRY(record, m_container->fiveValueRecord(name));
    KLAVON_TRY(layer, PackedFiveValueLinear::make(record));
    return KlavonOutcome<PackedLinear>::ok(std::move(layer));
}

KlavonOutcome<Subsampling::Conv2D> WeightLoader::conv2D(int index, std::int64_t inChannels, bool depthwise) const
{
    const std::int64_t channels = m_config.subsamplingChannels;
    const QString base = QStringLiteral("encoder.subsampling.layers.%1.").arg(index);
    KLAVON_TRY(weight, dense(base + QLatin1String("weight"), {channels, depthwise ? 1 : inChannels, -1, -1}));
    KLAVON_TRY(bias, dense(base + QLatin1String("bias"), {channels}));
    return KlavonOutcome<Subsampling::Conv2D>::ok({transpose(weight, {0, 2, 3, 1}), bias});
}

KlavonOutcome<ConformerEncoder> WeightLoader::buildEncoder() const
{
    const std::int64_t channels = m_config.subsamplingChannels, width = m_config.encoderWidth;
    ConformerEncoder encoder;
    KLAVON_TRY(conv0, conv2D(0, 1, false));
    KLAVON_TRY(depthwise0, conv2D(2, channels, true));
    KLAVON_TRY(depthwise1, conv2D(5, channels, true));
    KLAVON_TRY(pointwise0, conv2D(3, channels, false));
    KLAVON_TRY(pointwise1, conv2D(6, channels, false));

    // The frequency width after the three stages fixes the projection's input; every stage must also
    // leave at least one frame of the shortest input the model transcribes.
    std::int64_t f = FrontEnd::melBins, t = kShortestFrames;
    f = stridedLength(f, conv0.weight.dim(2));
    t = stridedLength(t, conv0.weight.dim(1));
    for (const auto* pair : {&depthwise0, &depthwise1}) {
        const Subsampling::Conv2D& point = pair == &depthwise0 ? pointwise0 : pointwise1;
        f = stridedLength(f, pair->weight.dim(2)) - point.weight.dim(2) + 1;
        t = stridedLength(t, pair->weight.dim(1)) - point.weight.dim(1) + 1;
    }
    if (f < 1 || t < 1)
        return Failed {KlavonFailure(KlavonError::corruptRecord(QStringLiteral("encoder.subsampling.layers.0.weight"),
            QStringLiteral("the subsampling kernels leave no output")))};
    encoder.subsampling.conv0 = conv0;
    encoder.subsampling.depthwise = {depthwise0, depthwise1};
    encoder.subsampling.pointwise = {pointwise0, pointwise1};
    KLAVON_TRY(outWeight, dense(QStringLiteral("encoder.subsampling.linear.weight"), {width, channels * f}));
    KLAVON_TRY(outBias, dense(QStringLiteral("encoder.subsampling.linear.bias"), {width}));
    encoder.subsampling.outWeight = outWeight;
    encoder.subsampling.outBias = outBias;
    for (int i = 0; i < int(m_config.blocks); ++i) {
        KLAVON_TRY(layer, block(i));
        encoder.layers.push_back(std::move(layer));
    }
    encoder.projectPositions(ConformerEncoder::precomputedFrames, Dtype::bfloat16);
    return KlavonOutcome<ConformerEncoder>::ok(std::move(encoder));
}

KlavonOutcome<ConformerBlock> WeightLoader::block(int index) const
{
    const QString prefix = blockPrefix(index);
    const std::int64_t w = m_config.encoderWidth, heads = m_config.heads;
    const auto feedForwardWidth = [&](const char* leaf) {
        const KlavonTensorInfo* entry = m_container->info(prefix + QLatin1String(leaf));
        return entry && entry->shape.size() == 2 ? entry->shape[0] : -1;
    };
    const std::int64_t f1 = feedForwardWidth("feed_forward1.linear1");
    const std::int64_t f2 = feedForwardWidth("feed_forward2.linear1");
    ConformerBlock b;
    KLAVON_TRY(ff1a, packed(prefix + QLatin1String("feed_forward1.linear1"), {-1, w}));
    KLAVON_TRY(ff1b, packed(prefix + QLatin1String("feed_forward1.linear2"), {w, f1}));
    KLAVON_TRY(ff2a, packed(prefix + QLatin1String("feed_forward2.linear1"), {-1, w}));
    KLAVON_TRY(ff2b, packed(prefix + QLatin1String("feed_forward2.linear2"), {w, f2}));
    KLAVON_TRY(q, packed(prefix + QLatin1String("self_attn.q_proj"), {w, w}));
    KLAVON_TRY(k, packed(prefix + QLatin1String("self_attn.k_proj"), {w, w}));
    KLAVON_TRY(v, packed(prefix + QLatin1String("self_attn.v_proj"), {w, w}));
    KLAVON_TRY(o, packed(prefix + QLatin1String("self_attn.o_proj"), {w, w}));
    KLAVON_TRY(pos, packed(prefix + QLatin1String("self_attn.relative_k_proj"), {w, w}));
    b.ff1 = {ff1a, ff1b};
    b.ff2 = {ff2a, ff2b};
    b.attention.q = q;
    b.attention.k = k;
    b.attention.v = v;
    b.attention.out = o;
    b.attention.pos = pos;
    b.attention.heads = heads;
    KLAVON_TRY(biasU, dense(prefix + QLatin1String("self_attn.bias_u"), {heads, w / heads}));
    KLAVON_TRY(biasV, dense(prefix + QLatin1String("self_attn.bias_v"), {heads, w / heads}));
    KLAVON_TRY(runningVar, dense(prefix + QLatin1String("conv.norm.running_var"), {w}));
    b.attention.biasU = biasU;
    b.attention.biasV = biasV;
    KLAVON_TRY(pw1, packed(prefix + QLatin1String("conv.pointwise_conv1"), {2 * w, w}));
    KLAVON_TRY(pw2, packed(prefix + QLatin1String("conv.pointwise_conv2"), {w, w}));
    KLAVON_TRY(depthwise, dense(prefix + QLatin1String("conv.depthwise_conv.weight"), {w, 1, m_config.convKernel}));
    KLAVON_TRY(runningMean, dense(prefix + QLatin1String("conv.norm.running_mean"), {w}));
    b.conv.pointwise1 = pw1;
    b.conv.pointwise2 = pw2;
    b.conv.depthwise = transpose(depthwise, {0, 2, 1});
    b.conv.normMean = runningMean;
    b.conv.normInvStd = rsqrt(runningVar + 0.00001);
    KLAVON_TRY(normWeight, dense(prefix + QLatin1String("conv.norm.weight"), {w}));
    KLAVON_TRY(normBias, dense(prefix + QLatin1String("conv.norm.bias"), {w}));
    b.conv.normWeight = normWeight;
    b.conv.normBias = normBias;
    LayerNormWeights* norms[] = {&b.normFF1, &b.normAttention, &b.normConv, &b.normFF2, &b.normOut};
    for (int i = 0; i < 5; ++i) {
        KLAVON_TRY(weight, dense(prefix + normNames()[i] + QLatin1String(".weight"), {w}));
        KLAVON_TRY(bias, dense(prefix + normNames()[i] + QLatin1String(".bias"), {w}));
        *norms[i] = {weight, bias};
    }
    return KlavonOutcome<ConformerBlock>::ok(std::move(b));
}

KlavonOutcome<Array> WeightLoader::lstmBias(int layer) const
{
    const std::int64_t gates = 4 * m_config.predictionWidth;
    const QString ih = QStringLiteral("decoder.lstm.bias_ih_l%1").arg(layer);
    const QString hh = QStringLiteral("decoder.lstm.bias_hh_l%1").arg(layer);
    // The kind first: a bias stored as any other kind is a kind mismatch, whatever its shape.
    KLAVON_TRY(a, m_container->floats(ih));
    KLAVON_TRY(b, m_container->floats(hh));
    KLAVON_CHECK(checkShape(ih, {gates}));
    KLAVON_CHECK(checkShape(hh, {gates}));
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] += b[i];
    return KlavonOutcome<Array>::ok(
        astype(astype(Array::fromVector(std::move(a), {gates}), Dtype::float16), Dtype::bfloat16));
}

KlavonOutcome<TDTDecoder> WeightLoader::buildDecoder() const
{
    const std::int64_t p = m_config.predictionWidth, w = m_config.encoderWidth, v = m_config.vocabularySize;
    TDTDecoder decoder;
    for (int l = 0; l < int(m_config.lstmLayers); ++l) {
        KLAVON_TRY(wx, dense(QStringLiteral("decoder.lstm.weight_ih_l%1").arg(l), {4 * p, p}));
        KLAVON_TRY(wh, dense(QStringLiteral("decoder.lstm.weight_hh_l%1").arg(l), {4 * p, p}));
        KLAVON_TRY(bias, lstmBias(l));
        decoder.layers.push_back({wx, wh, bias});
    }
    // The blank's row is optional; the decoder never reads it.
    const QString embeddingName = QStringLiteral("decoder.embedding.weight");
    const KlavonTensorInfo* embedding = m_container->info(embeddingName);
    const std::int64_t rows = embedding && !embedding->shape.empty() && embedding->shape[0] == v + 1 ? v + 1 : v;
    KLAVON_TRY(table, dense(embeddingName, {rows, p}));
    decoder.embedding = table;

    const KlavonTensorInfo* projector = m_container->info(QStringLiteral("encoder_projector.weight"));
    const std::int64_t joint = projector && projector->shape.size() == 2 ? projector->shape[0] : -1;
    KLAVON_TRY(encWeight, dense(QStringLiteral("encoder_projector.weight"), {-1, w}));
    KLAVON_TRY(encBias, dense(QStringLiteral("encoder_projector.bias"), {joint}));
    KLAVON_TRY(predWeight, dense(QStringLiteral("decoder.decoder_projector.weight"), {joint, p}));
    KLAVON_TRY(predBias, dense(QStringLiteral("decoder.decoder_projector.bias"), {joint}));
    // Exactly one logit per duration after the tokens, so every duration index names a duration.
    const std::int64_t outputs = m_config.jointOutputs();
    KLAVON_TRY(outWeight, dense(QStringLiteral("joint.head.weight"), {outputs, joint}));
    KLAVON_TRY(outBias, dense(QStringLiteral("joint.head.bias"), {outputs}));
    decoder.jointEnc = {encWeight, encBias};
    decoder.jointPred = {predWeight, predBias};
    decoder.jointOut = {outWeight, outBias};
    decoder.blank = m_config.blank();
    decoder.durations = m_config.durations;
    decoder.maxSymbolsPerFrame = m_config.maxSymbolsPerFrame;
    return KlavonOutcome<TDTDecoder>::ok(std::move(decoder));
}

} // namespace klavon
