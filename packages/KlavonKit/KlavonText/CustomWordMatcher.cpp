#include "packages/KlavonKit/KlavonText/CustomWordMatcher.h"

#include "packages/KlavonKit/KlavonText/TextCharacters.h"

#include <QHash>
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace klavon {

namespace {

using Keys = std::u32string; // one key per user-perceived character

struct Tokens {
    QStringList separators; // always words.size() + 1 entries
    QStringList words;
};

Tokens tokenize(const QString& text)
{
    Tokens tokens;
    const TextCharacters chars(text);
    qsizetype i = 0;
    const qsizetype n = chars.count();
    qsizetype sepStart = 0;
    while (i < n) {
        if (!chars.isLetterOrNumber(i)) {
            ++i;
            continue;
        }
        const qsizetype wordStart = i;
        while (i < n && chars.isLetterOrNumber(i))
            ++i;
        tokens.separators.append(chars.mid(sepStart, wordStart));
        tokens.words.append(chars.mid(wordStart, i));
        sepStart = i;
    }
    tokens.separators.append(chars.mid(sepStart, n));
    return tokens;
}

QString reassemble(const QStringList& separators, const QStringList& words)
{
    QString out = separators.value(0);
    for (qsizetype i = 0; i < words.size(); ++i) {
        out += words.at(i);
        out += separators.value(i + 1);
    }
    return out;
}

// Character keys: a single code point is its own key; a cluster of several code points gets an
// interned key above the Unicode range, so clusters compare as whole characters.
class KeyTable {
public:
    Keys keys(const QString& word)
    {
        const TextCharacters chars(word);
        Keys out;
        out.reserve(size_t(chars.count()));
        for (qsizetype i = 0; i < chars.count(); ++i) {
            const QStringView c = chars.at(i);
            const char32_t first = chars.codePoint(i);
            const qsizetype firstUnits = QChar::requiresSurrogates(first) ? 2 : 1;
            if (c.size() == firstUnits) {
                out.push_back(first);
                continue;
            }
            const QString cluster = c.toString();
            auto it = m_multi.find(cluster);
            if (it == m_multi.end())
                it = m_multi.insert(cluster, char32_t(0x110000 + m_multi.size()));
            out.push_back(it.value());
        }
        return out;
    }

private:
    QHash<QString, char32_t> m_multi;
};

double jaro(const Keys& a, const Keys& b)
{
    const size_t la = a.size();
    const size_t lb = b.size();
    if (la == 0 && lb == 0)
        return 1.0;
    if (la == 0 || lb == 0)
        return 0.0;
    const size_t longer = std::max(la, lb);
    const size_t distance = longer < 2 ? 0 : longer / 2 - 1;

    // Words are short: match flags live on the stack unless a word is unusually long.
    char aSmall[64], bSmall[64];
    std::vector<char> aLarge, bLarge;
    char* aMatched = aSmall;
    char* bMatched = bSmall;
    if (la > sizeof aSmall) {
        aLarge.resize(la);
        aMatched = aLarge.data();
    }
    if (lb > sizeof bSmall) {
        bLarge.resize(lb);
        bMatched = bLarge.data();
    }
    std::fill_n(aMatched, la, char(0));
    std::fill_n(bMatched, lb, char(0));
    size_t m = 0;
    for (size_t i = 0; i < la; ++i) {
        const size_t lo = i > distance ? i - distance : 0;
        const size_t hi = std::min(lb - 1, i + distance);
        for (size_t j = lo; j <= hi && j < lb; ++j) {
            if (!bMatched[j] && b[j] == a[i]) {
                aMatched[i] = 1;
                bMatched[j] = 1;
                ++m;
                break;
            }
        }
    }
    if (m == 0)
        return 0.0;
    size_t t = 0;
    size_t k = 0;
    for (size_t i = 0; i < la; ++i) {
        if (!aMatched[i])
            continue;
        while (!bMatched[k])
            ++k;
        if (a[i] != b[k])
            ++t;
        ++k;
    }
    const double md = double(m);
    return (md / double(la) + md / double(lb) + (md - double(t) / 2.0) / md) / 3.0;
}

int commonPrefixLength(const Keys& a, const Keys& b)
{
    int p = 0;
    while (p < 4 && size_t(p) < a.size() && size_t(p) < b.size() && a[size_t(p)] == b[size_t(p)])
        ++p;
    return p;
}

double jaroWinkler(const Keys& a, const Keys& b)
{
    const double j = jaro(a, b);
    if (j <= 0.7)
        return j;
    return j + (1.0 - j) * double(std::min(commonPrefixLength(a, b), 4)) * 0.1;
}

// A word's character keys with a coarse count of its characters, enough to bound its similarity.
struct WordKeys {
    Keys keys;
    std::array<unsigned char, 32> histogram {};
};

WordKeys withHistogram(Keys keys)
{
    WordKeys w;
    for (char32_t k : keys) {
        unsigned char& bucket = w.histogram[k & 31];
        if (bucket < 255)
            ++bucket;
    }
    w.keys = std::move(keys);
    return w;
}

unsigned sharedCount(const std::array<unsigned char, 32>& a, const std::array<unsigned char, 32>& b)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i sum = zero;
    for (size_t i = 0; i < a.size(); i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.data() + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.data() + i));
        sum = _mm_add_epi64(sum, _mm_sad_epu8(_mm_min_epu8(x, y), zero));
    }
    return unsigned(_mm_cvtsi128_si64(sum) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sum, sum)));
