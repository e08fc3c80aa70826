#include "packages/WhisperRunner/WhisperVocabulary.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <stdexcept>

namespace whisper {

namespace {

// The language slots in the order of the published multilingual tokenizer.
const char* const languageCodes[] = {"en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar",
    "sv", "it", "id", "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no", "th", "ur", "hr",
    "bg", "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr", "az", "sl", "kn", "et", "mk", "br", "eu",
    "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw", "gl", "mr", "pa", "si", "km", "sn", "yo", "so", "af", "oc", "ka",
    "be", "tg", "sd", "gu", "am", "yi", "lo", "uz", "fo", "ht", "ps", "tk", "nn", "mt", "sa", "lb", "my", "bo", "tl",
    "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su", "yue"};

enum class CharClass { letter, digit, space, symbol };

// Reads one UTF-8 character at i (a stray byte counts as one character).
std::uint32_t nextChar(const std::string& s, std::size_t i, std::size_t& length)
{
    const auto c = std::uint8_t(s[i]);
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (i + std::size_t(n) > s.size())
        n = 1;
    std::uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1f : n == 3 ? c & 0x0f : c & 0x07;
    for (int k = 1; k < n; ++k) {
        const auto b = std::uint8_t(s[i + std::size_t(k)]);
        if ((b >> 6) != 2) {
            n = 1;
            cp = c;
            break;
        }
        cp = (cp << 6) | (b & 0x3f);
    }
    length = std::size_t(n);
    return cp;
}

// Exact for ASCII; beyond it, spaces and the punctuation and symbol blocks are told apart from letters
// by range, which covers the scripts and symbols dictation meets (accented Latin, CJK, music notes).
CharClass classify(std::uint32_t c)
{
    if (c < 0x80) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            return CharClass::letter;
        if (c >= '0' && c <= '9')
            return CharClass::digit;
        if (c == ' ' || (c >= 9 && c <= 13) || (c >= 0x1c && c <= 0x1f))
            return CharClass::space;
        return CharClass::symbol;
    }
    if (c == 0x85 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029
        || c == 0x202f || c == 0x205f || c == 0x3000)
        return CharClass::space;
    if (c < 0xc0)
        return (c == 0xaa || c == 0xb5 || c == 0xba || c == 0xb2 || c == 0xb3 || c == 0xb9 || (c >= 0xbc && c <= 0xbe))
            ? CharClass::letter
            : CharClass::symbol;
    if (c == 0xd7 || c == 0xf7 || (c >= 0x2010 && c <= 0x2bff) || (c >= 0x3001 && c <= 0x303f)
        || (c >= 0xff01 && c <= 0xff0f) || (c >= 0x1f000 && c <= 0x1faff))
        return CharClass::symbol;
    return CharClass::letter;
}

// The GPT-2 pre-tokenizer's pieces of s.
std::vector<std::string> pieces(const std::string& s)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    const auto classAt = [&](std::size_t at, std::size_t& len) { return classify(nextChar(s, at, len)); };
    while (i < s.size()) {
        if (s[i] == '\'') {
            bool matched = false;
            for (const char* c : {"s", "t", "re", "ve", "m", "ll", "d"}) {
                const std::string tail = c;
                if (s.compare(i + 1, tail.size(), tail) == 0) {
                    out.push_back(s.substr(i, 1 + tail.size()));
                    i += 1 + tail.size();
                    matched = true;
                    break;
                }
            }
            if (matched)
                continue;
        }
        std::size_t j = i, len = 0;
        if (s[i] == ' ' && i + 1 < s.size())
            j = i + 1;
        const CharClass first = classAt(j, len);
        if (first != CharClass::space && !(j == i && s[i] == ' ')) {
            std::size_t k = j;
            while (k < s.size()) {
                std::size_t l = 0;
                if (classAt(k, l) != first)
                    break;
                k += l;
            }
            out.push_back(s.substr(i, k - i));
            i = k;
            continue;
        }
        // A run of spaces: all of it at the end of the text, else all but the last character, which then
        // leads the next piece (one space alone stays a piece of its own).
        std::size_t k = i, last = i;
        while (k < s.size()) {
            std::size_t l = 0;
            if (classAt(k, l) != CharClass::space)
                break;
            last = k;
            k += l;
        }
        if (k < s.size() && last > i)
            k = last;
        out.push_back(s.substr(i, k - i));
        i = k;
    }
    return out;
}

} // namespace

