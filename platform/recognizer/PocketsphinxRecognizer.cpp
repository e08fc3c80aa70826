#include "platform/recognizer/PocketsphinxRecognizer.h"

#include "platform/recognizer/ChannelEstimate.h"
#include "platform/recognizer/DecodeParts.h"
#include "platform/recognizer/SearchBounds.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/feat.h>
#include <sphinxbase/ngram_model.h>

namespace tollvane {

namespace {

using ModelFiles = PocketsphinxRecognizer::ModelFiles;

std::optional<ModelFiles> findModelFiles(const QString& folder)
{
    const QDir dir(folder);
    if (!dir.exists())
        return std::nullopt;
    ModelFiles files;
    if (dir.exists(QStringLiteral("mdef")))
        files.acoustic = dir.path();
    for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (files.acoustic.isEmpty() && QFileInfo::exists(dir.filePath(sub + QStringLiteral("/mdef"))))
            files.acoustic = dir.filePath(sub);
    }
    for (const QString& name :
        dir.entryList({QStringLiteral("*.lm.bin"), QStringLiteral("*.lm")}, QDir::Files, QDir::Name)) {
        // The phone-loop model beside the word model recognizes phonemes, not words.
        if (files.languageModel.isEmpty() && !name.contains(QLatin1String("phone")))
            files.languageModel = dir.filePath(name);
    }
    const QStringList dicts = dir.entryList({QStringLiteral("*.dict")}, QDir::Files, QDir::Name);
    if (!dicts.isEmpty())
        files.dictionary = dir.filePath(dicts.first());
    if (files.acoustic.isEmpty() || files.languageModel.isEmpty() || files.dictionary.isEmpty())
        return std::nullopt;
    return files;
}

// Silence, breath and noise entries of the decoder's segmentation ("<sil>", "<s>", "[NOISE]", "++UH++").
bool isFiller(const char* word)
{
    return word[0] == '<' || word[0] == '[' || (word[0] == '+' && word[1] == '+');
}

// "read(2)" is the second pronunciation of "read".
QString spelling(const char* word)
{
    QString w = QString::fromUtf8(word);
    const qsizetype paren = w.indexOf(QLatin1Char('('));
    return paren > 0 ? w.left(paren) : w;
}

// Which search an utterance runs: the full one, or one bounded for a stretch without voice or for a preview.
enum class SearchWidth { full, quiet, preview };

// One decoder with a configuration of its own (the decoder writes into it as it loads). An utterance holds it from
// start to finish: a decoder is not reentrant.
struct PocketsphinxEngine {
    PocketsphinxEngine(cmd_ln_t* c, ps_decoder_t* d, bool previewOnly = false)
        : config(c)
        , decoder(d)
        , preview(previewOnly)
    {
        // The model's channel estimate ("-cmninit"), as the decoder holds it before its first utterance.
        cmn_t* cmn = ps_get_feat(decoder)->cmn_struct;
        initialMean.resize(size_t(cmn->veclen));
        cmn_live_get(cmn, initialMean.data());
        searches[size_t(SearchWidth::full)] = loadedSearch(decoder);
    }

    // Makes the search of `width` that of the next utterance. A bounded one is made when first asked for (a fifth of
    // a second, 32 MB each): dictation seldom needs them. Without it the full search serves.
    void select(SearchWidth width)
    {
        if (preview)
            width = SearchWidth::full; // its one search has the preview's bounds
        const auto at = size_t(width);
        if (!tried[at]) {
            tried[at] = true;
            const char* name = width == SearchWidth::quiet ? "quiet" : "preview";
            if (width != SearchWidth::full
                && addBoundedSearch(config, decoder, searches[size_t(SearchWidth::full)], name,
                    width == SearchWidth::quiet ? kQuietSearch : kPreviewSearch))
                searches[at] = name;
        }
        const std::string& name = searches[at].empty() ? searches[size_t(SearchWidth::full)] : searches[at];
        if (!name.empty())
            ps_set_search(decoder, name.c_str());
    }
    ~PocketsphinxEngine()
    {
        ps_free(decoder);
        cmd_ln_free_r(config);
    }
    PocketsphinxEngine(const PocketsphinxEngine&) = delete;
    PocketsphinxEngine& operator=(const PocketsphinxEngine&) = delete;

