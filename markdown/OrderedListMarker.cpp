#include "markdown/OrderedListMarker.h"

namespace tollvane {

namespace {
constexpr qint64 kLargestRoman = 100000;
}

QString OrderedListMarker::render(int depth, qint64 ordinal)
{
    switch (((depth % 3) + 3) % 3) {
    case 1:
        return lowerAlpha(ordinal) + u'.';
    case 2:
        return lowerRoman(ordinal) + u'.';
    default:
        return QString::number(ordinal) + u'.';
    }
}

QString OrderedListMarker::lowerAlpha(qint64 n)
{
    if (n < 1)
        return QString::number(n);
    QString letters;
    while (n > 0) {
        --n;
        letters.prepend(QChar(u'a' + char16_t(n % 26)));
        n /= 26;
    }
    return letters;
}

QString OrderedListMarker::lowerRoman(qint64 n)
{
    // A numeral past this would be hundreds of "m"s and, for an ordinal such as 10^18 written in a note,
    // more memory than there is; such ordinals are drawn in decimal instead.
    if (n < 1 || n > kLargestRoman)
        return QString::number(n);
    static const struct {
        int value;
        const char16_t* text;
    } table[] = {{1000, u"m"}, {900, u"cm"}, {500, u"d"}, {400, u"cd"}, {100, u"c"}, {90, u"xc"}, {50, u"l"},
        {40, u"xl"}, {10, u"x"}, {9, u"ix"}, {5, u"v"}, {4, u"iv"}, {1, u"i"}};
    QString roman;
    for (const auto& entry : table) {
        while (n >= entry.value) {
            roman += QStringView(entry.text);
            n -= entry.value;
        }
    }
    return roman;
}

} // namespace tollvane