WhisperVocabulary::WhisperVocabulary(WordList words, std::int32_t nVocab)
    : m_words(std::move(words))
    , m_size(nVocab)
    , m_eot(m_words.size())
{
    m_languages = nVocab - m_eot - 1509;
    if (m_languages < 1)
        throw std::invalid_argument("WhisperVocabulary: n_vocab " + std::to_string(nVocab) + " leaves no room for the "
            + "special tokens after " + std::to_string(m_eot) + " text tokens");
    // The published English-only vocabulary has 51,864 entries and an even number of text tokens; the
    // multilingual ones have more, or an odd number of text tokens (reduced files follow the same rule).
    m_multilingual = nVocab >= 51865 || (nVocab < 51864 && m_eot % 2 == 1);
    m_byBytes.resize(std::size_t(m_eot));
    std::iota(m_byBytes.begin(), m_byBytes.end(), 0);
    std::stable_sort(m_byBytes.begin(), m_byBytes.end(), [this](int a, int b) { return m_words[a] < m_words[b]; });
}

int WhisperVocabulary::rank(std::string_view bytes) const
{
    const auto it = std::lower_bound(
        m_byBytes.begin(), m_byBytes.end(), bytes, [this](int id, std::string_view b) { return m_words[id] < b; });
    return it != m_byBytes.end() && m_words[*it] == bytes ? *it : -1;
}

int WhisperVocabulary::languageToken(const std::string& code) const
{
    const int known = int(sizeof languageCodes / sizeof languageCodes[0]);
    for (int i = 0; i < known && i < m_languages; ++i)
        if (code == languageCodes[i])
            return sot() + 1 + i;
    return -1;
}

std::vector<int> WhisperVocabulary::encode(const std::string& utf8) const
{
    std::vector<int> ids;
    for (const std::string& piece : pieces(utf8)) {
        std::vector<std::string> parts;
        for (char c : piece)
            parts.emplace_back(1, c);
        while (parts.size() > 1) {
            int best = -1;
            std::size_t at = 0;
            for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
                const int r = rank(parts[i] + parts[i + 1]);
                if (r >= 0 && (best < 0 || r < best)) {
                    best = r;
                    at = i;
                }
            }
            if (best < 0)
                break;
            parts[at] += parts[at + 1];
            parts.erase(parts.begin() + std::ptrdiff_t(at) + 1);
        }
        for (const std::string& p : parts) {
            const int r = rank(p);
            if (r >= 0)
                ids.push_back(r); // a vocabulary without some single byte drops that byte
        }
    }
    return ids;
}

std::string WhisperVocabulary::tokenName(int id) const
{
    if (id >= 0 && id < m_eot)
        return std::string(m_words[id]);
    if (id == m_eot)
        return "<|endoftext|>";
    if (id == sot())
        return "<|startoftranscript|>";
    if (id > sot() && id < translate()) {
        const int k = id - sot() - 1;
        return k < int(sizeof languageCodes / sizeof languageCodes[0]) ? std::string("<|") + languageCodes[k] + "|>"
                                                                       : "<|lang" + std::to_string(k) + "|>";
    }
    if (id == translate())
        return "<|translate|>";
    if (id == transcribe())
        return "<|transcribe|>";
    if (id == startOfLm())
        return "<|startoflm|>";
    if (id == startOfPrevious())
        return "<|startofprev|>";
    if (id == noSpeech())
        return "<|nospeech|>";
    if (id == noTimestamps())
        return "<|notimestamps|>";
    if (id >= timestampBegin() && id < m_size) {
        char text[24];
        std::snprintf(text, sizeof text, "<|%.2f|>", (id - timestampBegin()) * 0.02);
        return text;
    }
    return "";
}

std::string WhisperVocabulary::decodeBytes(const std::vector<int>& ids, bool skipSpecial) const
{
    std::string out;
    for (int id : ids) {
        if (id >= 0 && id < m_eot)
            out += m_words[id];
        else if (!skipSpecial)
            out += tokenName(id);
    }
    return out;
}

std::string WhisperVocabulary::decode(const std::vector<int>& ids, bool skipSpecial) const
{
    return validUtf8(decodeBytes(ids, skipSpecial));
}

std::string validUtf8(const std::string& s)
{
    static const std::string replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = std::uint8_t(s[i]);
        int n = 0;
        std::uint32_t min = 0;
        if (c < 0x80)
            n = 1;
        else if (c >= 0xc2 && c <= 0xdf)
            n = 2, min = 0x80;
        else if (c >= 0xe0 && c <= 0xef)
            n = 3, min = 0x800;
        else if (c >= 0xf0 && c <= 0xf4)
            n = 4, min = 0x10000;
        if (n == 0) {
            out += replacement;
            ++i;
            continue;
        }
        std::uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1f : n == 3 ? c & 0x0f : c & 0x07;
        int k = 1;
        for (; k < n && i + std::size_t(k) < s.size(); ++k) {
            const auto b = std::uint8_t(s[i + std::size_t(k)]);
            if ((b >> 6) != 2)
                break;
            cp = (cp << 6) | (b & 0x3f);
        }
        if (k < n || cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
            out += replacement; // a cut or malformed sequence: one replacement for what was read of it
            i += std::size_t(std::max(1, k));
            continue;
        }
        out.append(s, i, std::size_t(n));
        i += std::size_t(n);
    }
    return out;
}

} // namespace whisper
