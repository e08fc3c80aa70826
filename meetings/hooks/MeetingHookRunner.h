#pragma once
#include "meetings/hooks/MeetingHookEvent.h"
#include "meetings/hooks/MeetingHookOutcome.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace tollvane {

// Runs the user's post-meeting hook once per saved meeting: a plain child process, no shell and no arguments,
// the application-support folder as its working directory, the application's environment, the event on its
// standard input, standard output discarded, the first bytes of standard error kept. It starts in a process group
// of its own, so a time-out stops the hook and whatever it started (children holding its pipes included): the
// polite signal to the group, the kill signal a second later. Nothing flows back into the application: the
// outcome goes to meeting-hook.log, and a failure also to a desktop notice. Runs are detached on a pool of their
// own and may overlap.
struct MeetingHookRunner {
    static constexpr double timeoutSeconds = 10;
    static constexpr int killGraceMs = 1000;

    // Decides from "meetingHookEnabled" and "meetingHookPath", logs a skip or starts the run, and returns at once.
    static void fireAndForget(const QString& sessionID, const QDateTime& occurredAt, const QString& transcript,
        const std::optional<QString>& notePath, bool structured);
    // One run, blocking the calling thread until the hook ends or is stopped; never throws.
    static MeetingHookOutcome run(const QString& path, const MeetingHookEvent& event, double timeout);
    // What the user is told of a run that failed ("exited with code 3"); none for a run that succeeded.
    static std::optional<QString> failure(const MeetingHookOutcome& outcome);
    // Waits until every started run has logged its outcome (tests, termination).
    static void waitForRuns();
};

} // namespace tollvane
