#include "editor/blocks/BlockController.h"

#include "editor/blocks/BlockMove.h"
#include "editor/blocks/Folds.h"
#include "editor/blocks/ListContinuation.h"
#include "editor/blocks/Toggles.h"
#include "markdown/QuoteRunProjection.h"
#include "markdown/ToggleBlock.h"

#include <algorithm>
#include <cmath>

namespace tollvane {

namespace {

// The bands of the blocks: each gap between neighbours is split at its midpoint. Empty when the list is unusable.
std::vector<std::pair<double, double>> bands(const std::vector<BlockHover::BlockGeometry>& blocks)
{
    std::vector<std::pair<double, double>> out;
    if (blocks.empty())
        return out;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const QRectF& f = blocks[i].frame;
        if (blocks[i].index != int(i) || !(f.top() <= f.bottom()))
            return {};
        if (i > 0 && blocks[i - 1].frame.bottom() > f.top())
            return {};
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
        const double top = i == 0 ? blocks[i].frame.top() : (blocks[i - 1].frame.bottom() + blocks[i].frame.top()) / 2;
        const double bottom = i + 1 == blocks.size() ? blocks[i].frame.bottom()
                                                     : (blocks[i].frame.bottom() + blocks[i + 1].frame.top()) / 2;
        out.push_back({top, bottom});
    }
    return out;
}

std::optional<size_t> bandAt(double y, const std::vector<std::pair<double, double>>& b)
{
    for (size_t i = 0; i < b.size(); ++i)
        if (b[i].first <= y && y < b[i].second)
            return i;
    return std::nullopt;
}

const LineRange* runHolding(int index, const std::vector<LineRange>& runs, size_t blockCount)
{
    for (const LineRange& r : runs)
        if (r.upperBound <= int(blockCount) && r.contains(index))
            return &r;
    return nullptr;
}

QRectF bandOf(const QRectF& frame, const QRectF& glyph)
{
    if (glyph.height() > 0)
        return QRectF(frame.left(), glyph.top() - 5, frame.width(), glyph.height() + 10);
    return frame;
}

} // namespace

BlockHover::Zone BlockHover::decide(QPointF point, const std::vector<BlockGeometry>& blocks)
{
    const auto b = bands(blocks);
    const auto i = bandAt(point.y(), b);
    if (!i)
        return {};
    const double lead = blocks[*i].columnLeadingEdge;
    if (point.x() >= lead || point.x() < lead - 64)
        return {};
    return point.x() < lead - 64 + 22 ? Zone::plus(blocks[*i].index) : Zone::handle(blocks[*i].index);
}

std::optional<int> BlockHover::hoveredBlock(QPointF point, const std::vector<BlockGeometry>& blocks)
{
    const auto b = bands(blocks);
    const auto i = bandAt(point.y(), b);
    if (!i || point.x() < blocks[*i].frame.left() - 64)
        return std::nullopt;
    return blocks[*i].index;
}

BlockHover::Grouped BlockHover::grouped(const std::vector<BlockGeometry>& blocks, const std::vector<LineRange>& runs)
{
    Grouped out;
    const int n = int(blocks.size());
    for (int i = 0; i < n;) {
        const LineRange* run = nullptr;
        for (const LineRange& r : runs)
            if (r.upperBound <= n && r.lowerBound == i && r.count() > 0)
                run = &r;
        if (run) {
            BlockGeometry g = blocks[size_t(i)];
            for (int k = run->lowerBound + 1; k < run->upperBound; ++k) {
                g.frame = g.frame.united(blocks[size_t(k)].frame);
                g.glyphFrame = g.glyphFrame.united(blocks[size_t(k)].glyphFrame);
            }
            g.index = int(out.geometries.size());
            out.geometries.push_back(g);
            out.headBaseIndex.push_back(i);
            i = run->upperBound;
            continue;
        }
        if (runHolding(i, runs, blocks.size())) {
            ++i; // covered by a run that started earlier
            continue;
        }
        BlockGeometry g = blocks[size_t(i)];
        g.index = int(out.geometries.size());
        out.geometries.push_back(g);
        out.headBaseIndex.push_back(i);
        ++i;
    }
    return out;
}

