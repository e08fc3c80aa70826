#pragma once
#include "markdown/LineRange.h"

namespace tollvane {

// The kind of one block of the editor's block outline.
enum class BlockKind { text, heading, list, quote, code, table, image, divider, blank };

// One block of the editor's block outline: its index, the lines it covers and its kind.
struct BlockSpan {
    int index = 0;
    LineRange lineRange;
    BlockKind kind = BlockKind::text;
    bool operator==(const BlockSpan&) const = default;
};

} // namespace tollvane
