#include "meetings/capture/WordDiff.h"

namespace tollvane {

QStringList WordDiff::tokenize(QStringView text)
{
    QStringList words;
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i].isSpace())
            ++i;
        const qsizetype start = i;
        while (i < text.size() && !text[i].isSpace())
            ++i;
        if (i > start)
            words.append(text.mid(start, i - start).toString());
    }
    return words;
}

namespace {

enum class Raw { equal, del, ins };
struct RawOp {
    Raw kind;
    QString word;
};

std::vector<RawOp> lcsOps(const QStringList& a, const QStringList& b)
{
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    std::vector<int> table(size_t((n + 1) * (m + 1)), 0);
    const auto at = [&](qsizetype i, qsizetype j) -> int& { return table[size_t(i * (m + 1) + j)]; };
    for (qsizetype i = n - 1; i >= 0; --i) {
        for (qsizetype j = m - 1; j >= 0; --j)
            at(i, j) = a[i] == b[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    }
    std::vector<RawOp> ops;
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < n && j < m) {
        if (a[i] == b[j]) {
            ops.push_back({Raw::equal, a[i]});
            ++i;
            ++j;
        } else if (at(i + 1, j) < at(i, j + 1)) {
            ops.push_back({Raw::ins, b[j++]});
        } else {
            // On a tie the deletion comes first, so a changed word reads as deleted-then-inserted: a replacement.
            ops.push_back({Raw::del, a[i++]});
        }
    }
    for (; i < n; ++i)
        ops.push_back({Raw::del, a[i]});
    for (; j < m; ++j)
        ops.push_back({Raw::ins, b[j]});
    return ops;
}

std::vector<WordDiff::Op> pairReplacements(const std::vector<RawOp>& raw)
{
    using Kind = WordDiff::Op::Kind;
    std::vector<WordDiff::Op> ops;
    size_t k = 0;
    while (k < raw.size()) {
        if (raw[k].kind == Raw::equal) {
            ops.push_back({Kind::equal, raw[k++].word, {}});
            continue;
        }
        QStringList dels;
        QStringList inss;
        while (k < raw.size() && raw[k].kind == Raw::del)
            dels.append(raw[k++].word);
        while (k < raw.size() && raw[k].kind == Raw::ins)
            inss.append(raw[k++].word);
        const qsizetype paired = std::min(dels.size(), inss.size());
        for (qsizetype p = 0; p < paired; ++p)
            ops.push_back({Kind::replace, dels[p], inss[p]});
        for (qsizetype p = paired; p < dels.size(); ++p)
            ops.push_back({Kind::remove, dels[p], {}});
        for (qsizetype p = paired; p < inss.size(); ++p)
            ops.push_back({Kind::insert, inss[p], {}});
    }
    return ops;
}

} // namespace

std::vector<WordDiff::Op> WordDiff::diff(const QString& oldText, const QString& newText)
{
    const QStringList a = tokenize(oldText);
    const QStringList b = tokenize(newText);
    // The table is quadratic in words: a long text is one replacement instead.
    if (a.size() > maxWords || b.size() > maxWords)
        return {{Op::Kind::replace, a.join(QLatin1Char(' ')), b.join(QLatin1Char(' '))}};
    return pairReplacements(lcsOps(a, b));
}

} // namespace tollvane
