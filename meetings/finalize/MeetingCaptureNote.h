#pragma once
#include "diagnostics/TraceRecord.h"
#include "meetings/finalize/MeetingFinalizer.h"
#include "meetings/finalize/MeetingStructuringRoute.h"
#include "meetings/session/MeetingNoteWriting.h"

namespace tollvane {

// The note writer of a stopped capture: a finalizer over the vault the preferences name, whose structuring goes
// to the provider the meeting note may use ("builtin" while AI stays on this computer, else the cleanup provider).
// Blocking; the save pipeline runs it on the thread pool.
struct MeetingCaptureNote {
    // "builtin" when "localOnlyAI" is on, else the cleanup provider.
    static QString provider();

    static MeetingFinalizer finalizer(const MeetingNoteRequest& request, const QString& provider,
        const MeetingStructuringRoute::Completions& completions = MeetingStructuringRoute::Completions::shared());
    static MeetingFinalizer::Input input(const MeetingNoteRequest& request);
    // The trace of the run: the stages, and the structuring prompts as one request would send them.
    static TraceRecord trace(
        const MeetingNoteRequest& request, const QString& provider, qint64 structureMs, bool structured);
    static FinalizeResult write(const MeetingNoteRequest& request);
    // The note's structuring asked again, by the same provider, once its stand-ins' words replaced their marks.
    static std::optional<MeetingNote> structureAgain(const MeetingNoteRequest& request, const QString& transcript);
};

} // namespace tollvane
