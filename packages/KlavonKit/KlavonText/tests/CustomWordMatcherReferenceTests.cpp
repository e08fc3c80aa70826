// The matcher prunes and caches similarity work; this checks it against a plain rendering of the
// matching rules (no pruning, no caches) over random transcripts and terms with a fixed seed.
#include "packages/KlavonKit/KlavonText/CustomWordMatcher.h"

#include <QSet>
#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>
#include <random>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace plain {

// ASCII and precomposed letters only, so every code unit is one character.
struct Tokens {
    QStringList seps, words;
};

Tokens tokenize(const QString& t)
{
    Tokens out;
    QString sep, word;
    for (QChar c : t) {
        if (c.isLetterOrNumber()) {
            word += c;
        } else {
            if (!word.isEmpty()) {
                out.seps.append(sep);
                out.words.append(word);
                sep.clear();
                word.clear();
            }
            sep += c;
        }
    }
    if (!word.isEmpty()) {
        out.seps.append(sep);
        out.words.append(word);
        sep.clear();
    }
    out.seps.append(sep);
    return out;
}

double jaro(const QString& a, const QString& b)
{
    if (a.isEmpty() && b.isEmpty())
        return 1;
    if (a.isEmpty() || b.isEmpty())
        return 0;
    const qsizetype longer = std::max(a.size(), b.size());
    const qsizetype d = longer < 2 ? 0 : longer / 2 - 1;
    std::vector<bool> am(size_t(a.size())), bm(size_t(b.size()));
    int m = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        for (qsizetype j = std::max<qsizetype>(0, i - d); j <= std::min(b.size() - 1, i + d); ++j) {
            if (!bm[size_t(j)] && a[i] == b[j]) {
                am[size_t(i)] = bm[size_t(j)] = true;
                ++m;
                break;
            }
        }
    }
    if (!m)
        return 0;
    QString ma, mb;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (am[size_t(i)])
            ma += a[i];
    for (qsizetype j = 0; j < b.size(); ++j)
        if (bm[size_t(j)])
            mb += b[j];
    int t = 0;
    for (qsizetype i = 0; i < ma.size(); ++i)
        t += ma[i] != mb[i];
    return (double(m) / a.size() + double(m) / b.size() + (m - t / 2.0) / m) / 3.0;
}

double sim(const QString& a, const QString& b)
{
    const double j = jaro(a, b);
    if (j <= 0.7)
        return j;
    int p = 0;
    while (p < 4 && p < a.size() && p < b.size() && a[p] == b[p])
        ++p;
    return j + (1 - j) * std::min(p, 4) * 0.1;
}

double threshold(const QString& term)
{
    return std::min(std::max(0.95 - 0.01 * std::max<qsizetype>(term.size() - 3, 0), 0.7), 0.95);
}

QSet<int> boundaries(const QString& w)
{
    QSet<int> out;
    for (qsizetype i = 1; i < w.size(); ++i) {
        if ((w[i - 1].isLower() && w[i].isUpper())
            || (w[i - 1].isUpper() && w[i].isUpper() && i + 1 < w.size() && w[i + 1].isLower()))
            out.insert(int(i));
    }
    return out;
}

