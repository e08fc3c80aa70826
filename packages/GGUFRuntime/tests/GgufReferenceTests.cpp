#include "packages/ArrayKit/detail/Kernels.h"
#include "packages/GGUFRuntime/Runtime.h"
#include "packages/GGUFRuntime/tests/GgufTestModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <set>

using namespace gguftest;

namespace {

struct Loaded {
    TestModel model;
    std::vector<std::uint8_t> bytes;
    std::shared_ptr<gguf::Model> runtime;
};

Loaded load(const ModelShape& shape, std::uint32_t seed)
{
    Loaded l {makeQwen3(shape, seed), {}, {}};
    l.bytes = l.model.writer.bytes();
    l.runtime = gguf::Model::fromFile(
        gguf::GgufFile::parse(reinterpret_cast<const std::byte*>(l.bytes.data()), l.bytes.size()));
    return l;
}

// Float32 products over hundreds of terms against the double reference: a few parts in a thousand of the
// logits' spread. Where the CPU has integer dot products, batches of any size multiply every block kind
// on inputs rounded to int8 per block of 32: every input moves by up to half a step, 1/254 of its
// block's largest value, a random error of a few parts in a thousand of each product's output. Through the
// products of two layers and the head it reaches a little over 1% of the spread on these models (1.4% at
// worst here, the key-value cache's float16 rounding included), so those runs allow 2%.
double tolerance()
{
    return arraykit::detail::kernels().isa == arraykit::detail::Isa::generic ? 2e-3 : 2e-2;
}

void expectClose(std::span<const float> got, const std::vector<double>& want)
{
    ASSERT_EQ(got.size(), want.size());
    double spread = 0, worst = 0;
    for (double w : want)
        spread = std::max(spread, std::abs(w));
    for (std::size_t i = 0; i < want.size(); ++i)
        worst = std::max(worst, std::abs(double(got[i]) - want[i]));
    EXPECT_LT(worst, tolerance() * spread + 1e-4) << "spread " << spread;
}

// Every test below runs on the float kernels and, where the CPU has them, on the integer ones.
struct EachIsa {
    std::vector<arraykit::detail::Isa> isas = arraykit::detail::supportedIsas();
    ~EachIsa() { arraykit::detail::setIsa(isas.back()); }
};

// Mean |logit - reference| as a share of the reference's largest |logit|.
template<class Logits> double meanShareOfSpread(const Logits& got, const std::vector<double>& want)
{
    double spread = 0, total = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        spread = std::max(spread, std::abs(want[i]));
        total += std::abs(double(got[i]) - want[i]);
    }
    return total / double(want.size()) / spread;
}

// The last logits of `tokens` decoded in one batch and token by token: the two take different kernels.
std::pair<std::vector<float>, std::vector<float>> batchAndSingle(gguf::Model& runtime, const std::vector<gguf::Token>& tokens)
{
    auto batch = runtime.newContext({128});
    EXPECT_TRUE(batch->decode(tokens));
    auto single = runtime.newContext({128});
    for (const auto t : tokens)
        EXPECT_TRUE(single->decode(std::span<const gguf::Token>(&t, 1)));
    const auto a = batch->logits(), b = single->logits();
    return {std::vector<float>(a.begin(), a.end()), std::vector<float>(b.begin(), b.end())};
}

std::int32_t argmax(const std::vector<double>& v)
{
    return std::int32_t(std::max_element(v.begin(), v.end()) - v.begin());
}

} // namespace