    cmd_ln_t* config;
    ps_decoder_t* decoder;
    std::vector<mfcc_t> initialMean;
    const bool preview; // loaded for previews alone, see kPreviewFrameStep

private:
    std::array<std::string, 3> searches; // by SearchWidth; empty until made, or when it could not be
    std::array<bool, 3> tried {};
};

// Loads one more decoder of the model; null when it cannot.
using EngineMaker = std::function<std::unique_ptr<PocketsphinxEngine>()>;

// Decoders of one configuration, loaded as their callers first overlap, up to `limit`.
struct EnginePool {
    EnginePool(EngineMaker m, size_t l)
        : make(std::move(m))
        , limit(l)
    {
    }
    const EngineMaker make;
    const size_t limit;
    std::vector<std::unique_ptr<PocketsphinxEngine>> engines; // every decoder loaded, idle or not
    std::vector<PocketsphinxEngine*> idle;
    size_t loading = 0;
    bool canGrow = true;
};

class PocketsphinxPipeline final : public RecognizerPipeline {
public:
    PocketsphinxPipeline(
        QString name, EngineMaker make, EngineMaker makePreview, std::unique_ptr<PocketsphinxEngine> first)
        : m_name(std::move(name))
        , m_decoders(std::move(make), kConcurrentUtterances)
        , m_previews(std::move(makePreview), 1)
    {
        const int rate = int(cmd_ln_int32_r(first->config, "-frate"));
        m_frameRate = rate > 0 ? rate : 100;
        const qsizetype dash = m_name.indexOf(QLatin1Char('-'));
        m_language = dash > 0 ? m_name.left(dash) : m_name;
        m_decoders.idle.push_back(first.get());
        m_decoders.engines.push_back(std::move(first));
    }

    QString modelName() const override { return m_name; }
    const RecognizerTokenizer* tokenizer() const override { return nullptr; }
    QSet<DecodingOption> honouredOptions() const override
    {
        return {DecodingOption::withoutTimestamps, DecodingOption::wordTimestamps};
    }

    Result<std::vector<TranscriptionResult>, RecognizerError> transcribe(
        const std::vector<float>& samples, const DecodingOptions& options, std::stop_token cancel) override;
    std::unique_ptr<RecognizerStream> beginStream() override;

    // A meeting decodes its microphone and its system lane at once, each on a decoder of its own; a third caller
    // waits for one of them. The second decoder is loaded when two decodes first overlap. A live preview has a
    // decoder of its own, loaded at the first, so it never waits for the lanes' decodes nor holds them up.
    static constexpr size_t kConcurrentUtterances = 2;

    // An idle decoder for a preview or not; the main decoders serve previews when none for them could be loaded.
    PocketsphinxEngine* acquire(bool preview)
    {
        std::unique_lock lock(m_poolMutex);
        if (PocketsphinxEngine* engine = preview ? take(m_previews, lock) : nullptr)
            return engine;
        return take(m_decoders, lock);
    }
    void release(PocketsphinxEngine* engine)
    {
        {
            std::lock_guard lock(m_poolMutex);
            (engine->preview ? m_previews : m_decoders).idle.push_back(engine);
        }
        m_released.notify_all(); // the two pools' callers wait on one condition
    }

private:
    // An idle decoder of `pool`, loading one more while fewer than its limit exist, else waiting for one; null when
    // the pool has none and can load none.
    PocketsphinxEngine* take(EnginePool& pool, std::unique_lock<std::mutex>& lock)
    {
        for (;;) {
            if (!pool.idle.empty()) {
                PocketsphinxEngine* engine = pool.idle.back();
                pool.idle.pop_back();
                return engine;
            }
            if (pool.canGrow && pool.engines.size() + pool.loading < pool.limit) {
                ++pool.loading;
                lock.unlock();
                std::unique_ptr<PocketsphinxEngine> made = pool.make();
                lock.lock();
                --pool.loading;
                if (made) {
                    pool.engines.push_back(std::move(made));
                    return pool.engines.back().get();
                }
                pool.canGrow = false; // out of memory or files gone: the decoders loaded serve everyone
                continue;
            }
            if (pool.engines.empty() && pool.loading == 0)
                return nullptr;
            m_released.wait(lock);
        }
    }

