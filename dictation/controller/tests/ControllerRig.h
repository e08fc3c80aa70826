#pragma once
// A dictation controller over a real transcriber whose recognizer answers from a script and whose microphone is
// in memory, with its own checkpoint folder, preferences and captured log.
#include "dictation/controller/DictationController.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "platform/audio/MemoryMicrophoneCapture.h"
#include "platform/recognizer/ScriptedRecognizer.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "platform/settings/UserDefaults.h"
#include "speech/Transcriber.h"
#include "testing/TestEnv.h"

#include <QFile>
#include <cmath>
#include <gtest/gtest.h>

namespace tollvane::test {

using Outcome = ScriptedRecognizerPipeline::Outcome;

inline Outcome said(const QString& text)
{
    TranscriptionResult r;
    r.text = text;
    r.timings.inputAudioSeconds = 1;
    return Outcome::ok({r});
}

inline Outcome decodeError()
{
    return Outcome::failure({RecognizerError::Kind::decodeFailed, QStringLiteral("scripted failure")});
}

// Every load hands out one pipeline the test scripts.
class ScriptedRecognizer final : public SpeechRecognizer {
public:
    std::shared_ptr<ScriptedRecognizerPipeline> pipeline = std::make_shared<ScriptedRecognizerPipeline>();
    QString backendName() const override { return QStringLiteral("scripted"); }
    QStringList availableModels() const override { return {QStringLiteral("en-us")}; }
    Result<std::unique_ptr<RecognizerPipeline>, RecognizerError> load(const RecognizerConfig&) override
    {
        return Result<std::unique_ptr<RecognizerPipeline>, RecognizerError>::ok(std::make_unique<Forward>(pipeline));
    }

private:
    class Forward final : public RecognizerPipeline {
    public:
        explicit Forward(std::shared_ptr<ScriptedRecognizerPipeline> inner)
            : m_inner(std::move(inner))
        {
        }
        QString modelName() const override { return m_inner->modelName(); }
        Result<std::vector<TranscriptionResult>, RecognizerError> transcribe(
            const std::vector<float>& samples, const DecodingOptions& options, std::stop_token cancel) override
        {
            return m_inner->transcribe(samples, options, cancel);
        }
        const RecognizerTokenizer* tokenizer() const override { return m_inner->tokenizer(); }
        QSet<DecodingOption> honouredOptions() const override { return {}; }

    private:
        std::shared_ptr<ScriptedRecognizerPipeline> m_inner;
    };
};

// Audio the silence gate passes as speech.
inline std::vector<float> speechLike(qsizetype count, float level = 0.2f)
{
    std::vector<float> samples(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i)
        samples[size_t(i)] = level * float(std::sin(double(i) * 0.05));
    return samples;
}

inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct ControllerRig {
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    std::shared_ptr<ScriptedRecognizer> recognizer = std::make_shared<ScriptedRecognizer>();
    std::shared_ptr<MemoryMicrophoneCapture> microphone = std::make_shared<MemoryMicrophoneCapture>();
    std::unique_ptr<Transcriber> transcriber;
    std::unique_ptr<DictationController> controller;
    QString partials = makeTempDir(QStringLiteral("partials"));
    QStringList log;
    QStringList bar;
    QList<FinalizedDictation> finalized;
    DictationController::Hooks hooks;

    // `warm`: the model is loaded here, before the test scripts its decodes (the warm-up decodes once).
    explicit ControllerRig(bool warm = true)
    {
        UserDefaults::setStandard(defaults);
        TranscriberBackends backends;
        backends.bundled = recognizer;
        backends.storeRoot = makeTempDir(QStringLiteral("store"));
        transcriber = std::make_unique<Transcriber>(
            backends, microphone, TranscriberSinks {[](const QString&) {}, [](ErrorArea, const QString&, const QString&) {},
                                      [](const QString&, const QString&) {}});
        hooks.log = [this](const QString& line) { log.append(line); };
        hooks.setBar = [this](DictationBarStage stage, const QString& text) {
            bar.append(QString::number(int(stage)) + QLatin1Char(':') + text);
        };
        hooks.activeEngine = [] { return TranscriptionEngine::whisper; };
        hooks.buildGlossary = [] { return QStringList {QStringLiteral("Tollvane")}; };
        hooks.notify = [this](const QString& title, const QString& body) { notices.append(title + ": " + body); };
        hooks.loopIntervalMs = 20;
        hooks.partialsDir = partials;
        if (warm) {
            EXPECT_TRUE(transcriber->warmUp(QStringLiteral("small.en")));
        }
    }
    ~ControllerRig()
    {
        controller.reset();
        transcriber.reset();
        vaultcrypto::VaultCryptoSession::reset();
        UserDefaults::setStandard(nullptr);
    }

    DictationController& make()
    {
        controller = std::make_unique<DictationController>(*transcriber, hooks);
        QObject::connect(controller.get(), &DictationController::transcriptFinalized,
            [this](const FinalizedDictation& d) { finalized.append(d); });
        return *controller;
    }

    void feed(const std::vector<float>& samples)
    {
        for (size_t at = 0; at < samples.size(); at += 1600)
            microphone->processBuffer(std::span<const float>(samples).subspan(at, std::min<size_t>(1600, samples.size() - at)));
    }

    bool waitRecording() { return waitFor([&] { return controller->isRecording(); }); }
    bool waitFinalized(int count = 1, int ms = 10000)
    {
        return waitFor([&] { return finalized.size() >= count && !controller->processing(); }, ms);
    }
    bool logged(const QString& line) const { return log.contains(line); }
    bool loggedStart(const QString& prefix) const
    {
        for (const QString& line : log)
            if (line.startsWith(prefix))
                return true;
        return false;
    }
    QString checkpointPath() const { return partials + QLatin1Char('/') + controller->sessionID() + QStringLiteral(".md"); }
    QString spillPath() const { return partials + QLatin1Char('/') + controller->sessionID() + QStringLiteral(".pcm"); }

    QStringList notices;
};

} // namespace tollvane::test
