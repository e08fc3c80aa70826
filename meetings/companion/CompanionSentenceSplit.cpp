#include "meetings/companion/CompanionSentenceSplit.h"
#include "meetings/attribution/TranscriptText.h"

#include <QSet>

namespace tollvane {

namespace {

// The text as user-perceived characters; the sets below hold single code units, so a character belongs to one
// only when it is exactly that unit (a full stop with a combining mark is no terminator).
struct Characters {
    explicit Characters(const QString& text)
        : text(text)
        , bounds(TranscriptText::graphemeBoundaries(text))
    {
    }
    qsizetype size() const { return bounds.size() - 1; }
    QStringView at(qsizetype i) const { return QStringView(text).mid(bounds[i], bounds[i + 1] - bounds[i]); }
    bool is(qsizetype i, QStringView set) const
    {
        const QStringView c = at(i);
        return c.size() == 1 && set.contains(c[0]);
    }
    bool isWhite(qsizetype i) const { return at(i)[0].isSpace(); }
    QStringView range(qsizetype from, qsizetype to) const
    {
        return QStringView(text).mid(bounds[from], bounds[to] - bounds[from]);
    }
    const QString& text;
    QList<qsizetype> bounds;
};

constexpr QStringView kTerminators = u".!?";
constexpr QStringView kClosers = u"\"'\u201D\u2019)]";
constexpr QStringView kOpeners = u"([{\"'\u201C\u2018";

const QSet<QString>& abbreviations()
{
    static const QSet<QString> set = {QStringLiteral("mr."), QStringLiteral("mrs."), QStringLiteral("ms."),
        QStringLiteral("dr."), QStringLiteral("prof."), QStringLiteral("sr."), QStringLiteral("jr."),
        QStringLiteral("st."), QStringLiteral("vs."), QStringLiteral("e.g."), QStringLiteral("i.e."),
        QStringLiteral("approx."), QStringLiteral("dept."), QStringLiteral("inc."), QStringLiteral("ltd."),
        QStringLiteral("a.m."), QStringLiteral("p.m.")};
    return set;
}

// Whether the word that ends at the mark (a full stop) must not end a sentence.
bool endsAnUnsplittableWord(const Characters& chars, qsizetype markIndex, qsizetype sentenceStart)
{
    if (chars.at(markIndex) != u".")
        return false;
    qsizetype wordStart = markIndex;
    while (wordStart > sentenceStart && !chars.isWhite(wordStart - 1))
        --wordStart;
    while (wordStart < markIndex && chars.is(wordStart, kOpeners))
        ++wordStart;
    const QString word = chars.range(wordStart, markIndex + 1).toString();
    return abbreviations().contains(word.toLower()) || CompanionSentenceSplit::isDottedInitialism(word);
}

void append(QStringList& out, QStringView piece)
{
    const QStringView t = piece.trimmed();
    if (!t.isEmpty())
        out.append(t.toString());
}

} // namespace

bool CompanionSentenceSplit::isDottedInitialism(const QString& word)
{
    const Characters chars(word);
    const qsizetype n = chars.size();
    if (n < 4 || n % 2 != 0)
        return false;
    for (qsizetype i = 0; i < n; i += 2) {
        const QStringView letter = chars.at(i);
        if (!QChar::isLetter(letter.toUcs4().value(0)))
            return false;
        if (chars.at(i + 1) != u".")
            return false;
    }
    return true;
}

QStringList CompanionSentenceSplit::sentences(const QString& text)
{
    QStringList out;
    const Characters chars(text);
    const qsizetype n = chars.size();
    qsizetype sentenceStart = 0;
    qsizetype cursor = 0;
    while (cursor < n) {
        if (!chars.is(cursor, kTerminators)) {
            ++cursor;
            continue;
        }
        qsizetype runEnd = cursor;
        while (runEnd < n && chars.is(runEnd, kTerminators))
            ++runEnd;
        const qsizetype mark = runEnd - 1;
        qsizetype cut = runEnd;
        while (cut < n && chars.is(cut, kClosers))
            ++cut;
        if ((cut == n || chars.isWhite(cut)) && !endsAnUnsplittableWord(chars, mark, sentenceStart)) {
            append(out, chars.range(sentenceStart, cut));
            sentenceStart = cut;
            cursor = cut;
            continue;
        }
        cursor = runEnd; // "3.14", "wait...what" or an abbreviation: the sentence goes on
    }
    if (sentenceStart < n)
        append(out, chars.range(sentenceStart, n));
    return out;
}

QList<CompanionSentenceSplit::Sentence> CompanionSentenceSplit::sentences(const QString& text, int paragraphID)
{
    QList<Sentence> out;
    const QStringList pieces = sentences(text);
    out.reserve(pieces.size());
    const QString prefix = QString::number(paragraphID) + u'#';
    for (qsizetype i = 0; i < pieces.size(); ++i)
        out.append(Sentence {prefix + QString::number(i), pieces[i]});
    return out;
}

} // namespace tollvane