std::optional<QRectF> BlockHover::bandFrame(
    int index, const std::vector<BlockGeometry>& blocks, const std::vector<LineRange>& runs)
{
    if (index < 0 || index >= int(blocks.size()))
        return std::nullopt;
    if (const LineRange* run = runHolding(index, runs, blocks.size())) {
        QRectF frame = blocks[size_t(run->lowerBound)].frame;
        QRectF glyph = blocks[size_t(run->lowerBound)].glyphFrame;
        for (int k = run->lowerBound + 1; k < run->upperBound; ++k) {
            frame = frame.united(blocks[size_t(k)].frame);
            glyph = glyph.united(blocks[size_t(k)].glyphFrame);
        }
        return bandOf(frame, glyph);
    }
    return bandOf(blocks[size_t(index)].frame, blocks[size_t(index)].glyphFrame);
}

std::vector<QRectF> BlockHover::highlightFrames(
    const QSet<int>& indices, const std::vector<BlockGeometry>& blocks, const std::vector<LineRange>& runs)
{
    std::vector<int> sorted(indices.begin(), indices.end());
    std::sort(sorted.begin(), sorted.end());
    std::vector<QRectF> frames;
    const auto rectOf = [&](int i) -> std::optional<QRectF> {
        if (i < 0 || i >= int(blocks.size()))
            return std::nullopt;
        return bandOf(blocks[size_t(i)].frame, blocks[size_t(i)].glyphFrame);
    };
    for (size_t k = 0; k < sorted.size(); ++k) {
        auto rect = rectOf(sorted[k]);
        if (!rect)
            continue;
        if (const LineRange* run = runHolding(sorted[k], runs, blocks.size())) {
            while (k + 1 < sorted.size() && run->contains(sorted[k + 1])) {
                if (const auto next = rectOf(sorted[++k]))
                    rect = rect->united(*next);
            }
        }
        frames.push_back(*rect);
    }
    return MarqueeSelection::separated(std::move(frames), 4);
}

QRectF BlockHover::overlayFrame(const BlockGeometry& block)
{
    const QRectF glyph = block.glyphFrame.height() > 0 ? block.glyphFrame : block.frame;
    return QRectF(block.columnLeadingEdge - 64, glyph.center().y() - 11, 44, 22);
}

CanvasClick::Decision CanvasClick::decide(QPointF point, const QRectF& column, const std::vector<QRectF>& chromeRects)
{
    for (const QRectF& r : chromeRects)
        if (r.contains(point))
            return Decision::chrome;
    if (point.y() > column.bottom())
        return Decision::text;
    if (point.x() < column.left() || point.x() > column.right())
        return Decision::marquee;
    return Decision::text;
}

std::vector<QRectF> MarqueeSelection::separated(std::vector<QRectF> rects, double gap)
{
    for (size_t i = 1; i < rects.size(); ++i) {
        QRectF& p = rects[i - 1];
        QRectF& c = rects[i];
        if (c.top() - p.bottom() >= gap)
            continue;
        const double mid = (p.bottom() + c.top()) / 2;
        const double h = gap / 2;
        const double bottom = c.bottom();
        p.setHeight(std::max(0.0, mid - h - p.top()));
        c.setTop(mid + h);
        c.setHeight(std::max(0.0, bottom - (mid + h)));
    }
    return rects;
}

QSet<int> MarqueeSelection::blocks(const QRectF& marquee, const std::vector<BlockHover::BlockGeometry>& blocks)
{
    QSet<int> out;
    // A zero-width marquee still touches what it crosses.
    const QRectF m = marquee.normalized();
    for (const auto& b : blocks) {
        const QRectF& f = b.frame;
        if (m.left() <= f.right() && f.left() <= m.right() && m.top() <= f.bottom() && f.top() <= m.bottom()
            && !(m.width() == 0 && m.height() == 0 && !f.contains(m.topLeft())))
            out.insert(b.index);
    }
    return out;
}