    // The channel estimate of a whole buffer, taken once for the parts cut from it.
    struct Channel {
        bool known = false;
        std::optional<std::vector<mfcc_t>> mean;
    };
    // One utterance over `samples`, a part of `whole`, its times counted from the part's first sample.
    Result<TranscriptionResult, RecognizerError> decodePart(std::span<const float> samples,
        std::span<const float> whole, SearchWidth width, Channel& channel, const DecodingOptions& options,
        const std::stop_token& cancel);
    friend class PocketsphinxStream;
    struct Word {
        QString text;
        int firstFrame;
        int lastFrame;
        double lnPosterior;
    };
    std::vector<RecognizedSegment> segmentsOf(const std::vector<Word>& words, const std::vector<int>& gaps,
        const DecodingOptions& options, double seconds) const;
    // The finished utterance's words on `decoder` as segments, with the transcript joined from them.
    TranscriptionResult resultOfUtterance(ps_decoder_t* decoder, const DecodingOptions& options, double seconds) const;

    QString m_name;
    QString m_language;
    int m_frameRate = 100;
    std::mutex m_poolMutex;
    std::condition_variable m_released;
    EnginePool m_decoders;
    EnginePool m_previews;
};

// A decoder held for one caller, given back when it goes.
class EngineLease {
public:
    EngineLease(PocketsphinxPipeline& pipeline, bool preview)
        : m_pipeline(pipeline)
        , m_engine(pipeline.acquire(preview))
    {
    }
    ~EngineLease() { m_pipeline.release(m_engine); }
    EngineLease(const EngineLease&) = delete;
    EngineLease& operator=(const EngineLease&) = delete;
    PocketsphinxEngine& operator*() const { return *m_engine; }
    PocketsphinxEngine* operator->() const { return m_engine; }

private:
    PocketsphinxPipeline& m_pipeline;
    PocketsphinxEngine* m_engine;
};

// One utterance on a decoder of the pipeline, which it holds from start to finish. ps_process_raw does the search
// for each block as it comes, so finish() is left with the end of the search and the lattice posteriors.
//
// Each utterance is normalised by its own channel: the decoder's live cepstral mean would otherwise carry over from
// whatever it decoded last (another lane, another microphone), so a result would depend on the one before it. The
// audio is held back until a second of it carries energy (at most ChannelEstimate::kMaxHeldSeconds) and its mean
// cepstrum seeds the normalisation; then it is decoded, and the rest as it comes, the live update going on as the
// utterance grows. A second brings the word error rate on flite's sentences to that of the whole utterance's mean; half
// a second leaves it three times higher. A decode of a whole buffer takes its estimate from all of it.
class PocketsphinxStream final : public RecognizerStream {
public:
    explicit PocketsphinxStream(PocketsphinxPipeline& pipeline, bool preview = false)
        : m_pipeline(pipeline)
        , m_engine(pipeline, preview)
    {
    }
    ~PocketsphinxStream() override
    {
        if (m_open && m_started)
            ps_end_utt(m_engine->decoder);
    }

    // The channel estimate over all of `samples`, for utterances cut from them; none without a frame with energy.
    std::optional<std::vector<mfcc_t>> estimateOver(std::span<const float> samples)
    {
        QElapsedTimer timer;
        timer.start();
        ChannelEstimate whole(ps_get_fe(m_engine->decoder));
        constexpr size_t kBlock = 16000;
        for (size_t at = 0; at < samples.size(); at += kBlock) {
            toPcm(samples.subspan(at, std::min(kBlock, samples.size() - at)));
            whole.add(m_pcm);
            m_pcm.clear();
        }
        m_timings.audioProcessing += double(timer.nsecsElapsed()) / 1e9;
        return whole.finish();
    }
    // Starts the utterance on an estimate taken beforehand, on the search of `width`.
    Result<void, RecognizerError> startOn(const std::optional<std::vector<mfcc_t>>& mean, SearchWidth width)
    {
        m_given = mean;
        m_meanGiven = true;
        m_width = width;
        return decodeHeld();
    }

