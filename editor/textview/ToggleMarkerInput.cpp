#include "editor/textview/ToggleMarkerInput.h"

#include "editor/textview/MarkdownTextView.h"

namespace tollvane {

bool ToggleMarkerInput::typedPastGuards(const QString& typed)
{
    return typed == u" " && m_editor.applyToggleMarkerConversion();
}

} // namespace tollvane