std::optional<int> MarqueeSelection::anchor(const QRectF& marquee, const std::vector<BlockHover::BlockGeometry>& blocks)
{
    const QSet<int> hit = MarqueeSelection::blocks(marquee, blocks);
    if (hit.isEmpty())
        return std::nullopt;
    return *std::min_element(hit.begin(), hit.end());
}

std::vector<BlockChromeMenuModel::Item> BlockChromeMenuModel::turnIntoItems(
    const std::vector<BlockConvert::BlockType>& available)
{
    using C = BlockConvert::BlockType::Case;
    std::vector<Item> out;
    for (const auto& t : available) {
        switch (t.kind) {
        case C::text: out.push_back({u"Text"_qs, u"text.alignleft"_qs}); break;
        case C::heading1: out.push_back({u"Heading 1"_qs, u"1.square"_qs}); break;
        case C::heading2: out.push_back({u"Heading 2"_qs, u"2.square"_qs}); break;
        case C::heading3: out.push_back({u"Heading 3"_qs, u"3.square"_qs}); break;
        case C::todo: out.push_back({u"To-do list"_qs, u"checklist"_qs}); break;
        case C::bulleted: out.push_back({u"Bulleted list"_qs, u"list.bullet"_qs}); break;
        case C::numbered: out.push_back({u"Numbered list"_qs, u"list.number"_qs}); break;
        case C::quote: out.push_back({u"Quote"_qs, u"text.quote"_qs}); break;
        case C::toggle: out.push_back({u"Toggle list"_qs, u"chevron.right.square"_qs}); break;
        case C::code: out.push_back({u"Code"_qs, u"chevron.left.forwardslash.chevron.right"_qs}); break;
        case C::callout: out.push_back({u"Callout"_qs, u"exclamationmark.bubble"_qs}); break;
        case C::toggleHeading:
            out.push_back({u"Toggle heading "_qs + QString::number(t.level), u"chevron.right.square.fill"_qs});
            break;
        }
    }
    return out;
}

// --- the controller's pointer and chrome steps

bool BlockController::handleBlockSelectionClick(std::optional<int> block, int characterIndex, bool shift, bool command)
{
    if (block && shift) {
        const int c = currentBlock().value_or(*block);
        const int n = int(spans().size());
        if (command) {
            show(BlockSelection::transition(m_state, BlockSelection::Event::commandShiftClick(*block, c), n));
            return true;
        }
        const auto next = BlockSelection::transition(m_state, BlockSelection::Event::shiftClick(*block, c), n);
        if (next.isBlocks()) {
            show(next);
            return true;
        }
        // The caret's own block: the text selection grows to the click.
        m_state = next;
        m_host.blockSelectionDidChange(m_state);
        const int from = m_host.selectionLocation();
        m_host.setSelection(std::min(from, characterIndex), std::abs(characterIndex - from));
        return true;
    }
    if (m_state.isBlocks())
        show(BlockSelection::State::textCaret());
    return false;
}

bool BlockController::beginMarquee(
    QPointF point, const std::vector<BlockHover::BlockGeometry>& geometries, const std::optional<QRectF>& columnRect)
{
    if (geometries.empty() || !columnRect)
        return false;
    if (CanvasClick::decide(point, *columnRect, {}) != CanvasClick::Decision::marquee)
        return false;
    m_marqueeAnchor = point;
    show(BlockSelection::State::marquee(QRectF(point, QSizeF(0, 0))));
    return true;
}

std::optional<QRectF> BlockController::updateMarquee(QPointF point)
{
    if (!m_marqueeAnchor)
        return std::nullopt;
    const QPointF a = *m_marqueeAnchor;
    const QRectF rect(std::min(a.x(), point.x()), std::min(a.y(), point.y()), std::abs(point.x() - a.x()),
        std::abs(point.y() - a.y()));
    if (m_state.kind == BlockSelection::State::Case::marqueeInProgress)
        m_state.rect = rect;
    return rect;
}

