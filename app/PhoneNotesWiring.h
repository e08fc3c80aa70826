#pragma once

namespace tollvane {

class NotesBrowserView;

// The phone's side of the window: the Phone notes page's sync button and the inbox's health on the page and the
// sidebar, from the process's ingest service; and the launch jobs that start the inbox watch, copy the vault's
// missing notes to the phone and sweep the phone's notes in. Main thread.
struct PhoneNotesWiring {
    static void attach(NotesBrowserView& browser);
    static void queueLaunchJobs();
};

} // namespace tollvane
