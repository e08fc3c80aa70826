#pragma once
#include "packages/KlavonKit/KlavonContainer/KlavonContainer.h"
#include "packages/KlavonKit/KlavonContainer/KlavonFailure.h"
#include "packages/KlavonKit/KlavonContainer/KlavonVocabulary.h"
#include "packages/KlavonKit/KlavonMLX/ConformerEncoder.h"
#include "packages/KlavonKit/KlavonMLX/KlavonConfig.h"
#include "packages/KlavonKit/KlavonMLX/TDTDecoder.h"

#include <QFuture>
#include <QString>
#include <memory>
#include <mutex>
#include <vector>

namespace klavon {

// The in-house speech recognizer, one loaded model: 16 kHz mono float samples (full scale ±1) to text,
// through the log-mel front end, the Conformer encoder and greedy token-and-duration decoding.
// Immutable once loaded. transcribe() and warmUp() are serialized by the model's own lock (a caller from
// any thread waits for the one computing); the length and silence gates run before it.
class KlavonModel {
public:
    using LoadResult = KlavonOutcome<std::shared_ptr<KlavonModel>>;

    // loadSynchronously on a thread of its own; the future holds its result.
    static QFuture<LoadResult> load(const QString& containerPath, const KlavonContainerExpectation& expected = {},
        const KlavonConfig& config = KlavonConfig::standard());
    // The vocabulary first (before the container file is touched), then the container (size and digest
    // compared first when expected), the names, the encoder and the decoder. Nothing of a failed load
    // survives; the container is released when loading ends.
    static LoadResult loadSynchronously(const QString& containerPath, const KlavonContainerExpectation& expected = {},
        const KlavonConfig& config = KlavonConfig::standard());

    // "" for fewer than 1600 samples or a peak below 0.0001. Never fails on a loaded model; an exception
    // of the array library (a fault, such as memory running out) propagates with the lock released.
    QString transcribe(const std::vector<float>& samples) const;
    // One second of a 220 Hz tone plus a 440 Hz one at half its amplitude, through the whole model.
    void warmUp() const;

    const ConformerEncoder& encoder() const { return m_encoder; }
    const TDTDecoder& decoder() const { return m_decoder; }
    const KlavonVocabulary& vocabulary() const { return m_vocabulary; }

    KlavonModel(const KlavonModel&) = delete;
    KlavonModel& operator=(const KlavonModel&) = delete;

private:
    friend struct KlavonModelTestAccess;
    KlavonModel(ConformerEncoder encoder, TDTDecoder decoder, KlavonVocabulary vocabulary);
    void materialize() const;
    // Front end, encoder (evaluated at once) and decoder; the caller holds m_lock.
    QString run(const std::vector<float>& samples) const;

    ConformerEncoder m_encoder;
    TDTDecoder m_decoder;
    KlavonVocabulary m_vocabulary;
    mutable std::mutex m_lock;
};

} // namespace klavon
