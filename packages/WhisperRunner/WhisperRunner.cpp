#include "packages/WhisperRunner/WhisperRunner.h"

#include "packages/ArrayKit/detail/BufferCache.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <zlib.h>

#include <malloc.h>

namespace whisper {

namespace {

constexpr float timePrecision = 0.02f; // seconds per timestamp token
constexpr int framesPerTimestamp = 2; // mel frames per encoder position

double secondsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// log softmax in double: the thresholds compare these against fixed numbers.
std::vector<double> logSoftmax(const float* logits, int n)
{
    float top = -INFINITY;
    for (int i = 0; i < n; ++i)
        top = std::max(top, logits[i]);
    double total = 0;
    for (int i = 0; i < n; ++i)
        total += std::exp(double(logits[i]) - top);
    const double shift = double(top) + std::log(total);
    std::vector<double> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        out[std::size_t(i)] = double(logits[i]) - shift;
    return out;
}

} // namespace

float compressionRatio(const std::string& text)
{
    if (text.empty())
        return 0.0f;
    uLongf size = compressBound(uLong(text.size()));
    std::vector<Bytef> packed(size);
    if (compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()),
            Z_DEFAULT_COMPRESSION)
        != Z_OK)
        return 0.0f;
    return float(double(text.size()) / double(size));
}

std::unique_ptr<WhisperRunner> WhisperRunner::load(const std::string& path)
{
    return std::unique_ptr<WhisperRunner>(new WhisperRunner(WhisperModelFile::open(path)));
}

WhisperRunner::WhisperRunner(std::shared_ptr<const WhisperModelFile> file)
    : m_file(file)
    , m_network(file)
    , m_vocabulary(file->words(), file->hparams().nVocab)
{
}

LogMel WhisperRunner::logMel(const float* samples, std::size_t count) const
{
    return logMelSpectrogram(samples, count, m_file->melFilters(), m_file->hparams().nMels);
}

std::vector<int> WhisperRunner::startSequence(const RunnerOptions& options, int& sotIndex) const
{
    const WhisperVocabulary& v = m_vocabulary;
    std::vector<int> seq;
    if (!options.promptTokens.empty()) {
        // The prompt keeps its last tokens, up to half the text context.
        const std::size_t keep = std::size_t(m_file->hparams().nTextCtx / 2 - 1);
        const std::size_t from = options.promptTokens.size() > keep ? options.promptTokens.size() - keep : 0;
        seq.push_back(v.startOfPrevious());
        for (std::size_t i = from; i < options.promptTokens.size(); ++i)
            if (options.promptTokens[i] >= 0 && options.promptTokens[i] < v.eot())
                seq.push_back(options.promptTokens[i]);
    }
    sotIndex = int(seq.size());
    seq.push_back(v.sot());
    if (v.isMultilingual()) {
        const int language = v.languageToken(options.language);
        seq.push_back(language >= 0 ? language : v.sot() + 1);
        seq.push_back(options.task == Task::translate ? v.translate() : v.transcribe());
    }
    if (options.withoutTimestamps)
        seq.push_back(v.noTimestamps());
    return seq;
}

void WhisperRunner::filterLogits(float* logits, const std::vector<int>& sampled, const RunnerOptions& options) const
{
    const WhisperVocabulary& v = m_vocabulary;
    const int n = v.size();
    for (int id : {v.sot(), v.startOfPrevious(), v.startOfLm(), v.noSpeech(), v.translate(), v.transcribe()})
        logits[id] = -INFINITY;
    for (int id : options.suppressTokens)
        if (id >= 0 && id < n)
            logits[id] = -INFINITY;
    if (sampled.empty() && options.suppressBlank) {
        for (int id : v.encode(" "))
            logits[id] = -INFINITY;
        logits[v.eot()] = -INFINITY;
    }
    const int tb = v.timestampBegin();
    if (options.withoutTimestamps) {
        std::fill(logits + tb, logits + n, -INFINITY);
        return;
    }
    logits[v.noTimestamps()] = -INFINITY;
    // Timestamps come in pairs (the end of one segment, the start of the next) except at the very end, never
    // go back in time, and the first token is a timestamp.
    const bool lastWasTimestamp = !sampled.empty() && sampled.back() >= tb;
    const bool penultimateWasTimestamp = sampled.size() < 2 || sampled[sampled.size() - 2] >= tb;
    if (lastWasTimestamp) {
        if (penultimateWasTimestamp)
            std::fill(logits + tb, logits + n, -INFINITY);
        else
            std::fill(logits, logits + v.eot(), -INFINITY);
    }
    int lastTimestamp = -1;
    for (int t : sampled)
        if (t >= tb)
            lastTimestamp = t;
    if (lastTimestamp >= 0) {
        const int from = (lastWasTimestamp && !penultimateWasTimestamp) ? lastTimestamp : lastTimestamp + 1;
        std::fill(logits + tb, logits + std::min(from, n), -INFINITY);
    }
    if (sampled.empty())
        std::fill(logits, logits + tb, -INFINITY);
    // A timestamp when all of them together are likelier than any one text token.
    const std::vector<double> lp = logSoftmax(logits, n);
    double timestampMass = -INFINITY, bestText = -INFINITY;
    for (int i = tb; i < n; ++i)
        if (lp[std::size_t(i)] > -INFINITY)
            timestampMass = timestampMass == -INFINITY ? lp[std::size_t(i)]
                                                       : std::max(timestampMass, lp[std::size_t(i)])
                    + std::log1p(std::exp(-std::abs(timestampMass - lp[std::size_t(i)])));
    for (int i = 0; i < tb; ++i)
        bestText = std::max(bestText, lp[std::size_t(i)]);
    if (timestampMass > bestText)
        std::fill(logits, logits + tb, -INFINITY);
}

