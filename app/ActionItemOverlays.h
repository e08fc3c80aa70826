#pragma once
#include "design/ColorScheme.h"

namespace tollvane {

class NotesBrowserView;

// The window's two task overlays: the create dialog over the window's create flow, and the review over its review
// session, wired to the window's notes, task counts and task operations.
struct ActionItemOverlays {
    static void registerAll(NotesBrowserView& window, ColorScheme scheme);
};

} // namespace tollvane
