#include "packages/ArrayKit/BlockQuant.h"
#include "packages/WhisperRunner/WhisperRunner.h"
#include "packages/WhisperRunner/tests/WhisperFixture.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace whisper;
using namespace whisper::testing;

namespace {

struct Reference {
    std::vector<float> mel, encoder, steps;
    std::vector<int> prefix, sampled;
    double avgLogprob = 0, noSpeech = 0, firstLogprob = 0, compression = 0, minMargin = 0;
    std::vector<std::string> segments; // "start end avg nospeech hex"
};

std::vector<int> ints(std::istringstream& s)
{
    std::vector<int> out;
    for (int v; s >> v;)
        out.push_back(v);
    return out;
}

Reference reference(
    const std::string& name, const std::string& modelPath, const std::string& audio, const std::string& extra)
{
    const auto dir = workFolder() / ("ref-" + name);
    runScript("reference " + modelPath + " " + audio + " " + dir.string() + " " + extra);
    Reference r;
    r.mel = readFloats(dir / "mel.f32");
    r.encoder = readFloats(dir / "encoder.f32");
    if (!std::filesystem::exists(dir / "window.txt"))
        return r;
    r.steps = readFloats(dir / "steps.f32");
    std::ifstream w(dir / "window.txt");
    for (std::string line; std::getline(w, line);) {
        std::istringstream s(line);
        std::string key;
        s >> key;
        if (key == "prefix")
            r.prefix = ints(s);
        else if (key == "sampled")
            r.sampled = ints(s);
        else if (key == "avg_logprob")
            s >> r.avgLogprob;
        else if (key == "no_speech")
            s >> r.noSpeech;
        else if (key == "first_logprob")
            s >> r.firstLogprob;
        else if (key == "compression")
            s >> r.compression;
        else if (key == "min_margin")
            s >> r.minMargin;
    }
    std::ifstream seg(dir / "segments.txt");
    for (std::string line; std::getline(seg, line);)
        r.segments.push_back(line);
    return r;
}

std::string audio(const std::string& name, double seconds)
{
    const auto path = workFolder() / (name + ".f32");
    if (!std::filesystem::exists(path))
        runScript("audio " + path.string() + " --seconds " + std::to_string(seconds));
    return path.string();
}

// The largest difference, relative to the reference's largest magnitude (at least 1).
double maxError(const std::vector<float>& got, const float* want, std::size_t count)
{
    double err = 0, scale = 1;
    for (std::size_t i = 0; i < count; ++i) {
        err = std::max(err, double(std::abs(got[i] - want[i])));
        scale = std::max(scale, double(std::abs(want[i])));
    }
    return err / scale;
}

RunnerOptions referenceOptions(bool timestamps)
{
    RunnerOptions o;
    o.withoutTimestamps = !timestamps;
    o.temperatureFallbackCount = 0; // the reference decodes at temperature 0 only
    o.skipSpecialTokens = true;
    o.suppressTokens = {3, 10};
    return o;
}

struct StageCase {
    const char* name;
    const char* modelArgs;
    double seconds;
    bool timestamps;
    const char* prompt;
    // Stated tolerances, relative to the largest reference value: float32 against float64.
    double encoderTolerance, logitTolerance;
};

const StageCase stageCases[] = {
    {"f16", "--kind f16", 7.3, true, "", 2e-4, 2e-4},
    {"f16-prompt-no-ts", "--kind f16", 7.3, false, "Kubernetes, caf\xC3\xA9.", 2e-4, 2e-4},
    {"q8_0-multilingual-128", "--kind q8_0 --mels 128 --multilingual --seed 3", 7.3, true, "", 2e-4, 2e-4},
    {"q5_0", "--kind q5_0 --seed 4", 7.3, true, "", 2e-4, 2e-4},
    {"q5_1", "--kind q5_1 --seed 5", 7.3, true, "", 2e-4, 2e-4},
    {"q4_0", "--kind q4_0 --seed 6", 7.3, true, "", 2e-4, 2e-4},
    {"f16-two-windows", "--kind f16 --seed 2", 41.0, true, "", 2e-4, 2e-4},
};

} // namespace

class WhisperStages : public ::testing::TestWithParam<StageCase> { };