#else
    unsigned sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::min(a[i], b[i]);
    return sum;
#endif
}

// No such pair can reach the threshold: the matches m are at most the characters the two share (by
// bucket), the Jaro value is then at most (m/la + m/lb + 1) / 3, and the prefix boost adds at most
// 40% of the rest.
bool ruledOut(const WordKeys& a, const WordKeys& b, double threshold)
{
    const size_t la = a.keys.size();
    const size_t lb = b.keys.size();
    if (la == 0 || lb == 0)
        return la != lb;
    size_t shared = std::min(la, lb);
    if (la < 255 && lb < 255) // buckets saturate at 255
        shared = std::min<size_t>(shared, sharedCount(a.histogram, b.histogram));
    const double m = double(shared);
    if (m == 0)
        return true;
    const double best = (m / double(la) + m / double(lb) + 1.0) / 3.0;
    const double bound = best > 0.7 ? best + (1.0 - best) * 0.4 : best;
    return bound < threshold - 1e-9;
}

QSet<int> boundariesOf(const TextCharacters& chars)
{
    QSet<int> out;
    const qsizetype n = chars.count();
    if (n < 2)
        return out;
    for (qsizetype i = 1; i < n; ++i) {
        const bool lowerThenUpper = chars.isLower(i - 1) && chars.isUpper(i);
        const bool acronymEnd = chars.isUpper(i - 1) && chars.isUpper(i) && i + 1 < n && chars.isLower(i + 1);
        if (lowerThenUpper || acronymEnd)
            out.insert(int(i));
    }
    return out;
}

struct Candidate {
    QStringList words;
    std::vector<int> lowerIds; // interned lower-cased words
    double threshold = 0.95;
    qsizetype joinedLength = 0; // characters of the words joined with single spaces
};

// A set of character offsets, as a bit mask while every offset is below 64.
class Offsets {
public:
    Offsets() = default;
    explicit Offsets(const QSet<int>& set)
        : m_set(set)
    {
        for (int o : set) {
            if (o >= 64)
                m_large = true;
            else
                m_mask |= quint64(1) << o;
        }
    }
    bool containsAll(const std::vector<int>& offsets) const
    {
        for (int o : offsets) {
            const bool in = o < 64 ? (m_mask >> o) & 1 : (m_large && m_set.contains(o));
            if (!in)
                return false;
        }
        return true;
    }

private:
    QSet<int> m_set;
    quint64 m_mask = 0;
    bool m_large = false;
};