TEST(GgufReference, LogitsOfAPromptMatchTheReferenceInOneBatchAndInPieces)
{
    EachIsa each;
    for (const auto isa : each.isas)
        for (const bool tied : {false, true}) {
            arraykit::detail::setIsa(isa);
            SCOPED_TRACE(int(isa));
            ModelShape shape;
            shape.tied = tied;
            auto l = load(shape, tied ? 7 : 3);
            const auto& vocab = l.runtime->vocabulary();
            const auto tokens = vocab.tokenize("<|im_start|>user\nHello world, café 12!<|im_end|>\n", true, true);
            ASSERT_GT(tokens.size(), 10u);
            const auto want = referenceLogits(l.model, tokens);

            auto ctx = l.runtime->newContext({64});
            ASSERT_TRUE(ctx->decode(tokens));
            expectClose(ctx->logits(), want);
            EXPECT_EQ(ctx->memoryLength(), int(tokens.size()));

            // The same prompt as a prefix and a rest, through the key-value memory.
            ctx->memoryClear();
            const std::span<const gguf::Token> all(tokens);
            ASSERT_TRUE(ctx->decode(all.first(5)));
            ASSERT_TRUE(ctx->decode(all.subspan(5)));
            expectClose(ctx->logits(), want);

            // Forgetting the tail and decoding another one: only the kept positions count.
            ctx->memoryRemoveFrom(5);
            EXPECT_EQ(ctx->memoryLength(), 5);
            std::vector<gguf::Token> other(tokens.begin(), tokens.begin() + 5);
            other.push_back(tokens[9]);
            other.push_back(tokens[2]);
            ASSERT_TRUE(ctx->decode(std::span<const gguf::Token>(other).subspan(5)));
            expectClose(ctx->logits(), referenceLogits(l.model, other));
        }
}

// A prompt long enough that its products take the many-row layout (x in chunks of rows, W's rows split over
// the threads) and its per-token steps run on the pool, in one batch and from a cached prefix whose
// length is off the kernels' groups of rows.
TEST(GgufReference, ALongPromptMatchesTheReferenceInOneBatchAndAfterAPrefix)
{
    EachIsa each;
    for (const auto isa : each.isas) {
        arraykit::detail::setIsa(isa);
        SCOPED_TRACE(int(isa));
        auto l = load(ModelShape {}, 5);
        std::string text;
        for (int i = 0; i < 10; ++i)
            text += "Hello world, café " + std::to_string(i * 37) + "! ";
        const auto tokens = l.runtime->vocabulary().tokenize(text, false, false);
        ASSERT_GT(tokens.size(), 100u);
        const auto want = referenceLogits(l.model, tokens);
        auto ctx = l.runtime->newContext({256});
        ASSERT_TRUE(ctx->decode(tokens));
        expectClose(ctx->logits(), want);
        ctx->memoryClear();
        const std::span<const gguf::Token> all(tokens);
        ASSERT_TRUE(ctx->decode(all.first(19)));
        ASSERT_TRUE(ctx->decode(all.subspan(19)));
        expectClose(ctx->logits(), want);
    }
}

TEST(GgufReference, GreedyContinuationFollowsTheReferenceTokenForToken)
{
    EachIsa each;
    for (const auto isa : each.isas)
        for (const ModelShape& shape : {ModelShape {}, ModelShape {.floatLayers = true}}) {
            arraykit::detail::setIsa(isa);
            SCOPED_TRACE(std::to_string(int(isa)) + (shape.floatLayers ? " float layers" : ""));
            auto l = load(shape, 11);
            auto tokens = l.runtime->vocabulary().tokenize("Hello world", false, false);
            auto ctx = l.runtime->newContext({64});
            ASSERT_TRUE(ctx->decode(tokens));
            gguf::Sampler greedy({});
            int checked = 0;
            for (int step = 0; step < 12; ++step) {
                const auto want = referenceLogits(l.model, tokens);
                auto sorted = want;
                std::sort(sorted.rbegin(), sorted.rend());
                double spread = 0;
                for (double w : want)
                    spread = std::max(spread, std::abs(w));
                const auto got = greedy.sample(ctx->logits());
                // A tie within what the logits may be off by (twice: either of the two may move) is no fault of
                // either side.
                if (sorted[0] - sorted[1] > 2 * (tolerance() * spread + 1e-4)) {
                    ASSERT_EQ(got, argmax(want)) << "step " << step;
                    ++checked;
                }
                tokens.push_back(got);
                ASSERT_TRUE(ctx->decode(std::span<const gguf::Token>(&tokens.back(), 1)));
            }
            EXPECT_GE(checked, 6);
        }
}

