#pragma once
#include "markdown/BlockSpan.h"

#include <QStringView>
#include <vector>

namespace tollvane {

struct NoteBlock;

// The editor's block outline: one span per block of the note's block parse, with its lines, in text order.
struct BlockOutline {
    // Never empty: an empty text is one blank block.
    static std::vector<BlockSpan> build(QStringView text);
    // The outline's kind of one parsed block.
    static BlockKind kindOf(const NoteBlock& block);
    // Calls of build in this process (diagnostics).
    static quint64 buildCount();
};

} // namespace tollvane
