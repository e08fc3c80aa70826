#include "packages/GGUFRuntime/Runtime.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <queue>
#include <unordered_map>

namespace gguf {

namespace {

constexpr std::int64_t kNormal = 1, kUnknown = 2, kControl = 3, kUserDefined = 4, kUnused = 5, kByte = 6;
constexpr std::string_view kSpaceMarker = "\xE2\x96\x81"; // U+2581, a space in SentencePiece pieces

// Byte-level BPE writes every byte as one printable code point: the printable Latin-1 bytes as themselves,
// the others as 256, 257, ... in byte order.
struct ByteMap {
    std::array<char32_t, 256> toUnicode {};
    std::unordered_map<char32_t, std::uint8_t> toByte;
    ByteMap()
    {
        int next = 256;
        for (int b = 0; b < 256; ++b) {
            const bool printable = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
            toUnicode[std::size_t(b)] = printable ? char32_t(b) : char32_t(next++);
            toByte[toUnicode[std::size_t(b)]] = std::uint8_t(b);
        }
    }
};
const ByteMap& byteMap()
{
    static const ByteMap map;
    return map;
}

void appendUtf8(std::string& out, char32_t c)
{
    char buf[4];
    int i = 0;
    UBool error = false;
    U8_APPEND(buf, i, 4, UChar32(c), error);
    if (!error)
        out.append(buf, std::size_t(i));
}

// Code points of UTF-8 text; an invalid sequence becomes U+FFFD over its bytes, keeping their offsets.
struct CodePoints {
    std::vector<UChar32> cps;
    std::vector<std::size_t> offsets; // byte offset of each, and the end
};
CodePoints decode(std::string_view text)
{
    CodePoints out;
    std::int32_t i = 0;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto n = std::int32_t(text.size());
    while (i < n) {
        out.offsets.push_back(std::size_t(i));
        UChar32 c;
        U8_NEXT(s, i, n, c);
        out.cps.push_back(c < 0 ? 0xFFFD : c);
    }
    out.offsets.push_back(text.size());
    return out;
}

bool isLetter(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_L_MASK) != 0; }
bool isNumber(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0; }
bool isSpace(UChar32 c) { return u_isUWhiteSpace(c); }
bool isNewline(UChar32 c) { return c == '\r' || c == '\n'; }

// The pre-tokenizer of Qwen-style vocabularies, alternatives tried in order at each position:
// contractions ('s 't 're 've 'm 'll 'd, any case) | [^\r\n\p{L}\p{N}]?\p{L}+ | \p{N} |
// ' '?[^\s\p{L}\p{N}]+[\r\n]* | \s*[\r\n]+ | \s+(?!\S) | \s+
std::vector<std::pair<std::size_t, std::size_t>> splitWords(const CodePoints& t, std::size_t from, std::size_t to)
{
    std::vector<std::pair<std::size_t, std::size_t>> words; // code point ranges
    const auto& c = t.cps;
    std::size_t i = from;
    auto lower = [&](std::size_t k) { return k < to ? u_tolower(c[k]) : 0; };
    while (i < to) {
        std::size_t end = i;
        if (c[i] == '\'' && i + 1 < to) {
            const auto a = lower(i + 1), b = lower(i + 2);
            if (a == 's' || a == 't' || a == 'm' || a == 'd')
                end = i + 2;
            else if ((a == 'r' && b == 'e') || (a == 'v' && b == 'e') || (a == 'l' && b == 'l'))
                end = i + 3;
        }
        if (end == i) {
            std::size_t j = i;
            if (!isNewline(c[j]) && !isLetter(c[j]) && !isNumber(c[j]) && j + 1 < to && isLetter(c[j + 1]))
                ++j;
            if (isLetter(c[j])) {
                while (j < to && isLetter(c[j]))
                    ++j;
                end = j;
            }
        }
        if (end == i && isNumber(c[i]))
            end = i + 1;
        if (end == i) {
            std::size_t j = i;
            auto other = [&](std::size_t k) { return k < to && !isSpace(c[k]) && !isLetter(c[k]) && !isNumber(c[k]); };
            if (c[j] == ' ' && other(j + 1))
                ++j;
            if (other(j)) {
                while (other(j))
                    ++j;
                while (j < to && isNewline(c[j]))
                    ++j;
                end = j;
            }
        }
        if (end == i && isSpace(c[i])) {
            std::size_t j = i;
            while (j < to && isSpace(c[j]))
                ++j;
            std::size_t lastNewline = SIZE_MAX;
            for (std::size_t k = i; k < j; ++k)
                if (isNewline(c[k]))
                    lastNewline = k;
            if (lastNewline != SIZE_MAX)
                end = lastNewline + 1;
            else if (j == to || j - i == 1)
                end = j;
            else
                end = j - 1;
        }
        if (end == i)
            end = i + 1;
        words.emplace_back(i, end);
        i = end;
    }
    return words;
}

} // namespace

