#include "meetings/companion/CompanionPalette.h"

#include <QStringList>

namespace tollvane {

namespace {

// Trims spaces and tabs but not line breaks: a colour text with a line break in it does not read.
QString trimmedSpaces(const QString& text)
{
    qsizetype from = 0, to = text.size();
    const auto space = [](QChar c) { return c.isSpace() && c != u'\n' && c != u'\r'; };
    while (from < to && space(text.at(from)))
        ++from;
    while (to > from && space(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

} // namespace

const CompanionPalette& CompanionPalette::light()
{
    static const CompanionPalette p {QStringLiteral("#FBFAF6"), QStringLiteral("#1B1B1A"), QStringLiteral("#55534E"),
        QStringLiteral("#8A8781"), QStringLiteral("rgba(27,27,26,.10)"), QStringLiteral("#EFEDE7"),
        QStringLiteral("#E3E0D8"), QStringLiteral("rgba(27,27,26,.06)"), QStringLiteral("rgba(27,27,26,.12)"),
        QStringLiteral("#1E9E63"), QStringLiteral("#E5484D"), QStringLiteral("#FFC300"), QStringLiteral("#141414"),
        QStringLiteral("#FFFFFF"), QStringLiteral("rgba(27,27,26,.12)"), QStringLiteral("#FFFFFF"),
        QStringLiteral("rgba(27,27,26,.10)"), QStringLiteral("#1B1B1A")};
    return p;
}

const CompanionPalette& CompanionPalette::dark()
{
    static const CompanionPalette p {QStringLiteral("#2B2B2B"), QStringLiteral("#F1F0EC"), QStringLiteral("#B8B6B0"),
        QStringLiteral("#8C8A84"), QStringLiteral("rgba(255,255,255,.10)"), QStringLiteral("#3A3A3A"),
        QStringLiteral("#454545"), QStringLiteral("rgba(255,255,255,.07)"), QStringLiteral("rgba(255,255,255,.13)"),
        QStringLiteral("#3DD68C"), QStringLiteral("#FF5A5F"), QStringLiteral("#FFC300"), QStringLiteral("#141414"),
        QStringLiteral("#333333"), QStringLiteral("rgba(255,255,255,.12)"), QStringLiteral("#383838"),
        QStringLiteral("rgba(255,255,255,.12)"), QStringLiteral("#F1F0EC")};
    return p;
}

CompanionPalette::Rgba CompanionPalette::color(const QString& colorText)
{
    const QString s = trimmedSpaces(colorText);
    if (s.startsWith(u'#')) {
        if (s.size() != 7)
            return {};
        for (const QChar c : s.mid(1)) {
            if (!(c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'f')))
                return {};
        }
        bool ok = false;
        const uint value = s.mid(1).toUInt(&ok, 16);
        if (!ok)
            return {};
        return {double((value >> 16) & 0xff) / 255.0, double((value >> 8) & 0xff) / 255.0, double(value & 0xff) / 255.0,
            1.0};
    }
    if (s.startsWith(QLatin1String("rgba(")) && s.endsWith(u')')) {
        const QStringList pieces = s.mid(5, s.size() - 6).split(u',', Qt::SkipEmptyParts);
        if (pieces.size() != 4)
            return {};
        double v[4];
        for (int i = 0; i < 4; ++i) {
            bool ok = false;
            v[i] = trimmedSpaces(pieces[i]).toDouble(&ok);
            if (!ok)
                return {};
        }
        return {v[0] / 255.0, v[1] / 255.0, v[2] / 255.0, v[3]};
    }
    return {};
}

} // namespace tollvane
