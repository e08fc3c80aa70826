#pragma once
#include "packages/ArrayKit/Array.h"
#include "packages/KlavonKit/KlavonContainer/KlavonFailure.h"
#include "packages/KlavonKit/KlavonContainer/KlavonShape.h"
#include "packages/KlavonKit/KlavonMLX/ConformerEncoder.h"
#include "packages/KlavonKit/KlavonMLX/KlavonConfig.h"
#include "packages/KlavonKit/KlavonMLX/TDTDecoder.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

namespace klavon {

class KlavonContainer;

// Builds the encoder and the decoder from an opened container: the record names are compared with the
// exact set the model needs, each record's shape with what the model's dimensions require, and then the
// eleven matrices of every block become packed layers and every other weight a dense bfloat16 array.
// Runs once per load, on the loading thread.
class WeightLoader {
public:
    WeightLoader(std::shared_ptr<const KlavonContainer> container, KlavonConfig config);

    static const QStringList& fiveValueLeaves();
    static const QStringList& normNames();
    static const std::vector<int>& subsamplingConvs();
    // 28 per block and 27 more: 699 for the standard model. Built anew on each call.
    static QSet<QString> expectedNames(const KlavonConfig& config = KlavonConfig::standard());

    // missingTensors (sorted) before unexpectedTensors (sorted); ".num_batches_tracked" records are ignored.
    tollvane::Result<void, KlavonFailure> verifyNames() const;
    KlavonOutcome<ConformerEncoder> buildEncoder() const;
    KlavonOutcome<TDTDecoder> buildDecoder() const;
    // The record decoded by its kind, as a bfloat16 array of its shape.
    KlavonOutcome<arraykit::Array> dense(const QString& name) const;

private:
    KlavonOutcome<arraykit::Array> dense(const QString& name, const KlavonShape& expected) const;
    KlavonOutcome<Subsampling::Conv2D> conv2D(int index, std::int64_t inChannels, bool depthwise) const;
    KlavonOutcome<ConformerBlock> block(int index) const;
    KlavonOutcome<PackedLinear> packed(const QString& name, const KlavonShape& expected) const;
    KlavonOutcome<arraykit::Array> lstmBias(int layer) const;
    // The record's shape when it matches the pattern; -1 in the pattern takes any extent.
    tollvane::Result<void, KlavonFailure> checkShape(const QString& name, const KlavonShape& pattern) const;

    std::shared_ptr<const KlavonContainer> m_container;
    KlavonConfig m_config;
};

} // namespace klavon
