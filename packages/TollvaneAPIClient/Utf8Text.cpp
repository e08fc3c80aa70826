#include "packages/TollvaneAPIClient/Utf8Text.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace apiclient {

qsizetype Utf8Text::length(const QString& text)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else
            bytes += 3; // lone surrogates are written as a three-byte replacement
    }
    return bytes;
}

QString Utf8Text::truncated(const QString& text, qsizetype maxBytes)
{
    if (length(text) <= maxBytes)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype kept = 0;
    qsizetype bytes = 0;
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        bytes += length(text.mid(start, end - start));
        if (bytes > maxBytes)
            break;
        kept = end;
        start = end;
    }
    return text.left(kept);
}

bool Utf8Text::isHorizontalSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

bool Utf8Text::isNewline(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QString Utf8Text::trimmedHorizontal(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isHorizontalSpace(text[start]))
        ++start;
    while (end > start && isHorizontalSpace(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

QString Utf8Text::joinedLines(const QString& text)
{
    QStringList pieces;
    QString current;
    const auto take = [&] {
        const QString piece = trimmedHorizontal(current);
        if (!piece.isEmpty())
            pieces.append(piece);
        current.clear();
    };
    for (const QChar c : text) {
        if (isNewline(c))
            take();
        else
            current.append(c);
    }
    take();
    return pieces.join(QLatin1Char(' '));
}

qsizetype Utf8Text::wordCount(const QString& text)
{
    qsizetype words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool space = c.isSpace();
        if (!space && !inWord)
            ++words;
        inWord = !space;
    }
    return words;
}

} // namespace apiclient
