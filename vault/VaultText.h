#pragma once
#include <QString>
#include <QStringView>

namespace tollvane {

// The trims the vault's readers share. Blanks: space, tab and the other Unicode space separators. White space:
// blanks and line breaks. Horizontal white space: blanks without line breaks (the same set here).
struct VaultText {
    static bool isBlank(QChar c) { return c == u' ' || c == u'\t' || c.category() == QChar::Separator_Space; }
    static bool isWhite(QChar c) { return c.isSpace(); }

    static QStringView trimBlanks(QStringView s)
    {
        qsizetype b = 0, e = s.size();
        while (b < e && isBlank(s[b]))
            ++b;
        while (e > b && isBlank(s[e - 1]))
            --e;
        return s.mid(b, e - b);
    }
    static QStringView trimWhite(QStringView s)
    {
        qsizetype b = 0, e = s.size();
        while (b < e && isWhite(s[b]))
            ++b;
        while (e > b && isWhite(s[e - 1]))
            --e;
        return s.mid(b, e - b);
    }
    // Spaces, tabs, double quotes and apostrophes.
    static QStringView trimQuotesAndSpaces(QStringView s)
    {
        const auto drop = [](QChar c) { return c == u' ' || c == u'\t' || c == u'"' || c == u'\''; };
        qsizetype b = 0, e = s.size();
        while (b < e && drop(s[b]))
            ++b;
        while (e > b && drop(s[e - 1]))
            --e;
        return s.mid(b, e - b);
    }
};

} // namespace tollvane
