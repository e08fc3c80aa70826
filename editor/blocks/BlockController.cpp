#include "editor/blocks/BlockController.h"

#include "editor/blocks/BlockMove.h"
#include "editor/blocks/BlockOutline.h"
#include "editor/blocks/ListContinuation.h"
#include "markdown/ToggleBlock.h"

#include <QHash>
#include <algorithm>

namespace tollvane {

std::optional<int> BlockDrop::target(QPointF point, const std::vector<BlockHover::BlockGeometry>& blocks, int source)
{
    if (blocks.empty() || source < 0 || source >= int(blocks.size()))
        return std::nullopt;
    for (size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i].index != int(i))
            return std::nullopt;
    int gap = int(blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i].frame.center().y() > point.y()) {
            gap = int(i);
            break;
        }
    if (gap == source || gap == source + 1)
        return std::nullopt;
    return gap;
}

std::vector<BlockChromeMenuModel::Item> BlockChromeMenuModel::items(int blockIndex, int blockCount)
{
    return {{u"Delete"_qs, u"trash"_qs, true, true}, {u"Duplicate"_qs, u"doc.on.doc"_qs, true, false},
        {u"Move up"_qs, u"arrow.up"_qs, blockIndex > 0, false},
        {u"Move down"_qs, u"arrow.down"_qs, blockIndex < blockCount - 1, false}};
}

BlockController::BlockController(BlockEditorHost& host)
    : m_host(host)
{
}

const std::vector<BlockSpan>& BlockController::spans()
{
    return m_outlineCache.outline(m_host.text(), m_host.textGeneration());
}

void BlockController::setState(const BlockSelection::State& state) { show(state); }

std::optional<int> BlockController::currentBlock()
{
    const QString text = m_host.text();
    const int loc = std::clamp(m_host.selectionLocation(), 0, int(text.size()));
    const int line = int(QStringView(text).left(loc).count(u'\n'));
    return BlockLines::blockIndexForLine(spans(), line);
}

void BlockController::show(const BlockSelection::State& state)
{
    m_state = state;
    if (m_state.isBlocks())
        m_host.setSelection(m_host.selectionLocation(), 0);
    m_host.blockSelectionDidChange(m_state);
}

void BlockController::applyAtBlock(const QStringList& lines, int targetIndex)
{
    const QString text = BlockLines::join(lines);
    const auto after = BlockOutline::build(text);
    const int t = std::clamp(targetIndex, 0, int(after.size()) - 1);
    m_host.applyWholeDocumentReplacement(text, BlockLines::lineStartOffset(lines, after[size_t(t)].lineRange.lowerBound));
}

void BlockController::applyLines(const QStringList& lines, const QSet<int>& indices)
{
    applyAtBlock(lines, indices.isEmpty() ? 0 : *std::min_element(indices.begin(), indices.end()));
}

BlockSelection::State BlockController::expandedToQuoteRuns(const BlockSelection::State& state)
{
    if (!state.isBlocks())
        return state;
    QSet<int> s = state.indices;
    for (const LineRange& run : QuoteRunProjection::spanRanges(m_host.text(), spans()))
        for (int i : state.indices)
            if (run.contains(i))
                for (int k = run.lowerBound; k < run.upperBound; ++k)
                    s.insert(k);
    return BlockSelection::State::blocks(s, state.anchor);
}

bool BlockController::handleEscape()
{
    const auto c = currentBlock();
    if (!c)
        return false;
    show(expandedToQuoteRuns(BlockSelection::transition(m_state, BlockSelection::Event::escape(*c), int(spans().size()))));
    return true;
}

bool BlockController::handleCommandA()
{
    const auto c = currentBlock();
    if (!c)
        return false;
    show(BlockSelection::transition(m_state, BlockSelection::Event::commandA(*c), int(spans().size())));
    if (m_state.kind == BlockSelection::State::Case::textRange) {
        const QStringList lines = BlockLines::split(m_host.text());
        const LineRange r = spans()[size_t(*c)].lineRange;
        const int start = BlockLines::lineStartOffset(lines, r.lowerBound);
        const int end = r.upperBound >= lines.size() ? int(m_host.text().size())
                                                     : BlockLines::lineStartOffset(lines, r.upperBound) - 1;
        m_host.setSelection(start, std::max(0, end - start));
    }
    return true;
}

