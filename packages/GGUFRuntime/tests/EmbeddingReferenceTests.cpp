#include "packages/GGUFRuntime/EmbeddingModel.h"
#include "packages/GGUFRuntime/tests/GgufTestModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace gguftest;

namespace {

std::filesystem::path folder()
{
    const char* home = std::getenv("HOME");
    auto p = std::filesystem::path(home ? home : std::filesystem::temp_directory_path().string()) / "embedding";
    std::filesystem::create_directories(p);
    return p;
}

std::string writeModel(const EmbeddingShape& shape, std::uint32_t seed, const std::string& name)
{
    const auto path = folder() / (name + ".gguf");
    makeGemmaEmbedding(shape, seed).write(path.string());
    return path.string();
}

// The pooled embedding by the numpy reference, which parses the file on its own.
std::vector<double> reference(const std::string& model, const std::vector<gguf::Token>& tokens)
{
    const char* root = std::getenv("TOLLVANE_SOURCE_DIR");
    std::string ids;
    for (const auto t : tokens)
        ids += (ids.empty() ? "" : ",") + std::to_string(t);
    const auto out = folder() / "reference.out";
    const std::string command = "/usr/bin/python3 " + std::string(root ? root : ".")
        + "/packages/GGUFRuntime/tests/embedding_reference.py " + model + " " + ids + " > " + out.string();
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(out);
    std::vector<double> values;
    for (double v; in >> v;)
        values.push_back(v);
    return values;
}

struct Case {
    const char* name;
    EmbeddingShape shape;
    const char* text;
};

class EmbeddingReference : public ::testing::TestWithParam<Case> { };

// Float weights, float products: the pooled vector agrees with the double reference to well within 1e-3 of its
// largest component, through six layers of both attention kinds and the two projections.
TEST_P(EmbeddingReference, PooledVectorMatchesTheNumpyReference)
{
    const Case& c = GetParam();
    const std::string path = writeModel(c.shape, 7, c.name);
    auto model = gguf::EmbeddingModel::load(path);
    const auto tokens = model->vocabulary().tokenize(c.text, true, true);
    gguf::EmbeddingContext context(model, 2048);
    const std::vector<float> got = context.embed(tokens);
    const std::vector<double> want = reference(path, tokens);
    ASSERT_EQ(got.size(), want.size());
    ASSERT_EQ(std::int64_t(got.size()), model->outputWidth());
    double spread = 0, worst = 0;
    for (double w : want)
        spread = std::max(spread, std::abs(w));
    for (std::size_t i = 0; i < want.size(); ++i)
        worst = std::max(worst, std::abs(double(got[i]) - want[i]));
    EXPECT_LT(worst, 1e-3 * spread) << "spread " << spread;
}

EmbeddingShape withoutProjections()
{
    EmbeddingShape s;
    s.dim = 256;
    s.heads = 4;
    s.kvHeads = 2;
    s.headDim = 64;
    s.ffn = 256;
    s.outputWidth = 0;
    s.layers = 2;
    return s;
}

INSTANTIATE_TEST_SUITE_P(Shapes, EmbeddingReference,
    ::testing::Values(Case {"projected", EmbeddingShape {}, "Hello world, int = caf\xc3\xa9 and a user's note"},
        Case {"short", EmbeddingShape {}, "Hello"},
        Case {"wide", withoutProjections(), "title: none | text: Hello world\n\nuser notes"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EmbeddingModel, TokenizesWithTheBeginningAndEndTokensTheFileAsksFor)
{
    auto model = gguf::EmbeddingModel::load(writeModel(EmbeddingShape {}, 3, "tokens"));
    const auto& vocab = model->vocabulary();
    EXPECT_TRUE(vocab.addsEndOfSequence());
    const auto tokens = vocab.tokenize("Hello", true, true);
    ASSERT_GE(tokens.size(), 3u);
    EXPECT_EQ(tokens.front(), *vocab.find("<|im_start|>"));
    EXPECT_EQ(tokens.back(), *vocab.find("<|im_end|>"));
    EXPECT_EQ(model->outputWidth(), 256);
    EXPECT_GT(model->modelBytes(), 0u);
}

TEST(EmbeddingModel, GivesNothingForNoTokensTooManyOrOneOutsideTheVocabulary)
{
    auto model = gguf::EmbeddingModel::load(writeModel(EmbeddingShape {}, 3, "limits"));
    gguf::EmbeddingContext context(model, 4);
    const std::vector<gguf::Token> none, five {1, 2, 3, 4, 5}, outside {1, 100000};
    EXPECT_TRUE(context.embed(none).empty());
    EXPECT_TRUE(context.embed(five).empty());
    EXPECT_TRUE(context.embed(outside).empty());
    EXPECT_EQ(context.embed(std::vector<gguf::Token> {1, 2, 3, 4}).size(), 256u);
}

TEST(EmbeddingModel, RefusesFilesThatAreNotAnEmbeddingModel)
{
    const auto qwen = folder() / "qwen3.gguf";
    makeQwen3(ModelShape {}, 1).writer.write(qwen.string());
    EXPECT_THROW(gguf::EmbeddingModel::load(qwen.string()), gguf::Error);
    const auto junk = folder() / "junk.gguf";
    std::ofstream(junk) << "not a model at all";
    EXPECT_THROW(gguf::EmbeddingModel::load(junk.string()), gguf::Error);
}

} // namespace