void BlockController::endMarquee(
    const std::vector<BlockHover::BlockGeometry>& geometries, const std::function<int(QPointF)>& characterIndexAt)
{
    if (m_state.kind == BlockSelection::State::Case::marqueeInProgress) {
        const QRectF rect = m_state.rect;
        const QSet<int> hit = MarqueeSelection::blocks(rect, geometries);
        if (!hit.isEmpty() || rect.width() >= 1 || rect.height() >= 1) {
            const auto anchor = MarqueeSelection::anchor(rect, geometries);
            show(expandedToQuoteRuns(
                hit.isEmpty() ? BlockSelection::State::none() : BlockSelection::State::blocks(hit, anchor.value_or(0))));
        } else {
            m_state = BlockSelection::State::none();
            if (m_marqueeAnchor && characterIndexAt)
                m_host.setSelection(std::clamp(characterIndexAt(*m_marqueeAnchor), 0, int(m_host.text().size())), 0);
            m_host.blockSelectionDidChange(m_state);
        }
    }
    m_marqueeAnchor.reset();
}

bool BlockController::updateTextDragHalo(std::optional<int> s, std::optional<int> e, bool stillSelecting)
{
    if (!m_state.isBlocks() && !stillSelecting)
        return false;
    if (!s || !e)
        return false;
    if (*s != *e) {
        QSet<int> all;
        for (int i = std::min(*s, *e); i <= std::max(*s, *e); ++i)
            all.insert(i);
        m_state = BlockSelection::State::blocks(all, *s);
        // While the drag goes on the text selection stays, so the drag tracking keeps going.
        if (!stillSelecting)
            m_host.setSelection(m_host.selectionLocation(), 0);
        m_host.blockSelectionDidChange(m_state);
        return true;
    }
    if (m_state.isBlocks()) {
        m_state = BlockSelection::State::textCaret();
        m_host.blockSelectionDidChange(m_state);
    }
    return false;
}

std::optional<BlockController::PlusEdit> BlockController::plusEdit(int blockIndex)
{
    const QString text = m_host.text();
    const QStringList lines = BlockLines::split(text);
    const std::vector<BlockSpan> s = spans();
    if (blockIndex < 0 || blockIndex >= int(s.size()))
        return std::nullopt;
    const LineRange range = s[size_t(blockIndex)].lineRange;
    const auto toggle = BlockSelectionOps::toggleDisclosureLineRange(range, lines);
    if (!toggle) {
        // A list item gets the next item, as Return at its end would give.
        const int lastLine = std::max(range.lowerBound, range.upperBound - 1);
        const int end = BlockLines::lineStartOffset(lines, lastLine) + int(lines.value(lastLine).size());
        if (const auto r = ListContinuation::apply(text, end, false)) {
            QString out = text;
            out.replace(r->location, r->length, r->replacementText);
            return PlusEdit {out, r->newCaretLocation, std::nullopt, 0};
        }
    }
    int after = range.upperBound;
    if (toggle)
        after = toggle->upperBound;
    else if (const auto run = QuoteRunProjection::runLineRange(text, blockIndex))
        after = run->upperBound;
    QStringList withLine = lines;
    after = std::clamp(after, 0, int(lines.size()));
    withLine.insert(after, QString());
    const QString before = BlockLines::join(withLine);
    const int lineStart = BlockLines::lineStartOffset(withLine, after);
    withLine[after] = u"/"_qs;
    return PlusEdit {BlockLines::join(withLine), lineStart + 1, before, lineStart};
}

