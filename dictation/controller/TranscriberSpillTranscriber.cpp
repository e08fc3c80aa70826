#include "dictation/controller/TranscriberSpillTranscriber.h"

#include "speech/Transcriber.h"

#include <vector>

namespace tollvane {

bool TranscriberSpillTranscriber::warmUp(const QString& model)
{
    return m_transcriber.warmUp(model);
}

bool TranscriberSpillTranscriber::hasLoadedPipeline() const
{
    return m_transcriber.isReady();
}

std::optional<QString> TranscriberSpillTranscriber::transcribe(const QList<float>& samples, const QString& label)
{
    return m_transcriber.decodeChunk(std::vector<float>(samples.begin(), samples.end()), QString(), label);
}

} // namespace tollvane
