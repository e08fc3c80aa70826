#pragma once

namespace tollvane {

class MeetingCompanionModel;

// Puts the Ask tab into the companion window: its pane under the Ask tab and the question field in the footer,
// both reading and asking the model. A send or a recap brings the Ask tab forward; a citation asks the window to
// show its moment in the Live pane. Call once, before the window is built.
struct CompanionAskBinding {
    static void install(MeetingCompanionModel& model);
};

} // namespace tollvane