WindowDecode WhisperRunner::decodeWindow(const std::vector<float>& encoderOutput, const RunnerOptions& options,
    float temperature, StageTimes& times, std::stop_token cancel) const
{
    const WhisperVocabulary& v = m_vocabulary;
    const int nVocab = v.size();
    const int nCtx = m_file->hparams().nTextCtx;
    auto t0 = std::chrono::steady_clock::now();
    DecoderCache cache = m_network.newCache(encoderOutput);
    times.crossCache += secondsSince(t0);

    int sotIndex = 0;
    const std::vector<int> seq = startSequence(options, sotIndex);
    t0 = std::chrono::steady_clock::now();
    std::vector<float> logits;
    m_network.feed(cache, seq.data(), int(seq.size()), {sotIndex, int(seq.size()) - 1}, logits);
    times.prefill += secondsSince(t0);

    WindowDecode out;
    out.temperature = temperature;
    out.noSpeechProb = float(std::exp(logSoftmax(logits.data(), nVocab)[std::size_t(v.noSpeech())]));
    std::vector<float> row(logits.begin() + nVocab, logits.end());
    std::mt19937_64 random(options.seed ^ std::uint64_t(temperature * 1000));
    bool first = true;
    t0 = std::chrono::steady_clock::now();
    while (true) {
        if (cancel.stop_requested())
            throw Cancelled();
        filterLogits(row.data(), out.sampled, options);
        const std::vector<double> lp = logSoftmax(row.data(), nVocab);
        int next = int(std::max_element(row.begin(), row.end()) - row.begin());
        if (temperature > 0) {
            // Sampling among the topK likeliest tokens, at the given temperature.
            std::vector<int> order(static_cast<std::size_t>(nVocab));
            for (int i = 0; i < nVocab; ++i)
                order[std::size_t(i)] = i;
            const int k = std::max(1, std::min(options.topK, nVocab));
            std::partial_sort(order.begin(), order.begin() + k, order.end(),
                [&](int a, int b) { return row[std::size_t(a)] > row[std::size_t(b)]; });
            std::vector<double> weights;
            for (int i = 0; i < k; ++i)
                weights.push_back(std::isfinite(row[std::size_t(order[std::size_t(i)])])
                        ? std::exp((row[std::size_t(order[std::size_t(i)])] - row[std::size_t(order[0])]) / temperature)
                        : 0.0);
            std::discrete_distribution<int> pick(weights.begin(), weights.end());
            next = order[std::size_t(pick(random))];
        }
        out.sumLogprob += lp[std::size_t(next)];
        if (first)
            out.firstLogprob = lp[std::size_t(next)];
        first = false;
        if (next == v.eot())
            break;
        out.sampled.push_back(next);
        ++times.decodedTokens;
        if (int(out.sampled.size()) >= options.sampleLength || int(seq.size() + out.sampled.size()) >= nCtx)
            break;
        m_network.feed(cache, &next, 1, {0}, row);
    }
    times.decodeLoop += secondsSince(t0);
    out.avgLogprob = out.sumLogprob / double(out.sampled.size() + 1);
    out.compressionRatio = compressionRatio(v.decodeBytes(out.sampled));
    return out;
}

