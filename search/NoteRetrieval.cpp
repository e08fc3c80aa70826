#include "search/NoteRetrieval.h"

#include "search/SearchFold.h"

namespace tollvane {

const QSet<QString>& NoteRetrieval::stopwords()
{
    static const QSet<QString> words = [] {
        const QStringList list = QStringLiteral(
            "a about after again all also am an and any are as at be because been before being both but by can could "
            "did do does doing down during each few for from further had has have having he her here hers him his how "
            "i if in into is it its itself just me more most my myself no nor not now of off on once only or other "
            "our ours out over own same she should so some such than that the their theirs them then there these they "
            "this those through to too under until up very was we were what when where which while who whom why will "
            "with would you your yours")
                                     .split(u' ');
        return QSet<QString>(list.cbegin(), list.cend());
    }();
    return words;
}

QStringList NoteRetrieval::tokens(const QString& text)
{
    const QString folded = SearchFold::fold(text);
    QStringList out;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= folded.size(); ++i) {
        bool word = false;
        qsizetype width = 1;
        if (i < folded.size()) {
            char32_t c = folded[i].unicode();
            if (QChar::isHighSurrogate(c) && i + 1 < folded.size() && folded[i + 1].isLowSurrogate()) {
                c = QChar::surrogateToUcs4(folded[i], folded[i + 1]);
                width = 2;
            }
            word = QChar::isLetterOrNumber(c);
        }
        if (word && start < 0)
            start = i;
        if (!word && start >= 0) {
            out << folded.mid(start, i - start);
            start = -1;
        }
        i += width - 1;
    }
    return out;
}

} // namespace tollvane