    Result<void, RecognizerError> feed(std::span<const float> samples) override
    {
        using R = Result<void, RecognizerError>;
        if (!m_open)
            return R::failure(m_begun && !m_started ? startFailure() : ended());
        QElapsedTimer timer;
        timer.start();
        const size_t from = m_pcm.size();
        toPcm(samples);
        if (!m_begun)
            estimate().add(std::span<const int16>(m_pcm).subspan(from));
        m_timings.audioProcessing += double(timer.nsecsElapsed()) / 1e9;
        m_fed += qsizetype(samples.size());
        if (!m_begun && m_estimate->frames() < m_pipeline.m_frameRate
            && m_pcm.size() < size_t(ChannelEstimate::kMaxHeldSeconds * 16000))
            return R::ok();
        return decodeHeld();
    }

    Result<std::vector<TranscriptionResult>, RecognizerError> finish(const DecodingOptions& options) override
    {
        using R = Result<std::vector<TranscriptionResult>, RecognizerError>;
        if (!m_open)
            return R::failure(m_begun && !m_started ? startFailure() : ended());
        if (auto fed = decodeHeld(); !fed)
            return R::failure(fed.error());
        m_open = false;
        QElapsedTimer timer;
        timer.start();
        if (ps_end_utt(m_engine->decoder) < 0)
            return R::failure(
                {RecognizerError::Kind::decodeFailed, QStringLiteral("pocketsphinx could not end the utterance")});
        // With best-path search on, this computes the lattice posteriors that the segment iterator reads.
        ps_get_prob(m_engine->decoder);
        m_timings.decodingLoop += double(timer.nsecsElapsed()) / 1e9;
        timer.restart();
        const double seconds = double(m_fed) / 16000.0;
        TranscriptionResult result = m_pipeline.resultOfUtterance(m_engine->decoder, options, seconds);
        result.timings = m_timings;
        result.timings.inputAudioSeconds = seconds;
        // The time spent in this stream's calls, not the time it stayed open.
        result.timings.fullPipeline
            = m_timings.audioProcessing + m_timings.decodingLoop + double(timer.nsecsElapsed()) / 1e9;
        return R::ok({std::move(result)});
    }

    qsizetype fedSamples() const override { return m_fed; }

private:
    static RecognizerError startFailure()
    {
        return {RecognizerError::Kind::decodeFailed, QStringLiteral("pocketsphinx could not start an utterance")};
    }
    static RecognizerError ended()
    {
        return {RecognizerError::Kind::decodeFailed, QStringLiteral("the utterance has ended")};
    }

    void toPcm(std::span<const float> samples)
    {
        const size_t from = m_pcm.size();
        m_pcm.resize(from + samples.size());
        std::transform(samples.begin(), samples.end(), m_pcm.begin() + qsizetype(from),
            [](float s) { return int16(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f)); });
    }

    ChannelEstimate& estimate()
    {
        if (!m_estimate)
            m_estimate.emplace(ps_get_fe(m_engine->decoder));
        return *m_estimate;
    }

    // Starts the utterance on the channel estimate once, then decodes what is held.
    Result<void, RecognizerError> decodeHeld()
    {
        using R = Result<void, RecognizerError>;
        ps_decoder_t* decoder = m_engine->decoder;
        QElapsedTimer timer;
        timer.start();
        if (!m_begun) {
            m_begun = true;
            const auto mean = m_meanGiven ? m_given : estimate().finish();
            m_engine->select(m_width);
            // A new stream per utterance: frame numbers (and so segment times) count from its first sample.
            m_started = ps_start_stream(decoder) >= 0;
            if (m_started) {
                // No frame with energy keeps the model's own estimate, not the last utterance's.
                cmn_live_set(ps_get_feat(decoder)->cmn_struct, mean ? mean->data() : m_engine->initialMean.data());
                m_started = ps_start_utt(decoder) >= 0;
            }
            if (!m_started) {
                m_open = false;
                return R::failure(startFailure());
            }
        }
        const bool fed = m_pcm.empty() || ps_process_raw(decoder, m_pcm.data(), m_pcm.size(), FALSE, FALSE) >= 0;
        m_pcm.clear();
        m_timings.decodingLoop += double(timer.nsecsElapsed()) / 1e9;
        if (!fed) {
            m_open = false;
            ps_end_utt(decoder);
            return R::failure(
                {RecognizerError::Kind::decodeFailed, QStringLiteral("pocketsphinx could not process the audio")});
        }
        return R::ok();
    }

