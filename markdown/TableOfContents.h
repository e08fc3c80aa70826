#pragma once
#include <QSet>
#include <QStringView>
#include <vector>

namespace tollvane {

// The table-of-contents marker of the note dialect: a line that reads "<!-- toc -->" once trimmed and
// lower-cased, outside fenced code. Only what the styling needs of the table-of-contents model.
struct TableOfContents {
    static QSet<int> markerLineIndices(const std::vector<QStringView>& lines);
};

} // namespace tollvane
