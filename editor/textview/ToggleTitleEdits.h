#pragma once
#include "foundation/TextRange.h"

#include <QString>
#include <optional>

namespace tollvane {

class DropAwareTextView;

// A toggle's title row is edited only between its concealed tags: Return there opens or lands in the body and
// never splits the markup, typed or pasted text is clamped into the title and cleaned of line breaks and summary
// tags, word and line kills stop at the title's ends, and a selection reaching into the markup is clamped into
// the title. Each step answers whether it acted. Owned by its text view; main thread.
class ToggleTitleEdits {
public:
    explicit ToggleTitleEdits(DropAwareTextView& view)
        : m_view(view)
    {
    }

    // Whether the text holds "<details" anywhere, kept per text change.
    bool textMayHoldToggles() const;
    bool caretInTitle();
    bool enter();
    bool insert(const QString& typed, TextRange proposed);
    bool kill(bool forward, bool wordwise);
    // True when nothing is left of the selection once clamped.
    bool adjustSelection();

    // An input method's marked text over a title, clamped and cleaned the same way.
    struct MarkedText {
        QString text;
        TextRange selected;
        TextRange replacement;
    };
    std::optional<MarkedText> markedText(const QString& marked, TextRange selected, TextRange replacement);

private:
    DropAwareTextView& m_view;
    mutable quint64 m_toggleScanSerial = ~quint64(0);
    mutable int m_toggleScanLength = -1;
    mutable bool m_textHasToggles = false;
};

} // namespace tollvane
