#include "window/main/NewNoteOpening.h"

namespace tollvane {

NewNoteComposer NewNoteComposer::opening(const std::optional<NewNoteDraft>& kept,
    const std::optional<NewNoteDestination>& presetDestination, const std::optional<QString>& presetTitle)
{
    NewNoteComposer c;
    if (kept) {
        c.text = kept->body;
        c.title = kept->title.value_or(QString());
        c.destination = presetDestination.value_or(kept->destination);
        c.tags = kept->tags;
        c.tagText = kept->pendingTagText;
        c.sessionID = kept->sessionID;
    } else {
        c.destination = presetDestination.value_or(NewNoteDestination::automatic());
    }
    if (presetTitle)
        c.title = *presetTitle;
    return c;
}

} // namespace tollvane
