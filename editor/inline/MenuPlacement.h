#pragma once
#include "editor/inline/SlashMenuModel.h"

#include <QRectF>
#include <QSizeF>
#include <optional>

namespace tollvane {

// Where the slash menu and the note-link list stand beside the caret line (text-view coordinates, y down).
struct MenuPlacement {
    struct Result {
        QRectF frame;
        SlashMenuModel::MenuSide side = SlashMenuModel::MenuSide::below;
        std::optional<double> maxHeight; // set when the list must scroll
        bool operator==(const Result&) const = default;
    };
    // The least room on a side that a menu shrinks into instead of covering the caret's line: three rows.
    static constexpr double minimumRoom = 120;
    static Result place(const QRectF& anchorCharacter, const QRectF& lineFragment, QSizeF fitting,
        const QRectF& visible, std::optional<SlashMenuModel::MenuSide> lastSide);
};

} // namespace tollvane