bool BlockController::handleArrow(BlockSelection::Direction d, bool extend)
{
    if (!m_state.isBlocks())
        return false;
    const auto e = extend ? BlockSelection::Event::shiftArrow(d) : BlockSelection::Event::arrow(d);
    show(BlockSelection::transition(m_state, e, int(spans().size())));
    return true;
}

namespace {

// Toggles named by their whole text and its occurrence: a move carries a toggle's lines unchanged, so this names
// the same toggle before and after, whichever units moved.
QHash<QString, int> toggleKeys(const QStringList& lines, std::vector<ToggleBlock::EditorToggle>* out = nullptr)
{
    QHash<QString, int> keys;
    QHash<QString, int> seen;
    const auto toggles = ToggleBlock::editorToggles(BlockLines::views(lines));
    for (const auto& t : toggles) {
        const int end = t.closeLine ? *t.closeLine + 1 : int(lines.size());
        const QString body = lines.mid(t.openLine, end - t.openLine).join(u'\n');
        const QString key = body + u'\x1f' + QString::number(seen[body]++);
        keys.insert(key, t.ordinal);
    }
    if (out)
        *out = toggles;
    return keys;
}

} // namespace

void BlockController::remapMovedToggles(
    const QStringList& before, const QStringList& after, const QSet<int>&, const std::vector<BlockSpan>&)
{
    const QSet<int> collapsed = m_host.collapsedToggles();
    if (collapsed.isEmpty())
        return;
    const QHash<QString, int> oldKeys = toggleKeys(before);
    const QHash<QString, int> newKeys = toggleKeys(after);
    QSet<int> remapped;
    for (auto it = oldKeys.begin(); it != oldKeys.end(); ++it)
        if (collapsed.contains(it.value())) {
            const auto n = newKeys.find(it.key());
            remapped.insert(n != newKeys.end() ? n.value() : it.value());
        }
    m_host.setCollapsedToggles(remapped);
}

bool BlockController::handleMove(BlockSelection::Direction d)
{
    const QStringList lines = BlockLines::split(m_host.text());
    const std::vector<BlockSpan> before = spans();
    if (m_state.isBlocks()) {
        const auto sel = BlockSelection::sanitized(m_state, int(before.size()));
        if (!sel.isBlocks()) {
            show(BlockSelection::State::none());
            return true;
        }
        const auto r = BlockSelectionOps::moveSelection(lines, before, sel.indices, d);
        if (r) {
            // Every moved toggle keeps its fold, not only a single caret block's.
            remapMovedToggles(lines, r->lines, sel.indices, before);
            applyLines(r->lines, r->newIndices);
            show(r->newIndices.isEmpty()
                    ? BlockSelection::State::none()
                    : BlockSelection::State::blocks(r->newIndices, *std::min_element(r->newIndices.begin(), r->newIndices.end())));
        }
        return true;
    }
    const auto c = currentBlock();
    if (!c)
        return false;
    const auto r = BlockSelectionOps::moveSelection(lines, before, {*c}, d);
    if (r) {
        remapMovedToggles(lines, r->lines, {*c}, before);
        applyLines(r->lines, r->newIndices);
    }
    return true;
}

bool BlockController::handleDelete()
{
    if (m_state.kind == BlockSelection::State::Case::marqueeInProgress)
        return true;
    if (!m_state.isBlocks())
        return false;
    const auto sel = BlockSelection::sanitized(m_state, int(spans().size()));
    if (sel.isBlocks())
        if (const auto lines = BlockSelectionOps::deleteBlocks(BlockLines::split(m_host.text()), spans(), sel.indices))
            applyLines(*lines, sel.indices);
    show(BlockSelection::State::none());
    return true;
}