    PocketsphinxPipeline& m_pipeline;
    EngineLease m_engine;
    std::optional<ChannelEstimate> m_estimate; // until the utterance starts
    bool m_meanGiven = false;
    std::optional<std::vector<mfcc_t>> m_given;
    SearchWidth m_width = SearchWidth::full;
    bool m_begun = false; // the utterance has been started, or tried to
    bool m_started = false;
    bool m_open = true;
    qsizetype m_fed = 0;
    std::vector<int16> m_pcm; // audio not yet decoded: what is held, then each block as it comes
    WhisperTimingsValues m_timings;
};

std::unique_ptr<RecognizerStream> PocketsphinxPipeline::beginStream()
{
    return std::make_unique<PocketsphinxStream>(*this);
}

// A pause this long between words starts a new segment, as a pause ends a Whisper segment.
constexpr double kSegmentPauseSeconds = 0.5;

Result<TranscriptionResult, RecognizerError> PocketsphinxPipeline::decodePart(std::span<const float> samples,
    std::span<const float> whole, SearchWidth width, Channel& channel, const DecodingOptions& options,
    const std::stop_token& cancel)
{
    using R = Result<TranscriptionResult, RecognizerError>;
    PocketsphinxStream stream(*this, width == SearchWidth::preview);
    if (!channel.known) {
        channel.mean = stream.estimateOver(whole);
        channel.known = true;
    }
    if (auto started = stream.startOn(channel.mean, width); !started)
        return R::failure(started.error());
    // Quarter-second blocks, so a cancellation is seen within a fraction of a second of audio.
    constexpr size_t kBlock = 4000;
    for (size_t at = 0; at < samples.size(); at += kBlock) {
        if (cancel.stop_requested())
            return R::failure({RecognizerError::Kind::cancelled, QStringLiteral("decode cancelled")});
        if (auto fed = stream.feed(samples.subspan(at, std::min(kBlock, samples.size() - at))); !fed)
            return R::failure(fed.error());
    }
    auto result = stream.finish(options);
    if (!result)
        return R::failure(result.error());
    return R::ok(std::move(result.value().front()));
}

Result<std::vector<TranscriptionResult>, RecognizerError> PocketsphinxPipeline::transcribe(
    const std::vector<float>& samples, const DecodingOptions& options, std::stop_token cancel)
{
    using R = Result<std::vector<TranscriptionResult>, RecognizerError>;
    QElapsedTimer total;
    total.start();
    const std::span<const float> all(samples);
    if (cancel.stop_requested())
        return R::failure({RecognizerError::Kind::cancelled, QStringLiteral("decode cancelled")});
    // Without timestamps the one segment spans the buffer: it is decoded whole.
    const auto parts = options.withoutTimestamps ? std::vector<DecodePart> {{0, all.size()}} : DecodeParts::plan(all);
    TranscriptionResult merged;
    merged.language = m_language;
    QStringList texts;
    // One channel for the whole buffer: a part that holds only a faint echo is heard as faint, as it was beside the
    // speech around it, not raised to the level of speech by a normalisation of its own.
    Channel channel;
    for (const auto& [begin, end, quiet] : parts) {
        // A preview's every part runs the preview's search, which is bounded tighter than the quiet one.
        const SearchWidth width
            = options.provisional ? SearchWidth::preview : (quiet ? SearchWidth::quiet : SearchWidth::full);
        auto part = decodePart(all.subspan(begin, end - begin), all, width, channel, options, cancel);
        if (!part)
            return R::failure(part.error());
        const float offset = float(double(begin) / 16000.0);
        for (RecognizedSegment& segment : part.value().segments) {
            segment.start += offset;
            segment.end += offset;
            for (RecognizedWord& word : segment.words) {
                word.start += offset;
                word.end += offset;
            }
            texts.append(segment.text);
            merged.segments.push_back(std::move(segment));
        }
        merged.timings += part.value().timings;
    }
    merged.text = texts.join(QLatin1Char(' '));
    merged.timings.inputAudioSeconds = double(all.size()) / 16000.0;
    merged.timings.fullPipeline = double(total.nsecsElapsed()) / 1e9;
    return R::ok({std::move(merged)});
}