RunnerResult WhisperRunner::transcribe(
    const float* samples, std::size_t count, const RunnerOptions& options, std::stop_token cancel) const
{
    const auto start = std::chrono::steady_clock::now();
    RunnerResult result;
    Timings& timings = result.timings;
    timings.inputAudioSeconds = double(count) / sampleRate;
    auto t0 = std::chrono::steady_clock::now();
    const LogMel mel = logMel(samples, count);
    timings.stages.logMel = secondsSince(t0);
    const WhisperVocabulary& v = m_vocabulary;
    const int tb = v.timestampBegin();
    const int content = mel.frames - windowFrames;
    int seek = 0;
    while (seek < content) {
        if (cancel.stop_requested())
            throw Cancelled();
        const int size = std::min(windowFrames, content - seek);
        t0 = std::chrono::steady_clock::now();
        const std::vector<float> encoded = m_network.encode(mel.window(seek, size));
        timings.stages.encoder += secondsSince(t0);

        // Temperature fallback: a decode that repeats itself, or is unsure of its words, is tried again hotter.
        WindowDecode decode;
        for (int attempt = 0; attempt <= options.temperatureFallbackCount; ++attempt) {
            const float temperature
                = std::min(1.0f, options.temperature + float(attempt) * options.temperatureIncrementOnFallback);
            decode = decodeWindow(encoded, options, temperature, timings.stages, cancel);
            bool fallback = false;
            if (options.compressionRatioThreshold && decode.compressionRatio > *options.compressionRatioThreshold)
                fallback = true;
            if (options.logProbThreshold && decode.avgLogprob < *options.logProbThreshold)
                fallback = true;
            if (options.firstTokenLogProbThreshold && decode.firstLogprob < *options.firstTokenLogProbThreshold)
                fallback = true;
            if (options.noSpeechThreshold && decode.noSpeechProb > *options.noSpeechThreshold
                && (!options.logProbThreshold || decode.avgLogprob < *options.logProbThreshold))
                fallback = false; // silence: a hotter decode would only invent words
            if (!fallback || attempt == options.temperatureFallbackCount)
                break;
            ++timings.totalDecodingFallbacks;
        }

        const float offset = float(seek) * hopLength / sampleRate;
        const int startSeek = seek;
        const bool silent = options.noSpeechThreshold && decode.noSpeechProb > *options.noSpeechThreshold
            && !(options.logProbThreshold && decode.avgLogprob > *options.logProbThreshold);
        if (silent) {
            seek += size;
            continue;
        }
        const std::vector<int>& toks = decode.sampled;
        const auto isTs = [&](std::size_t i) { return toks[i] >= tb; };
        const auto addSegment = [&](float s, float e, std::vector<int> tokens) {
            Segment seg;
            seg.start = s;
            seg.end = e;
            seg.text = v.decode(tokens, options.skipSpecialTokens);
            seg.tokens = std::move(tokens);
            seg.avgLogprob = float(decode.avgLogprob);
            seg.noSpeechProb = decode.noSpeechProb;
            seg.temperature = decode.temperature;
            seg.compressionRatio = decode.compressionRatio;
            result.text += seg.text;
            result.segments.push_back(std::move(seg));
        };
        std::vector<std::size_t> consecutive;
        bool singleEnding = false;
        if (!options.withoutTimestamps) {
            singleEnding = toks.size() >= 2 && !isTs(toks.size() - 2) && isTs(toks.size() - 1);
            for (std::size_t i = 0; i + 1 < toks.size(); ++i)
                if (isTs(i) && isTs(i + 1))
                    consecutive.push_back(i + 1);
        }
        if (!consecutive.empty()) {
            // Each pair of timestamps closes one segment and opens the next.
            if (singleEnding)
                consecutive.push_back(toks.size());
            std::size_t last = 0;
            for (std::size_t cut : consecutive) {
                std::vector<int> slice(toks.begin() + std::ptrdiff_t(last), toks.begin() + std::ptrdiff_t(cut));
                if (slice.empty())
                    continue;
                const float segStart = offset + float(slice.front() - tb) * timePrecision;
                const float segEnd = offset + float(slice.back() - tb) * timePrecision;
                addSegment(segStart, segEnd, std::move(slice));
                last = cut;
            }
            // Audio after the last complete segment is decoded again with the next window.
            seek += singleEnding ? size : (toks[last - 1] - tb) * framesPerTimestamp;
        } else {
            float duration = float(size) * hopLength / sampleRate;
            int lastTs = -1;
            if (!options.withoutTimestamps)
                for (int t : toks)
                    if (t >= tb)
                        lastTs = t;
            if (lastTs >= 0 && lastTs != tb)
                duration = float(lastTs - tb) * timePrecision;
            addSegment(offset, offset + duration, toks);
            seek += size;
        }
        if (seek <= startSeek)
            seek = startSeek + size; // a last timestamp of zero would decode the same window forever
    }
    // What the last window's decode kept for a next one goes back to the system between transcriptions.
    arraykit::detail::dropKeptBuffers();
    ::malloc_trim(0);
    timings.fullPipeline = secondsSince(start);
    return result;
}

} // namespace whisper