QString correct(const QString& text, const QStringList& terms, const std::function<bool(const QString&)>& real)
{
    if (text.isEmpty() || terms.isEmpty())
        return text;
    Tokens t = tokenize(text);
    if (t.words.isEmpty())
        return text;

    struct Join {
        QString canonical, lower;
        double th;
        QSet<int> b;
    };
    std::vector<Join> joins;
    for (const QString& term : terms) {
        const Tokens tt = tokenize(term);
        if (tt.words.size() == 1 && tt.words[0].size() >= 4 && !boundaries(tt.words[0]).isEmpty())
            joins.push_back({tt.words[0], tt.words[0].toLower(), threshold(term), boundaries(tt.words[0])});
    }
    if (!joins.empty()) {
        Tokens out;
        out.seps.append(t.seps[0]);
        qsizetype i = 0;
        while (i < t.words.size()) {
            const Join* hit = nullptr;
            qsizetype covered = 0;
            const qsizetype remaining = t.words.size() - i;
            for (qsizetype width = std::min<qsizetype>(remaining, 4); width >= 2 && !hit; --width) {
                QString joined;
                QList<int> splits;
                qsizetype run = 0;
                for (qsizetype k = 0; k < width; ++k) {
                    joined += t.words[i + k].toLower();
                    if (k + 1 < width)
                        splits.append(int(run += t.words[i + k].size()));
                }
                if (joined.size() <= 3)
                    continue;
                auto fits = [&](const Join& c) {
                    return std::all_of(splits.begin(), splits.end(), [&](int s) { return c.b.contains(s); });
                };
                for (const Join& c : joins)
                    if (!hit && c.lower == joined && fits(c))
                        hit = &c;
                if (!hit && !real(joined))
                    for (const Join& c : joins)
                        if (!hit && c.lower.size() == joined.size() && fits(c) && sim(joined, c.lower) >= c.th)
                            hit = &c;
                if (hit)
                    covered = width;
            }
            if (hit) {
                out.words.append(hit->canonical);
                out.seps.append(t.seps[i + covered]);
                i += covered;
            } else {
                out.words.append(t.words[i]);
                out.seps.append(t.seps[i + 1]);
                ++i;
            }
        }
        t = out;
    }

    struct Cand {
        QStringList words;
        double th;
    };
    std::vector<Cand> cands;
    for (const QString& term : terms) {
        const Tokens tt = tokenize(term);
        if (!tt.words.isEmpty())
            cands.push_back({tt.words, threshold(term)});
    }
    std::stable_sort(cands.begin(), cands.end(), [](const Cand& a, const Cand& b) {
        if (a.words.size() != b.words.size())
            return a.words.size() > b.words.size();
        return a.words.join(' ').size() > b.words.join(' ').size();
    });
    std::vector<bool> marked(size_t(t.words.size()));
    qsizetype j = 0;
    while (j < t.words.size()) {
        bool matched = false;
        for (const Cand& c : cands) {
            const qsizetype v = c.words.size();
            if (j + v > t.words.size())
                continue;
            bool skip = false;
            for (qsizetype k = 0; k < v; ++k)
                skip = skip || marked[size_t(j + k)];
            if (skip || (v == 1 && real(t.words[j])))
                continue;
            bool all = true;
            for (qsizetype k = 0; k < v; ++k) {
                const QString& w = t.words[j + k];
                all = all
                    && (QString::compare(w, c.words[k], Qt::CaseInsensitive) == 0
                        || sim(w.toLower(), c.words[k].toLower()) >= c.th);
            }
            if (!all)
                continue;
            for (qsizetype k = 0; k < v; ++k) {
                t.words[j + k] = c.words[k];
                marked[size_t(j + k)] = true;
            }
            j += v;
            matched = true;
            break;
        }
        if (!matched)
            ++j;
    }
    QString out = t.seps[0];
    for (qsizetype i = 0; i < t.words.size(); ++i)
        out += t.words[i] + t.seps[i + 1];
    return out;
}

} // namespace plain

TEST(CustomWordMatcher, AgreesWithThePlainRulesOnRandomInput)
{
    std::mt19937 rng(6140u);
    const QStringList pieces = {"git", "hub", "open", "ai", "mac", "os", "kuber", "netes", "post", "gres", "anna",
        "smith", "claude", "code", "cloud", "the", "and", "a", "node", "js", "i", "phone", "zorv", "ite", "kel", "vane",
        QString::fromUtf8("zoë"), "x2", "42"};
    const QStringList realWords = {"the", "and", "a", "cloud", "code", "post", "open", "hub", "i"};
    const auto guard = klavon::CustomWordMatcher::wordListGuard(realWords);
    auto pick = [&](const QStringList& list) { return list.at(qsizetype(rng() % quint32(list.size()))); };
    auto mutate = [&](QString w) {
        if (!w.isEmpty() && rng() % 3 == 0)
            w[qsizetype(rng() % quint32(w.size()))] = QLatin1Char(char('a' + rng() % 26));
        if (rng() % 4 == 0)
            w = w.toUpper();
        return w;
    };
    int changed = 0;
    for (int round = 0; round < 1500; ++round) {
        QStringList terms;
        const int termCount = 1 + int(rng() % 8);
        for (int i = 0; i < termCount; ++i) {
            const int kind = int(rng() % 3);
            QString term;
            if (kind == 0) // camel case
                term = pick(pieces) + [&] {
                    QString p = pick(pieces);
                    p[0] = p[0].toUpper();
                    return p;
                }();
            else if (kind == 1)
                term = pick(pieces) + pick(pieces);
            else
                term = pick(pieces) + QLatin1Char(' ') + pick(pieces);
            terms.append(term);
        }
        QString text;
        const int words = int(rng() % 30);
        for (int i = 0; i < words; ++i) {
            text += mutate(pick(pieces));
            const int sep = int(rng() % 10);
            text += sep < 6 ? QStringLiteral(" ")
                : sep < 8   ? QStringLiteral(", ")
                : sep < 9   ? QStringLiteral(". ")
                            : "";
        }
        const QString corrected = klavon::CustomWordMatcher::correct(text, terms, guard);
        ASSERT_EQ(corrected, plain::correct(text, terms, guard))
            << "round " << round << ": " << text.toStdString() << " / " << terms.join('|').toStdString();
        changed += corrected != text;
    }
    EXPECT_GT(changed, 200); // the rounds exercise replacements, not only misses
}
