#pragma once
#include "foundation/TextRange.h"
#include "markdown/BlockSpan.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <optional>
#include <vector>

namespace tollvane {

// Keeps concealed emphasis spans whole under Backspace and Delete. Delimiter ranges are the runs of the
// delimiter attribute on the caret's line, in order; they pair up as opening and closing delimiters.
struct EmphasisBoundaryDelete {
    struct Replacement {
        TextRange range;
        QString replacementText;
        int newCaretLocation = 0;
        bool operator==(const Replacement&) const = default;
    };
    static std::optional<Replacement> decideBackward(int caret, const std::vector<TextRange>& delimiterRanges);
    static std::optional<Replacement> decideForward(int caret, const std::vector<TextRange>& delimiterRanges);
    // After a deletion of exactly a span's content: the two delimiters left side by side.
    static std::optional<Replacement> collapsePair(TextRange deletionRange, const std::vector<TextRange>& delimiterRanges);
};

// Checkbox markers, image blocks and tables are never deleted in part.
struct BlockAtomicDelete {
    enum class KeystrokeExtent { character, word };
    using Outline = std::function<std::vector<BlockSpan>(QStringView text)>;

    static std::optional<TextRange> checkboxMarkerDeleteTarget(
        const QString& text, TextRange selection, bool forward, const std::vector<TextRange>& lineRanges);
    static std::optional<int> imageDeleteTarget(const QString& text, int caretLocation, bool forward,
        const std::vector<TextRange>& lineRanges, const Outline& parse = {});
    static std::optional<TextRange> proposedDeletionRange(const QString& text, TextRange selection, bool forward);
    // The table (block index of the current outline) that the deletion would leave in pieces, or none.
    static std::optional<int> tablePostConditionTarget(const QString& text, TextRange deleteRange,
        const std::vector<TextRange>& lineRanges, const Outline& parse = {});
    // What may be deleted of a deletion that would break a table: none when it breaks none; otherwise the
    // part of it outside the tables that keeps every table well formed, or an empty range when no part does.
    static std::optional<TextRange> tableSafeDeletion(const QString& text, TextRange deleteRange);
};

// An empty last line so the caret can land below a last atomic block.
struct TrailingBlock {
    struct Materialization {
        TextRange range;
        QString replacementText;
        int caretLocation = 0;
        bool operator==(const Materialization&) const = default;
    };
    static std::optional<Materialization> materialization(const QString& text);
};

// Stepping the caret over concealed characters.
struct ConcealedCaretSkip {
    enum class Direction { left, right, none };
    static std::optional<int> adjustedOffset(int proposed, Direction direction, const std::vector<TextRange>& ranges);
    static std::optional<int> visibleCharacterAdvance(
        int origin, int proposed, Direction direction, const std::vector<TextRange>& ranges);
};

// The editor's column: a centred reading column (page) or narrow side margins (compact).
struct EditorMeasure {
    enum class Mode { page, compact };
    struct Layout {
        double leadingInset = 0;
        double trailingInset = 0;
        double columnWidth = 0;
        bool operator==(const Layout&) const = default;
    };
    static Layout pageLayout(double viewWidth);
    static Layout compactLayout(double viewWidth);
    static Layout layout(Mode mode, double viewWidth);
};

// The note page's find matches (block index and character offsets within a line) as document ranges.
struct EditorFindRange {
    int location = 0;
    int length = 0;
    bool operator==(const EditorFindRange&) const = default;
};
struct EditorFindMatch {
    int blockIndex = 0;
    int start = 0; // characters (grapheme clusters) within the block
    int length = 0;
};
struct EditorFindCore {
    static QStringList blocks(const QString& text);
    static std::vector<int> lineUTF16Starts(const QString& text);
    static std::vector<EditorFindRange> documentRanges(const std::vector<EditorFindMatch>& matches, const QString& text);
};

} // namespace tollvane
