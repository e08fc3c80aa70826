#pragma once
#include <QSet>
#include <memory>

namespace tollvane {

class ChevronAnimator;
class DropAwareTextView;

// The toggle chevrons' turning in one text view: the animator, made on first use and handed to the glyph layout
// manager that paints with it, and the redraw of only the chevrons still turning on each of its ticks. Owned by
// its text view; main thread.
class ChevronTurns {
public:
    explicit ChevronTurns(DropAwareTextView& view);
    ~ChevronTurns();

    ChevronAnimator& animator();
    // Fold all or unfold all: every toggle of the note starts turning at once.
    void startAll(bool opening);
    // A layout manager put in after the animator was made paints with it too.
    void attachToLayout();

private:
    void redrawTurning();

    DropAwareTextView& m_view;
    std::unique_ptr<ChevronAnimator> m_animator;
    QSet<int> m_turning; // the ordinals that had a rotation at the last tick
};

} // namespace tollvane