namespace {
std::optional<int> summaryLineIn(const QStringList& lines, LineRange range)
{
    for (int i = std::max(0, range.lowerBound); i < std::min(range.upperBound, int(lines.size())); ++i) {
        const QString t = lines[i].trimmed().toLower();
        if (t.size() >= 19 && t.startsWith(u"<summary>") && t.endsWith(u"</summary>"))
            return i;
    }
    return std::nullopt;
}

std::optional<ToggleConvert::Replacement> togglePlan(const QString& text, int summary, BlockConvert::BlockType to)
{
    using C = BlockConvert::BlockType::Case;
    switch (to.kind) {
    case C::heading1: return ToggleConvert::unwrapPlan(text, summary, 1);
    case C::heading2: return ToggleConvert::unwrapPlan(text, summary, 2);
    case C::heading3: return ToggleConvert::unwrapPlan(text, summary, 3);
    case C::toggleHeading:
        return ToggleConvert::summaryFormPlan(
            text, summary, {ToggleConvert::SummaryTarget::Case::toHeading, to.level});
    case C::toggle: return ToggleConvert::summaryFormPlan(text, summary, {ToggleConvert::SummaryTarget::Case::toPlain, 0});
    default: return std::nullopt;
    }
}
} // namespace

std::vector<BlockConvert::BlockType> BlockController::convertTargets(int blockIndex)
{
    const QString text = m_host.text();
    const std::vector<BlockSpan> s = spans();
    if (blockIndex < 0 || blockIndex >= int(s.size()))
        return {};
    const LineRange range = s[size_t(blockIndex)].lineRange;
    if (const auto summary = summaryLineIn(BlockLines::split(text), range))
        return ToggleConvert::menuTargets(text, *summary);
    const auto context = BlockConvert::context(text, range);
    if (!context)
        return {};
    return BlockConvert::available(BlockConvert::currentType(text, range), *context);
}

bool BlockController::performConvert(int blockIndex, BlockConvert::BlockType to)
{
    const QString text = m_host.text();
    const std::vector<BlockSpan> s = spans();
    if (blockIndex < 0 || blockIndex >= int(s.size()))
        return false;
    const LineRange range = s[size_t(blockIndex)].lineRange;
    QStringList lines = BlockLines::split(text);
    if (const auto summary = summaryLineIn(lines, range)) {
        if (const auto plan = togglePlan(text, *summary, to)) {
            const QString out = ToggleConvert::applied(text, *plan);
            const QStringList outLines = BlockLines::split(out);
            const int first = std::clamp(plan->replacedLines.lowerBound, 0, int(outLines.size()) - 1);
            m_host.applyWholeDocumentReplacement(
                out, BlockLines::lineStartOffset(outLines, first) + int(outLines.value(first).size()));
            return true;
        }
    }
    const auto plan = BlockConvert::plan(text, range, to);
    if (!plan || plan->lineRange.lowerBound < 0 || plan->lineRange.upperBound > int(lines.size()))
        return false;
    // A converted line inside a collapsed toggle becomes visible.
    QSet<int> collapsed = m_host.collapsedToggles();
    if (!collapsed.isEmpty()) {
        const QSet<int> before = collapsed;
        for (int l = plan->lineRange.lowerBound; l < plan->lineRange.upperBound; ++l)
            for (int o : ToggleFolds::ordinalsToExpand(lines, l))
                collapsed.remove(o);
        if (collapsed != before)
            m_host.setCollapsedToggles(collapsed);
    }
    lines.remove(plan->lineRange.lowerBound, plan->lineRange.count());
    for (int k = 0; k < plan->lines.size(); ++k)
        lines.insert(plan->lineRange.lowerBound + k, plan->lines[k]);
    using C = BlockConvert::BlockType::Case;
    const bool opensLine = to.kind == C::toggle || to.kind == C::code || to.kind == C::toggleHeading;
    const int caretLine = std::clamp(plan->lineRange.lowerBound + (opensLine ? 1 : 0), 0, int(lines.size()) - 1);
    m_host.applyWholeDocumentReplacement(
        BlockLines::join(lines), BlockLines::lineStartOffset(lines, caretLine) + int(lines.value(caretLine).size()));
    return true;
}

} // namespace tollvane
