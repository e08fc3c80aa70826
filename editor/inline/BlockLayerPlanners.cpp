#include "editor/blocks/BlockConvert.h"
#include "editor/blocks/BlockMove.h"
#include "editor/blocks/BlockOutline.h"
#include "editor/blocks/Folds.h"
#include "editor/blocks/TableOfContentsScan.h"
#include "editor/inline/InlineToolbar.h"
#include "editor/inline/SlashMenuActions.h"
#include "markdown/BlockOutline.h"

namespace tollvane {

SlashBlockPlanners SlashBlockPlanners::fromBlockLayer()
{
    SlashBlockPlanners p;
    p.insert = [](const QString& text, qint64 caret, BlockInsertion::Kind kind) -> std::optional<SlashSplice> {
        const auto r = BlockInsertion::apply(text, int(caret), kind);
        return SlashSplice {r.newText, r.newCaretLocation};
    };
    p.toggle = [](const QString& text, TextRange trigger) -> std::optional<SlashSplice> {
        const auto r = ToggleFolds::apply(text, trigger.location, trigger.length);
        return SlashSplice {r.newText, r.newCaretLocation};
    };
    p.toggleHeading = [](int level, const QString& text, TextRange trigger) -> std::optional<SlashSplice> {
        const auto r = ToggleFolds::applyHeading(level, text, trigger.location, trigger.length);
        return SlashSplice {r.newText, r.newCaretLocation};
    };
    p.tableOfContents = [](const QString& text, TextRange trigger) -> std::optional<SlashSplice> {
        const auto r = TableOfContentsScan::apply(text, trigger);
        return SlashSplice {r.newText, r.newCaretLocation};
    };
    p.blockLineRange = [](const QString& text, int line) -> std::optional<LineRange> {
        const auto spans = BlockOutline::build(text);
        const auto i = BlockLines::blockIndexForLine(spans, line);
        if (!i)
            return std::nullopt;
        return spans[size_t(*i)].lineRange;
    };
    p.convert = [](const QString& text, LineRange block,
                    BlockConvert::BlockType target) -> std::optional<std::pair<LineRange, QStringList>> {
        const auto r = BlockConvert::plan(text, block, target);
        if (!r)
            return std::nullopt;
        return std::pair {r->lineRange, r->lines};
    };
    return p;
}

InlineToolbarBlocks InlineToolbarBlocks::fromBlockLayer()
{
    InlineToolbarBlocks b;
    b.outline = [](const QString& text) {
        const auto spans = BlockOutline::build(text);
        return QList<BlockSpan>(spans.begin(), spans.end());
    };
    b.targets = [](const QString& text, LineRange block) -> std::optional<QList<BlockConvert::BlockType>> {
        const auto context = BlockConvert::context(text, block);
        if (!context)
            return std::nullopt;
        const auto offered = BlockConvert::available(BlockConvert::currentType(text, block), *context);
        return QList<BlockConvert::BlockType>(offered.begin(), offered.end());
    };
    return b;
}

} // namespace tollvane
