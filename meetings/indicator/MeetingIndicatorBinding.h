#pragma once

namespace tollvane {

class MeetingController;
class MeetingIndicator;

// The meeting controller's side of the indicator: the indicator's buttons go to the controller (Notes opens the
// meeting's pad), and each moment of a meeting puts its face on the indicator: the model loading, the
// capture recording, paused and resumed, the refused resume's notice, the microphone warning, the idle nudge, the
// saving steps and the end. Main thread.
struct MeetingIndicatorBinding {
    static void bind(MeetingController& controller, MeetingIndicator& indicator);
};

} // namespace tollvane
