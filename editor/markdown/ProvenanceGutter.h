#pragma once
#include "foundation/TextRange.h"
#include "vault/folders/ProvenanceIndex.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace tollvane {

class LayoutManager;

// One bar of the gutter: a text line a language model wrote and nobody changed since.
struct ProvenanceGutterBar {
    TextRange lineRange;
    QString tooltip;
    bool operator==(const ProvenanceGutterBar&) const = default;
};

// The decisions of the last gutter pass by block, with the block texts they were made for.
struct ProvenanceGutterCache {
    QList<QString> texts;
    QList<ProvenanceGutterPlan::Decision> decisions;
    void clear()
    {
        texts.clear();
        decisions.clear();
    }
};

// Decides the provenance bars of a note and places them. Pure apart from the cache it is handed; main thread.
struct ProvenanceGutter {
    static constexpr double barWidth = 2;
    static constexpr double barOffset = 20; // left of where the line fragments start
    static constexpr double barOpacity = 0.35;
    static constexpr double tooltipStripMaxWidth = 64;

    // The visible text of each block and its line range; the block parser by default.
    struct Block {
        QString visibleText;
        int firstLine = 0;
        int lineCount = 0;
    };
    using Parse = std::function<std::vector<Block>(const QString& text)>;
    static std::vector<Block> parseBlocks(const QString& text);

    // The bars for the text, or none when the pass leaves the current bars as they are (no provenance, or the
    // text unchanged with a cache). In the compact layout the answer is always no bars.
    static std::optional<std::vector<ProvenanceGutterBar>> updateBars(const ProvenanceIndex& index,
        ProvenanceGutterCache& cache, const QString& text, const std::vector<TextRange>& lineRanges,
        bool textUnchangedFromCache, bool compactLayout, const Parse& parse = parseBlocks);

    // Where each bar is filled (painter coordinates), for bars that meet the drawn glyphs; none when the
    // column leaves no room left of the text.
    static std::vector<QRectF> barRects(LayoutManager& layout, const std::vector<ProvenanceGutterBar>& bars,
        TextRange glyphsToShow, const QPointF& origin);
    // The tooltip strip left of the text column (view coordinates), or an empty rect.
    static QRectF tooltipStrip(double leadingMargin, double lineFragmentPadding, double viewHeight);
    // The tooltip of the bar on the line at a container y.
    static std::optional<QString> tooltipAt(
        LayoutManager& layout, const std::vector<ProvenanceGutterBar>& bars, double containerY);
};

} // namespace tollvane
