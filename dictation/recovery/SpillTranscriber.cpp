#include "dictation/recovery/SpillTranscriber.h"

#include "platform/recognizer/SpeechRecognizer.h"

namespace tollvane {

RecognizerSpillTranscriber::RecognizerSpillTranscriber(SpeechRecognizer& recognizer, QString modelOverride)
    : m_recognizer(recognizer)
    , m_modelOverride(std::move(modelOverride))
{
}

RecognizerSpillTranscriber::~RecognizerSpillTranscriber() = default;

bool RecognizerSpillTranscriber::warmUp(const QString& model)
{
    const QString name = m_modelOverride.isEmpty() ? model : m_modelOverride;
    std::lock_guard lock(m_mutex);
    if (m_pipeline && m_pipeline->modelName() == name)
        return true;
    RecognizerConfig config;
    config.modelName = name;
    auto loaded = m_recognizer.load(config);
    if (!loaded)
        return false;
    m_pipeline = std::move(loaded).value();
    return true;
}

bool RecognizerSpillTranscriber::hasLoadedPipeline() const
{
    std::lock_guard lock(m_mutex);
    return m_pipeline != nullptr;
}

std::optional<QString> RecognizerSpillTranscriber::transcribe(const QList<float>& samples, const QString&)
{
    std::lock_guard lock(m_mutex);
    if (!m_pipeline)
        return std::nullopt;
    DecodingOptions options;
    options.withoutTimestamps = true;
    const auto results = m_pipeline->transcribe(std::vector<float>(samples.begin(), samples.end()), options);
    if (!results)
        return std::nullopt;
    QStringList texts;
    for (const TranscriptionResult& result : results.value()) {
        if (!result.text.trimmed().isEmpty())
            texts.append(result.text.trimmed());
    }
    return texts.join(QLatin1Char(' '));
}

} // namespace tollvane
