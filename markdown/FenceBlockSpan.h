#pragma once
#include "markdown/BlockSpan.h"

#include <QStringView>
#include <optional>
#include <vector>

namespace tollvane {

// Widens a code block of the block outline to the whole fenced block it belongs to.
struct FenceBlockSpan {
    static std::optional<LineRange> coalescedLineRange(
        const std::vector<QStringView>& lines, const std::vector<BlockSpan>& spans, int index);
};

} // namespace tollvane
