#include "editor/tables/TableKeys.h"

#include "editor/tables/TableMetaCaret.h"

namespace tollvane {

std::optional<TableCellEditing::CellJump> TableKeys::plan(const QString& text, int caret, Key key)
{
    switch (key) {
    case Key::tab: return TableCellEditing::cellJump(text, caret, true);
    case Key::backtab: return TableCellEditing::cellJump(text, caret, false);
    case Key::enter: return TableCellEditing::enter(text, caret, false);
    case Key::shiftEnter: return TableCellEditing::enter(text, caret, true);
    case Key::backspace:
    case Key::del: {
        const bool forward = key == Key::del;
        if (const auto to = TableMetaCaret::boundaryDelete(text, caret, forward))
            return TableCellEditing::CellJump {TextRange(*to, 0), QString(), *to};
        return TableCellEditing::cellBoundaryDelete(text, caret, forward);
    }
    }
    return std::nullopt;
}

} // namespace tollvane
