#pragma once
#include "markdown/BlockSpan.h"
#include "markdown/CalloutBlock.h"

#include <QStringView>
#include <optional>
#include <vector>

namespace tollvane {

// Runs of consecutive quote lines, and whole callouts, as the one unit the editor's block operations move.
struct QuoteRunProjection {
    struct Run {
        LineRange lineRange;
        BlockKind kind = BlockKind::text;
        std::optional<CalloutBlock::CalloutType> calloutType; // callout runs only
        bool operator==(const Run&) const = default;
    };
    // A half-open range of span indices.
    using SpanRange = LineRange;

    static std::vector<Run> runs(QStringView text);
    // One range per quote or callout run that covers two or more spans.
    static std::vector<SpanRange> spanRanges(QStringView text);
    // The same over the text's outline when the caller has it already.
    static std::vector<SpanRange> spanRanges(QStringView text, const std::vector<BlockSpan>& spans);
    static std::optional<LineRange> runLineRange(QStringView text, int containingSpanIndex);
};

} // namespace tollvane
