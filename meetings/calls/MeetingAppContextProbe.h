#pragma once
#include "dictation/bar/CallSource.h"
#include "meetings/session/MeetingController.h"

#include <optional>

namespace tollvane {

class Workspace;

// The application a detected call runs in: the first window of the call application's ids, its name and the
// title of its focused window. None for a browser-only source, or while the application shows no window; the
// caller then takes the front application's context.
struct MeetingAppContextProbe {
    static std::optional<MeetingAppContext> forSource(const Workspace& workspace, CallSource source);
};

} // namespace tollvane
