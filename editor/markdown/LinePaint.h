#pragma once
#include "foundation/TextRange.h"

#include <QString>
#include <vector>

namespace tollvane {

namespace MarkdownEditorStyle {
class StyleRunLines;
}

// What the chrome painters draw for one line, found from its style runs. Ranges are relative to the line's
// start, so a record survives an edit on another line unchanged. A plain value.
struct LinePaint {
    enum class Marker : quint8 { none, bullet, ordered, checkbox, checkedBox };

    Marker marker = Marker::none;
    TextRange markerRange; // the marker characters the painter draws over
    QString orderedText; // the number or letter an ordered marker shows
    bool quoteBar = false;
    bool dividerRule = false;
    bool codePlate = false; // a line of a fenced code block, fences included
    int headingPlaceholderLevel = 0; // an empty heading (1 to 3) that shows a ghost title

    bool isEmpty() const
    {
        return marker == Marker::none && !quoteBar && !dividerRule && !codePlate && headingPlaceholderLevel == 0;
    }
    bool operator==(const LinePaint&) const = default;
};

// The paint records of every line, kept in step with the text: a full build after a full pass, a rebuild of
// the dirty lines after a bounded one. Main thread only.
class LinePaintRecords {
public:
    // Every line of the runs, over the text they were built from.
    void rebuild(
        const MarkdownEditorStyle::StyleRunLines& runs, const std::vector<TextRange>& lineRanges, QStringView text);
    // Only the given lines; the line count must be unchanged since the last rebuild (else a full rebuild).
    void rebuildLines(const MarkdownEditorStyle::StyleRunLines& runs, const std::vector<TextRange>& lineRanges,
        QStringView text, const std::vector<int>& lines);

    int lineCount() const { return int(m_lines.size()); }
    const LinePaint& line(int i) const { return m_lines[size_t(i)]; }
    // Lines rebuilt so far; a diagnostic.
    int debugBuiltLineCount = 0;

private:
    std::vector<LinePaint> m_lines;
};

} // namespace tollvane