struct JoinCandidate {
    QString canonical;
    QString lowerJoined;
    WordKeys lowerKeys;
    double threshold = 0.95;
    Offsets boundaries;
};

// Everything one correction computes about words, kept for the length of one call: the guard's
// answers, the character keys of heard and term words, and the similarities already computed.
class Workspace {
public:
    explicit Workspace(const CustomWordMatcher::RealWordTest& isRealWord)
        : m_isRealWord(isRealWord)
    {
    }

    bool isRealWord(const QString& word)
    {
        if (!m_isRealWord)
            return false;
        auto it = m_real.constFind(word);
        if (it != m_real.constEnd())
            return it.value();
        const bool real = m_isRealWord(word);
        m_real.insert(word, real);
        return real;
    }

    WordKeys keys(const QString& lowerWord) { return withHistogram(m_table.keys(lowerWord)); }

    int termWord(const QString& lowerWord)
    {
        auto it = m_termIds.constFind(lowerWord);
        if (it != m_termIds.constEnd())
            return it.value();
        const int id = int(m_termKeys.size());
        m_termIds.insert(lowerWord, id);
        m_termKeys.push_back(keys(lowerWord));
        return id;
    }

    int heardWord(const QString& lowerWord)
    {
        auto it = m_heardIds.constFind(lowerWord);
        if (it != m_heardIds.constEnd())
            return it.value();
        const int id = int(m_heardKeys.size());
        m_heardIds.insert(lowerWord, id);
        m_heardKeys.push_back(keys(lowerWord));
        m_rows.emplace_back();
        return id;
    }

    // Whether heard word `heard` is at least `threshold` similar to term word `term`.
    bool reaches(int heard, int term, double threshold)
    {
        std::vector<double>& row = m_rows[size_t(heard)];
        if (row.empty())
            row.assign(m_termKeys.size(), std::nan(""));
        double& s = row[size_t(term)];
        if (std::isnan(s)) {
            const WordKeys& a = m_heardKeys[size_t(heard)];
            const WordKeys& b = m_termKeys[size_t(term)];
            // The same term word may come with other thresholds, so only computed values are kept.
            if (ruledOut(a, b, threshold))
                return false;
            s = jaroWinkler(a.keys, b.keys);
        }
        return s >= threshold;
    }

private:
    const CustomWordMatcher::RealWordTest& m_isRealWord;
    QHash<QString, bool> m_real;
    KeyTable m_table;
    QHash<QString, int> m_termIds;
    std::vector<WordKeys> m_termKeys;
    QHash<QString, int> m_heardIds;
    std::vector<WordKeys> m_heardKeys;
    std::vector<std::vector<double>> m_rows; // per heard word, per term word
};

// Rejoins single-word camel-case terms that were heard as two to four words.
class Joiner {
public:
    Joiner(const QStringList& terms, Workspace& ws)
        : m_ws(ws)
    {
        for (const QString& term : terms) {
            const Tokens t = tokenize(term);
            if (t.words.size() != 1)
                continue;
            const QString& word = t.words.first();
            const TextCharacters chars(word);
            if (chars.count() < 4)
                continue;
            QSet<int> boundaries = boundariesOf(chars);
            if (boundaries.isEmpty())
                continue;
            JoinCandidate c;
            c.canonical = word;
            c.lowerJoined = word.toLower();
            c.lowerKeys = ws.keys(c.lowerJoined);
            c.threshold = CustomWordMatcher::threshold(term);
            c.boundaries = Offsets(boundaries);
            const int index = int(m_candidates.size());
            m_exact[c.lowerJoined].push_back(index);
            m_byLength[qsizetype(c.lowerKeys.keys.size())].push_back(index);
            m_candidates.push_back(std::move(c));
        }
    }

    bool isEmpty() const { return m_candidates.empty(); }

