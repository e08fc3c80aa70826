#include "packages/KlavonKit/KlavonText/TextCharacters.h"

#include <QChar>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace klavon {

namespace {

// Below U+0300 no code point extends a grapheme cluster and there are no surrogates, so each code
// unit is a character of its own, except the pair CR LF.
bool isOneUnitPerCharacter(const QString& text)
{
    const QChar* data = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = data[i].unicode();
        if (u >= 0x300)
            return false;
        if (u == u'\r' && i + 1 < n && data[i + 1].unicode() == u'\n')
            return false;
    }
    return true;
}

} // namespace

TextCharacters::TextCharacters(const QString& text)
    : m_text(text)
{
    if (isOneUnitPerCharacter(m_text)) {
        m_count = m_text.size();
        return;
    }
    m_offsets.reserve(size_t(m_text.size()) + 1);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_text);
    m_offsets.push_back(0);
    qsizetype next;
    while ((next = finder.toNextBoundary()) != -1) {
        if (next > m_offsets.back())
            m_offsets.push_back(next);
    }
    if (m_offsets.back() != m_text.size())
        m_offsets.push_back(m_text.size());
    m_count = qsizetype(m_offsets.size()) - 1;
}

qsizetype TextCharacters::countOf(const QString& text)
{
    if (isOneUnitPerCharacter(text))
        return text.size();
    return TextCharacters(text).count();
}

char32_t TextCharacters::codePoint(qsizetype i) const
{
    const qsizetype at = offset(i);
    const QChar first = m_text.at(at);
    if (first.isHighSurrogate() && at + 1 < m_text.size() && m_text.at(at + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(first, m_text.at(at + 1));
    return first.unicode();
}

bool TextCharacters::isLetter(qsizetype i) const
{
    return QChar::isLetter(codePoint(i));
}

bool TextCharacters::isNumber(qsizetype i) const
{
    return QChar::isNumber(codePoint(i));
}

bool TextCharacters::isLetterOrNumber(qsizetype i) const
{
    return QChar::isLetterOrNumber(codePoint(i));
}

bool TextCharacters::isUpper(qsizetype i) const
{
    return QChar::isUpper(codePoint(i));
}

bool TextCharacters::isLower(qsizetype i) const
{
    return QChar::isLower(codePoint(i));
}

bool TextCharacters::isSpace(qsizetype i) const
{
    return QChar::isSpace(codePoint(i));
}

qsizetype TextCharacters::indexAtOffset(qsizetype utf16Offset) const
{
    if (m_offsets.empty())
        return std::clamp<qsizetype>(utf16Offset, 0, m_count);
    auto it = std::upper_bound(m_offsets.begin(), m_offsets.end(), utf16Offset);
    return std::max<qsizetype>(0, qsizetype(it - m_offsets.begin()) - 1);
}

} // namespace klavon