struct Vocabulary::Impl {
    std::vector<std::string> tokens; // in the byte-mapped form
    std::vector<std::int64_t> types;
    std::unordered_map<std::string, Token> index;
    std::unordered_map<std::string, int> mergeRank; // "left right"
    // By their first byte, longest text first: a vocabulary may hold thousands, tried at every byte of a text.
    std::array<std::vector<Token>, 256> specials;
    std::vector<bool> endOfGeneration;
    std::optional<Token> bos, eos;
    bool addBos = false, addEos = false;
    // SentencePiece: pieces hold spaces as the marker, merges are chosen by the pieces' scores, and a character
    // outside the vocabulary is written as its bytes' "<0xNN>" tokens.
    bool sentencePiece = false;
    bool addSpacePrefix = true;
    std::vector<double> scores;
    std::array<std::optional<Token>, 256> byteTokens {};
    std::optional<Token> unknown;

    void spm(std::string_view part, bool prefixSpace, std::vector<Token>& out) const
    {
        std::string text;
        if (prefixSpace)
            text += kSpaceMarker;
        for (char ch : part) {
            if (ch == ' ')
                text += kSpaceMarker;
            else
                text.push_back(ch);
        }
        // One symbol per character, linked both ways; a merge grows the left one and empties the right.
        struct Symbol {
            std::size_t at, size;
            int prev, next;
        };
        std::vector<Symbol> symbols;
        const auto cps = decode(text);
        for (std::size_t k = 0; k + 1 < cps.offsets.size(); ++k)
            symbols.push_back({cps.offsets[k], cps.offsets[k + 1] - cps.offsets[k], int(k) - 1, int(k) + 1});
        if (symbols.empty())
            return;
        symbols.back().next = -1;
        struct Pair {
            double score;
            int left, right;
            std::size_t size;
            bool operator<(const Pair& o) const { return score < o.score || (score == o.score && left > o.left); }
        };
        std::priority_queue<Pair> agenda;
        auto consider = [&](int left, int right) {
            if (left < 0 || right < 0)
                return;
            const auto size = symbols[std::size_t(left)].size + symbols[std::size_t(right)].size;
            const auto it = index.find(text.substr(symbols[std::size_t(left)].at, size));
            if (it == index.end())
                return;
            const auto type = types[std::size_t(it->second)];
            if (type != kNormal && type != kUserDefined && type != kUnused)
                return;
            agenda.push({scores[std::size_t(it->second)], left, right, size});
        };
        for (std::size_t k = 1; k < symbols.size(); ++k)
            consider(int(k) - 1, int(k));
        while (!agenda.empty()) {
            const auto pair = agenda.top();
            agenda.pop();
            auto& l = symbols[std::size_t(pair.left)];
            auto& r = symbols[std::size_t(pair.right)];
            if (l.size == 0 || r.size == 0 || l.size + r.size != pair.size)
                continue; // stale: one side merged since
            l.size += r.size;
            r.size = 0;
            l.next = r.next;
            if (r.next >= 0)
                symbols[std::size_t(r.next)].prev = pair.left;
            consider(l.prev, pair.left);
            consider(pair.left, l.next);
        }
        for (int k = 0; k >= 0; k = symbols[std::size_t(k)].next) {
            const auto& sym = symbols[std::size_t(k)];
            const std::string_view piece(text.data() + sym.at, sym.size);
            if (const auto it = index.find(std::string(piece)); it != index.end()) {
                out.push_back(it->second);
                continue;
            }
            for (unsigned char b : piece) {
                if (const auto t = byteTokens[b])
                    out.push_back(*t);
                else if (unknown)
                    out.push_back(*unknown);
            }
        }
    }

    std::string byteForm(std::string_view bytes) const
    {
        std::string out;
        for (unsigned char b : bytes)
            appendUtf8(out, byteMap().toUnicode[b]);
        return out;
    }

