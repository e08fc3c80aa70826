#pragma once
#include <QString>

namespace tollvane {

// Ellipses at the edges of decoded and preview texts: decoders open or close a chunk with one, and the live
// preview marks its unfinished text with " …". Whitespace is Unicode whitespace, line ends included.
struct ProvisionalMerge {
    static QString stripTrailingEllipsis(const QString& text);
    static QString stripLeadingEllipsis(const QString& text);
    // True when some character is a letter or a number.
    static bool isDisplayablePreview(const QString& text);
};

} // namespace tollvane
