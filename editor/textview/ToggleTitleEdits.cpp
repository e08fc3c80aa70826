#include "editor/textview/DropAwareTextView.h"

#include "editor/blocks/Toggles.h"
#include "editor/text/TextStorage.h"

namespace tollvane {

bool DropAwareTextView::applyToggleTitleEnter()
{
    const auto enter = ToggleTitle::enter(string(), selectedRange().location);
    if (!enter)
        return false;
    if (enter->kind == ToggleTitle::Enter::Case::caretMove) {
        setSelectedRange(TextRange(std::clamp(enter->caret, 0, textStorage().length()), 0));
        return true;
    }
    const auto& splice = enter->splice;
    guardedEdit(TextRange(splice.location, splice.length), splice.replacementText, splice.newCaretLocation);
    return true;
}

} // namespace tollvane