    void bpe(std::string_view bytes, std::vector<Token>& out) const
    {
        std::vector<std::string> parts;
        for (unsigned char b : bytes) {
            std::string s;
            appendUtf8(s, byteMap().toUnicode[b]);
            parts.push_back(std::move(s));
        }
        while (parts.size() > 1) {
            int best = INT_MAX;
            std::size_t at = 0;
            for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
                const auto it = mergeRank.find(parts[k] + " " + parts[k + 1]);
                if (it != mergeRank.end() && it->second < best) {
                    best = it->second;
                    at = k;
                }
            }
            if (best == INT_MAX)
                break;
            parts[at] += parts[at + 1];
            parts.erase(parts.begin() + std::ptrdiff_t(at) + 1);
        }
        for (const auto& p : parts) {
            if (const auto it = index.find(p); it != index.end()) {
                out.push_back(it->second);
                continue;
            }
            // Not in the vocabulary: its bytes one by one (every byte has a token in a byte-level vocabulary).
            const auto cps = decode(p);
            for (auto cp : cps.cps) {
                std::string s;
                appendUtf8(s, char32_t(cp));
                if (const auto it = index.find(s); it != index.end())
                    out.push_back(it->second);
            }
        }
    }
};

Vocabulary::Vocabulary(const GgufFile& file) : m(std::make_unique<Impl>())
{
    const auto model = file.string("tokenizer.ggml.model");
    if (!model)
        throw Error("GGUF metadata \"tokenizer.ggml.model\" is missing");
    if (*model != "gpt2" && *model != "llama")
        throw Error("tokenizer \"" + *model + "\" is not supported (only byte-level BPE and SentencePiece)");
    m->sentencePiece = *model == "llama";
    m->tokens = file.stringArray("tokenizer.ggml.tokens");
    if (m->tokens.empty() || m->tokens.size() > (1u << 24))
        throw Error("GGUF vocabulary has " + std::to_string(m->tokens.size()) + " tokens");
    m->types = file.integerArray("tokenizer.ggml.token_type");
    if (!m->types.empty() && m->types.size() != m->tokens.size())
        throw Error("GGUF token types do not match the vocabulary");
    m->types.resize(m->tokens.size(), 1);
    for (std::size_t i = 0; i < m->tokens.size(); ++i)
        m->index.emplace(m->tokens[i], Token(i));
    if (m->sentencePiece) {
        m->scores = file.numberArray("tokenizer.ggml.scores");
        if (m->scores.size() != m->tokens.size())
            throw Error("GGUF token scores do not match the vocabulary");
        for (std::size_t i = 0; i < m->tokens.size(); ++i) {
            const auto& t = m->tokens[i];
            if (m->types[i] == kByte && t.size() == 6 && t.starts_with("<0x") && t.back() == '>') {
                unsigned value = 0;
                if (std::sscanf(t.c_str() + 3, "%2X", &value) == 1)
                    m->byteTokens[value & 0xFF] = Token(i);
            }
        }
        if (const auto id = file.integer("tokenizer.ggml.unknown_token_id"); id && *id >= 0 && std::size_t(*id) < m->tokens.size())
            m->unknown = Token(*id);
        m->addSpacePrefix = file.boolean("tokenizer.ggml.add_space_prefix").value_or(true);
    } else {
        const auto merges = file.stringArray("tokenizer.ggml.merges");
        for (std::size_t i = 0; i < merges.size(); ++i)
            m->mergeRank.emplace(merges[i], int(i));
    }
    m->endOfGeneration.assign(m->tokens.size(), false);
    auto mark = [&](const char* key) {
        if (const auto id = file.integer(key); id && *id >= 0 && std::size_t(*id) < m->tokens.size())
            m->endOfGeneration[std::size_t(*id)] = true;
    };
    mark("tokenizer.ggml.eos_token_id");
    mark("tokenizer.ggml.eot_token_id");
    for (std::size_t i = 0; i < m->tokens.size(); ++i) {
        const auto& t = m->tokens[i];
        if ((m->types[i] == kControl || m->types[i] == kUserDefined) && !t.empty()) {
            m->specials[static_cast<unsigned char>(t[0])].push_back(Token(i));
            if (t == "<|im_end|>" || t == "<|endoftext|>" || t == "<|eot_id|>" || t == "<|end|>")
                m->endOfGeneration[i] = true;
        }
    }
    for (auto& bucket : m->specials)
        std::stable_sort(bucket.begin(), bucket.end(),
            [&](Token a, Token b) { return m->tokens[std::size_t(a)].size() > m->tokens[std::size_t(b)].size(); });
    if (const auto id = file.integer("tokenizer.ggml.bos_token_id"); id && *id >= 0 && std::size_t(*id) < m->tokens.size())
        m->bos = Token(*id);
    m->addBos = file.boolean("tokenizer.ggml.add_bos_token").value_or(false) && m->bos;
    if (const auto id = file.integer("tokenizer.ggml.eos_token_id"); id && *id >= 0 && std::size_t(*id) < m->tokens.size())
        m->eos = Token(*id);
    m->addEos = file.boolean("tokenizer.ggml.add_eos_token").value_or(false) && m->eos;
}

