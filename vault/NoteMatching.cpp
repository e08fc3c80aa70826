#include "vault/NoteMatching.h"

#include "vault/TextFold.h"
#include "vault/VaultText.h"

#include <vector>

namespace tollvane::VaultLibrary {

using TextFold::FoldedText;
using TextFold::fold;
using TextFold::foldedOnly;

namespace {

bool found(const QString& foldedTerm, const QString& text)
{
    return !foldedTerm.isEmpty() && foldedOnly(text).contains(foldedTerm);
}

} // namespace

QStringList queryTerms(const QString& query)
{
    QStringList terms;
    const qsizetype n = query.size();
    qsizetype i = 0;
    while (i < n) {
        if (query[i].isSpace()) {
            ++i;
            continue;
        }
        // A phrase in double quotes is one term, its words one space apart; a quote without its partner is a
        // character like any other.
        if (query[i] == u'"') {
            const qsizetype close = query.indexOf(u'"', i + 1);
            if (close > i) {
                const QString phrase = query.mid(i + 1, close - i - 1).simplified();
                if (!phrase.isEmpty())
                    terms << phrase;
                i = close + 1;
                continue;
            }
        }
        const qsizetype start = i;
        while (i < n && !query[i].isSpace())
            ++i;
        terms << query.mid(start, i - start);
    }
    return terms;
}

QString joinedQueryTerms(const QStringList& terms)
{
    QStringList out;
    for (const QString& term : terms) {
        bool spaced = false;
        for (const QChar c : term)
            spaced = spaced || c.isSpace();
        out << (spaced ? u'"' + term + u'"' : term);
    }
    return out.join(QLatin1Char(' '));
}

bool matches(
    const QString& query, const QString& title, const QStringList& tags, const QString& body, const QString& filename)
{
    const QStringList terms = queryTerms(query);
    if (terms.isEmpty())
        return true;
    const QString fields[] = {foldedOnly(title), foldedOnly(tags.join(QLatin1Char(' '))), foldedOnly(body),
        filename.isEmpty() ? QString() : foldedOnly(filename)};
    for (const QString& term : terms) {
        const QString t = foldedOnly(term);
        bool any = false;
        for (const QString& field : fields)
            any = any || (!t.isEmpty() && field.contains(t));
        if (!any)
            return false;
    }
    return true;
}

std::optional<QString> matchContext(const QString& query, const QString& title, const QStringList& tags,
    const QString& body, const QString& filename, int contextChars)
{
    const QStringList terms = queryTerms(query);
    if (terms.isEmpty())
        return std::nullopt;
    if (auto excerpt = snippet(body, query, contextChars))
        return excerpt;
    QStringList folded;
    for (const QString& term : terms)
        folded << foldedOnly(term);
    const auto anyIn = [&](const QString& text) {
        for (const QString& t : folded) {
            if (found(t, text))
                return true;
        }
        return false;
    };
    if (anyIn(title))
        return QStringLiteral("Match in title");
    for (const QString& tag : tags) {
        if (anyIn(tag))
            return QStringLiteral("Tag: ") + tag;
    }
    if (!filename.isEmpty() && anyIn(filename))
        return QStringLiteral("Filename: ") + filename;
    return std::nullopt;
}

std::optional<QString> snippet(const QString& body, const QString& query, int contextChars)
{
    const QStringList terms = queryTerms(query);
    if (terms.isEmpty() || body.isEmpty())
        return std::nullopt;
    const FoldedText f = fold(body);
    qsizetype bestStart = -1, bestEnd = -1;
    for (const QString& term : terms) {
        const QString t = foldedOnly(term);
        if (t.isEmpty())
            continue;
        const qsizetype at = f.text.indexOf(t);
        if (at < 0)
            continue;
        const qsizetype start = f.from[size_t(at)];
        if (bestStart < 0 || start < bestStart) {
            bestStart = start;
            bestEnd = f.to[size_t(at + t.size() - 1)];
        }
    }
    if (bestStart < 0)
        return std::nullopt;
    return snippet(body, bestStart, bestEnd - bestStart, contextChars);
}

QString snippet(const QString& body, qsizetype matchStart, qsizetype matchLength, int contextChars)
{
    qsizetype start = std::max<qsizetype>(0, matchStart - std::max(0, contextChars));
    qsizetype end = std::min(body.size(), matchStart + matchLength + std::max(0, contextChars));
    // Never cut a character in half.
    if (start > 0 && body[start].isLowSurrogate())
        --start;
    if (end < body.size() && end > 0 && body[end - 1].isHighSurrogate())
        ++end;
    QString excerpt = body.mid(start, end - start);
    excerpt.replace(QLatin1String("\r\n"), QLatin1String(" "));
    excerpt.replace(QLatin1Char('\n'), QLatin1Char(' '));
    excerpt = VaultText::trimBlanks(excerpt).toString();
    if (start > 0)
        excerpt.prepend(QChar(0x2026));
    if (end < body.size())
        excerpt.append(QChar(0x2026));
    return excerpt;
}

} // namespace tollvane::VaultLibrary
