#pragma once
#include "editor/textview/ChainBlocks.h"

#include <QSet>
#include <functional>

namespace tollvane {

// The key chains' hooks filled from the block layer (lists, toggles, table of contents) and the table layer
// (cells, the metadata comment). The functions answer the view's folded toggles and headings at the time of
// the key.
EditorBlockHooks blockLayerHooks(
    std::function<QSet<int>()> collapsedToggles, std::function<QSet<int>()> collapsedHeadings = {});

} // namespace tollvane
