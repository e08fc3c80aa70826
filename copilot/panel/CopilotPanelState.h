#pragma once
#include <QString>

namespace tollvane {

// Where the copilot panel shows, and the presentation a minimized panel returns to (only open or expanded).
struct CopilotPanelState {
    enum class Presentation { closed, open, minimized, expanded };
    Presentation presentation = Presentation::closed;
    Presentation restore = Presentation::open;
    bool operator==(const CopilotPanelState&) const = default;

    static CopilotPanelState closed() { return {}; }
    bool isVisible() const { return presentation == Presentation::open || presentation == Presentation::expanded; }

    void open();
    void minimize();
    void toggleExpanded();
};

// Whether the composer's text may go as a new prompt: never while a reply is awaited, else when it holds more than
// blanks.
struct CopilotComposerGate {
    static bool canSend(const QString& draft, bool isAwaitingReply);
};

// The transcript's vertical rhythm, in points: rows on the same side, and where the side changes.
struct CopilotTranscriptRhythm {
    static constexpr int lineSpacing = 7;
    static constexpr int groupedGap = lineSpacing;
    static constexpr int turnGap = 2 * lineSpacing;
};

} // namespace tollvane
