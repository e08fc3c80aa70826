#pragma once
#include "editor/text/AttributedString.h"
#include "editor/text/TextCommand.h"
#include "editor/text/TextSelection.h"

#include <QString>
#include <optional>

namespace tollvane {

class LayoutManager;
class TextStorage;

// The text system's caret, delete, editing and undo commands over storage, layout and a selection, with no
// widget: where a move puts the caret's head, what a delete removes, what an edit writes and what undoing it
// writes back. The text view carries the
// answers out (the selection, the scrolling, the edit through its change path, the permission to edit). Main
// thread, as the layout is.
class TextCommandSet {
public:
    TextCommandSet(const TextStorage& storage, LayoutManager& layout)
        : m_storage(storage)
        , m_layout(layout)
    {
    }

    struct Move {
        int head = 0;
        Affinity affinity = Affinity::downstream;
        bool extend = false; // the anchor stays: the selection spans anchor and head
        bool operator==(const Move&) const = default;
    };
    // Where a move command puts the head; none for a command that is no move. `goalX` is the column vertical
    // moves keep (-1: none yet, taken from the caret), which horizontal moves forget; `page` is how far a page
    // move travels.
    std::optional<Move> move(TextCommand command, const TextSelection& selection, qreal& goalX, qreal page) const;
    // What a delete command removes beside the caret of an empty selection (an empty range: nothing); none for a
    // command that is no such delete. A selection is deleted whole by the view before asking.
    std::optional<TextRange> deletion(TextCommand command, const TextSelection& selection) const;

    // A change to the text: `range` becomes `text`, then `selection` is selected.
    struct Edit {
        TextRange range;
        QString text;
        TextRange selection;
        bool operator==(const Edit&) const = default;
    };
    // The text a typing command types (a line break, a tab); none for another command.
    static std::optional<QString> typedText(TextCommand command);
    // What typed, pasted or committed text replaces: the given range when there is one (location >= 0, kept
    // inside the text), else the text being composed, else the selection. The caret lands after the text.
    Edit insertion(const QString& text, const TextSelection& selection, TextRange marked = {},
        TextRange replacementRange = {-1, 0}) const;
    // What an editing command writes in place: transpose, the case changes (of the selection, or else of the
    // word at the caret, which stays where it is) and the decomposing Backspace beside an empty selection.
    // None for another command or when there is nothing to change.
    std::optional<Edit> edit(TextCommand command, const TextSelection& selection) const;

    // A change's undo step, taken before the change: where the change's text will lie and the text it replaces,
    // attributes and all.
    struct UndoStep {
        TextRange after;
        AttributedString before;
    };
    UndoStep undoStep(TextRange range, const QString& replacement) const;
    // What undoing a step writes: the replaced text back over the change's text (kept inside the text as it is
    // now), selected, or a caret where the change only inserted. Redo is the undo of an undo: the replay's own
    // step, taken before it is written.
    struct Replay {
        TextRange range;
        AttributedString text;
        TextRange selection;
    };
    Replay replay(const UndoStep& step) const;

private:
    int verticalTarget(int index, Affinity affinity, qreal dy, qreal& goalX, Affinity* resultAffinity) const;
    Move lineEnd(const TextSelection& selection, bool extend) const;
    std::optional<Edit> transposition(const TextSelection& selection) const;
    std::optional<Edit> caseChange(TextCommand command, const TextSelection& selection) const;
    std::optional<Edit> decomposingBackspace(const TextSelection& selection) const;

    const TextStorage& m_storage;
    LayoutManager& m_layout;
};

} // namespace tollvane
