#pragma once
#include "platform/recognizer/SpeechRecognizer.h"

namespace tollvane {

// The recognizer interface served by our Whisper runner from the ggml model files Linux users download.
// A model named N is the file "ggml-N.bin" in the model root ("ggml-base.en.bin" is "base.en"), or the
// file or folder a config names. Honours the options listed by honouredOptions(); the others (word
// timestamps, clip times, prefix tokens, voice-activity chunking) are accepted and have no effect.
class WhisperFileRecognizer final : public SpeechRecognizer {
public:
    // The application's model store: "Marrowbeck/models" in the XDG data folder.
    static QString defaultModelRoot();

    explicit WhisperFileRecognizer(QString modelRoot = defaultModelRoot());

    QString backendName() const override { return QStringLiteral("whisper-ggml"); }
    QStringList availableModels() const override;
    Result<std::unique_ptr<RecognizerPipeline>, RecognizerError> load(const RecognizerConfig& config) override;

private:
    QString m_root;
};

} // namespace tollvane
