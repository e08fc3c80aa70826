#pragma once
#include <QString>

namespace apiclient {

// Text rules shared by the cloud payloads: limits count UTF-8 bytes and text is cut only between characters.
struct Utf8Text {
    static qsizetype length(const QString& text);
    // The longest prefix of whole characters (grapheme clusters) that fits in `maxBytes`.
    static QString truncated(const QString& text, qsizetype maxBytes);
    // Spaces and tabs: the white space that is not a line break.
    static bool isHorizontalSpace(QChar c);
    static bool isNewline(QChar c);
    static QString trimmedHorizontal(const QString& text);
    // Pieces between line breaks, each trimmed of spaces and tabs, blank ones dropped, joined with one space.
    static QString joinedLines(const QString& text);
    // Runs of characters that are neither white space nor line breaks.
    static qsizetype wordCount(const QString& text);
};

} // namespace apiclient
