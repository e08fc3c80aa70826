#pragma once
#include <QString>
#include <QStringView>

namespace tollvane {

// Small text helpers of the transcript readers: lengths in user-perceived characters (grapheme clusters) and
// the trims the readers use.
struct TranscriptText {
    static qsizetype graphemeCount(QStringView text);
    // The UTF-16 offsets of every grapheme boundary of `text`, 0 and the end included.
    static QList<qsizetype> graphemeBoundaries(QStringView text);
    // Unicode white space, line ends included.
    static bool isWhite(QChar c) { return c.isSpace(); }
    static QStringView trimmed(QStringView text);
    static QStringView trimmedTrailing(QStringView text);
    // Spaces and tabs only.
    static QStringView trimmedSpacesAndTabs(QStringView text);
};

} // namespace tollvane
