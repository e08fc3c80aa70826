#pragma once
#include "editor/text/AttributedString.h"
#include "markdown/ListMarkers.h"
#include "markdown/NoteBlock.h"
#include "reader/NoteFind.h"

#include <QColor>
#include <QFont>
#include <climits>
#include <optional>
#include <utility>

namespace tollvane {

class TextStorage;

// The attributed string of a reader stretch: exactly one paragraph per block, in block order, each ending with
// "\n". That order is the only link from the text back to the blocks. Pure: every call builds its own fonts,
// colours and paragraph styles. Main thread.
struct ReaderStretchStyle {
    enum class HeadingLevel { h1, h2, h3 };
    struct MarkerInk {
        QColor ink;
        QColor soft;
    };
    // Carries the callout icon (a QImage) on the character that stands for it.
    static const QString attachmentKey;

    static void append(const NoteBlock& block, const std::optional<NoteBlock>& previous, qint64 blockIndex,
        const NoteFindModel& find, const QColor& ink, const QColor& soft, TextStorage& to);
    // A whole stretch, built as every caller builds it.
    static AttributedString build(
        const std::vector<NoteBlock>& blocks, qint64 startIndex, const NoteFindModel& find, const QColor& ink, const QColor& soft);
    // A find match's place in a stretch's text.
    struct Mark {
        TextRange range;
        bool current = false;
        bool operator==(const Mark&) const = default;
    };
    struct Marked {
        AttributedString text;
        std::vector<Mark> marks;
        size_t to = 0; // the block after the last one built
    };
    // The stretch as `build` makes it but with its matches left unpainted (the same characters, fonts and layout)
    // and where each lies, for a view to paint them over the text: a paragraph split into a run per match lays out
    // slowly.
    static Marked buildMarked(
        const std::vector<NoteBlock>& blocks, qint64 startIndex, const NoteFindModel& find, const QColor& ink, const QColor& soft);
    // The paragraphs of blocks[from, to) as `buildMarked` makes them, each styled after the block above it; the
    // marks count from the range's first character. It stops after the block that reaches `stopAfterChars`.
    // Appended in order, the ranges make the whole stretch.
    static Marked buildMarkedRange(const std::vector<NoteBlock>& blocks, size_t from, size_t to, qint64 startIndex,
        const NoteFindModel& find, const QColor& ink, const QColor& soft, int stopAfterChars = INT_MAX);
    // What a match is painted with: the find colour (full for the current match) under the ink.
    static TextAttributes markAttributes(bool current);

    static double declaredGap(const std::optional<NoteBlock>& above, const NoteBlock& below);
    static std::pair<BlockRhythm::Family, HeadingLevel> rhythmIdentity(const NoteBlock& block);

    // Inline Markdown as font traits and strikethrough; marker characters the parser consumes disappear.
    static AttributedString inlineMarkdownAttributedString(const QString& text, const QFont& baseFont, const QColor& color);
    static QFont systemFont(double size, int weight = QFont::Normal);
    static QFont monospacedFont(double size);
};

} // namespace tollvane
