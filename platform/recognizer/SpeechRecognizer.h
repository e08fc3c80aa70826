#pragma once
#include "foundation/Result.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

namespace tollvane {

// Where a lane runs each stage of a Whisper-family model. Backends without such a choice accept and ignore it.
enum class ComputeUnits { cpuOnly, cpuAndGpu, all };

struct ComputeOptions {
    ComputeUnits melSpectrogram = ComputeUnits::cpuAndGpu;
    ComputeUnits audioEncoder = ComputeUnits::cpuAndGpu;
    ComputeUnits textDecoder = ComputeUnits::cpuAndGpu;
    ComputeUnits prefill = ComputeUnits::cpuOnly;
};

// What to load: the model's name and, where the caller resolved them, its folder and its tokenizer's folder.
struct RecognizerConfig {
    QString modelName;
    QString modelFolder; // empty: the backend finds the named model in its own model store
    QString tokenizerFolder; // empty: the model folder's own, where the backend has one
    std::optional<ComputeOptions> computeOptions; // none: the backend's default placement
};

enum class DecodingTask { transcribe, translate };
enum class ChunkingStrategy { none, voiceActivity };

// The decoding options of a Whisper-family transcribe, with Whisper's usual defaults.
struct DecodingOptions {
    bool verbose = false;
    DecodingTask task = DecodingTask::transcribe;
    std::optional<QString> language;
    float temperature = 0.0f;
    float temperatureIncrementOnFallback = 0.2f;
    int temperatureFallbackCount = 5;
    int sampleLength = 224;
    int topK = 5;
    bool usePrefillPrompt = true;
    bool usePrefillCache = true;
    std::optional<bool> detectLanguage;
    bool skipSpecialTokens = false;
    bool withoutTimestamps = false;
    bool wordTimestamps = false;
    std::optional<float> maxInitialTimestamp;
    std::optional<int> maxWindowSeek;
    std::vector<float> clipTimestamps;
    float windowClipTime = 1.0f;
    std::optional<std::vector<int>> promptTokens;
    std::optional<std::vector<int>> prefixTokens;
    bool suppressBlank = true;
    std::vector<int> suppressTokens;
    std::optional<float> compressionRatioThreshold = 2.4f;
    std::optional<float> logProbThreshold = -1.0f;
    std::optional<float> firstTokenLogProbThreshold = -1.5f;
    std::optional<float> noSpeechThreshold = 0.6f;
    int concurrentWorkerCount = 0;
    ChunkingStrategy chunkingStrategy = ChunkingStrategy::none;
    // Not Whisper's: the text is a live preview that a later decode of the same audio replaces, so a backend may
    // search less of its model to keep up.
    bool provisional = false;
};

// One member of DecodingOptions, to say which of them a backend honours.
enum class DecodingOption {
    verbose,
    task,
    language,
    temperature,
    temperatureIncrementOnFallback,
    temperatureFallbackCount,
    sampleLength,
    topK,
    usePrefillPrompt,
    usePrefillCache,
    detectLanguage,
    skipSpecialTokens,
    withoutTimestamps,
    wordTimestamps,
    maxInitialTimestamp,
    maxWindowSeek,
    clipTimestamps,
    windowClipTime,
    promptTokens,
    prefixTokens,
    suppressBlank,
    suppressTokens,
    compressionRatioThreshold,
    logProbThreshold,
    firstTokenLogProbThreshold,
    noSpeechThreshold,
    concurrentWorkerCount,
    chunkingStrategy,
};

inline size_t qHash(DecodingOption option, size_t seed = 0) noexcept
{
    return ::qHash(int(option), seed);
}

struct RecognizedWord {
    QString word;
    float start = 0;
    float end = 0;
    float probability = 0;
};

// One timed stretch of the transcript. Times are seconds from the first sample passed in.
struct RecognizedSegment {
    QString text;
    float start = 0;
    float end = 0;
    float avgLogprob = 0; // natural log, averaged over the segment's tokens (or words)
    float noSpeechProb = 0; // 0…1
    float temperature = 0;
    std::vector<RecognizedWord> words; // only with word timestamps
};

// Seconds spent in each stage of one transcribe; a backend without a stage leaves it at 0. The dictation's
// timing log line sums these over one decode's results.
struct WhisperTimingsValues {
    double audioProcessing = 0;
    double logmels = 0;
    double encoding = 0;
    double decodingInit = 0;
    double prefill = 0;
    double decodingLoop = 0;
    double fullPipeline = 0;
    double inputAudioSeconds = 0;
    double totalDecodingFallbacks = 0; // a count, kept as the recognizer reports it
    bool operator==(const WhisperTimingsValues&) const = default;

