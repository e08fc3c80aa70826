#pragma once
#include "platform/recognizer/SpeechRecognizer.h"

namespace tollvane {

// The packaged recognizer: Debian's pocketsphinx with its US English model, so dictation works on a fresh
// machine with no model download. A model is a folder under the model root (default
// /usr/share/pocketsphinx/model) holding an acoustic model folder (the one with "mdef"), an n-gram language
// model ("*.lm.bin", phone models left aside) and a pronunciation dictionary ("*.dict"); the Debian package
// installs "en-us".
//
// It has no token-level tokenizer, no prompts and no temperature fallback, so only the timestamp options are
// honoured; see honouredOptions(). How its scores become Whisper-style confidence is said at transcribe().
class PocketsphinxRecognizer final : public SpeechRecognizer {
public:
    static QString defaultModelRoot();
    struct ModelFiles {
        QString acoustic;
        QString languageModel;
        QString dictionary;
    };
    // The three parts of the model in `folder`, or none when one is missing.
    static std::optional<ModelFiles> resolveModel(const QString& folder);

    explicit PocketsphinxRecognizer(QString modelRoot = defaultModelRoot());

    QString backendName() const override { return QStringLiteral("pocketsphinx"); }
    QStringList availableModels() const override;
    Result<std::unique_ptr<RecognizerPipeline>, RecognizerError> load(const RecognizerConfig& config) override;

private:
    QString m_root;
};

} // namespace tollvane