    void run(Tokens& tokens)
    {
        const qsizetype n = tokens.words.size();
        m_lower.clear();
        m_lowerCount.clear();
        m_count.clear();
        for (const QString& w : tokens.words) {
            m_lower.append(w.toLower());
            m_lowerCount.push_back(TextCharacters::countOf(m_lower.last()));
            m_count.push_back(TextCharacters::countOf(w));
        }
        Tokens out;
        out.separators.append(tokens.separators.value(0));
        qsizetype i = 0;
        while (i < n) {
            int covered = 0;
            const JoinCandidate* hit = joinHit(i, n, covered);
            if (hit) {
                out.words.append(hit->canonical);
                out.separators.append(tokens.separators.value(i + covered));
                i += covered;
            } else {
                out.words.append(tokens.words.at(i));
                out.separators.append(tokens.separators.value(i + 1));
                ++i;
            }
        }
        tokens = std::move(out);
    }

private:
    const JoinCandidate* joinHit(qsizetype start, qsizetype n, int& covered)
    {
        const qsizetype remaining = n - start;
        if (remaining < 2)
            return nullptr;
        for (qsizetype width = std::min<qsizetype>(remaining, 4); width >= 2; --width) {
            qsizetype length = 0;
            for (qsizetype k = 0; k < width; ++k)
                length += m_lowerCount[size_t(start + k)];
            if (length <= 3)
                continue;
            // Both passes need a candidate of the window's length.
            auto sameLength = m_byLength.constFind(length);
            if (sameLength == m_byLength.constEnd())
                continue;
            std::vector<int> splits;
            qsizetype running = 0;
            for (qsizetype k = 0; k + 1 < width; ++k) {
                running += m_count[size_t(start + k)];
                splits.push_back(int(running));
            }
            QString joined;
            for (qsizetype k = 0; k < width; ++k)
                joined += m_lower.at(start + k);

            auto exact = m_exact.constFind(joined);
            if (exact != m_exact.constEnd()) {
                for (int index : exact.value()) {
                    if (m_candidates[size_t(index)].boundaries.containsAll(splits)) {
                        covered = int(width);
                        return &m_candidates[size_t(index)];
                    }
                }
            }
            bool guardAsked = false;
            WordKeys joinedKeys;
            for (int index : sameLength.value()) {
                const JoinCandidate& c = m_candidates[size_t(index)];
                if (!c.boundaries.containsAll(splits))
                    continue;
                if (!guardAsked) {
                    guardAsked = true;
                    if (m_ws.isRealWord(joined))
                        break;
                    joinedKeys = m_ws.keys(joined);
                }
                if (ruledOut(joinedKeys, c.lowerKeys, c.threshold))
                    continue;
                if (jaroWinkler(joinedKeys.keys, c.lowerKeys.keys) >= c.threshold) {
                    covered = int(width);
                    return &c;
                }
            }
        }
        return nullptr;
    }

    Workspace& m_ws;
    std::vector<JoinCandidate> m_candidates;
    QHash<QString, std::vector<int>> m_exact;
    QHash<qsizetype, std::vector<int>> m_byLength;
    QStringList m_lower;
    std::vector<qsizetype> m_lowerCount;
    std::vector<qsizetype> m_count;
};

} // namespace

double CustomWordMatcher::threshold(const QString& term)
{
    const qsizetype n = TextCharacters::countOf(term);
    const double raw = 0.95 - 0.01 * double(std::max<qsizetype>(n - 3, 0));
    return std::min(std::max(raw, 0.7), 0.95);
}

double CustomWordMatcher::similarity(const QString& a, const QString& b)
{
    KeyTable table;
    return jaroWinkler(table.keys(a), table.keys(b));
}

QSet<int> CustomWordMatcher::camelCaseBoundaries(const QString& word)
{
    return boundariesOf(TextCharacters(word));
}

CustomWordMatcher::RealWordTest CustomWordMatcher::wordListGuard(const QStringList& words)
{
    auto set = std::make_shared<QSet<QString>>();
    set->reserve(words.size());
    for (const QString& w : words)
        set->insert(w.toLower());
    return [set](const QString& word) { return set->contains(word.toLower()); };
}

