#pragma once

namespace tollvane {

class DictationController;
class MeetingController;

// Connects the meeting controller to what starts and shows a meeting: the start alerts, the front application's
// context, the tray menu's meeting rows, the "meeting" hot key and the dictation controller's refusal while a
// meeting records. Once, at launch, after the dictation surfaces and before the dictation controller starts.
void installMeetingSurfaces(MeetingController& meeting, DictationController& dictation);

} // namespace tollvane