// Each block kind's own agreement, every layer in it: the mean distance of the logits from the reference, as
// a share of their spread, in one batch and token by token (the two take different kernels). x rounded to
// int8 must add no error of its own beyond the rounding: the offset and minimum terms meet the same rounded
// x as the codes, so a kind whose codes are unsigned (q4_0's 0..15 around 8) is no worse than a signed one.
TEST(GgufReference, EachKindsLogitsStayWithinItsBoundOfTheReference)
{
    EachIsa each;
    struct Case {
        Kind kind;
        double bound; // mean |logit - reference| / spread, with x rounded to int8
    };
    // About 1.3 times what each kind gives here. x's own block sums in the offset and minimum terms gave
    // q4_0 0.0026, q4_K 0.0035 and q5_K 0.0027; on the float kernels every kind is within 1e-5.
    for (const auto isa : each.isas)
        for (const auto& c : {Case {Kind::q4_0, 0.0019}, Case {Kind::q8_0, 0.0021}, Case {Kind::q4_K, 0.0030},
                 Case {Kind::q5_K, 0.0024}, Case {Kind::q6_K, 0.0014}}) {
            arraykit::detail::setIsa(isa);
            SCOPED_TRACE(std::to_string(int(isa)) + " kind " + std::to_string(int(c.kind)));
            auto l = load(ModelShape {.layerKind = c.kind}, 17);
            const auto tokens
                = l.runtime->vocabulary().tokenize("Hello world, café 12! The notes of the garden, 2027.", false, false);
            const auto want = referenceLogits(l.model, tokens);
            const auto [batch, single] = batchAndSingle(*l.runtime, tokens);
            const double bound = isa == arraykit::detail::Isa::generic ? 1e-4 : c.bound;
            EXPECT_LT(meanShareOfSpread(batch, want), bound);
            EXPECT_LT(meanShareOfSpread(single, want), bound);
        }
}

// The integer dot products add no error of their own to the rounding of x: over a few prompts (the short
// ones' batches take the few-row layout, the long ones' the many-row one), each block kind's logits, in one
// batch and token by token, lie no farther from the reference than the same rounding done in double does
// (per block of 32, the keys and values in float16 as the cache keeps them). Which
// codes a float's last bits tip over makes each run's rounding a draw of its own, so the two agree on
// average, within a tenth here; an offset or minimum term meeting x's own block sums instead of the
// rounded values' made q4_0, q4_K and q5_K a third to two thirds farther.
TEST(GgufReference, EachKindsIntegerProductsAddNoErrorToTheRoundingOfTheirInputs)
{
    EachIsa each;
    const char* prompts[] = {"Hello world, café 12! The notes of the garden, 2027.",
        "<|im_start|>user\nPlease tidy this: um so the meeting is on friday<|im_end|>\n",
        "A list: apples, pears, 3 plums; and the 4th of July.", "Short one.", "Tidy: um, yes."};
    for (const auto isa : each.isas) {
        if (isa == arraykit::detail::Isa::generic)
            continue;
        arraykit::detail::setIsa(isa);
        for (const Kind kind : {Kind::q4_0, Kind::q8_0, Kind::q4_K, Kind::q5_K, Kind::q6_K}) {
            SCOPED_TRACE(std::to_string(int(isa)) + " kind " + std::to_string(int(kind)));
            auto l = load(ModelShape {.layerKind = kind}, 23);
            double batchTotal = 0, singleTotal = 0, roundedTotal = 0;
            for (const char* text : prompts) {
                const auto tokens = l.runtime->vocabulary().tokenize(text, false, true);
                const auto want = referenceLogits(l.model, tokens);
                const auto rounded = referenceLogits(l.model, tokens, XRounding::int8Blocks);
                const auto [batch, single] = batchAndSingle(*l.runtime, tokens);
                batchTotal += meanShareOfSpread(batch, want);
                singleTotal += meanShareOfSpread(single, want);
                roundedTotal += meanShareOfSpread(rounded, want);
            }
            EXPECT_LT(batchTotal, 1.2 * roundedTotal);
            EXPECT_LT(singleTotal, 1.2 * roundedTotal);
        }
    }
}

// The key-value memory maps its pages a step of positions ahead of the ones decoded: positions decoded one
// at a time past such a step, and a batch that crosses one, keep what was decoded before them.
TEST(GgufReference, PositionsPastTheMappedStepsKeepTheEarlierOnes)
{
    auto l = load(ModelShape {}, 13);
    const std::int32_t count = l.runtime->vocabulary().tokenCount();
    std::vector<gguf::Token> tokens;
    for (int i = 0; i < 300; ++i)
        tokens.push_back(gguf::Token((i * 37 + 5) % count));
    const std::span<const gguf::Token> all(tokens);
    auto ctx = l.runtime->newContext({400});
    ASSERT_TRUE(ctx->decode(all.first(120)));
    for (int i = 120; i < 140; ++i)
        ASSERT_TRUE(ctx->decode(all.subspan(std::size_t(i), 1)));
    expectClose(
        ctx->logits(), referenceLogits(l.model, std::vector<std::int32_t>(tokens.begin(), tokens.begin() + 140)));
    ASSERT_TRUE(ctx->decode(all.subspan(140)));
    expectClose(ctx->logits(), referenceLogits(l.model, tokens));
}

