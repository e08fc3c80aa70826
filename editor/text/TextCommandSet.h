#pragma once
#include "editor/text/TextCommand.h"
#include "editor/text/TextSelection.h"

#include <optional>

namespace tollvane {

class LayoutManager;
class TextStorage;

// The text system's caret and delete commands over storage, layout and a selection, with no widget: where a
// move puts the caret's head and what a delete removes. The text view carries the answers out (the selection,
// the scrolling, the edit through its change path). Main thread, as the layout is.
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

private:
    int verticalTarget(int index, Affinity affinity, qreal dy, qreal& goalX, Affinity* resultAffinity) const;
    Move lineEnd(const TextSelection& selection, bool extend) const;

    const TextStorage& m_storage;
    LayoutManager& m_layout;
};

} // namespace tollvane
