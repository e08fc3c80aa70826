#pragma once
#include "markdown/BlockSpan.h"

#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace tollvane {

// The pure model of a selection of whole blocks: the state and its transition function.
struct BlockSelection {
    enum class Direction { up, down };

    struct State {
        enum class Case { blocks, marqueeInProgress, textCaret, textRange, none };
        Case kind = Case::none;
        QSet<int> indices; // blocks
        int anchor = 0; // blocks
        QRectF rect; // marqueeInProgress, normalized

        static State blocks(QSet<int> s, int anchor) { return {Case::blocks, std::move(s), anchor, {}}; }
        static State marquee(QRectF r) { return {Case::marqueeInProgress, {}, 0, r}; }
        static State textCaret() { return {Case::textCaret, {}, 0, {}}; }
        static State textRange() { return {Case::textRange, {}, 0, {}}; }
        static State none() { return {}; }
        bool isBlocks() const { return kind == Case::blocks; }
        bool operator==(const State& o) const
        {
            if (kind != o.kind)
                return false;
            if (kind == Case::blocks)
                return indices == o.indices && anchor == o.anchor;
            if (kind == Case::marqueeInProgress)
                return rect == o.rect;
            return true;
        }
    };

    struct Event {
        enum class Case { escape, commandA, arrow, shiftArrow, shiftClick, commandShiftClick };
        Case kind;
        int currentBlock = 0; // escape, commandA, the clicks
        int block = 0; // the clicks
        Direction direction = Direction::down; // the arrows
        static Event escape(int c) { return {Case::escape, c, 0, {}}; }
        static Event commandA(int c) { return {Case::commandA, c, 0, {}}; }
        static Event arrow(Direction d) { return {Case::arrow, 0, 0, d}; }
        static Event shiftArrow(Direction d) { return {Case::shiftArrow, 0, 0, d}; }
        static Event shiftClick(int b, int c) { return {Case::shiftClick, c, b, {}}; }
        static Event commandShiftClick(int b, int c) { return {Case::commandShiftClick, c, b, {}}; }
    };

    // Indices at or above the block count (a selection older than the text) are dropped first; a selection left
    // empty reads as none, and an anchor that went away moves to the smallest index left.
    static State sanitized(const State& state, int blockCount);
    static State transition(const State& state, const Event& event, int blockCount);
};

// Planners that turn a set of selected blocks into new lines or copied Markdown. Any index set that is empty
// or holds an index outside the outline makes them answer none.
struct BlockSelectionOps {
    struct Result {
        QStringList lines;
        QSet<int> newIndices;
    };

    static std::optional<QStringList> deleteBlocks(
        const QStringList& lines, const std::vector<BlockSpan>& spans, const QSet<int>& indices);
    static std::optional<Result> moveSelection(const QStringList& lines, const std::vector<BlockSpan>& spans,
        const QSet<int>& indices, BlockSelection::Direction direction);
    static std::optional<Result> moveContiguousBlocks(
        const QStringList& lines, const std::vector<BlockSpan>& spans, const QSet<int>& indices, int gap);
    static std::optional<Result> duplicateBlocks(
        const QStringList& lines, const std::vector<BlockSpan>& spans, const QSet<int>& indices);
    static std::optional<QString> markdownForSelection(
        const QStringList& lines, const std::vector<BlockSpan>& spans, const QSet<int>& indices);
    static std::optional<QStringList> indentSelection(
        const QStringList& lines, const std::vector<BlockSpan>& spans, const QSet<int>& indices, bool shiftHeld);
    // Only the selected blocks are replaced: the typed line takes the place of the first of them and the
    // unselected blocks between selected ones stay.
    static std::optional<QStringList> typedReplacement(
        const QStringList& lines, const std::vector<LineRange>& selectedBlockLineRanges, const QString& typed);
    static std::optional<LineRange> toggleDisclosureLineRange(LineRange blockLines, const QStringList& lines);
    static QSet<int> remapCollapsedAfterDuplicate(const QSet<int>& collapsed, int sourceOrdinal, int copiedToggleCount);
};

} // namespace tollvane