bool BlockController::handleTypedReplacement(const QString& typed)
{
    if (!m_state.isBlocks())
        return false;
    const auto& s = spans();
    std::vector<LineRange> ranges;
    int firstLine = INT_MAX;
    for (int i : m_state.indices)
        if (i >= 0 && i < int(s.size())) {
            ranges.push_back(s[size_t(i)].lineRange);
            firstLine = std::min(firstLine, s[size_t(i)].lineRange.lowerBound);
        }
    if (ranges.empty())
        return false;
    const auto lines = BlockSelectionOps::typedReplacement(BlockLines::split(m_host.text()), ranges, typed);
    if (!lines)
        return false;
    m_host.applyWholeDocumentReplacement(
        BlockLines::join(*lines), BlockLines::lineStartOffset(*lines, firstLine) + int(typed.size()));
    show(BlockSelection::State::textCaret());
    return true;
}

bool BlockController::copySelection()
{
    if (!m_state.isBlocks())
        return false;
    const auto sel = BlockSelection::sanitized(m_state, int(spans().size()));
    const auto md = sel.isBlocks()
        ? BlockSelectionOps::markdownForSelection(BlockLines::split(m_host.text()), spans(), sel.indices)
        : std::nullopt;
    if (!md)
        return false;
    m_host.writeBlocksToClipboard(*md);
    return true;
}

bool BlockController::cutSelection()
{
    if (!m_state.isBlocks() || !copySelection())
        return false;
    const QStringList lines = BlockLines::split(m_host.text());
    const auto sel = BlockSelection::sanitized(m_state, int(spans().size()));
    const int first = *std::min_element(sel.indices.begin(), sel.indices.end());
    const int caret = BlockLines::lineStartOffset(lines, spans()[size_t(first)].lineRange.lowerBound);
    if (const auto out = BlockSelectionOps::deleteBlocks(lines, spans(), sel.indices)) {
        const QString text = BlockLines::join(*out);
        m_host.applyWholeDocumentReplacement(text, std::min(caret, int(text.size())));
    }
    show(BlockSelection::State::none());
    return true;
}

bool BlockController::pasteReplace()
{
    if (!m_state.isBlocks())
        return false;
    QString payload;
    if (const auto b = m_host.clipboardBlocks())
        payload = *b;
    else if (const auto p = m_host.clipboardPlainText())
        payload = *p;
    else
        return false;
    const QStringList lines = BlockLines::split(m_host.text());
    const auto sel = BlockSelection::sanitized(m_state, int(spans().size()));
    if (sel.isBlocks()) {
        const int first = *std::min_element(sel.indices.begin(), sel.indices.end());
        const int target = spans()[size_t(first)].lineRange.lowerBound;
        if (auto rest = BlockSelectionOps::deleteBlocks(lines, spans(), sel.indices)) {
            QStringList pieces = payload.split(u'\n');
            if (pieces.size() >= 2 && pieces.last().isEmpty())
                pieces.removeLast();
            const int at = std::clamp(target, 0, int(rest->size()));
            for (int k = 0; k < pieces.size(); ++k)
                rest->insert(at + k, pieces[k]);
            const QString text = BlockLines::join(*rest);
            m_host.applyWholeDocumentReplacement(text,
                std::min(int(text.size()), BlockLines::lineStartOffset(*rest, at) + int(pieces.join(u'\n').size())));
        }
    }
    show(BlockSelection::State::none());
    return true;
}

