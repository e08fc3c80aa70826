#pragma once
#include "editor/blocks/BlockController.h"
#include "editor/blocks/Folds.h"
#include "editor/markdown/ChromeReuse.h"
#include "editor/markdown/MarkdownGlyphLayoutManager.h"
#include "editor/tables/TableHover.h"
#include "markdown/BlockSpan.h"

#include <QSet>
#include <span>
#include <optional>
#include <vector>

namespace tollvane {

class TextView;

// The geometry the block and table chrome (handles, hover band, drag, table handles and bars) read after each
// restyle, measured on the laid-out text in view coordinates, and how the last pass's records are reused so
// an edit in a long note measures only the blocks near it. Main thread only.
struct BlockChrome {
    // The last pass's records and the blocks to measure afresh; the probe block's fresh record against its
    // cached one gives the shift of every later block.
    // The running bottoms after each of the first records, kept while those records stand: an in-place build
    // reads them instead of visiting every block before its window. Owned by the caller across builds.
    struct PrefixBottoms {
        std::vector<std::pair<double, double>> after; // (the measuring pass's, the blank fill's) after record n
        size_t valid = 0; // leading entries that still describe the records
    };
    struct Reuse {
        std::span<const BlockHover::BlockGeometry> previous; // must outlive the build
        int requeryStart = 0;
        int requeryEnd = 0;
        std::optional<int> probeIndex;
        // The storage given is the last pass's records themselves, one per span at its index: the build
        // rewrites the requeried blocks where they are and moves only what the shift moves.
        bool inPlace = false;
        PrefixBottoms* prefixBottoms = nullptr; // in place only; any other build leaves it stale
    };
    struct Result {
        std::vector<BlockHover::BlockGeometry> geometries;
        std::optional<double> probeShift; // 0 for an empty requery window; none when no shift was found
        int queriedSpanCount = 0;
        int blankFillQueryCount = 0;
    };
    struct TableReuse {
        std::vector<TableHover::BlockGeometry> previous;
        std::vector<ChromeGeometryReuse::TableReuse> plan;
        double dy = 0;
    };

    // The font band of the visible (not concealed) text of a glyph range, horizontally the used width of its
    // line fragments; view coordinates. None when nothing visible has a font.
    static std::optional<QRectF> glyphInkRect(MarkdownGlyphLayoutManager& layout, TextRange glyphs, QPointF origin);

    // One record per span, in order. Blocks without chrome (hidden, not laid out, outside `buildOnlyLines`,
    // starting above the blocks before them) get the empty geometry at the running bottom.
    static Result blockGeometries(TextView& view, MarkdownGlyphLayoutManager& layout, const QString& text,
        const std::vector<TextRange>& lineRanges, const std::vector<MarkdownGlyphLayoutManager::ImageEmbed>& embeds,
        const std::vector<BlockSpan>& spans, const ToggleFolds::ChromeRows& toggleRows, const Reuse* reuse,
        const std::optional<QSet<int>>& buildOnlyLines, double columnWidth,
        std::vector<BlockHover::BlockGeometry> storage = {}); // a buffer to fill, for its capacity

    // The table handles' geometry per grid (grids outside `buildOnlyCharacters` get none), copied or shifted
    // where the reuse plan says so.
    static std::vector<TableHover::BlockGeometry> tableGeometries(TextView& view, MarkdownGlyphLayoutManager& layout,
        const std::vector<TableGridPaint>& grids, const TableReuse* reuse,
        const std::optional<TextRange>& buildOnlyCharacters);

    // A line window widened to cover the members of `bounded` inside 0 ..< lineCount.
    static LineRange widenedChromeWindow(LineRange window, const std::optional<QSet<int>>& bounded, int lineCount);
    // The characters of a line window (the empty range at 0 for an empty or invalid window).
    static TextRange changedCharacterRange(LineRange window, const std::vector<TextRange>& lineRanges);
};

} // namespace tollvane
