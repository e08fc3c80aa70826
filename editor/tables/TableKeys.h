#pragma once
#include "editor/tables/TableCellEditing.h"

#include <optional>

namespace tollvane {

// The editing keys' table chain in the order the text view tries them, with an empty selection: the
// metadata-comment guards first (Backspace, Delete), then the cell planners.
struct TableKeys {
    enum class Key { tab, backtab, enter, shiftEnter, backspace, del };
    static std::optional<TableCellEditing::CellJump> plan(const QString& text, int caret, Key key);
};

} // namespace tollvane
