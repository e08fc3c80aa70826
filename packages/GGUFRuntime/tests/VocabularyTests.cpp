#include "packages/GGUFRuntime/Runtime.h"
#include "packages/GGUFRuntime/tests/GgufTestModel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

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

std::string hex(std::string_view bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::string unhex(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(char(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

// A SentencePiece model trained by the reference library on a small text, its vocabulary written into a reduced
// GGUF as a conversion writes one, and the ids the library gives each text.
struct SentencePieceReference {
    std::vector<std::uint8_t> gguf;
    std::vector<std::vector<gguf::Token>> ids;
};

SentencePieceReference sentencePieceReference(const std::vector<std::string>& texts, bool spacePrefix)
{
    const auto folder = std::filesystem::temp_directory_path() / ("tollvane-spm-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        std::ofstream out(folder / "texts");
        for (const auto& t : texts)
            out << hex(t) << "\n";
    }
    const char* root = std::getenv("TOLLVANE_SOURCE_DIR");
    const std::string command = "/usr/bin/python3 " + std::string(root ? root : ".")
        + "/packages/GGUFRuntime/tests/spm_reference.py " + (folder / "texts").string() + " " + (spacePrefix ? "1" : "0")
        + " > " + (folder / "out").string();
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<std::string> tokens;
    std::vector<float> scores;
    std::vector<std::int32_t> types;
    SentencePieceReference ref;
    std::ifstream in(folder / "out");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "piece") {
            std::string piece;
            float score = 0;
            std::int32_t type = 0;
            fields >> piece >> score >> type;
            tokens.push_back(unhex(piece));
            scores.push_back(score);
            types.push_back(type);
        } else if (kind == "ids") {
            std::string list;
            fields >> list;
            std::vector<gguf::Token> ids;
            std::istringstream items(list);
            for (std::string item; std::getline(items, item, ',');)
                ids.push_back(std::stoi(item));
            ref.ids.push_back(std::move(ids));
        }
    }
    std::filesystem::remove_all(folder);
    GgufWriter w;
    w.set("general.architecture", {std::string("gemma-embedding")});
    w.set("tokenizer.ggml.model", {std::string("llama")});
    w.set("tokenizer.ggml.tokens", {tokens});
    w.set("tokenizer.ggml.scores", {scores});
    w.set("tokenizer.ggml.token_type", {types});
    w.set("tokenizer.ggml.unknown_token_id", {std::uint32_t(0)});
    w.set("tokenizer.ggml.bos_token_id", {std::uint32_t(1)});
    w.set("tokenizer.ggml.eos_token_id", {std::uint32_t(2)});
    w.set("tokenizer.ggml.add_bos_token", {true});
    w.set("tokenizer.ggml.add_eos_token", {true});
    w.set("tokenizer.ggml.add_space_prefix", {spacePrefix});
    ref.gguf = w.bytes();
    return ref;
}

} // namespace

// Token ids agree with the reference library's on words it learned, words it did not, spaces at either end and in
// runs, letters it saw only inside other words, and characters it never saw (their UTF-8 bytes), with and without
// the space the model puts before a text.
TEST(GgufVocabulary, SentencePieceIdsMatchTheReferenceLibrary)
{
    const std::vector<std::string> texts {"The quick brown fox", "the theory of three threads", "Hello world",
        "  two leading, three trailing   ", "a  b   c", "café naïve Brücke früh", "Straße 北京", "hi 👋 🙂🚀",
        "x=42; (a<b) {return \"ok\";}", "thethethe",
        "Meetings answered one morgen", "", " "};
    for (const bool spacePrefix : {true, false}) {
        const auto ref = sentencePieceReference(texts, spacePrefix);
        ASSERT_EQ(ref.ids.size(), texts.size());
        const auto file = gguf::GgufFile::parse(reinterpret_cast<const std::byte*>(ref.gguf.data()), ref.gguf.size());
        const gguf::Vocabulary v(*file);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(v.tokenize(texts[i], false, false), ref.ids[i]) << texts[i] << " prefix " << spacePrefix;
            std::string joined;
            for (auto t : ref.ids[i])
                joined += v.piece(t);
            EXPECT_EQ(joined, (spacePrefix && !texts[i].empty() ? " " : "") + texts[i]);
        }
        // The file's beginning and end tokens wrap a text, an empty one too; "</s>" in the text is that token when
        // special texts are parsed, and the run after it starts as after a space.
        auto wrapped = ref.ids[0];
        wrapped.insert(wrapped.begin(), 1);
        wrapped.push_back(2);
        EXPECT_EQ(v.tokenize(texts[0], true, true), wrapped);
        EXPECT_EQ(v.tokenize("", true, true), (std::vector<gguf::Token> {1, 2}));
        auto afterSpecial = ref.ids[0];
        afterSpecial.push_back(2);
        const auto again = ref.ids[0];
        afterSpecial.insert(afterSpecial.end(), again.begin(), again.end());
        EXPECT_EQ(v.tokenize(texts[0] + "</s>" + texts[0], false, true), afterSpecial);
        EXPECT_TRUE(v.isEndOfGeneration(2));
        EXPECT_EQ(v.piece(2), "");
    }
}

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
