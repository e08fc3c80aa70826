#include "packages/ArrayKit/Ops.h"
#include "packages/KlavonKit/KlavonContainer/KlavonVocabulary.h"
#include "packages/KlavonKit/KlavonMLX/TDTDecoder.h"
#include "packages/KlavonKit/KlavonMLX/tests/ReducedModel.h"

#include <gtest/gtest.h>

using namespace klavon;
using namespace klavon::test;
using arraykit::Array;
using arraykit::Dtype;

namespace {

QStringList testPieces()
{
    QStringList pieces;
    for (int i = 0; i < 16; ++i)
        pieces << QStringLiteral("\u2581w%1").arg(i);
    pieces[1] = "<unk>";
    pieces[2] = "<|end|>";
    pieces[3] = "\u2581";
    pieces[4] = "ing";
    return pieces;
}

Array zeros2(std::int64_t rows, std::int64_t cols)
{
    return arraykit::zeros({rows, cols});
}

// A decoder whose joint ignores the prediction: the token and duration winners are set per frame by the
// encoder features through jointEnc, or by jointOut's bias alone.
struct Scripted {
    static constexpr std::int64_t width = 8, joint = 4, vocabulary = 16, outputs = vocabulary + 1 + 5;
    TDTDecoder decoder;
    std::vector<float> outBias = std::vector<float>(outputs, 0.0f);
    std::vector<float> outWeight = std::vector<float>(outputs * joint, 0.0f);

    Scripted()
    {
        decoder.embedding = arraykit::ones({vocabulary, 4});
        for (int l = 0; l < 2; ++l)
            decoder.layers.push_back({zeros2(16, 4), zeros2(16, 4), arraykit::zeros({16})});
        std::vector<float> enc(joint * width, 0.0f);
        for (int j = 0; j < joint; ++j)
            enc[std::size_t(j * width + j)] = 1.0f; // hidden j = feature j
        decoder.jointEnc = {Array::fromVector(enc, {joint, width}), arraykit::zeros({joint})};
        decoder.jointPred = {zeros2(joint, 4), arraykit::zeros({joint})};
        decoder.blank = vocabulary;
    }
    // Hidden unit j (feature j of a frame) makes `token` win with duration index `duration`.
    void route(int j, std::int64_t token, std::int64_t duration)
    {
        outWeight[std::size_t(token * joint + j)] = 10.0f;
        outWeight[std::size_t((vocabulary + 1 + duration) * joint + j)] = 10.0f;
    }
    void always(std::int64_t token, std::int64_t duration)
    {
        outBias[std::size_t(token)] = 5.0f;
        outBias[std::size_t(vocabulary + 1 + duration)] = 5.0f;
    }
    QString decode(const std::vector<int>& frameUnits, const QStringList& pieces)
    {
        decoder.jointOut = {Array::fromVector(outWeight, {outputs, joint}), Array::fromVector(outBias, {outputs})};
        std::vector<float> features(frameUnits.size() * width, 0.0f);
        for (std::size_t t = 0; t < frameUnits.size(); ++t)
            if (frameUnits[t] >= 0)
                features[t * width + std::size_t(frameUnits[t])] = 1.0f;
        const Array frames = Array::fromVector(features, {1, std::int64_t(frameUnits.size()), width});
        return decoder.decode(arraykit::astype(frames, Dtype::bfloat16), KlavonVocabulary(pieces));
    }
};

QStringList words()
{
    QStringList pieces = testPieces();
    pieces[5] = "\u2581hello";
    pieces[6] = "\u2581world";
    return pieces;
}

} // namespace

// The greedy loop against the reference decode, in float32 on random weights and frames. Each step's
// winners must lead their runner-up clearly, else float32 rounding could decide; the test checks that.
TEST(TDTDecoder, GreedyDecodeMatchesTheDoublePrecisionReference)
{
    int tokens = 0;
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        const ReducedModel model(reducedConfig(), seed);
        const TDTDecoder decoder = model.makeDecoder(Dtype::float32);
        Random random(seed + 100);
        Matrix frames(30, 128);
        for (double& v : frames.v)
            v = random.uniform(-1, 1);
        std::vector<Decision> decisions;
        const QString expected
            = referenceDecode(model.config(), ReferenceWeights::stored(model), frames, testPieces(), &decisions);
        for (const Decision& d : decisions) {
            ASSERT_GT(d.tokenMargin, 1e-3) << "seed " << seed << " is too close to call";
            ASSERT_GT(d.durationMargin, 1e-3) << "seed " << seed << " is too close to call";
            tokens += d.token != model.config().blank();
        }
        EXPECT_EQ(decoder.decode(arrayOf(frames, Dtype::float32), KlavonVocabulary(testPieces())), expected) << seed;
    }
    EXPECT_GT(tokens, 20); // the seeds emit text, not only blanks
}

TEST(TDTDecoder, NoFramesGiveNoText)
{
    Scripted s;
    s.always(7, 1);
    EXPECT_EQ(s.decode({}, testPieces()), QString());
}

TEST(TDTDecoder, BlanksGiveNoText)
{
    Scripted s;
    s.always(16, 1);
    EXPECT_EQ(s.decode(std::vector<int>(5, -1), testPieces()), QString());
    Scripted zero;
    zero.always(16, 0); // a blank with duration 0 still moves one frame
    EXPECT_EQ(zero.decode(std::vector<int>(5, -1), testPieces()), QString());
}

TEST(TDTDecoder, WordsJoinWithTheirWordStartMarks)
{
    Scripted s;
    s.route(0, 5, 1);
    s.route(1, 6, 1);
    s.route(2, 16, 1);
    EXPECT_EQ(s.decode({0, 1, 2, 2}, words()), QStringLiteral("hello world"));
    // A piece that is the mark alone is one space inside the text and trimmed at its ends; a piece
    // without the mark continues the word before it.
    Scripted m;
    m.route(0, 5, 1);
    m.route(1, 3, 1);
    m.route(2, 4, 1);
    m.route(3, 6, 1);
    EXPECT_EQ(m.decode({1, 0, 2, 1, 3, 1}, words()), QStringLiteral("helloing  world"));
}

TEST(TDTDecoder, AtMostTenTokensPerFrame)
{
    Scripted s;
    s.always(7, 0);
    EXPECT_EQ(s.decode({-1}, testPieces()), QString(" w7").repeated(10).trimmed());
    EXPECT_EQ(s.decode({-1, -1, -1}, testPieces()), QString(" w7").repeated(30).trimmed());
}

TEST(TDTDecoder, ADurationBeyondTheLastFrameEndsTheLoop)
{
    Scripted s;
    s.always(7, 4);
    EXPECT_EQ(s.decode(std::vector<int>(6, -1), testPieces()), QStringLiteral("w7 w7")); // frames 0 and 4
}

TEST(TDTDecoder, SpecialPiecesGiveNoText)
{
    for (const std::int64_t special : {1, 2}) {
        Scripted s;
        s.always(special, 1);
        EXPECT_EQ(s.decode(std::vector<int>(4, -1), testPieces()), QString());
    }
}
