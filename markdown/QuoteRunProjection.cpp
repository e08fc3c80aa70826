#include "markdown/QuoteRunProjection.h"

#include "markdown/BlockOutline.h"

#include <QHash>
#include <QSet>

namespace tollvane {

namespace {

std::vector<QuoteRunProjection::Run> runsOf(const std::vector<BlockSpan>& spans, QStringView text)
{
    if (text.isEmpty())
        return {};
    QHash<int, CalloutBlock::Placement> calloutAt;
    QSet<int> calloutLines;
    for (const auto& c : CalloutBlock::blocks(text)) {
        calloutAt.insert(c.lineRange.lowerBound, c);
        for (int l = c.lineRange.lowerBound; l < c.lineRange.upperBound; ++l)
            calloutLines.insert(l);
    }
    std::vector<QuoteRunProjection::Run> runs;
    size_t i = 0;
    while (i < spans.size()) {
        const BlockSpan& span = spans[i];
        const int first = span.lineRange.lowerBound;
        if (const auto c = calloutAt.constFind(first); c != calloutAt.cend()) {
            runs.push_back({c->lineRange, BlockKind::quote, c->type});
            while (i < spans.size() && spans[i].lineRange.lowerBound < c->lineRange.upperBound)
                ++i;
        } else if (span.kind == BlockKind::quote && !calloutLines.contains(first)) {
            int end = span.lineRange.upperBound;
            ++i;
            while (i < spans.size() && spans[i].kind == BlockKind::quote && spans[i].lineRange.lowerBound == end
                && !calloutAt.contains(spans[i].lineRange.lowerBound)
                && !calloutLines.contains(spans[i].lineRange.lowerBound)) {
                end = spans[i].lineRange.upperBound;
                ++i;
            }
            runs.push_back({LineRange {first, end}, BlockKind::quote, std::nullopt});
        } else {
            runs.push_back({span.lineRange, span.kind, std::nullopt});
            ++i;
        }
    }
    return runs;
}

} // namespace

std::vector<QuoteRunProjection::Run> QuoteRunProjection::runs(QStringView text)
{
    return runsOf(BlockOutline::build(text), text);
}

std::vector<QuoteRunProjection::SpanRange> QuoteRunProjection::spanRanges(QStringView text)
{
    return spanRanges(text, BlockOutline::build(text));
}

std::vector<QuoteRunProjection::SpanRange> QuoteRunProjection::spanRanges(
    QStringView text, const std::vector<BlockSpan>& spans)
{
    std::vector<SpanRange> ranges;
    if (!text.contains(u'>'))
        return ranges; // the editor asks on every key press; most notes hold no quote
    for (const Run& run : runsOf(spans, text)) {
        if (run.kind != BlockKind::quote)
            continue;
        int firstSpan = -1;
        for (const BlockSpan& s : spans)
            if (s.lineRange.lowerBound == run.lineRange.lowerBound) {
                firstSpan = s.index;
                break;
            }
        int lastSpan = -1;
        for (auto it = spans.rbegin(); it != spans.rend(); ++it)
            if (it->lineRange.upperBound == run.lineRange.upperBound) {
                lastSpan = it->index;
                break;
            }
        if (firstSpan >= 0 && lastSpan >= 0 && firstSpan < lastSpan)
            ranges.push_back({firstSpan, lastSpan + 1});
    }
    return ranges;
}

std::optional<LineRange> QuoteRunProjection::runLineRange(QStringView text, int index)
{
    const auto spans = BlockOutline::build(text);
    for (const SpanRange& r : spanRanges(text, spans))
        if (r.lowerBound <= index && index < r.upperBound)
            return LineRange {spans[size_t(r.lowerBound)].lineRange.lowerBound,
                spans[size_t(r.upperBound - 1)].lineRange.upperBound};
    return std::nullopt;
}

} // namespace tollvane
