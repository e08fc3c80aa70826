#include "packages/WhisperRunner/adapter/WhisperFileRecognizer.h"

#include "packages/WhisperRunner/WhisperRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace tollvane {

namespace {

const QString filePrefix = QStringLiteral("ggml-");
const QString fileSuffix = QStringLiteral(".bin");

// One loaded file. The runner keeps no state between calls, so transcribe() may run on several threads.
class WhisperFilePipeline final : public RecognizerPipeline, public RecognizerTokenizer {
public:
    WhisperFilePipeline(QString name, std::unique_ptr<whisper::WhisperRunner> runner)
        : m_name(std::move(name))
        , m_runner(std::move(runner))
    {
    }

    QString modelName() const override { return m_name; }
    const RecognizerTokenizer* tokenizer() const override { return this; }

    std::vector<int> encode(const QString& text) const override
    {
        return m_runner->vocabulary().encode(text.toStdString());
    }
    int specialTokenBegin() const override { return m_runner->vocabulary().eot(); }

    QSet<DecodingOption> honouredOptions() const override
    {
        using O = DecodingOption;
        return {O::task, O::language, O::temperature, O::temperatureIncrementOnFallback, O::temperatureFallbackCount,
            O::sampleLength, O::topK, O::skipSpecialTokens, O::withoutTimestamps, O::promptTokens, O::suppressBlank,
            O::suppressTokens, O::compressionRatioThreshold, O::logProbThreshold, O::firstTokenLogProbThreshold,
            O::noSpeechThreshold};
    }

    Result<std::vector<TranscriptionResult>, RecognizerError> transcribe(
        const std::vector<float>& samples, const DecodingOptions& options, std::stop_token cancel) override
    {
        using R = Result<std::vector<TranscriptionResult>, RecognizerError>;
        whisper::RunnerOptions o;
        o.task = options.task == DecodingTask::translate ? whisper::Task::translate : whisper::Task::transcribe;
        o.language = options.language.value_or(QStringLiteral("en")).toStdString();
        o.temperature = options.temperature;
        o.temperatureIncrementOnFallback = options.temperatureIncrementOnFallback;
        o.temperatureFallbackCount = options.temperatureFallbackCount;
        o.sampleLength = options.sampleLength;
        o.topK = options.topK;
        o.skipSpecialTokens = options.skipSpecialTokens;
        o.withoutTimestamps = options.withoutTimestamps;
        o.promptTokens = options.promptTokens.value_or(std::vector<int> {});
        o.suppressBlank = options.suppressBlank;
        o.suppressTokens = options.suppressTokens;
        o.compressionRatioThreshold = options.compressionRatioThreshold;
        o.logProbThreshold = options.logProbThreshold;
        o.firstTokenLogProbThreshold = options.firstTokenLogProbThreshold;
        o.noSpeechThreshold = options.noSpeechThreshold;
        try {
            const whisper::RunnerResult r = m_runner->transcribe(samples.data(), samples.size(), o, cancel);
            TranscriptionResult out;
            out.text = QString::fromStdString(r.text);
            out.language = QString::fromStdString(o.language);
            for (const whisper::Segment& s : r.segments) {
                RecognizedSegment seg;
                seg.text = QString::fromStdString(s.text);
                seg.start = s.start;
                seg.end = s.end;
                seg.avgLogprob = s.avgLogprob;
                seg.noSpeechProb = s.noSpeechProb;
                seg.temperature = s.temperature;
                out.segments.push_back(std::move(seg));
            }
            const whisper::Timings& t = r.timings;
            out.timings.logmels = t.stages.logMel;
            out.timings.encoding = t.stages.encoder;
            out.timings.decodingInit = t.stages.crossCache;
            out.timings.prefill = t.stages.prefill;
            out.timings.decodingLoop = t.stages.decodeLoop;
            out.timings.fullPipeline = t.fullPipeline;
            out.timings.inputAudioSeconds = t.inputAudioSeconds;
            out.timings.totalDecodingFallbacks = t.totalDecodingFallbacks;
            std::vector<TranscriptionResult> results;
            results.push_back(std::move(out));
            return R::ok(std::move(results));
        } catch (const whisper::Cancelled&) {
            return R::failure({RecognizerError::Kind::cancelled, QStringLiteral("transcription cancelled")});
        } catch (const std::exception& e) {
            return R::failure({RecognizerError::Kind::decodeFailed, QString::fromStdString(e.what())});
        }
    }

private:
    QString m_name;
    std::unique_ptr<whisper::WhisperRunner> m_runner;
};

} // namespace

QString WhisperFileRecognizer::defaultModelRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Marrowbeck/models");
}

WhisperFileRecognizer::WhisperFileRecognizer(QString modelRoot)
    : m_root(std::move(modelRoot))
{
}

QStringList WhisperFileRecognizer::availableModels() const
{
    QStringList names;
    for (const QString& file :
        QDir(m_root).entryList({filePrefix + QLatin1Char('*') + fileSuffix}, QDir::Files, QDir::Name)) {
        const QString name = file.mid(filePrefix.size(), file.size() - filePrefix.size() - fileSuffix.size());
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

Result<std::unique_ptr<RecognizerPipeline>, RecognizerError> WhisperFileRecognizer::load(const RecognizerConfig& config)
{
    using R = Result<std::unique_ptr<RecognizerPipeline>, RecognizerError>;
    const QString fileName = filePrefix + config.modelName + fileSuffix;
    QString path;
    if (!config.modelFolder.isEmpty())
        path = QFileInfo(config.modelFolder).isDir() ? QDir(config.modelFolder).filePath(fileName) : config.modelFolder;
    else if (config.modelName.isEmpty() || config.modelName.contains(QLatin1Char('/'))
        || config.modelName.contains(QLatin1String("..")))
        path.clear(); // a name never reaches outside the model root
    else
        path = QDir(m_root).filePath(fileName);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return R::failure({RecognizerError::Kind::modelNotFound,
            QStringLiteral("no Whisper model file \"%1\" in %2")
                .arg(config.modelName, config.modelFolder.isEmpty() ? m_root : config.modelFolder)});
    try {
        return R::ok(
            std::make_unique<WhisperFilePipeline>(config.modelName, whisper::WhisperRunner::load(path.toStdString())));
    } catch (const whisper::ModelError& e) {
        return R::failure({RecognizerError::Kind::loadFailed, QString::fromStdString(e.what())});
    } catch (const std::exception& e) {
        return R::failure(
            {RecognizerError::Kind::loadFailed, path + QStringLiteral(": ") + QString::fromStdString(e.what())});
    }
}

} // namespace tollvane
