#pragma once
#include "meetings/note/MeetingNote.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <optional>

namespace tollvane {

// Whether a new capture continues the note of the meeting before it: only a call that ended by itself and came
// back within 30 minutes under the same identity does; a user's own stop never leads to a continuation.
struct MeetingContinuation {
    static constexpr qint64 windowSeconds = 1800;

    enum class EndReason { userStop, sourceEnded };

    struct Ended {
        std::optional<QString> identity;
        EndReason reason = EndReason::userStop;
        QDateTime endedAt;
        QUrl noteURL;
        QString sessionID;
        QString padText;
        bool operator==(const Ended&) const = default;
    };

    // "url:" + host and path of the call link (lower case, no trailing "/"); else "app:" + bundle id + "|" + window
    // title when both are there; else none.
    static std::optional<QString> identity(const std::optional<QUrl>& callURL,
        const std::optional<QString>& appBundleID, const std::optional<QString>& windowTitle);
    static bool continues(
        const std::optional<Ended>& last, const std::optional<QString>& identity, const QDateTime& at);
    // The earlier pad's text under the same rule; none otherwise.
    static std::optional<QString> padToCarry(
        const std::optional<Ended>& last, const std::optional<QString>& identity, const QDateTime& at);

    // The note's text operations of a continued meeting. Sections are found as a line equal to their heading at
    // the start of the note or after a line feed, and run to the next "\n## ".
    // The segment under a rule and "*Resumed at HH:mm*" at the end of "## Transcript" (added when missing).
    static QString appendSegment(const QString& noteBody, const QString& segment, const QString& clock);
    // The body of "## Transcript", trimmed; none without that section.
    static std::optional<QString> transcriptText(const QString& noteBody);
    // Summary, decisions and action items rebuilt from a new structuring, above the transcript; an empty new part
    // leaves its section as it was, and an open task the user had ticked stays ticked.
    static QString replaceSummarySections(const QString& noteBody, const MeetingNote& newNote);
    // Those three sections as the note holds them above its transcript, for telling whether they changed.
    static QString summarySections(const QString& noteBody);
};

} // namespace tollvane
