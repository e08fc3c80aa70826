#pragma once
#include "markdown/NoteBlock.h"

#include <QSet>
#include <QStringView>
#include <vector>

namespace tollvane {

// The table-of-contents marker of the note dialect: a line that reads "<!-- toc -->" once trimmed and
// lower-cased, outside fenced code. Only what the styling needs of the table-of-contents model.
struct TableOfContents {
    // One heading of the table of contents; `depth` counts from the shallowest heading of the note.
    struct Entry {
        int level = 1; // 1 to 3
        int depth = 0;
        QString title; // note-link brackets removed
        qint64 blockIndex = 0;
        bool operator==(const Entry&) const = default;
    };

    static QSet<int> markerLineIndices(const std::vector<QStringView>& lines);
    // The h1 to h3 blocks and the headings of toggle summary lines, in block order.
    static std::vector<Entry> entries(const std::vector<NoteBlock>& blocks);
};

} // namespace tollvane
