#include "copilot/panel/CopilotPanelState.h"

namespace tollvane {

void CopilotPanelState::open()
{
    switch (presentation) {
    case Presentation::closed:
        presentation = Presentation::open;
        restore = Presentation::open; // an expanded panel closed and opened again comes back at its normal size
        break;
    case Presentation::minimized:
        presentation = restore;
        break;
    case Presentation::open:
    case Presentation::expanded:
        break;
    }
}

void CopilotPanelState::minimize()
{
    if (!isVisible())
        return;
    restore = presentation;
    presentation = Presentation::minimized;
}

void CopilotPanelState::toggleExpanded()
{
    if (presentation == Presentation::open)
        presentation = Presentation::expanded;
    else if (presentation == Presentation::expanded)
        presentation = Presentation::open;
}

bool CopilotComposerGate::canSend(const QString& draft, bool isAwaitingReply)
{
    return !isAwaitingReply && !draft.trimmed().isEmpty();
}

} // namespace tollvane