bool BlockController::duplicate()
{
    QSet<int> indices;
    if (m_state.isBlocks())
        indices = BlockSelection::sanitized(m_state, int(spans().size())).indices;
    else if (const auto c = currentBlock())
        indices = {*c};
    if (indices.isEmpty())
        return false;
    const QStringList lines = BlockLines::split(m_host.text());
    const auto r = BlockSelectionOps::duplicateBlocks(lines, spans(), indices);
    if (!r)
        return false;
    if (indices.size() == 1) {
        const int first = spans()[size_t(*indices.begin())].lineRange.lowerBound;
        std::vector<ToggleBlock::EditorToggle> toggles = ToggleBlock::editorToggles(BlockLines::views(lines));
        for (const auto& t : toggles)
            if (t.closeLine && t.summaryLine.value_or(t.openLine) == first) {
                int count = 0;
                for (const auto& u : toggles)
                    if (u.openLine >= t.openLine && u.openLine <= *t.closeLine)
                        ++count;
                m_host.setCollapsedToggles(
                    BlockSelectionOps::remapCollapsedAfterDuplicate(m_host.collapsedToggles(), t.ordinal, count));
                break;
            }
    }
    applyLines(r->lines, r->newIndices);
    if (m_state.isBlocks())
        show(r->newIndices.isEmpty()
                ? BlockSelection::State::none()
                : BlockSelection::State::blocks(r->newIndices, *std::min_element(r->newIndices.begin(), r->newIndices.end())));
    return true;
}

bool BlockController::indent(bool shiftHeld)
{
    if (!m_state.isBlocks())
        return false;
    const auto sel = BlockSelection::sanitized(m_state, int(spans().size()));
    if (!sel.isBlocks())
        return false;
    const QStringList lines = BlockLines::split(m_host.text());
    const int first = spans()[size_t(*std::min_element(sel.indices.begin(), sel.indices.end()))].lineRange.lowerBound;
    const auto doc = ListIndent::Document::make(m_host.text(), BlockLines::lineStartOffset(lines, first));
    if (!doc || !doc->lines[size_t(doc->caretLine)].marker)
        return false;
    if (const auto out = BlockSelectionOps::indentSelection(lines, spans(), sel.indices, shiftHeld)) {
        m_host.applyWholeDocumentReplacement(BlockLines::join(*out), BlockLines::lineStartOffset(*out, first));
        show(sel);
    }
    return true;
}

bool BlockController::handleShiftClick(int block, bool command)
{
    const int c = currentBlock().value_or(block);
    const int n = int(spans().size());
    const auto next = BlockSelection::transition(
        m_state, command ? BlockSelection::Event::commandShiftClick(block, c) : BlockSelection::Event::shiftClick(block, c), n);
    show(next);
    return true;
}

void BlockController::discardOnExternalEdit()
{
    if (m_state.isBlocks() || m_state.kind == BlockSelection::State::Case::marqueeInProgress)
        show(BlockSelection::State::none());
}

bool BlockController::performBlockAction(BlockChromeMenuModel::Action action, int blockIndex)
{
    const QStringList lines = BlockLines::split(m_host.text());
    const std::vector<BlockSpan> s = spans();
    if (blockIndex < 0 || blockIndex >= int(s.size()))
        return false;
    using A = BlockChromeMenuModel::Action;
    switch (action) {
    case A::delete_: {
        // A toggle header takes its whole toggle with it.
        if (const auto unit = BlockSelectionOps::toggleDisclosureLineRange(s[size_t(blockIndex)].lineRange, lines)) {
            QStringList out = lines;
            out.remove(unit->lowerBound, unit->count());
            for (const auto& t : ToggleBlock::editorToggles(BlockLines::views(lines)))
                if (t.openLine == unit->lowerBound) {
                    m_host.setCollapsedToggles(BlockMove::remapCollapsedAfterDelete(m_host.collapsedToggles(), t.ordinal));
                    break;
                }
            applyAtBlock(out, blockIndex);
            return true;
        }
        const auto out = BlockEdit::delete_(lines, s, blockIndex);
        if (!out)
            return false;
        applyAtBlock(*out, blockIndex);
        return true;
    }
    case A::duplicate: {
        const auto saved = m_state;
        m_state = BlockSelection::State::none();
        const int loc = BlockLines::lineStartOffset(lines, s[size_t(blockIndex)].lineRange.lowerBound);
        m_host.setSelection(loc, 0);
        const bool done = duplicate();
        if (!done)
            m_state = saved;
        return done;
    }
    case A::moveUp:
    case A::moveDown: {
        const auto r = BlockSelectionOps::moveSelection(
            lines, s, {blockIndex}, action == A::moveUp ? BlockSelection::Direction::up : BlockSelection::Direction::down);
        if (!r)
            return false;
        remapMovedToggles(lines, r->lines, {blockIndex}, s);
        applyLines(r->lines, r->newIndices);
        return true;
    }
    }
    return false;
}

