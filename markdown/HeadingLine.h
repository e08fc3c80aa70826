#pragma once
#include <QStringView>
#include <optional>

namespace tollvane {

// The one heading recogniser of the note dialect: after leading white space, "### ", "## " or "# " (tested
// in that order, so four or more hashes and a hash without its space are no heading). The level is the
// design system's `ActiveLineTypingFont` rule; the lexer, the block parser, heading folds, the table of
// contents and the placeholders all ask this.
struct HeadingLine {
    int level = 0; // 1, 2 or 3
    int markerStart = 0; // offset of the first "#"
    int markerEnd = 0; // offset just after the space

    static std::optional<HeadingLine> match(QStringView line);

    // The heading's text: what follows the marker, without trailing white space (a CR of a CRLF line end
    // included); leading spaces after the marker are kept.
    static QStringView text(QStringView line, const HeadingLine& heading);
    // A heading that holds nothing but its marker ("## ").
    static bool isMarkerOnly(QStringView line, const HeadingLine& heading);
};

} // namespace tollvane
