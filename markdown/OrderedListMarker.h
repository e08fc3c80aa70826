#pragma once
#include <QString>

namespace tollvane {

// The drawn marker of a numbered list item by nesting depth: "1.", "a.", "i.", then round again.
struct OrderedListMarker {
    static QString render(int depth, qint64 ordinal);
    static QString lowerAlpha(qint64 n);
    static QString lowerRoman(qint64 n);
};

} // namespace tollvane