TranscriptionResult PocketsphinxPipeline::resultOfUtterance(
    ps_decoder_t* decoder, const DecodingOptions& options, double seconds) const
{
    TranscriptionResult result;
    result.language = m_language;
    // Words with their frames and posteriors; gaps[i] is the count of non-speech frames before word i.
    logmath_t* lmath = ps_get_logmath(decoder);
    std::vector<Word> words;
    std::vector<int> gaps;
    int gap = 0;
    for (ps_seg_t* seg = ps_seg_iter(decoder); seg; seg = ps_seg_next(seg)) {
        int first = 0, last = 0;
        ps_seg_frames(seg, &first, &last);
        const char* word = ps_seg_word(seg);
        if (isFiller(word)) {
            gap += last - first + 1;
            continue;
        }
        int32 ascr = 0, lscr = 0, lback = 0;
        const int32 post = ps_seg_prob(seg, &ascr, &lscr, &lback);
        words.push_back({spelling(word), first, last, std::min(0.0, logmath_log_to_ln(lmath, post))});
        gaps.push_back(gap);
        gap = 0;
    }
    result.segments = segmentsOf(words, gaps, options, seconds);
    QStringList texts;
    for (const auto& s : result.segments)
        texts.append(s.text);
    result.text = texts.join(QLatin1Char(' '));
    return result;
}

// How pocketsphinx's scores become the Whisper fields:
// - avgLogprob: the mean over the segment's words of the natural log of each word's lattice posterior (the
//   probability that this word, at this time, is what was said). Whisper averages token log-probabilities; a
//   word's posterior is the nearest thing pocketsphinx has, on the same scale (0 is certain, below -1 is poor).
// - noSpeechProb: pocketsphinx has no no-speech model. The share of the segment's frames (from its first
//   word's start to its last word's end) that the decoder aligned to silence or noise stands in for it: 0 for
//   continuous speech, rising as the words thin out. Audio with no words gives no segment at all.
std::vector<RecognizedSegment> PocketsphinxPipeline::segmentsOf(
    const std::vector<Word>& words, const std::vector<int>& gaps, const DecodingOptions& options, double seconds) const
{
    std::vector<RecognizedSegment> segments;
    const double frame = 1.0 / m_frameRate;
    const int pauseFrames = int(kSegmentPauseSeconds * m_frameRate);
    size_t begin = 0;
    while (begin < words.size()) {
        size_t end = begin + 1;
        while (end < words.size() && (options.withoutTimestamps || gaps[end] < pauseFrames))
            ++end;
        RecognizedSegment segment;
        QStringList texts;
        double lnSum = 0;
        int silent = 0;
        for (size_t i = begin; i < end; ++i) {
            texts.append(words[i].text);
            lnSum += words[i].lnPosterior;
            if (i > begin)
                silent += gaps[i];
            if (options.wordTimestamps)
                segment.words.push_back({words[i].text, float(words[i].firstFrame * frame),
                    float((words[i].lastFrame + 1) * frame), float(std::exp(words[i].lnPosterior))});
        }
        const int span = words[end - 1].lastFrame + 1 - words[begin].firstFrame;
        segment.text = texts.join(QLatin1Char(' '));
        segment.avgLogprob = float(lnSum / double(end - begin));
        segment.noSpeechProb = span > 0 ? std::clamp(float(silent) / float(span), 0.0f, 1.0f) : 0.0f;
        if (options.withoutTimestamps) {
            segment.start = 0;
            segment.end = float(seconds);
        } else {
            segment.start = float(words[begin].firstFrame * frame);
            segment.end = float((words[end - 1].lastFrame + 1) * frame);
        }
        segments.push_back(std::move(segment));
        begin = end;
    }
    return segments;
}

} // namespace

