#include "vault/folders/FolderText.h"
#include "foundation/TextChars.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace tollvane {

QStringList FolderText::components(const QString& identity)
{
    return identity.split(u'/', Qt::SkipEmptyParts);
}

QStringView FolderText::firstComponent(QStringView identity)
{
    qsizetype start = 0;
    while (start < identity.size() && identity[start] == u'/')
        ++start;
    qsizetype end = identity.indexOf(u'/', start);
    if (end < 0)
        end = identity.size();
    return identity.sliced(start, end - start);
}

QString FolderText::nameKey(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C).toLower();
}

bool FolderText::caseInsensitiveMatch(const QString& a, const QString& b)
{
    return a.normalized(QString::NormalizationForm_C).toCaseFolded()
        == b.normalized(QString::NormalizationForm_C).toCaseFolded();
}

bool FolderText::canonicallyEqual(const QString& a, const QString& b)
{
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

bool FolderText::plainLess(const QString& a, const QString& b)
{
    const QList<char32_t> x = scalars(a.normalized(QString::NormalizationForm_C));
    const QList<char32_t> y = scalars(b.normalized(QString::NormalizationForm_C));
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

bool FolderText::isWhiteSpace(char32_t c)
{
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

bool FolderText::isControl(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

QList<char32_t> FolderText::scalars(QStringView text)
{
    QList<char32_t> out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out.append(QChar::surrogateToUcs4(c, text[i + 1]));
            ++i;
        } else {
            out.append(c.unicode());
        }
    }
    return out;
}

namespace {

// Index past the scalar ending at `end` (exclusive), stepping back over a surrogate pair.
qsizetype scalarStart(const QString& s, qsizetype end)
{
    if (end >= 2 && s[end - 1].isLowSurrogate() && s[end - 2].isHighSurrogate())
        return end - 2;
    return end - 1;
}

char32_t scalarAt(const QString& s, qsizetype i)
{
    if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(s[i], s[i + 1]);
    return s[i].unicode();
}

} // namespace

QString FolderText::trimWhite(const QString& text)
{
    qsizetype b = 0;
    while (b < text.size()) {
        const char32_t c = scalarAt(text, b);
        if (!isWhiteSpace(c))
            break;
        b += c > 0xFFFF ? 2 : 1;
    }
    qsizetype e = text.size();
    while (e > b) {
        const qsizetype s = scalarStart(text, e);
        if (!isWhiteSpace(scalarAt(text, s)))
            break;
        e = s;
    }
    return text.mid(b, e - b);
}

QString FolderText::trimSpacesAndTabs(const QString& text)
{
    return tollvane::trimSpacesAndTabs(text);
}

QString FolderText::trimTrailingWhite(const QString& text)
{
    qsizetype e = text.size();
    while (e > 0) {
        const qsizetype s = scalarStart(text, e);
        if (!isWhiteSpace(scalarAt(text, s)))
            break;
        e = s;
    }
    return text.left(e);
}

qsizetype FolderText::characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString FolderText::firstCharacters(const QString& text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype at = 0;
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return text;
        at = next;
        ++seen;
    }
    return text.left(at);
}

} // namespace tollvane
