#include "editor/markdown/BlockChrome.h"

#include "editor/text/TextStorage.h"
#include "editor/text/TextView.h"
#include "markdown/ListMarkers.h"
#include "markdown/MarkdownText.h"
#include "markdown/ToggleBlock.h"

#include <QFontMetricsF>
#include <algorithm>
#include <limits>
#include <tuple>

namespace tollvane {

namespace {

using Geometry = BlockHover::BlockGeometry;

Geometry emptyAt(int index, double k)
{
    Geometry g;
    g.index = index;
    g.frame = QRectF(0, k, 0, 0);
    g.glyphFrame = g.frame;
    return g;
}

// Ascent and descent of the few fonts a note uses, measured once each.
std::pair<double, double> fontBand(const QFont& font)
{
    static std::vector<std::pair<QFont, std::pair<double, double>>> known;
    for (const auto& [f, band] : known)
        if (f == font)
            return band;
    const QFontMetricsF metrics(font);
    const std::pair<double, double> band {metrics.ascent(), -metrics.descent()};
    if (known.size() < 64)
        known.emplace_back(font, band);
    return band;
}

bool containsDetails(QStringView text)
{
    return MarkdownText::containsMarkerIgnoringCase(text, QLatin1StringView("<details"));
}

} // namespace

std::optional<QRectF> BlockChrome::glyphInkRect(MarkdownGlyphLayoutManager& layout, TextRange glyphs, QPointF origin)
{
    const TextStorage* storage = layout.textStorage();
    if (!storage)
        return std::nullopt;
    // The lines first, then the attributes in one walk beside them: asking the storage line by line walked a long
    // paragraph's runs once per line.
    struct Line {
        QRectF rect;
        QRectF used;
        TextRange piece;
        double baseline = 0; // from the fragment's top
        double ascender = 0;
        double descender = 0;
        bool any = false;
    };
    std::vector<Line> lines;
    layout.enumerateLineFragments(glyphs, [&](const LineFragment& fragment) {
        const TextRange piece = fragment.range.intersection(glyphs).intersection({0, storage->length()});
        if (!piece.isEmpty())
            lines.push_back({fragment.rect, fragment.usedRect, piece, fragment.baseline});
        return true;
    });
    if (lines.empty())
        return std::nullopt;
    size_t at = 0;
    storage->enumerateAttributes(
        TextRange::fromBounds(lines.front().piece.location, lines.back().piece.end()),
        [&](const TextAttributes& attributes, TextRange range) {
            if (attributes.isConcealed())
                return true;
            const QFont* font = attributes.fontIfPresent();
            if (!font)
                return true;
            const auto [a, d] = fontBand(*font);
            while (at < lines.size() && lines[at].piece.end() <= range.location)
                ++at;
            for (size_t i = at; i < lines.size() && lines[i].piece.location < range.end(); ++i) {
                if (!lines[i].piece.intersects(range))
                    continue;
                lines[i].ascender = std::max(lines[i].ascender, a);
                lines[i].descender = std::min(lines[i].descender, d);
                lines[i].any = true;
            }
            return true;
        });
    constexpr double big = std::numeric_limits<double>::max();
    double minY = big, minX = big, maxY = -big, maxX = -big;
    for (const Line& line : lines) {
        if (!line.any || !(line.descender < line.ascender))
            continue;
        const double baseline = line.rect.top() + line.baseline;
        minY = std::min(minY, baseline - line.ascender);
        maxY = std::max(maxY, baseline - line.descender);
        minX = std::min(minX, line.used.left());
        maxX = std::max(maxX, line.used.right());
    }
    if (!(minY < maxY) || !(minX <= maxX))
        return std::nullopt;
    return QRectF(origin.x() + minX, origin.y() + minY, maxX - minX, maxY - minY);
}

BlockChrome::Result BlockChrome::blockGeometries(TextView& view, MarkdownGlyphLayoutManager& layout,
    const QString& text, const std::vector<TextRange>& lineRanges,
    const std::vector<MarkdownGlyphLayoutManager::ImageEmbed>& embeds, const std::vector<BlockSpan>& spans,
    const ToggleFolds::ChromeRows& toggleRows, const Reuse* reuse, const std::optional<QSet<int>>& buildOnlyLines,
    double columnWidth, std::vector<BlockHover::BlockGeometry> storage)
{
    Result result;
    result.geometries = std::move(storage);
    const int previousCount = reuse ? int(reuse->previous.size()) : 0;
    // In place, the records after the window stay where they are: a keystroke visits only the blocks it moved.
    const bool inPlace = reuse && reuse->inPlace && reuse->requeryStart != reuse->requeryEnd
        && previousCount == int(spans.size()) && result.geometries.size() == spans.size()
        && reuse->previous.data() == result.geometries.data();
    if (!inPlace)
        result.geometries.clear();
    const QPointF origin = view.textContainerOrigin();
    const double lead = origin.x() + layout.textContainer().lineFragmentPadding();
    const int lineCount = int(lineRanges.size());
    // A paragraph reaching past two screens below the view is measured to there: a long paragraph is not laid out
    // to its end for a frame whose bottom lies screens below the view.
    std::optional<int> measuredEndFound;
    auto measuredEnd = [&] {
        if (!measuredEndFound) {
            QRectF visible = view.visibleRect().translated(-origin);
            visible.adjust(0, -2 * visible.height(), 0, 2 * visible.height());
            measuredEndFound = layout.glyphRangeForBoundingRect(visible).end();
        }
        return *measuredEndFound;
    };

    QSet<int> toggleBodies;
    // Without toggle rows the text holds no toggle (its marker lines would be suppressed).
    if (!toggleRows.suppressedLines.isEmpty() && containsDetails(text)) {
        const std::vector<QStringView> lines = MarkdownText::splitLines(text);
        for (const auto& toggle : ToggleBlock::editorToggles(lines))
            for (int i = toggle.bodyLines.lowerBound; i < toggle.bodyLines.upperBound; ++i)
                toggleBodies.insert(i);
    }
    std::optional<std::pair<int, int>> window;
    if (buildOnlyLines && !buildOnlyLines->isEmpty())
        window = std::pair {*std::min_element(buildOnlyLines->begin(), buildOnlyLines->end()),
            *std::max_element(buildOnlyLines->begin(), buildOnlyLines->end())};
    auto reaches = [&](const BlockSpan& span) {
        return !window || (span.lineRange.upperBound > window->first && span.lineRange.lowerBound <= window->second);
    };
    auto isLoneBlank = [&](const BlockSpan& span) {
        return span.kind == BlockKind::blank && span.lineRange.count() == 1;
    };
    // A lone blank line outside a toggle body takes no part in the running bottom.
    auto fillsBlank = [&](const BlockSpan& span) {
        return isLoneBlank(span) && (toggleBodies.isEmpty() || !toggleBodies.contains(span.lineRange.lowerBound));
    };
    std::optional<double> shift;
    if (reuse && reuse->requeryStart == reuse->requeryEnd)
        shift = 0.0;
    bool probeFailed = false;
    auto copied = [&](int i) {
        return reuse && i >= 0 && i < previousCount
            && (i < reuse->requeryStart || (i >= reuse->requeryEnd && shift));
    };
    auto put = [&](size_t at, const Geometry& g) {
        if (inPlace)
            result.geometries[at] = g;
        else
            result.geometries.push_back(g);
    };

    if (!inPlace)
        result.geometries.reserve(spans.size());
    double k = 0;
    // The blocks before the requeried window are the previous build's as they stand: copied in one go.
    size_t from = 0;
    double prefixBottom = 0; // the blank fill's bottom after those blocks
    if (reuse) {
        const size_t prefix = size_t(std::clamp(std::min(reuse->requeryStart, previousCount), 0, int(spans.size())));
        if (prefix > 0 && (inPlace || spans[prefix - 1].index == int(prefix) - 1)) {
            if (!inPlace)
                result.geometries.insert(
                    result.geometries.end(), reuse->previous.begin(), reuse->previous.begin() + prefix);
            // Toggle bodies change which blanks fill, so the kept bottoms go with them.
            PrefixBottoms* kept = inPlace && toggleBodies.isEmpty() ? reuse->prefixBottoms : nullptr;
            if (reuse->prefixBottoms && !kept)
                reuse->prefixBottoms->valid = 0;
            size_t n = 0;
            if (kept) {
                n = std::min(kept->valid, prefix);
                if (n > 0)
                    std::tie(k, prefixBottom) = kept->after[n - 1];
                if (kept->after.size() < prefix)
                    kept->after.resize(prefix);
            }
            for (; n < prefix; ++n) {
                const Geometry& g = reuse->previous[n];
                if (!fillsBlank(spans[n]))
                    k = std::max(k, g.frame.bottom());
                if (g.frame.height() > 0 && g.index == int(n))
                    prefixBottom = std::max(prefixBottom, g.frame.bottom());
                if (kept)
                    kept->after[n] = {k, prefixBottom};
            }
            if (kept)
                kept->valid = prefix; // the records from the window on change
            from = prefix;
        }
    }
    if (reuse && reuse->prefixBottoms && from == 0)
        reuse->prefixBottoms->valid = 0;
    // In place, the first of the records after the window that stay the previous build's, moved by the shift.
    size_t tailStart = spans.size();
    for (size_t at = from; at < spans.size(); ++at) {
        const BlockSpan& span = spans[at];
        const int i = span.index;
        const int lo = span.lineRange.lowerBound;
        const int hi = span.lineRange.upperBound;
        if (copied(i)) {
            if (inPlace && i >= reuse->requeryEnd) {
                // Every later block is a copy too, and no fresh block reads the running bottom any more.
                tailStart = at;
                if (*shift != 0)
                    for (size_t n = at; n < spans.size(); ++n) {
                        result.geometries[n].frame.translate(0, *shift);
                        result.geometries[n].glyphFrame.translate(0, *shift);
                    }
                break;
            }
            Geometry g = reuse->previous[size_t(i)];
            if (i >= reuse->requeryEnd) {
                g.frame.translate(0, *shift);
                g.glyphFrame.translate(0, *shift);
            }
            if (!fillsBlank(span))
                k = std::max(k, g.frame.bottom());
            put(at, g);
            continue;
        }
        if (!reaches(span)) {
            put(at, emptyAt(i, k));
            continue;
        }
        Geometry g = emptyAt(i, k);
        if (span.lineRange.count() == 1 && toggleRows.suppressedLines.contains(lo)) {
            // hidden in a collapsed toggle, or a toggle's marker line
        } else if (span.kind == BlockKind::blank) {
            if (span.lineRange.count() == 1 && toggleRows.blankBodyLines.contains(lo) && lo < lineCount) {
                const int glyph = lineRanges[size_t(lo)].location;
                if (glyph < layout.numberOfGlyphs()) {
                    const QRectF fragment = layout.lineFragmentRectForGlyphAtIndex(glyph);
                    const QRectF used = layout.lineFragmentUsedRectForGlyphAtIndex(glyph);
                    const QRectF r = QRectF(used.left(), fragment.top(), std::max(used.width(), 0.0), fragment.height())
                                         .translated(origin);
                    if (r.height() > 0 && k <= r.top()) {
                        g.frame = g.glyphFrame = r;
                        g.columnLeadingEdge = r.left();
                        k = std::max(k, r.bottom());
                    }
                }
            }
        } else if (lo >= 0 && hi - 1 < lineCount && hi > lo) {
            TextRange chars
                = TextRange::fromBounds(lineRanges[size_t(lo)].location, lineRanges[size_t(hi - 1)].end());
            // Only a block of one paragraph (a long one) is cut: blocks of many lines keep their exact frames.
            const bool measuredToEnd
                = hi - lo != 1 || !(chars.location < measuredEnd() && chars.end() > measuredEnd());
            if (!measuredToEnd)
                chars = TextRange::fromBounds(chars.location, measuredEnd());
            // Past the measured stretch the paragraph reaches to its bottom (estimated while it is not laid out to
            // its end).
            const double blockBottom
                = measuredToEnd ? 0 : origin.y() + layout.paragraphTop(lo) + layout.paragraphHeight(lo);
            if (!chars.isEmpty()) {
                const TextRange glyphs = layout.glyphRangeForCharacterRange(chars);
                QRectF rect = layout.boundingRectForGlyphRange(glyphs).translated(origin);
                if (!measuredToEnd)
                    rect.setBottom(std::max(rect.bottom(), blockBottom));
                bool done = false;
                if (span.kind == BlockKind::image) {
                    const auto embed = std::find_if(embeds.begin(), embeds.end(),
                        [&](const auto& e) { return e.lineRange.location == chars.location; });
                    if (embed != embeds.end() && embed->displayHeight > 0)
                        if (const auto reservation = layout.imageEmbedReservationRect(*embed)) {
                            const QRectF candidate(
                                rect.left(), origin.y() + reservation->bottom(), rect.width(), embed->displayHeight);
                            if (k <= candidate.top()) {
                                g.frame = g.glyphFrame = candidate;
                                g.columnLeadingEdge = lead;
                                k = std::max(k, candidate.bottom());
                                done = true;
                            }
                        }
                }
                if (!done && rect.height() > 0 && k <= rect.top()) {
                    g.frame = rect;
                    g.glyphFrame = glyphInkRect(layout, glyphs, origin).value_or(rect);
                    if (!measuredToEnd)
                        g.glyphFrame.setBottom(std::max(g.glyphFrame.bottom(), blockBottom));
                    // A heading of its concealed marker only has no ink.
                    if (hi - lo == 1
                        && MarkdownEditorStyle::markerOnlyHeadingLevel(
                            MarkdownText::trimmed(QStringView(text).mid(lineRanges[size_t(lo)].location,
                                lineRanges[size_t(lo)].length))))
                        g.glyphFrame = rect;
                    g.columnLeadingEdge = lead;
                    k = std::max(k, rect.bottom());
                }
            }
        }
        ++result.queriedSpanCount;
        // The probe: the first fresh block at or after the probe index that can be compared gives the shift
        // (read before an in-place build overwrites the cached record).
        if (reuse && reuse->probeIndex && i >= *reuse->probeIndex && !shift && !probeFailed && i < previousCount) {
            const Geometry& cached = reuse->previous[size_t(i)];
            if (cached.frame.width() > 0 && cached.frame.height() > 0 && g.frame.width() > 0 && g.frame.height() > 0) {
                shift = ChromeGeometryReuse::verticalShift(cached, g);
                probeFailed = !shift;
            }
        }
        put(at, g);
    }

    // Blank blocks between others fill the gap down to their line fragment's bottom; overlaps are clipped.
    const bool windowed = reuse && reuse->requeryStart != reuse->requeryEnd;
    // Copied blocks were filled and clipped by the build they come from; a windowed pass starts after them.
    double bottom = windowed ? prefixBottom : 0;
    for (size_t n = windowed ? from : 0; n < result.geometries.size() && n < spans.size(); ++n) {
        Geometry& g = result.geometries[n];
        const BlockSpan& span = spans[n];
        if (g.index != int(n))
            continue;
        if (fillsBlank(span)) {
            if (windowed && copied(int(n))) {
                if (g.frame.height() > 0)
                    bottom = std::max(bottom, g.frame.bottom());
                continue;
            }
            if (!reaches(span))
                continue;
            ++result.blankFillQueryCount;
            const int line = span.lineRange.lowerBound;
            QRectF fragment;
            if (line >= 0 && line < lineCount && lineRanges[size_t(line)].location < layout.numberOfGlyphs()
                && !(lineRanges[size_t(line)].length == 0 && line == lineCount - 1))
                fragment = layout.lineFragmentRectForGlyphAtIndex(lineRanges[size_t(line)].location);
            else
                fragment = layout.extraLineFragmentRect();
            fragment.translate(origin);
            const double top = std::max(bottom, fragment.top());
            const double height = fragment.bottom() - top;
            if (height > 0.5) {
                g.frame = QRectF(lead, top, std::max(columnWidth, 0.0), height);
                const double inset = std::min(height * 0.5, 5.0);
                g.glyphFrame = QRectF(lead, top + inset, std::max(columnWidth, 0.0), std::max(height - 2 * inset, 0.0));
                g.columnLeadingEdge = lead;
                bottom = g.frame.bottom();
            }
        } else if (g.frame.height() > 0) {
            // A kept block that needs no clipping and reaches below everything above it: the running bottom is
            // the one its build had here, which left it and the blocks after it clipped already.
            if (n >= tailStart && g.frame.height() >= 0.5 && g.frame.top() >= bottom - 0.5
                && g.frame.bottom() >= bottom)
                break;
            if (g.frame.top() < bottom - 0.5)
                g.frame = QRectF(g.frame.left(), bottom, g.frame.width(), std::max(g.frame.bottom() - bottom, 0.0));
            bottom = std::max(bottom, g.frame.bottom());
        }
    }
    result.probeShift = reuse && reuse->requeryStart == reuse->requeryEnd ? std::optional<double>(0.0) : shift;
    if (!reuse)
        result.probeShift = std::nullopt;
    return result;
}

std::vector<TableHover::BlockGeometry> BlockChrome::tableGeometries(TextView& view, MarkdownGlyphLayoutManager& layout,
    const std::vector<TableGridPaint>& grids, const TableReuse* reuse, const std::optional<TextRange>& buildOnly)
{
    std::vector<TableHover::BlockGeometry> out;
    const QPointF origin = view.textContainerOrigin();
    for (size_t i = 0; i < grids.size(); ++i) {
        const TableGridPaint& grid = grids[i];
        if (buildOnly && buildOnly->intersection(grid.blockRange).length == 0)
            continue;
        if (reuse && i < reuse->plan.size() && i < reuse->previous.size()) {
            if (reuse->plan[i] == ChromeGeometryReuse::TableReuse::verbatim) {
                out.push_back(reuse->previous[i]);
                continue;
            }
            if (reuse->plan[i] == ChromeGeometryReuse::TableReuse::shift) {
                out.push_back(ChromeGeometryReuse::shifted(reuse->previous[i], reuse->dy));
                continue;
            }
        }
        QList<QRectF> rows;
        std::optional<double> lastBottom;
        for (size_t r = 0; r < grid.rowLineRanges.size(); ++r) {
            const TextRange glyphs = layout.glyphRangeForCharacterRange(grid.rowLineRanges[r]);
            if (glyphs.isEmpty())
                continue;
            const int probe = glyphs.length == 1 ? glyphs.location : glyphs.location + 1;
            rows << layout.lineFragmentUsedRectForGlyphAtIndex(probe).translated(origin);
            if (r + 1 == grid.rowLineRanges.size()) {
                const double extra = grid.rowExtraHeights.size() >= grid.rowLineRanges.size()
                    ? grid.rowExtraHeights[grid.rowLineRanges.size() - 1]
                    : 0;
                lastBottom = origin.y() + layout.boundingRectForGlyphRange(glyphs).bottom() + extra;
            }
        }
        QList<double> boundaries(grid.columnBoundaries.begin(), grid.columnBoundaries.end());
        if (auto geometry = TableChromeGeometry::buildBlockGeometry(rows, boundaries, lastBottom))
            out.push_back(*geometry);
    }
    return out;
}

LineRange BlockChrome::widenedChromeWindow(LineRange window, const std::optional<QSet<int>>& bounded, int lineCount)
{
    if (!bounded || lineCount <= 0)
        return window;
    std::optional<int> m, M;
    for (int line : *bounded) {
        if (line < 0 || line >= lineCount)
            continue;
        m = m ? std::min(*m, line) : line;
        M = M ? std::max(*M, line) : line;
    }
    if (!m)
        return window;
    const int upper = std::max(window.upperBound, *M + 1);
    const int lower = window.isEmpty() || *m < window.lowerBound ? *m : window.lowerBound;
    return {lower, upper};
}

TextRange BlockChrome::changedCharacterRange(LineRange window, const std::vector<TextRange>& lineRanges)
{
    if (window.isEmpty() || window.lowerBound < 0 || window.upperBound > int(lineRanges.size()))
        return {0, 0};
    return TextRange::fromBounds(
        lineRanges[size_t(window.lowerBound)].location, lineRanges[size_t(window.upperBound - 1)].end());
}

} // namespace tollvane