QString CustomWordMatcher::correct(const QString& text, const QStringList& terms, const RealWordTest& isRealWord)
{
    if (text.isEmpty() || terms.isEmpty())
        return text;
    Tokens tokens = tokenize(text);
    if (tokens.words.isEmpty())
        return text;

    Workspace ws(isRealWord);
    Joiner joiner(terms, ws);
    if (!joiner.isEmpty())
        joiner.run(tokens);

    std::vector<Candidate> candidates;
    for (const QString& term : terms) {
        Tokens t = tokenize(term);
        if (t.words.isEmpty())
            continue;
        Candidate c;
        c.words = t.words;
        c.threshold = threshold(term);
        c.joinedLength = TextCharacters::countOf(t.words.join(QLatin1Char(' ')));
        for (const QString& w : c.words)
            c.lowerIds.push_back(ws.termWord(w.toLower()));
        candidates.push_back(std::move(c));
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.words.size() != b.words.size())
            return a.words.size() > b.words.size();
        return a.joinedLength > b.joinedLength;
    });

    QStringList& words = tokens.words;
    const qsizetype n = words.size();
    std::vector<int> heard; // per position: the lower-cased word
    std::vector<int> distinct; // per position: the word as heard
    heard.reserve(size_t(n));
    distinct.reserve(size_t(n));
    QHash<QString, int> distinctIds;
    for (const QString& w : words) {
        heard.push_back(ws.heardWord(w.toLower()));
        auto it = distinctIds.constFind(w);
        if (it == distinctIds.constEnd())
            it = distinctIds.insert(w, int(distinctIds.size()));
        distinct.push_back(it.value());
    }

    // Per distinct heard word, the candidates (in their order) whose first word it matches, found on
    // first use; every other candidate fails at that word wherever the word stands.
    std::vector<std::vector<int>> firstMatches(size_t(distinctIds.size()));
    std::vector<char> known(size_t(distinctIds.size()), 0);
    auto wordMatches = [&](qsizetype position, const Candidate& c, qsizetype k) {
        const QString& w = words.at(position);
        const QString& t = c.words.at(k);
        const bool sameIgnoringCase = w.size() == t.size() && QString::compare(w, t, Qt::CaseInsensitive) == 0;
        return sameIgnoringCase || ws.reaches(heard[size_t(position)], c.lowerIds[size_t(k)], c.threshold);
    };

    std::vector<char> marked(size_t(n), 0);
    qsizetype j = 0;
    while (j < n) {
        const int id = distinct[size_t(j)];
        if (!known[size_t(id)]) {
            known[size_t(id)] = 1;
            const bool real = ws.isRealWord(words.at(j));
            for (size_t ci = 0; ci < candidates.size(); ++ci) {
                const Candidate& c = candidates[ci];
                // One-word candidates come last and never take a real word.
                if (c.words.size() == 1 && real)
                    break;
                if (wordMatches(j, c, 0))
                    firstMatches[size_t(id)].push_back(int(ci));
            }
        }
        bool matched = false;
        for (int ci : firstMatches[size_t(id)]) {
            const Candidate& c = candidates[size_t(ci)];
            const qsizetype v = c.words.size();
            if (j + v > n)
                continue;
            bool ok = true;
            for (qsizetype k = 0; k < v && ok; ++k)
                ok = !marked[size_t(j + k)];
            for (qsizetype k = 1; k < v && ok; ++k)
                ok = wordMatches(j + k, c, k);
            if (!ok)
                continue;
            for (qsizetype k = 0; k < v; ++k) {
                words[j + k] = c.words.at(k);
                marked[size_t(j + k)] = 1;
            }
            j += v;
            matched = true;
            break;
        }
        if (!matched)
            ++j;
    }
    return reassemble(tokens.separators, words);
}

} // namespace klavon
