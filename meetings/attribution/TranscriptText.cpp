#include "meetings/attribution/TranscriptText.h"

#include <QList>
#include <QTextBoundaryFinder>

namespace tollvane {

namespace {

// ASCII without a carriage return breaks between every two units (only CR LF joins ASCII into one character), so it
// needs no boundary finder; live transcript text mostly is.
bool isPlainAscii(QStringView text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80 || c.unicode() == u'\r')
            return false;
    return true;
}

} // namespace

qsizetype TranscriptText::graphemeCount(QStringView text)
{
    if (text.isEmpty())
        return 0;
    if (isPlainAscii(text))
        return text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData(), int(text.size()));
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

QList<qsizetype> TranscriptText::graphemeBoundaries(QStringView text)
{
    QList<qsizetype> out {0};
    if (text.isEmpty())
        return out;
    if (isPlainAscii(text)) {
        out.resize(text.size() + 1);
        for (qsizetype i = 1; i <= text.size(); ++i)
            out[i] = i;
        return out;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData(), int(text.size()));
    qsizetype at;
    while ((at = finder.toNextBoundary()) >= 0)
        out.append(at);
    return out;
}

QStringView TranscriptText::trimmed(QStringView text)
{
    return text.trimmed();
}

QStringView TranscriptText::trimmedTrailing(QStringView text)
{
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace())
        --end;
    return text.left(end);
}

QStringView TranscriptText::trimmedSpacesAndTabs(QStringView text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && (text[b] == u' ' || text[b] == u'\t'))
        ++b;
    while (e > b && (text[e - 1] == u' ' || text[e - 1] == u'\t'))
        --e;
    return text.mid(b, e - b);
}

} // namespace tollvane
