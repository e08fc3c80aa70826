#include "packages/KlavonKit/KlavonMLX/KlavonModel.h"

#include "packages/ArrayKit/Ops.h"
#include "packages/KlavonKit/KlavonMLX/FrontEnd.h"
#include "packages/KlavonKit/KlavonMLX/WeightLoader.h"

#include <QPromise>
#include <cmath>
#include <thread>

namespace klavon {

using namespace arraykit;

KlavonModel::KlavonModel(ConformerEncoder encoder, TDTDecoder decoder, KlavonVocabulary vocabulary)
    : m_encoder(std::move(encoder))
    , m_decoder(std::move(decoder))
    , m_vocabulary(std::move(vocabulary))
{
}

QFuture<KlavonModel::LoadResult> KlavonModel::load(
    const QString& containerPath, const KlavonContainerExpectation& expected, const KlavonConfig& config)
{
    auto promise = std::make_shared<QPromise<LoadResult>>();
    QFuture<LoadResult> future = promise->future();
    promise->start();
    std::thread([promise, containerPath, expected, config] {
        promise->addResult(loadSynchronously(containerPath, expected, config));
        promise->finish();
    }).detach();
    return future;
}

KlavonModel::LoadResult KlavonModel::loadSynchronously(
    const QString& containerPath, const KlavonContainerExpectation& expected, const KlavonConfig& config)
{
    auto vocabulary = KlavonVocabulary::loadBundled(config.vocabularySize);
    if (!vocabulary)
        return LoadResult::failure(vocabulary.error());
    auto container = KlavonContainer::contentsOf(containerPath, expected);
    if (!container)
        return LoadResult::failure(container.error());
    const WeightLoader loader(container.value(), config);
    const auto names = loader.verifyNames();
    if (!names)
        return LoadResult::failure(names.error());
    auto encoder = loader.buildEncoder();
    if (!encoder)
        return LoadResult::failure(encoder.error());
    auto decoder = loader.buildDecoder();
    if (!decoder)
        return LoadResult::failure(decoder.error());
    std::shared_ptr<KlavonModel> model(
        new KlavonModel(std::move(encoder).value(), std::move(decoder).value(), std::move(vocabulary).value()));
    model->materialize();
    return LoadResult::ok(std::move(model));
}

void KlavonModel::materialize() const
{
    std::vector<Array> weights;
    for (const ConformerBlock& block : m_encoder.layers)
        for (const Array& a : block.arrays())
            weights.push_back(a);
    for (const Array& a : m_encoder.subsampling.arrays())
        weights.push_back(a);
    for (const Array& a : m_decoder.arrays())
        weights.push_back(a);
    evaluate(weights);
}

QString KlavonModel::run(const std::vector<float>& samples) const
{
    const Array features = FrontEnd::logMel(samples);
    const Array encoded = m_encoder.apply(features);
    evaluate({encoded});
    return m_decoder.decode(encoded, m_vocabulary);
}

QString KlavonModel::transcribe(const std::vector<float>& samples) const
{
    if (samples.size() < 1600)
        return {};
    float peak = 0;
    for (float s : samples)
        peak = std::max(peak, std::abs(s));
    if (!(peak >= 0.0001f))
        return {};
    const std::lock_guard lock(m_lock);
    return run(samples);
}

void KlavonModel::warmUp() const
{
    const std::lock_guard lock(m_lock);
    std::vector<float> samples(16000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float x = float(i) / 16000.0f;
        samples[i] = 0.1f * (std::sin(x * 1382.3007f) + 0.5f * std::sin(x * 2764.6013f));
    }
    run(samples);
}

} // namespace klavon
