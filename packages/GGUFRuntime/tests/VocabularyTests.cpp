#include "packages/GGUFRuntime/Runtime.h"
#include "packages/GGUFRuntime/tests/GgufTestModel.h"

#include <gtest/gtest.h>

using namespace gguftest;

namespace {

std::shared_ptr<gguf::Model> tinyModel()
{
    static const auto bytes = makeQwen3(ModelShape {.layers = 1}, 1).writer.bytes();
    return gguf::Model::fromFile(gguf::GgufFile::parse(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()));
}

std::vector<std::string> pieces(const gguf::Vocabulary& v, std::string_view text, bool special = true)
{
    std::vector<std::string> out;
    for (auto t : v.tokenize(text, true, special))
        out.push_back(v.piece(t, true));
    return out;
}

} // namespace

// Expected splits worked out by hand from the pre-tokenizer's alternatives and the merges of the tiny
// vocabulary.
TEST(GgufVocabulary, MixedTextSplitsAndMergesAsTheByteLevelBpeDoes)
{
    const auto model = tinyModel();
    const auto& v = model->vocabulary();
    using P = std::vector<std::string>;
    const std::vector<std::pair<std::string, P>> cases {
        {"Hello world", {"Hello", " world"}},
        {"Hello  world", {"Hello", " ", " world"}},
        {"123", {"1", "2", "3"}},
        {"café", {"caf", "é"}},
        {"x = 1;\n\nint", {"x", " =", " ", "1", ";", "\n\n", "int"}},
        // A contraction ends its word ("e l" would merge across a word boundary).
        {"'velvet", {"'", "v", "e", "l", "v", "e", "t"}},
        {"velvet", {"v", "el", "v", "e", "t"}},
        {"'VElvet", {"'", "V", "E", "l", "v", "e", "t"}},
        {"hi 👋", {"h", "i", " ", "\xF0", "\x9F", "\x91", "\x8B"}},
        {"<|im_start|>user\nHello<|im_end|>\n", {"<|im_start|>", "user", "\n", "Hello", "<|im_end|>", "\n"}},
        {"a  \n", {"a", " ", " ", "\n"}},
        {"end   ", {"e", "n", "d", " ", " ", " "}},
        {"", {}},
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(pieces(v, text), want) << text;
    // Without special parsing the marker is plain text.
    EXPECT_EQ(v.tokenize("<|im_end|>", false, false).size(), 10u);
    EXPECT_TRUE(v.isEndOfGeneration(*v.find("<|im_end|>")));
    EXPECT_TRUE(v.isEndOfGeneration(*v.find("<|endoftext|>")));
    EXPECT_FALSE(v.isEndOfGeneration(*v.find("Hello")));
    EXPECT_EQ(v.piece(*v.find("<|im_end|>")), ""); // special tokens are not rendered
}

TEST(GgufVocabulary, AnyTextComesBackWholeFromItsPieces)
{
    const auto model = tinyModel();
    const auto& v = model->vocabulary();
    for (const std::string& text : std::vector<std::string> {"Grüße, naïve café — 北京 🙂🚀 x=42;\r\n\tif (a<b) { return \"ok\"; }",
             std::string("bad \xC3 byte \xFF end"), std::string("  leading and trailing  ")}) {
        std::string joined;
        for (auto t : v.tokenize(text, false, false))
            joined += v.piece(t);
        EXPECT_EQ(joined, text);
    }
}

TEST(GgufVocabulary, TheChatTemplateRendersChatMl)
{
    const auto model = tinyModel();
    const auto tmpl = model->chatTemplate();
    ASSERT_TRUE(tmpl);
    const auto text = gguf::applyChatTemplate(*tmpl,
        {{"system", "Be brief."}, {"user", "Hi"}, {"assistant", "Hello"}, {"user", "Bye"}}, true);
    EXPECT_EQ(*text,
        "<|im_start|>system\nBe brief.<|im_end|>\n<|im_start|>user\nHi<|im_end|>\n<|im_start|>assistant\nHello<|im_end|>\n"
        "<|im_start|>user\nBye<|im_end|>\n<|im_start|>assistant\n");
    EXPECT_FALSE(gguf::applyChatTemplate("{{ bos_token }}{% for m in messages %}[INST]{% endfor %}", {}, true));
}
