#pragma once
#include "packages/WhisperRunner/LogMel.h"
#include "packages/WhisperRunner/WhisperNetwork.h"
#include "packages/WhisperRunner/WhisperVocabulary.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace whisper {

enum class Task { transcribe, translate };

// A transcription ended early because its caller asked it to stop.
class Cancelled : public std::runtime_error {
public:
    Cancelled()
        : std::runtime_error("transcription cancelled")
    {
    }
};

// What one transcription is asked to do; the defaults are the ones dictation uses.
struct RunnerOptions {
    Task task = Task::transcribe;
    std::string language = "en"; // ignored by English-only models
    float temperature = 0.0f;
    float temperatureIncrementOnFallback = 0.2f;
    int temperatureFallbackCount = 5;
    int sampleLength = 224; // most tokens sampled in one window
    int topK = 5; // candidates a temperature above 0 samples from
    bool skipSpecialTokens = false; // false: segment texts show timestamps and other special tokens by name
    bool withoutTimestamps = false;
    std::vector<int> promptTokens; // text before the start of transcript (the glossary bias), may be empty
    bool suppressBlank = true; // no blank or end of text as the first token
    std::vector<int> suppressTokens;
    std::optional<float> compressionRatioThreshold = 2.4f;
    std::optional<float> logProbThreshold = -1.0f;
    std::optional<float> firstTokenLogProbThreshold = -1.5f;
    std::optional<float> noSpeechThreshold = 0.6f;
    std::uint64_t seed = 0; // of the sampling above temperature 0
};

struct Segment {
    std::string text; // valid UTF-8
    float start = 0, end = 0; // seconds from the start of the samples
    float avgLogprob = 0;
    float noSpeechProb = 0;
    float temperature = 0;
    float compressionRatio = 0;
    std::vector<int> tokens;
};

struct Timings {
    StageTimes stages;
    double fullPipeline = 0;
    double inputAudioSeconds = 0;
    int totalDecodingFallbacks = 0;
};

struct RunnerResult {
    std::string text; // the segments' texts joined
    std::vector<Segment> segments;
    Timings timings;
};

// One decode of one window, before it becomes segments.
struct WindowDecode {
    std::vector<int> sampled; // after the start sequence, without the end of text
    double sumLogprob = 0, avgLogprob = 0, firstLogprob = 0;
    float noSpeechProb = 0;
    float temperature = 0;
    float compressionRatio = 0;
};

// A loaded model and the decoding around it: 30 s windows moved on by the decoded timestamps, greedy
// decoding with the timestamp rules and the fallback to higher temperatures, byte-level text.
// transcribe() may run on several threads at once: each call keeps its own caches.
class WhisperRunner {
public:
    // Throws ModelError when the file cannot be used.
    static std::unique_ptr<WhisperRunner> load(const std::string& path);

    const WhisperVocabulary& vocabulary() const { return m_vocabulary; }
    const WhisperNetwork& network() const { return m_network; }

    // A stop request on `cancel` is seen between tokens and throws Cancelled.
    RunnerResult transcribe(
        const float* samples, std::size_t count, const RunnerOptions& options, std::stop_token cancel = {}) const;

    // The pieces, for the tests and the benchmark.
    LogMel logMel(const float* samples, std::size_t count) const;
    // The tokens before the first sampled one: prompt, start of transcript, language, task, no timestamps.
    std::vector<int> startSequence(const RunnerOptions& options, int& sotIndex) const;
    WindowDecode decodeWindow(const std::vector<float>& encoderOutput, const RunnerOptions& options,
        float temperature, StageTimes& times, std::stop_token cancel = {}) const;

private:
    explicit WhisperRunner(std::shared_ptr<const WhisperModelFile> file);
    void filterLogits(float* logits, const std::vector<int>& sampled, const RunnerOptions& options) const;

    std::shared_ptr<const WhisperModelFile> m_file;
    WhisperNetwork m_network;
    WhisperVocabulary m_vocabulary;
};

// len(text) / len(zlib(text)), the repetition measure of the fallback; 0 for an empty text.
float compressionRatio(const std::string& text);

} // namespace whisper
