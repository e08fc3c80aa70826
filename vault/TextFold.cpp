#include "vault/TextFold.h"

#include <QList>

namespace tollvane::TextFold {

namespace {

void decomposeInto(char32_t c, QList<char32_t>& out)
{
    if (QChar::decompositionTag(c) == QChar::Canonical) {
        const QString d = QChar::decomposition(c);
        for (char32_t part : d.toUcs4())
            decomposeInto(part, out);
        return;
    }
    out << c;
}

void appendFolded(char32_t c, qsizetype start, qsizetype end, FoldedText& f)
{
    const auto push = [&](char32_t u) {
        const char32_t folded = QChar::toCaseFolded(u);
        if (QChar::requiresSurrogates(folded)) {
            f.text += QChar(QChar::highSurrogate(folded));
            f.text += QChar(QChar::lowSurrogate(folded));
            f.from.insert(f.from.end(), 2, start);
            f.to.insert(f.to.end(), 2, end);
        } else {
            f.text += QChar(char16_t(folded));
            f.from.push_back(start);
            f.to.push_back(end);
        }
    };
    if (c < 0x80) {
        push(c);
        return;
    }
    QList<char32_t> parts;
    decomposeInto(c, parts);
    for (char32_t p : parts) {
        if (QChar::category(p) != QChar::Mark_NonSpacing)
            push(p);
    }
}

} // namespace

FoldedText fold(const QString& s)
{
    FoldedText f;
    f.text.reserve(s.size());
    f.from.reserve(size_t(s.size()));
    f.to.reserve(size_t(s.size()));
    for (qsizetype i = 0; i < s.size();) {
        char32_t c = s[i].unicode();
        qsizetype next = i + 1;
        if (QChar::isHighSurrogate(c) && next < s.size() && s[next].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(s[i], s[next]);
            ++next;
        }
        appendFolded(c, i, next, f);
        i = next;
    }
    return f;
}

QString foldedOnly(const QString& s)
{
    bool plain = true;
    for (QChar c : s) {
        if (c.unicode() >= 0x80) {
            plain = false;
            break;
        }
    }
    return plain ? s.toLower() : fold(s).text;
}

} // namespace tollvane::TextFold
