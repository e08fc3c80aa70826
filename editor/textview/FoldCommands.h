#pragma once

namespace tollvane {

class DropAwareTextView;

// Folding in one text view: a toggle or a heading folded or opened (by its chevron, Ctrl+Return or a request),
// every toggle at once (Ctrl+Alt+T), and what follows a fold: the caret leaves what the fold hides, the chevron
// turns, and the view tells the folds to remember. List nesting opens the toggles that would hide the moved
// item. Owned by its text view; main thread.
class FoldCommands {
public:
    explicit FoldCommands(DropAwareTextView& view)
        : m_view(view)
    {
    }

    void toggle(int ordinal);
    void toggleHeading(int ordinal);
    // Folds every toggle, or opens them all when any is folded.
    void foldAll();
    // Ctrl+Return ticks the caret line's task, or folds the toggle or heading the caret is in.
    void cmdEnter();
    // Tab and Back-Tab on a list item nest it (a line that cannot move swallows the key).
    bool listNesting(bool shiftHeld);

private:
    void afterToggled(bool heading, bool collapsed);

    DropAwareTextView& m_view;
};

} // namespace tollvane
