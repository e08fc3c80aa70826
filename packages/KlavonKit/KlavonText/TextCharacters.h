#pragma once
#include <QString>
#include <QStringView>
#include <vector>

namespace klavon {

// A text seen as user-perceived characters (extended grapheme clusters): the unit in which the
// transcript functions count, index and compare. Character i spans UTF-16 offsets
// [offset(i), offset(i + 1)); offset(count()) is the text's length. Character properties
// (letter, number, case, white space) are those of the character's first code point.
class TextCharacters {
public:
    explicit TextCharacters(const QString& text);

    qsizetype count() const { return m_count; }
    qsizetype offset(qsizetype i) const { return m_offsets.empty() ? i : m_offsets[size_t(i)]; }
    qsizetype length(qsizetype i) const { return offset(i + 1) - offset(i); }
    const QString& text() const { return m_text; }

    QStringView at(qsizetype i) const { return QStringView(m_text).mid(offset(i), length(i)); }
    // Characters [from, to) as a string.
    QString mid(qsizetype from, qsizetype to) const { return m_text.mid(offset(from), offset(to) - offset(from)); }

    char32_t codePoint(qsizetype i) const;
    // True when character i is exactly the one code unit c (no combining marks on it).
    bool is(qsizetype i, char16_t c) const { return length(i) == 1 && m_text.at(offset(i)).unicode() == c; }

    bool isLetter(qsizetype i) const;
    bool isNumber(qsizetype i) const;
    bool isLetterOrNumber(qsizetype i) const;
    bool isUpper(qsizetype i) const;
    bool isLower(qsizetype i) const;
    bool isSpace(qsizetype i) const; // white space, line breaks included

    // The character index whose span starts at or contains the UTF-16 offset.
    qsizetype indexAtOffset(qsizetype utf16Offset) const;

    static qsizetype countOf(const QString& text);

private:
    QString m_text;
    std::vector<qsizetype> m_offsets; // empty when every code unit is its own character
    qsizetype m_count = 0;
};

} // namespace klavon
