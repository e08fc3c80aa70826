#include "packages/WhisperRunner/WhisperModelFile.h"
#include "packages/WhisperRunner/WhisperVocabulary.h"
#include "packages/WhisperRunner/tests/WhisperFixture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace whisper;
using namespace whisper::testing;

namespace {

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);)
        out.push_back(line);
    return out;
}

std::string joined(const std::vector<int>& ids)
{
    std::string out;
    for (std::size_t i = 0; i < ids.size(); ++i)
        out += (i ? " " : "") + std::to_string(ids[i]);
    return out;
}

} // namespace

TEST(WhisperVocabulary, EncodesAsTheReferenceTokenizerDoes)
{
    const std::string path = model("valid-f16", "--kind f16");
    const auto file = WhisperModelFile::open(path);
    const WhisperVocabulary vocab(file->words(), file->hparams().nVocab);
    const std::vector<std::string> texts = {" the quick brown fox", "it's what they're doing", "Hello  world!\n\nagain",
        " caf\xC3\xA9 na\xC3\xAFve \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", " \xE2\x99\xAA music \xE2\x99\xAA",
        "2024, 42 and_under_score", "   trailing spaces   ", "*", " **", "\xE2\x99\xAB"};
    std::string args = "encode " + path;
    for (const auto& t : texts)
        args += " " + hex(t);
    const auto expected = lines(runScript(args));
    ASSERT_EQ(expected.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::vector<int> ids = vocab.encode(texts[i]);
        EXPECT_EQ(joined(ids), expected[i]) << texts[i];
        EXPECT_EQ(vocab.decode(ids), texts[i]) << "decodes back to the exact bytes";
    }
}

TEST(WhisperVocabulary, PlacesSpecialTokensAsThePublishedVocabulariesDo)
{
    struct Case {
        int words, nVocab;
        bool multilingual;
        int transcribe, timestampBegin, languages;
    };
    const Case cases[] = {
        {50256, 51864, false, 50358, 50363, 99}, // English-only
        {50257, 51865, true, 50359, 50364, 99}, // multilingual
        {50257, 51866, true, 50360, 50365, 100}, // large-v3
    };
    for (const Case& c : cases) {
        const WhisperVocabulary v(WordList::fromWords(std::vector<std::string>(std::size_t(c.words), "a")), c.nVocab);
        EXPECT_EQ(v.eot(), c.words);
        EXPECT_EQ(v.sot(), c.words + 1);
        EXPECT_EQ(v.isMultilingual(), c.multilingual);
        EXPECT_EQ(v.transcribe(), c.transcribe);
        EXPECT_EQ(v.timestampBegin(), c.timestampBegin);
        EXPECT_EQ(v.languageCount(), c.languages);
        EXPECT_EQ(v.timestampBegin() + 1500, c.nVocab - 1) << "the last token is <|30.00|>";
        EXPECT_EQ(v.languageToken("en"), v.sot() + 1);
        EXPECT_EQ(v.languageToken("de"), v.sot() + 3);
        EXPECT_EQ(v.languageToken("xx"), -1);
        EXPECT_EQ(v.tokenName(v.timestampBegin() + 50), "<|1.00|>");
        EXPECT_EQ(v.tokenName(v.noTimestamps()), "<|notimestamps|>");
    }
    const WhisperVocabulary v(WordList::fromWords(std::vector<std::string>(50257, "a")), 51866);
    EXPECT_EQ(v.languageToken("yue"), 50258 + 100);
    EXPECT_EQ(v.encode("aa"), (std::vector<int> {0, 0})) << "of equal tokens the lowest id is taken";
}

TEST(WhisperVocabulary, DecodesBrokenUtf8WithReplacementCharacters)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"cut \xC3", "cut \xEF\xBF\xBD"},
        {"\xE6\x97 x", "\xEF\xBF\xBD x"},
        {"\xF8\xF8", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"}, // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD"}, // a surrogate
        {"\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(validUtf8(c.in), c.out) << hex(c.in);
}