void BlockController::beginDrag(int source, const std::vector<BlockHover::BlockGeometry>& geometries)
{
    if (source < 0 || source >= int(geometries.size()))
        return;
    const QStringList lines = BlockLines::split(m_host.text());
    const auto& s = spans();
    Drag d;
    d.source = source;
    d.moved = BlockDragSet::forDrag(source, m_state.isBlocks() ? m_state.indices : QSet<int> {});
    d.atomic = BlockMove::fenceSpanRanges(lines, s);
    const auto toggles = BlockMove::toggleSpanRanges(lines, s);
    d.atomic.insert(d.atomic.end(), toggles.begin(), toggles.end());
    const auto runs = QuoteRunProjection::spanRanges(m_host.text(), s);
    d.atomic.insert(d.atomic.end(), runs.begin(), runs.end());
    for (const LineRange& r : d.atomic)
        if (r.contains(source)) {
            d.sourceUnit = r;
            break;
        }
    m_drag = d;
}

std::optional<int> BlockController::updateDrag(QPointF point, const std::vector<BlockHover::BlockGeometry>& geometries)
{
    if (!m_drag)
        return std::nullopt;
    if (m_drag->source >= int(geometries.size())) {
        cancelDrag();
        return std::nullopt;
    }
    auto gap = BlockDrop::target(point, geometries, m_drag->source);
    if (m_drag->moved.size() == 1 && gap)
        gap = BlockMove::snapFenceGap(*gap, m_drag->sourceUnit, m_drag->atomic);
    m_drag->gap = gap;
    return gap;
}

void BlockController::cancelDrag() { m_drag.reset(); }

bool BlockController::endDrag()
{
    if (!m_drag || !m_drag->gap) {
        cancelDrag();
        return false;
    }
    const Drag d = *m_drag;
    cancelDrag();
    const QStringList lines = BlockLines::split(m_host.text());
    const std::vector<BlockSpan> s = spans();
    if (d.moved.size() >= 2) {
        const auto r = BlockSelectionOps::moveContiguousBlocks(lines, s, d.moved, *d.gap);
        if (!r)
            return false;
        remapMovedToggles(lines, r->lines, d.moved, s);
        applyLines(r->lines, r->newIndices);
        show(r->newIndices.isEmpty()
                ? BlockSelection::State::none()
                : BlockSelection::State::blocks(r->newIndices, *std::min_element(r->newIndices.begin(), r->newIndices.end())));
        return true;
    }
    if (d.source >= int(s.size()))
        return false;
    if (d.sourceUnit) {
        const auto logical = BlockMove::logicalBlocks(lines, s, d.atomic);
        const auto gap = BlockMove::snapFenceGap(*d.gap, d.sourceUnit, d.atomic);
        if (!gap)
            return false;
        const int to = *gap >= int(s.size()) ? int(logical.spans.size()) : logical.spanToLogical[size_t(*gap)];
        const auto m = BlockMove::moveReportingLine(lines, logical.spans, logical.spanToLogical[size_t(d.source)], to);
        if (!m)
            return false;
        remapMovedToggles(lines, m->lines, d.moved, s);
        const QString text = BlockLines::join(m->lines);
        m_host.applyWholeDocumentReplacement(text, BlockLines::lineStartOffset(m->lines, m->movedFirstLine));
        return true;
    }
    const auto out = BlockMove::move(lines, s, d.source, *d.gap);
    if (!out)
        return false;
    remapMovedToggles(lines, *out, d.moved, s);
    applyAtBlock(*out, *d.gap >= d.source ? *d.gap - 1 : *d.gap);
    return true;
}

} // namespace tollvane
