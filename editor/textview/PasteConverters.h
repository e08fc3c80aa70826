#pragma once

namespace tollvane {

class DropAwareTextView;

// The paste steps between the rich paste and the image paste: several plain lines into a list or a callout
// (each line an item or a quoted line), blocks copied from the editor above the caret's block, and a URL over a
// selection as a link. Only plain and HTML clipboards are converted: there is no RTF reader here, so an RTF-only
// clipboard goes to the plain paste. Each step is one undo step. Main thread.
class PasteConverters {
public:
    explicit PasteConverters(DropAwareTextView& view)
        : m_view(view)
    {
    }

    // True when a step pasted.
    bool apply();

private:
    bool listOrCalloutLines();
    bool link();
    // The edit inside one structural undo group of the view's host.
    void structural(const auto& body);

    DropAwareTextView& m_view;
};

} // namespace tollvane