// Each stage against the numpy reference: features, encoder output, the decoder's logits at every step of
// the reference's own greedy decode (fed the same tokens), the greedy tokens, and the segments of the
// whole transcription with the seek rule.
TEST_P(WhisperStages, MatchTheNumpyReference)
{
    const StageCase& c = GetParam();
    const std::string modelPath = model(c.name, c.modelArgs);
    const std::string audioPath = audio("audio-" + std::to_string(int(c.seconds * 10)), c.seconds);
    std::string extra = std::string("--suppress 3,10") + (c.timestamps ? "" : " --no-timestamps");
    if (*c.prompt)
        extra += " --prompt '" + std::string(c.prompt) + "'";
    const Reference ref = reference(c.name, modelPath, audioPath, extra);

    const auto runner = WhisperRunner::load(modelPath);
    const std::vector<float> samples = readFloats(audioPath);
    const LogMel mel = runner->logMel(samples.data(), samples.size());
    ASSERT_EQ(std::size_t(mel.mels) * std::size_t(mel.frames), ref.mel.size());
    EXPECT_LT(maxError(mel.values, ref.mel.data(), ref.mel.size()), 1e-4) << "log-mel";

    const std::vector<float> encoded = runner->network().encode(mel.window(0));
    ASSERT_EQ(encoded.size(), ref.encoder.size());
    EXPECT_LT(maxError(encoded, ref.encoder.data(), ref.encoder.size()), c.encoderTolerance) << "encoder";

    RunnerOptions options = referenceOptions(c.timestamps);
    if (*c.prompt)
        options.promptTokens = runner->vocabulary().encode(std::string(" ") + c.prompt);
    int sotIndex = 0;
    EXPECT_EQ(runner->startSequence(options, sotIndex), ref.prefix);

    // Step by step on the reference's tokens, so one early difference cannot hide the later steps.
    const int nVocab = runner->vocabulary().size();
    DecoderCache cache = runner->network().newCache(encoded);
    std::vector<float> logits;
    runner->network().feed(cache, ref.prefix.data(), int(ref.prefix.size()), {int(ref.prefix.size()) - 1}, logits);
    const std::size_t steps = ref.steps.size() / std::size_t(nVocab);
    ASSERT_GE(steps, ref.sampled.size());
    double worst = 0;
    for (std::size_t s = 0; s < steps; ++s) {
        worst = std::max(worst, maxError(logits, ref.steps.data() + s * std::size_t(nVocab), std::size_t(nVocab)));
        if (s < ref.sampled.size())
            runner->network().feed(cache, &ref.sampled[s], 1, {0}, logits);
    }
    EXPECT_LT(worst, c.logitTolerance) << "decoder logits over " << steps << " steps";

    StageTimes times;
    const WindowDecode greedy = runner->decodeWindow(encoded, options, 0.0f, times);
    EXPECT_EQ(greedy.sampled, ref.sampled) << "greedy tokens (smallest top-two margin " << ref.minMargin << ")";
    EXPECT_NEAR(greedy.avgLogprob, ref.avgLogprob, 1e-3);
    EXPECT_NEAR(greedy.firstLogprob, ref.firstLogprob, 1e-3);
    EXPECT_NEAR(greedy.noSpeechProb, ref.noSpeech, 1e-4);
    EXPECT_NEAR(greedy.compressionRatio, ref.compression, 1e-4);

    const RunnerResult result = runner->transcribe(samples.data(), samples.size(), options);
    ASSERT_EQ(result.segments.size(), ref.segments.size());
    for (std::size_t i = 0; i < ref.segments.size(); ++i) {
        std::istringstream s(ref.segments[i]);
        double start, end, avg, noSpeech;
        std::string bytes;
        s >> start >> end >> avg >> noSpeech >> bytes;
        const Segment& seg = result.segments[i];
        EXPECT_NEAR(seg.start, start, 1e-3) << i;
        EXPECT_NEAR(seg.end, end, 1e-3) << i;
        EXPECT_NEAR(seg.avgLogprob, avg, 1e-3) << i;
        EXPECT_NEAR(seg.noSpeechProb, noSpeech, 1e-4) << i;
        EXPECT_EQ(hex(runner->vocabulary().decodeBytes(seg.tokens)), bytes) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    ReducedModels, WhisperStages, ::testing::ValuesIn(stageCases), [](const ::testing::TestParamInfo<StageCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(WhisperBlockProduct, ManyRowsAndFewRowsAgreeWithTheExpandedMatrix)
{
    // The two paths of the block product (few rows stream the blocks, many rows expand panels) against a
    // plain product with the expanded matrix, for every kind the files use.
    const auto file = WhisperModelFile::open(model("q5_1", "--kind q5_1 --seed 5"));
    for (const char* name : {"encoder.blocks.0.mlp.0.weight", "encoder.blocks.1.mlp.2.weight"}) {
        const TensorView& w = file->tensor(name);
        const std::int64_t n = w.shape[0], k = w.shape[1];
        std::vector<float> full(std::size_t(n * k));
        arraykit::expandBlocks(arraykit::BlockKind::q5_1, w.data, n * k, full.data());
        for (std::int64_t m : {1, 3, 40}) {
            std::vector<float> x(std::size_t(m * k)), y(std::size_t(m * n)), want(y.size());
            for (std::size_t i = 0; i < x.size(); ++i)
                x[i] = std::sin(float(i) * 0.37f);
            arraykit::blockProduct(arraykit::BlockKind::q5_1, w.data, n, k, x.data(), m, y.data());
            for (std::int64_t i = 0; i < m; ++i)
                for (std::int64_t j = 0; j < n; ++j) {
                    double s = 0;
                    for (std::int64_t l = 0; l < k; ++l)
                        s += double(x[std::size_t(i * k + l)]) * full[std::size_t(j * k + l)];
                    want[std::size_t(i * n + j)] = float(s);
                }
            EXPECT_LT(maxError(y, want.data(), want.size()), 1e-5) << name << " m=" << m;
        }
    }
}

TEST(WhisperDecoding, FallsBackToHigherTemperaturesWhenTheDecodeRepeatsItself)
{
    const std::string modelPath = model("f16", "--kind f16");
    const auto runner = WhisperRunner::load(modelPath);
    const std::vector<float> samples = readFloats(audio("audio-73", 7.3));
    RunnerOptions options; // the dictation defaults, fallback included
    options.sampleLength = 40;
    options.compressionRatioThreshold = -1.0f; // every decode counts as repeating itself: all attempts are made
    const RunnerResult hot = runner->transcribe(samples.data(), samples.size(), options);
    EXPECT_EQ(hot.timings.totalDecodingFallbacks, 5);
    ASSERT_FALSE(hot.segments.empty());
    EXPECT_FLOAT_EQ(hot.segments[0].temperature, 1.0f);

    options.compressionRatioThreshold.reset();
    options.logProbThreshold.reset();
    options.firstTokenLogProbThreshold.reset();
    const RunnerResult cold = runner->transcribe(samples.data(), samples.size(), options);
    EXPECT_EQ(cold.timings.totalDecodingFallbacks, 0);
    ASSERT_FALSE(cold.segments.empty());
    EXPECT_FLOAT_EQ(cold.segments[0].temperature, 0.0f);
    EXPECT_LE(cold.segments[0].tokens.size(), 40u);
}

TEST(WhisperDecoding, SkipsAWindowTheModelCallsSilentAndShowsSpecialTokensWhenAsked)
{
    const auto runner = WhisperRunner::load(model("f16", "--kind f16"));
    const std::vector<float> samples = readFloats(audio("audio-73", 7.3));
    RunnerOptions options = referenceOptions(true);
    options.noSpeechThreshold = -1.0f; // every window counts as silent
    options.logProbThreshold = 100.0f;
    EXPECT_TRUE(runner->transcribe(samples.data(), samples.size(), options).segments.empty());

    options = referenceOptions(true);
    options.skipSpecialTokens = false;
    options.sampleLength = 20;
    const RunnerResult shown = runner->transcribe(samples.data(), samples.size(), options);
    ASSERT_FALSE(shown.segments.empty());
    EXPECT_EQ(shown.segments[0].text.rfind("<|", 0), 0u) << shown.segments[0].text;
}

TEST(WhisperDecoding, StopsWhenTheCallerAsks)
{
    const auto runner = WhisperRunner::load(model("f16", "--kind f16"));
    const std::vector<float> samples = readFloats(audio("audio-73", 7.3));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(
        runner->transcribe(samples.data(), samples.size(), referenceOptions(true), stop.get_token()), Cancelled);
}

TEST(WhisperDecoding, RefusesAFeatureWindowOfAnotherSizeAndTokensPastTheContext)
{
    const auto runner = WhisperRunner::load(model("f16", "--kind f16"));
    const int mels = runner->network().hparams().nMels;
    for (const std::size_t size : {std::size_t(0), std::size_t(mels) * windowFrames - 1, std::size_t(mels) * 1500})
        EXPECT_THROW(runner->network().encode(std::vector<float>(size)), std::invalid_argument) << size;
    DecoderCache cache
        = runner->network().newCache(runner->network().encode(std::vector<float>(std::size_t(mels) * windowFrames)));
    std::vector<float> logits;
    const int token = runner->vocabulary().sot();
    const std::vector<int> many(std::size_t(runner->network().hparams().nTextCtx + 1), token);
    EXPECT_THROW(runner->network().feed(cache, many.data(), int(many.size()), {0}, logits), std::out_of_range);
    const int unknown = runner->vocabulary().size();
    EXPECT_THROW(runner->network().feed(cache, &unknown, 1, {0}, logits), std::out_of_range);
}
