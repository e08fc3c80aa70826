#include "speech/TranscriptSanitizer.h"

#include "packages/KlavonKit/KlavonText/TextCharacters.h"

#include <QRegularExpression>
#include <vector>

namespace tollvane {

using klavon::TextCharacters;

namespace {

QRegularExpression pattern(const char* source)
{
    return QRegularExpression(QString::fromUtf8(source), QRegularExpression::UseUnicodePropertiesOption);
}

struct Patterns {
    QRegularExpression specialToken = pattern(R"(<\|[^|]*\|>)");
    QRegularExpression bracketed = pattern(R"((?<![A-Za-z0-9\]\)])\[[^\]]*\])");
    QRegularExpression parenthesized = pattern(R"((?<![A-Za-z0-9\]\)])\([^)]*\))");
    QRegularExpression doubleAsterisk = pattern(R"(\*\*[^*]*\*\*)");
    QRegularExpression singleAsterisk = pattern(R"(\*[^*]*\*)");
    QRegularExpression music = pattern("[♪♫♩♬♭♮♯]");
    QRegularExpression blanks = pattern(R"([ \t]+)");
    QRegularExpression spaceBeforePunctuation = pattern(R"( +([.,!?;:]))");
};

const Patterns& patterns()
{
    // One compiled set per thread: matching shares no state across threads.
    thread_local const Patterns p;
    return p;
}

// Rebuilds the text without the characters marked in `drop`; the text itself when none is.
QString without(const TextCharacters& chars, const std::vector<char>& drop)
{
    bool any = false;
    for (char d : drop)
        any = any || d;
    if (!any)
        return chars.text();
    QString out;
    out.reserve(chars.text().size());
    for (qsizetype i = 0; i < chars.count(); ++i) {
        if (!drop[size_t(i)])
            out += chars.at(i);
    }
    return out;
}

void mark(std::vector<char>& drop, qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i < to; ++i)
        drop[size_t(i)] = 1;
}

bool isTokenNameCharacter(const TextCharacters& chars, qsizetype i)
{
    if (chars.length(i) != 1)
        return false;
    const char16_t c = chars.text().at(chars.offset(i)).unicode();
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'_';
}

qsizetype tokenNameRunEnd(qsizetype after, const TextCharacters& chars)
{
    qsizetype i = after;
    while (i < chars.count() && isTokenNameCharacter(chars, i))
        ++i;
    if (i > after && i < chars.count() && chars.is(i, u'|'))
        ++i;
    return i;
}

qsizetype tokenNameRunStart(qsizetype before, const TextCharacters& chars)
{
    qsizetype i = before;
    while (i > 0 && isTokenNameCharacter(chars, i - 1))
        --i;
    if (i < before && i > 0 && chars.is(i - 1, u'|'))
        --i;
    return i;
}

QString stripOrphanTokenDelimiters(const QString& text)
{
    const TextCharacters chars(text);
    const qsizetype n = chars.count();
    if (n < 2)
        return text;
    std::vector<char> opening(size_t(n), 0), closing(size_t(n), 0);
    for (qsizetype i = 0; i + 1 < n; ++i) {
        opening[size_t(i)] = chars.is(i, u'<') && chars.is(i + 1, u'|');
        closing[size_t(i)] = chars.is(i, u'|') && chars.is(i + 1, u'>');
    }
    std::vector<char> closingAtOrAfter(size_t(n) + 1, 0);
    for (qsizetype i = n - 1; i >= 0; --i)
        closingAtOrAfter[size_t(i)] = closing[size_t(i)] || closingAtOrAfter[size_t(i) + 1];
    std::vector<char> openingBefore(size_t(n) + 1, 0);
    for (qsizetype i = 1; i <= n; ++i)
        openingBefore[size_t(i)] = openingBefore[size_t(i) - 1] || opening[size_t(i) - 1];

    std::vector<char> drop(size_t(n), 0);
    for (qsizetype j = 0; j < n; ++j) {
        if (opening[size_t(j)] && !closingAtOrAfter[size_t(std::min(j + 2, n))]) {
            mark(drop, j, tokenNameRunEnd(j + 2, chars));
            continue;
        }
        if (closing[size_t(j)] && !openingBefore[size_t(j)])
            mark(drop, tokenNameRunStart(j, chars), j + 2);
    }
    return without(chars, drop);
}

bool isBlankOrTab(const TextCharacters& chars, qsizetype i)
{
    return chars.is(i, u' ') || chars.is(i, u'\t');
}

bool isWordJoiner(const TextCharacters& chars, qsizetype i)
{
    return chars.is(i, u'\'') || chars.is(i, u'-');
}

// Index after one word starting at i (a letter): letters, and ' or - directly followed by a letter.
qsizetype wordEnd(qsizetype i, const TextCharacters& chars)
{
    const qsizetype n = chars.count();
    while (i < n) {
        if (chars.isLetter(i))
            ++i;
        else if (isWordJoiner(chars, i) && i + 1 < n && chars.isLetter(i + 1))
            ++i;
        else
            break;
    }
    return i;
}

// First index of one word ending just before `end` (whose last character is a letter).
qsizetype wordStart(qsizetype end, const TextCharacters& chars)
{
    qsizetype i = end;
    while (i > 0) {
        if (chars.isLetter(i - 1))
            --i;
        else if (isWordJoiner(chars, i - 1) && i < end && chars.isLetter(i))
            --i;
        else
            break;
    }
    return i;
}

// At most two words after an orphan opener; -1 when no word follows.
qsizetype orphanWordRunEnd(qsizetype after, const TextCharacters& chars)
{
    const qsizetype n = chars.count();
    qsizetype i = after;
    while (i < n && isBlankOrTab(chars, i))
        ++i;
    if (i >= n || !chars.isLetter(i))
        return -1;
    i = wordEnd(i, chars);
    if (i + 1 < n && chars.is(i, u' ') && chars.isLetter(i + 1))
        i = wordEnd(i + 1, chars);
    return i;
}

// At most two words before an orphan closer; -1 when no word precedes it.
qsizetype orphanWordRunStart(qsizetype before, const TextCharacters& chars)
{
    qsizetype i = before;
    if (i > 0 && chars.is(i - 1, u' '))
        --i;
    if (i == 0 || !chars.isLetter(i - 1))
        return -1;
    i = wordStart(i, chars);
    if (i >= 2 && chars.is(i - 1, u' ') && chars.isLetter(i - 2))
        i = wordStart(i - 1, chars);
    return i;
}

QString stripOrphanAnnotationFragments(const QString& text)
{
    const TextCharacters chars(text);
    const qsizetype n = chars.count();
    std::vector<char> squareCloseAtOrAfter(size_t(n) + 1, 0), parenCloseAtOrAfter(size_t(n) + 1, 0);
    for (qsizetype i = n - 1; i >= 0; --i) {
        squareCloseAtOrAfter[size_t(i)] = chars.is(i, u']') || squareCloseAtOrAfter[size_t(i) + 1];
        parenCloseAtOrAfter[size_t(i)] = chars.is(i, u')') || parenCloseAtOrAfter[size_t(i) + 1];
    }
    std::vector<char> squareOpenBefore(size_t(n) + 1, 0), parenOpenBefore(size_t(n) + 1, 0);
    for (qsizetype i = 1; i <= n; ++i) {
        squareOpenBefore[size_t(i)] = squareOpenBefore[size_t(i) - 1] || chars.is(i - 1, u'[');
        parenOpenBefore[size_t(i)] = parenOpenBefore[size_t(i) - 1] || chars.is(i - 1, u'(');
    }

    std::vector<char> drop(size_t(n), 0);
    qsizetype j = 0;
    while (j < n) {
        const bool square = chars.is(j, u'[');
        if (square || chars.is(j, u'(')) {
            const auto& closerAfter = square ? squareCloseAtOrAfter : parenCloseAtOrAfter;
            if (!closerAfter[size_t(j) + 1]) {
                const qsizetype end = orphanWordRunEnd(j + 1, chars);
                if (end >= 0) {
                    mark(drop, j, end);
                    j = end;
                    continue;
                }
                if (j + 1 == n || isBlankOrTab(chars, j + 1))
                    drop[size_t(j)] = 1;
            }
            ++j;
            continue;
        }
        const bool squareClose = chars.is(j, u']');
        if (squareClose || chars.is(j, u')')) {
            const auto& openerBefore = squareClose ? squareOpenBefore : parenOpenBefore;
            if (!openerBefore[size_t(j)]) {
                const qsizetype start = orphanWordRunStart(j, chars);
                if (start >= 0)
                    mark(drop, start, j + 1);
                else if (j == 0 || isBlankOrTab(chars, j - 1))
                    drop[size_t(j)] = 1;
            }
        }
        ++j;
    }
    return without(chars, drop);
}

bool hasLetterOrNumber(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        if (QChar::isLetterOrNumber(c))
            return true;
    }
    return false;
}

} // namespace

QString TranscriptSanitizer::clean(const QString& text)
{
    const Patterns& p = patterns();
    QString s = text;
    s.remove(p.specialToken);
    s = stripOrphanTokenDelimiters(s);
    s.remove(p.bracketed);
    s.remove(p.parenthesized);
    s.remove(p.doubleAsterisk);
    s.remove(p.singleAsterisk);
    s.remove(QLatin1Char('*'));
    s.remove(p.music);
    s = stripOrphanAnnotationFragments(s);
    s.replace(p.blanks, QStringLiteral(" "));
    s.replace(p.spaceBeforePunctuation, QStringLiteral("\\1"));
    s = s.trimmed();
    if (!hasLetterOrNumber(s))
        return QString();
    return s;
}

} // namespace tollvane
