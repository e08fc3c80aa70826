#pragma once
#include "foundation/TextRange.h"
#include "markdown/NoteBlock.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace tollvane {

// Everything that reads the table-of-contents marker beyond the marker lines themselves (which the styling's
// TableOfContents finds): the heading scan, the marker blocks the editor draws, the reader's entries and the
// slash-menu insertion. The entries are derived from the headings every time, never stored.
struct TableOfContentsScan {
    struct Heading {
        int level = 0;
        QString title;
        int lineIndex = 0;
        bool operator==(const Heading&) const = default;
    };
    struct EditorEntry {
        int level = 0;
        int depth = 0;
        QString title;
        int lineIndex = 0;
        bool operator==(const EditorEntry&) const = default;
    };
    struct EditorBlock {
        TextRange lineRange;
        int headingCount = 0;
        std::vector<EditorEntry> entries;
        bool operator==(const EditorBlock&) const = default;
    };
    struct Entry {
        int level = 0;
        int depth = 0;
        QString title;
        int blockIndex = 0;
        bool operator==(const Entry&) const = default;
    };
    struct Applied {
        QString newText;
        int newCaretLocation = 0;
        bool operator==(const Applied&) const = default;
    };

    static bool mayHaveMarker(QStringView text);
    static QSet<int> markerLineIndices(const QStringList& lines);
    static std::vector<Heading> headings(const QStringList& lines);
    static std::vector<EditorEntry> editorEntries(const QStringList& lines);
    static std::vector<EditorBlock> editorBlocks(const QString& text);
    static std::vector<Entry> entries(const std::vector<NoteBlock>& blocks);
    static Applied apply(const QString& text, TextRange triggerRange);
    // "[[a]] and [[b]]" reads "a and b"; trimmed.
    static QString cleanTitle(const QString& title);
};

// Keeps the caret, selections and deletions off marker lines.
struct TOCCaret {
    static QSet<int> guardedLineIndices(const QString& text);
    static std::optional<int> skipDestination(const QString& text, int caret);
    // Always a zero-length range when present.
    static std::optional<TextRange> adjustedRange(const QString& text, TextRange proposed);
    static std::optional<int> boundaryDelete(const QString& text, int caret, bool forward);
};

// The note page's request to jump the reader to a block; a new token makes a repeated jump a change.
struct ReaderJumpRequest {
    std::optional<int> blockIndex;
    int token = 0;
    bool operator==(const ReaderJumpRequest&) const = default;
    ReaderJumpRequest next(int index) const { return {index, token + 1}; }
};

// The outline rail's pure parts: its rows, the heading at the top of the view, and its geometry.
struct OutlineRail {
    struct Row {
        int lineIndex = 0;
        int depth = 0;
        QString title;
        bool isActive = false;
        bool operator==(const Row&) const = default;
    };
    static constexpr double stripWidth = 28;
    static constexpr double maxWidth = 160;
    static constexpr double revealDwell = 0.4;

    static std::vector<Row> rows(const std::vector<TableOfContentsScan::EditorEntry>& entries, std::optional<int> activeLineIndex);
    // The rail's left edge in a scroll view of width `viewWidth` whose page column ends at `pageColumnRight`.
    static double railLeft(double viewWidth, double pageColumnRight);
    static double tickWidth(int depth);
    // The strip that takes clicks: the whole rail when revealed or narrower than the strip, else its right 28 points.
    static double interactiveLeft(double railWidth, bool revealed);
    // The text-container exclusion (x, width) under the rail strip; absent when it would be 0.5 points or less.
    struct Exclusion {
        double x = 0;
        double width = 0;
        bool operator==(const Exclusion&) const = default;
    };
    static std::optional<Exclusion> reservation(double visibleWidth, double containerOriginX, double containerWidth);
};

struct ScrollSpy {
    struct Offset {
        int headingID = 0;
        double y = 0;
    };
    // The last heading whose top is at or above visibleMinY + slop.
    static std::optional<int> activeHeading(const std::vector<Offset>& offsets, double visibleMinY, double slop);
};

} // namespace tollvane
