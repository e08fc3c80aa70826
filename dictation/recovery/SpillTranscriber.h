#pragma once
#include <QList>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

namespace tollvane {

class RecognizerPipeline;
class SpeechRecognizer;

// What the launch recovery needs of the speech side to turn spilled audio into text: warm a model, then decode
// 16 kHz mono samples. The dictation transcriber implements it; so does the recognizer adapter below.
class SpillTranscriber {
public:
    virtual ~SpillTranscriber() = default;
    // Loads or warms the named model; whether it is ready to decode.
    virtual bool warmUp(const QString& model) = 0;
    virtual bool hasLoadedPipeline() const = 0;
    // The text of the samples; none when the decode failed.
    virtual std::optional<QString> transcribe(const QList<float>& samples, const QString& label) = 0;
};

// A SpillTranscriber over one recognizer backend. `modelOverride`, when not empty, is loaded whatever model the
// caller names (the packaged recognizer has one model of its own). The pipeline is guarded by a mutex.
class RecognizerSpillTranscriber final : public SpillTranscriber {
public:
    explicit RecognizerSpillTranscriber(SpeechRecognizer& recognizer, QString modelOverride = {});
    ~RecognizerSpillTranscriber() override;

    bool warmUp(const QString& model) override;
    bool hasLoadedPipeline() const override;
    std::optional<QString> transcribe(const QList<float>& samples, const QString& label) override;

private:
    SpeechRecognizer& m_recognizer;
    QString m_modelOverride;
    mutable std::mutex m_mutex;
    std::unique_ptr<RecognizerPipeline> m_pipeline;
};

} // namespace tollvane