bool Vocabulary::addsEndOfSequence() const { return m->addEos; }

Vocabulary::~Vocabulary() = default;

int Vocabulary::tokenCount() const { return int(m->tokens.size()); }

std::optional<Token> Vocabulary::find(std::string_view text) const
{
    const auto it = m->index.find(std::string(text));
    return it == m->index.end() ? std::nullopt : std::optional<Token>(it->second);
}

bool Vocabulary::isEndOfGeneration(Token token) const
{
    return token >= 0 && std::size_t(token) < m->endOfGeneration.size() && m->endOfGeneration[std::size_t(token)];
}

std::vector<Token> Vocabulary::tokenize(std::string_view text, bool addSpecial, bool parseSpecial) const
{
    std::vector<Token> out;
    if (addSpecial && m->addBos)
        out.push_back(*m->bos);
    // A SentencePiece text, and each run after a special token, begins as after a space.
    bool afterSpecial = true;
    auto plain = [&](std::string_view part) {
        if (part.empty())
            return;
        if (m->sentencePiece) {
            m->spm(part, m->addSpacePrefix && afterSpecial, out);
            afterSpecial = false;
            return;
        }
        const auto cps = decode(part);
        for (const auto& [a, b] : splitWords(cps, 0, cps.cps.size()))
            m->bpe(part.substr(cps.offsets[a], cps.offsets[b] - cps.offsets[a]), out);
    };
    std::size_t start = 0, i = 0;
    while (parseSpecial && i < text.size()) {
        bool matched = false;
        for (const Token s : m->specials[static_cast<unsigned char>(text[i])]) {
            const auto& t = m->tokens[std::size_t(s)];
            if (text.compare(i, t.size(), t) == 0) {
                plain(text.substr(start, i - start));
                out.push_back(s);
                afterSpecial = true;
                i += t.size();
                start = i;
                matched = true;
                break;
            }
        }
        if (!matched)
            ++i;
    }
    plain(text.substr(start));
    if (addSpecial && m->addEos)
        out.push_back(*m->eos);
    return out;
}

std::string Vocabulary::piece(Token token, bool renderSpecial) const
{
    if (token < 0 || std::size_t(token) >= m->tokens.size())
        return {};
    const auto& t = m->tokens[std::size_t(token)];
    const auto type = m->types[std::size_t(token)];
    if (type == kControl || type == kUnused)
        return renderSpecial ? t : std::string();
    if (type == kUserDefined)
        return t;
    std::string out;
    if (m->sentencePiece) {
        if (type == kByte) {
            for (std::size_t b = 0; b < 256; ++b)
                if (m->byteTokens[b] == token)
                    return std::string(1, char(b));
        }
        if (type == kUnknown)
            return "\xE2\x96\x85"; // a block for a piece the vocabulary could not write
        for (std::size_t at = 0; at < t.size();) {
            if (t.compare(at, kSpaceMarker.size(), kSpaceMarker) == 0) {
                out.push_back(' ');
                at += kSpaceMarker.size();
            } else {
                out.push_back(t[at++]);
            }
        }
        return out;
    }
    const auto cps = decode(t);
    for (auto cp : cps.cps) {
        const auto it = byteMap().toByte.find(char32_t(cp));
        if (it != byteMap().toByte.end())
            out.push_back(char(it->second));
        else
            appendUtf8(out, char32_t(cp));
    }
    return out;
}

std::optional<std::string> applyChatTemplate(
    const std::string& chatTemplate, const std::vector<ChatMessage>& messages, bool addAssistantTurn)
{
    if (chatTemplate.find("<|im_start|>") == std::string::npos)
        return std::nullopt;
    std::string out;
    for (const auto& msg : messages)
        out += "<|im_start|>" + msg.role + "\n" + msg.content + "<|im_end|>\n";
    if (addAssistantTurn)
        out += "<|im_start|>assistant\n";
    return out;
}

} // namespace gguf