    WhisperTimingsValues& operator+=(const WhisperTimingsValues& other)
    {
        audioProcessing += other.audioProcessing;
        logmels += other.logmels;
        encoding += other.encoding;
        decodingInit += other.decodingInit;
        prefill += other.prefill;
        decodingLoop += other.decodingLoop;
        fullPipeline += other.fullPipeline;
        inputAudioSeconds += other.inputAudioSeconds;
        totalDecodingFallbacks += other.totalDecodingFallbacks;
        return *this;
    }
};

struct TranscriptionResult {
    QString text;
    std::vector<RecognizedSegment> segments;
    QString language;
    WhisperTimingsValues timings;
};

struct RecognizerError {
    enum class Kind { modelNotFound, loadFailed, decodeFailed, cancelled };
    Kind kind = Kind::decodeFailed;
    QString message;
};

// The tokenizer hooks the transcriber needs for the bias prompt and the suppressed annotation tokens.
class RecognizerTokenizer {
public:
    virtual ~RecognizerTokenizer() = default;
    virtual std::vector<int> encode(const QString& text) const = 0;
    // Ids at or above this one are special tokens.
    virtual int specialTokenBegin() const = 0;
};

// One utterance decoded as its audio arrives: the recognizer works on each block when it is fed, so that at the
// end only the last block and the result remain. Any thread, one call at a time. While a stream lives, the
// pipeline's other decodes wait for it: finish or destroy it promptly.
class RecognizerStream {
public:
    virtual ~RecognizerStream() = default;
    // 16 kHz mono samples, in order; times in the result count from the first sample fed.
    virtual Result<void, RecognizerError> feed(std::span<const float> samples) = 0;
    // Ends the utterance: what transcribe() would give for everything fed. The stream takes no audio after it.
    virtual Result<std::vector<TranscriptionResult>, RecognizerError> finish(const DecodingOptions& options) = 0;
    // The samples fed so far.
    virtual qsizetype fedSamples() const = 0;
};

// One loaded model. transcribe() runs the recognizer on the calling thread and may take seconds: callers run
// it off the main thread. A pipeline may be used from several threads; a backend whose decoder is not
// reentrant serializes the calls itself.
class RecognizerPipeline {
public:
    virtual ~RecognizerPipeline() = default;
    virtual QString modelName() const = 0;
    // `samples` are 16 kHz mono. Options outside honouredOptions() are accepted and have no effect. A stop
    // request on `cancel` ends the decode early with a `cancelled` error.
    virtual Result<std::vector<TranscriptionResult>, RecognizerError> transcribe(
        const std::vector<float>& samples, const DecodingOptions& options, std::stop_token cancel = {})
        = 0;
    // Null when the model has no token-level tokenizer; the bias prompt and token suppression are then off.
    virtual const RecognizerTokenizer* tokenizer() const = 0;
    virtual QSet<DecodingOption> honouredOptions() const = 0;
    // An utterance fed as it is recorded; null when the backend decodes whole buffers only (the Whisper family).
    virtual std::unique_ptr<RecognizerStream> beginStream() { return nullptr; }
};

// A recognizer family that can load named models.
class SpeechRecognizer {
public:
    virtual ~SpeechRecognizer() = default;
    // A short name for log lines and benchmark tables ("pocketsphinx").
    virtual QString backendName() const = 0;
    // The names of the models this backend finds installed.
    virtual QStringList availableModels() const = 0;
    // Loads a model; blocking, so run it off the main thread.
    virtual Result<std::unique_ptr<RecognizerPipeline>, RecognizerError> load(const RecognizerConfig& config) = 0;
};

} // namespace tollvane
