#include "foundation/TextChars.h"

namespace tollvane {

QString trimSpacesAndTabs(const QString& text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && (text[b] == u' ' || text[b] == u'\t'))
        ++b;
    while (e > b && (text[e - 1] == u' ' || text[e - 1] == u'\t'))
        --e;
    return text.mid(b, e - b);
}

QByteArray utf8AtItsSize(const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    if (utf8.capacity() - utf8.size() > 16)
        utf8 = utf8.isEmpty() ? QByteArray() : QByteArray(utf8.constData(), utf8.size());
    return utf8;
}

bool isLetterMarkOrNumber(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

} // namespace tollvane
