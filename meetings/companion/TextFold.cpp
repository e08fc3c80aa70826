#include "meetings/companion/TextFold.h"

namespace tollvane {

namespace {

bool isDroppedMark(char32_t cp)
{
    const QChar::Category c = QChar::category(cp);
    return c == QChar::Mark_NonSpacing || c == QChar::Mark_Enclosing;
}

// The folded units of one code point: ASCII directly, anything else decomposed, marks dropped, case folded.
QString foldCodePoint(char32_t cp)
{
    if (cp < 0x80) {
        const char c = char(cp);
        return QString(QChar(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
    }
    if (isDroppedMark(cp))
        return {};
    const QString decomposed = QString::fromUcs4(&cp, 1).normalized(QString::NormalizationForm_D);
    QString kept;
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        char32_t inner = decomposed[i].unicode();
        if (decomposed[i].isHighSurrogate() && i + 1 < decomposed.size()) {
            inner = QChar::surrogateToUcs4(decomposed[i], decomposed[i + 1]);
            ++i;
        }
        if (!isDroppedMark(inner))
            kept += QString::fromUcs4(&inner, 1);
    }
    return kept.toCaseFolded();
}

} // namespace

QString TextFold::fold(QStringView text)
{
    return TextFold(text).m_folded;
}

TextFold::TextFold(QStringView text)
{
    m_folded.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype start = i;
        char32_t cp = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        ++i;
        const QString units = foldCodePoint(cp);
        if (units.isEmpty()) {
            // A dropped mark belongs to the letter before it: a match ending on that letter takes it along.
            for (qsizetype k = m_sourceEnd.size() - 1; k >= 0 && m_sourceEnd[k] == start; --k)
                m_sourceEnd[k] = i;
            continue;
        }
        for (const QChar u : units) {
            m_folded += u;
            m_sourceStart.append(start);
            m_sourceEnd.append(i);
        }
    }
}

QList<TextFold::Range> TextFold::find(QStringView needle) const
{
    QList<Range> out;
    const QString folded = fold(needle);
    if (folded.isEmpty())
        return out;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = m_folded.indexOf(folded, from);
        if (at < 0)
            break;
        const qsizetype last = at + folded.size() - 1;
        out.append(Range {m_sourceStart[at], m_sourceEnd[last] - m_sourceStart[at]});
        from = at + folded.size();
    }
    return out;
}

bool TextFold::contains(QStringView needle) const
{
    const QString folded = fold(needle);
    return !folded.isEmpty() && m_folded.contains(folded);
}

} // namespace tollvane
