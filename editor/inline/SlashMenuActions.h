#pragma once
#include "editor/blocks/BlockConvert.h"
#include "editor/inline/SlashMenuModel.h"
#include "foundation/TextRange.h"
#include "markdown/LineRange.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tollvane {

// The whole new text and the caret after a slash-menu row.
struct SlashSplice {
    QString newText;
    qint64 newCaretLocation = 0;
    bool operator==(const SlashSplice&) const = default;
};

// What the rows need of the editor's block layer; the coordinator fills it from that layer's planners.
struct SlashBlockPlanners {
    // Block insertion at a caret of a text that no longer holds the trigger.
    std::function<std::optional<SlashSplice>(const QString& text, qint64 caret, BlockInsertion::Kind kind)> insert;
    std::function<std::optional<SlashSplice>(const QString& text, TextRange trigger)> toggle;
    std::function<std::optional<SlashSplice>(int level, const QString& text, TextRange trigger)> toggleHeading;
    std::function<std::optional<SlashSplice>(const QString& text, TextRange trigger)> tableOfContents;
    // The outline block holding a line, as a line range.
    std::function<std::optional<LineRange>(const QString& text, int line)> blockLineRange;
    // The lines that replace a block converted to a target, or none when the target is not offered.
    std::function<std::optional<std::pair<LineRange, QStringList>>(
        const QString& text, LineRange block, BlockConvert::BlockType target)>
        convert;

    // The planners of the editor's block layer.
    static SlashBlockPlanners fromBlockLayer();
};

struct SlashMenuConversion {
    static std::optional<BlockConvert::BlockType> blockConvertTarget(const SlashMenuRow::Kind& kind);
    static std::optional<SlashSplice> plan(
        const QString& text, TextRange triggerRange, BlockConvert::BlockType target, const SlashBlockPlanners& blocks);
};

struct SlashMenuActions {
    static TextRange triggerRange(const SlashMenuModel::OpenState& open);

    // The shared rule for an inserted block: at the start of the trigger's line the lines (and one more line
    // feed for several) go in there; mid-line they go on a new line after it.
    static SlashSplice placeBlock(const QString& text, TextRange triggerRange, const QStringList& lines, int caretOffset);

    static SlashSplice applyTable(const QString& text, TextRange triggerRange);
    static SlashSplice applyLinkToNote(const QString& text, TextRange triggerRange);
    static SlashSplice applyImageEmbed(const QString& text, TextRange triggerRange, const QString& attachmentName);
    static SlashSplice applyCallout(const QString& text, TextRange triggerRange);

    enum class Follow { none, openNoteLink, pickImage };
    struct Outcome {
        std::optional<SlashSplice> splice;
        Follow follow = Follow::none;
    };
    // What choosing a row does; none of a planner the block layer lacks leaves the text alone.
    static Outcome apply(const QString& text, const SlashMenuModel::OpenState& open, const SlashMenuRow::Item& row,
        const SlashBlockPlanners& blocks);
};

} // namespace tollvane