std::optional<PocketsphinxRecognizer::ModelFiles> PocketsphinxRecognizer::resolveModel(const QString& folder)
{
    return findModelFiles(folder);
}

QString PocketsphinxRecognizer::defaultModelRoot()
{
    return QStringLiteral("/usr/share/pocketsphinx/model");
}

PocketsphinxRecognizer::PocketsphinxRecognizer(QString modelRoot)
    : m_root(std::move(modelRoot))
{
}

QStringList PocketsphinxRecognizer::availableModels() const
{
    QStringList names;
    for (const QString& sub : QDir(m_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (resolveModel(QDir(m_root).filePath(sub)))
            names.append(sub);
    }
    return names;
}

Result<std::unique_ptr<RecognizerPipeline>, RecognizerError> PocketsphinxRecognizer::load(
    const RecognizerConfig& config)
{
    using R = Result<std::unique_ptr<RecognizerPipeline>, RecognizerError>;
    const QString folder = config.modelFolder.isEmpty() ? QDir(m_root).filePath(config.modelName) : config.modelFolder;
    const auto files = (config.modelName.contains(QLatin1Char('/')) || config.modelName == QLatin1String(".."))
            && config.modelFolder.isEmpty()
        ? std::nullopt // a name never reaches outside the model root
        : resolveModel(folder);
    if (!files)
        return R::failure({RecognizerError::Kind::modelNotFound,
            QStringLiteral("no pocketsphinx model \"%1\" in %2").arg(config.modelName, folder)});

    // The decoder writes its whole configuration and progress to stderr; the caller logs what matters.
    static std::once_flag quiet;
    std::call_once(quiet, [] { err_set_logfp(nullptr); });

    const QByteArray hmm = files->acoustic.toUtf8();
    const QByteArray lm = files->languageModel.toUtf8();
    const QByteArray dict = files->dictionary.toUtf8();
    // A preview's decoder has the preview's search bound and frame step from its loading.
    const auto configure = [hmm, lm, dict](bool preview) {
        cmd_ln_t* c = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
            dict.constData(), "-samprate", "16000", "-bestpath", "yes", "-remove_silence", "no",
            static_cast<char*>(nullptr));
        if (c && preview) {
            cmd_ln_set_int32_r(c, "-ds", kPreviewFrameStep);
            cmd_ln_set_int32_r(c, "-maxhmmpf", kPreviewSearch.modelsPerFrame);
            cmd_ln_set_int32_r(c, "-maxwpf", kPreviewSearch.wordsPerFrame);
        }
        return c;
    };
    cmd_ln_t* cmd = configure(false);
    if (!cmd)
        return R::failure({RecognizerError::Kind::loadFailed,
            QStringLiteral("pocketsphinx rejected the model paths in %1").arg(folder)});
    ps_decoder_t* decoder = ps_init(cmd);
    if (!decoder) {
        cmd_ln_free_r(cmd);
        return R::failure({RecognizerError::Kind::loadFailed,
            QStringLiteral("pocketsphinx could not load the model in %1").arg(folder)});
    }
    const auto maker = [configure](bool preview) -> EngineMaker {
        return [configure, preview]() -> std::unique_ptr<PocketsphinxEngine> {
            cmd_ln_t* c = configure(preview);
            if (!c)
                return nullptr;
            ps_decoder_t* d = ps_init(c);
            if (!d) {
                cmd_ln_free_r(c);
                return nullptr;
            }
            return std::make_unique<PocketsphinxEngine>(c, d, preview);
        };
    };
    return R::ok(std::make_unique<PocketsphinxPipeline>(
        config.modelName, maker(false), maker(true), std::make_unique<PocketsphinxEngine>(cmd, decoder)));
}

} // namespace tollvane
