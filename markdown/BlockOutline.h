#pragma once
#include "markdown/BlockSpan.h"

#include <QStringView>
#include <vector>

namespace tollvane {

// The editor's block outline: one span per block of the note's block parse, with its lines, in text order.
struct BlockOutline {
    static std::vector<BlockSpan> build(QStringView text);
    // Calls of build in this process (diagnostics).
    static quint64 buildCount();
};

} // namespace tollvane
