#pragma once
#include "dictation/recovery/SpillTranscriber.h"

namespace tollvane {

class Transcriber;

// The launch recovery's decoder of spilled audio over the application's one transcriber, so a recovered
// dictation is decoded by the model the user dictates with.
class TranscriberSpillTranscriber final : public SpillTranscriber {
public:
    explicit TranscriberSpillTranscriber(Transcriber& transcriber) : m_transcriber(transcriber) { }

    bool warmUp(const QString& model) override;
    bool hasLoadedPipeline() const override;
    std::optional<QString> transcribe(const QList<float>& samples, const QString& label) override;

private:
    Transcriber& m_transcriber;
};

} // namespace tollvane
