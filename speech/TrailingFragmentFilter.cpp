#include "speech/TrailingFragmentFilter.h"

#include "packages/KlavonKit/KlavonText/TextCharacters.h"
#include "speech/TranscriptArtifactFilter.h"

#include <QSet>

namespace tollvane {

using klavon::TextCharacters;

namespace {

const QSet<QString>& danglingTailWords()
{
    static const QSet<QString> words = {"to", "the", "a", "an", "and", "or", "but", "of"};
    return words;
}

const QSet<QString>& functionWords()
{
    static const QSet<QString> words = {"a", "an", "the", "this", "that", "these", "those", "all", "any", "some",
        "each", "every", "no", "none", "both", "either", "neither", "much", "many", "more", "most", "few", "less",
        "least", "other", "another", "such", "own", "i", "you", "he", "she", "it", "we", "they", "me", "him", "her",
        "us", "them", "who", "whom", "whose", "which", "what", "my", "your", "his", "its", "our", "their", "mine",
        "yours", "ours", "theirs", "myself", "itself", "and", "or", "but", "so", "if", "then", "than", "as", "because",
        "though", "although", "while", "when", "where", "whether", "unless", "since", "of", "to", "in", "on", "at",
        "for", "with", "from", "by", "into", "onto", "about", "over", "under", "up", "down", "out", "off", "through",
        "between", "after", "before", "during", "against", "upon", "within", "without", "around", "along", "across",
        "toward", "towards", "is", "are", "was", "were", "be", "been", "being", "am", "do", "does", "did", "have",
        "has", "had", "can", "could", "will", "would", "shall", "should", "may", "might", "must", "not", "just", "only",
        "also", "too", "very", "really", "here", "there", "again", "still", "well", "yeah", "yes", "okay", "ok", "um",
        "uh", "like", "kind", "sort", "one"};
    return words;
}

QString trimmingTrailingWhitespace(const QString& s)
{
    qsizetype to = s.size();
    while (to > 0 && s.at(to - 1).isSpace())
        --to;
    return s.left(to);
}

bool isBlankLine(const QString& line)
{
    for (QChar c : line) {
        if (c != u' ' && c != u'\t')
            return false;
    }
    return true;
}

QStringList words(const QString& text)
{
    QString s = text;
    s.replace(QChar(0x2019), QLatin1Char('\''));
    const TextCharacters chars(s.toLower());
    QStringList out;
    qsizetype start = 0;
    auto flush = [&](qsizetype end) {
        QString piece = chars.mid(start, end);
        qsizetype from = 0;
        qsizetype to = piece.size();
        while (from < to && piece.at(from) == u'\'')
            ++from;
        while (to > from && piece.at(to - 1) == u'\'')
            --to;
        if (to > from)
            out.append(piece.mid(from, to - from));
    };
    for (qsizetype i = 0; i < chars.count(); ++i) {
        if (chars.isLetter(i) || chars.is(i, u'\''))
            continue;
        flush(i);
        start = i + 1;
    }
    flush(chars.count());
    return out;
}

bool qualifies(const QString& sentence)
{
    const TextCharacters chars(trimmingTrailingWhitespace(sentence));
    qsizetype end = chars.count();
    while (end > 0 && TranscriptArtifactFilter::isTerminator(chars.at(end - 1)))
        --end;
    if (chars.count() - end != 1 || !chars.is(end, u'.'))
        return false;
    for (qsizetype i = 0; i < end; ++i) {
        if (chars.isNumber(i))
            return false;
    }
    const QStringList w = words(chars.mid(0, end));
    if (w.size() < 2 || w.size() > 3)
        return false;
    if (!danglingTailWords().contains(w.last()))
        return false;
    for (const QString& word : w) {
        if (!functionWords().contains(word))
            return false;
    }
    return true;
}

bool isStructural(const QString& line)
{
    if (line.contains(QLatin1Char('|')))
        return true;
    const TextCharacters t([&] {
        qsizetype from = 0;
        qsizetype to = line.size();
        while (from < to && (line.at(from) == u' ' || line.at(from) == u'\t'))
            ++from;
        while (to > from && (line.at(to - 1) == u' ' || line.at(to - 1) == u'\t'))
            --to;
        return line.mid(from, to - from);
    }());
    const qsizetype n = t.count();
    if (n == 0)
        return true;
    if (t.is(0, u'#') || t.is(0, u'>') || t.is(0, u'['))
        return true;
    if (t.is(0, u'-') || t.is(0, u'*') || t.is(0, u'+'))
        return n == 1 || t.is(1, u' ');
    qsizetype i = 0;
    while (i < n && t.isNumber(i))
        ++i;
    if (i == 0 || i >= n || !(t.is(i, u'.') || t.is(i, u')')))
        return false;
    return i + 1 == n || t.is(i + 1, u' ');
}

} // namespace

std::optional<QString> TrailingFragmentFilter::removingOneTrailingFragment(const QString& text)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    QStringList lines = text.split(QLatin1Char('\n'));
    qsizetype last = lines.size() - 1;
    while (last >= 0 && isBlankLine(lines.at(last)))
        --last;
    if (last < 0 || isStructural(lines.at(last)))
        return std::nullopt;
    QStringList sentences = TranscriptArtifactFilter::splitSentences(lines.at(last));
    if (sentences.isEmpty() || !qualifies(sentences.last()))
        return std::nullopt;
    sentences.removeLast();
    const QString rest = trimmingTrailingWhitespace(sentences.join(QString()));
    if (rest.isEmpty())
        lines.removeAt(last);
    else
        lines[last] = rest;
    const QString result = trimmingTrailingWhitespace(lines.join(QLatin1Char('\n')));
    if (result.isEmpty())
        return std::nullopt;
    const TextCharacters chars(result);
    if (!TranscriptArtifactFilter::isTerminator(chars.at(chars.count() - 1)))
        return std::nullopt;
    return result;
}

QString TrailingFragmentFilter::strippingTrailingFragments(const QString& text)
{
    QString current = text;
    for (int round = 0; round < 4; ++round) {
        std::optional<QString> shorter = removingOneTrailingFragment(current);
        if (!shorter)
            break;
        current = *shorter;
    }
    return current;
}

} // namespace tollvane
