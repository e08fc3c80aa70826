#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "packages/WhisperRunner/WordList.h"

namespace whisper {

// The model's tokens: the text tokens stored in the file (byte strings, ranked by id for byte-pair
// merging) and the special tokens that follow them in the fixed order of the published tokenizers:
// end of text, start of transcript, one slot per language, translate, transcribe, start of LM, start of
// previous text, no speech, no timestamps, and 1,501 timestamps from 0.00 s to 30.00 s in 0.02 s steps.
// The text tokens are read from the word list they are given, never copied. Immutable; any thread may use it.
class WhisperVocabulary {
public:
    WhisperVocabulary(WordList words, std::int32_t nVocab);

    int size() const { return m_size; }
    int eot() const { return m_eot; } // every id at or above is special
    int sot() const { return m_eot + 1; }
    int languageCount() const { return m_languages; }
    int translate() const { return sot() + 1 + m_languages; }
    int transcribe() const { return translate() + 1; }
    int startOfLm() const { return translate() + 2; }
    int startOfPrevious() const { return translate() + 3; }
    int noSpeech() const { return translate() + 4; }
    int noTimestamps() const { return translate() + 5; }
    int timestampBegin() const { return translate() + 6; }
    // English-only files carry the language slots but take no language or task token after the start.
    bool isMultilingual() const { return m_multilingual; }
    // The token of a language code ("en", "de", ...), or -1 when the model has none for it.
    int languageToken(const std::string& code) const;

    // Byte-level BPE of UTF-8 text: split as the GPT-2 pattern splits (contractions, letters, digits, other
    // symbols, spaces), then merge each piece's bytes by lowest rank.
    std::vector<int> encode(const std::string& utf8) const;
    // The bytes of the text tokens in order; special tokens are left out, or written as their names.
    std::string decodeBytes(const std::vector<int>& ids, bool skipSpecial = true) const;
    // decodeBytes made valid UTF-8: a byte sequence that is not UTF-8 becomes U+FFFD.
    std::string decode(const std::vector<int>& ids, bool skipSpecial = true) const;
    std::string tokenName(int id) const; // "<|endoftext|>", "<|0.02|>", or a text token's bytes

private:
    // The id of a text token's bytes (the lowest of equal ones), or -1.
    int rank(std::string_view bytes) const;

    WordList m_words;
    std::vector<std::int32_t> m_byBytes; // the text tokens' ids ordered by their bytes, then by id
    int m_size = 0;
    int m_eot = 0;
    int m_languages = 0;
    bool m_multilingual = false;
};

// s with every byte sequence that is not well-formed UTF-8 replaced by U+FFFD.
std::string validUtf8(const std::string& s);

} // namespace whisper