TEST(GgufReference, ShapesAndBatchesOutsideTheContextAreRefused)
{
    auto l = load(ModelShape {}, 5);
    auto ctx = l.runtime->newContext({8});
    const std::vector<gguf::Token> nine(9, 40), four(4, 41);
    EXPECT_FALSE(ctx->decode(nine));
    EXPECT_FALSE(ctx->decode({}));
    EXPECT_TRUE(ctx->decode(four));
    EXPECT_TRUE(ctx->decode(four));
    EXPECT_FALSE(ctx->decode(std::vector<gguf::Token> {1}));
    EXPECT_EQ(ctx->memoryLength(), 8);
    ctx->memoryClear();
    EXPECT_FALSE(ctx->decode(std::vector<gguf::Token> {l.runtime->vocabulary().tokenCount()}));
    EXPECT_FALSE(ctx->decode(std::vector<gguf::Token> {-1}));
    EXPECT_EQ(ctx->memoryLength(), 0);
    EXPECT_THROW(l.runtime->newContext({0}), gguf::Error);
}

// Greedy picks what std::max_element picks: the first of equal largest logits, never a NaN after the first,
// wherever the largest falls against the vector passes' 16 values and their scalar tail.
TEST(GgufSampler, GreedyTakesTheFirstLargestAndSkipsNaNs)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const std::size_t size : {1u, 15u, 16u, 17u, 33u, 70u, 151936u}) {
        for (const std::size_t at : {std::size_t(0), size / 3, size - 1}) {
            std::vector<float> logits(size);
            for (std::size_t i = 0; i < size; ++i)
                logits[i] = float((i * 7919) % 101) * 0.01f - 0.5f;
            logits[at] = 2.0f;
            if (at + 5 < size)
                logits[at + 5] = 2.0f; // a tie after it
            if (size > 2 && at != 1)
                logits[1] = nan;
            gguf::Sampler greedy({});
            EXPECT_EQ(
                greedy.sample(logits), gguf::Token(std::max_element(logits.begin(), logits.end()) - logits.begin()))
                << size << " values, largest at " << at;
        }
    }
    const std::vector<float> nanFirst {nan, 1.0f, 3.0f};
    const std::vector<float> allLowest(40, -std::numeric_limits<float>::infinity());
    for (const auto* logits : {&nanFirst, &allLowest}) {
        gguf::Sampler greedy({});
        EXPECT_EQ(
            greedy.sample(*logits), gguf::Token(std::max_element(logits->begin(), logits->end()) - logits->begin()));
    }
}

TEST(GgufSampler, PenaltiesTemperatureAndTheCutOffs)
{
    const std::vector<float> logits {1.0f, 3.0f, 2.9f, -1.0f};
    gguf::Sampler greedy({});
    EXPECT_EQ(greedy.sample(logits), 1);

    gguf::SamplerParams penalised;
    penalised.repeatPenalty = 1.1f;
    gguf::Sampler p(penalised);
    p.accept(1);
    EXPECT_EQ(p.sample(logits), 2); // 3.0 / 1.1 < 2.9

    // top-k 1 and min-p near 1 leave only the best; a seed makes draws repeatable.
    for (auto params :
        {gguf::SamplerParams {.temperature = 5, .topK = 1}, gguf::SamplerParams {.temperature = 5, .minP = 0.99f},
            gguf::SamplerParams {.temperature = 5, .topP = 0.01f}}) {
        gguf::Sampler s(params);
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(s.sample(logits), 1);
    }
    gguf::SamplerParams hot {.temperature = 50, .seed = 42};
    gguf::Sampler a(hot), b(hot);
    std::set<gguf::Token> seen;
    for (int i = 0; i < 50; ++i) {
        const auto t = a.sample(logits);
        EXPECT_EQ(t, b.sample(logits));
        seen.insert(t);
    }
    EXPECT_GT(seen.size(), 2u);
}
