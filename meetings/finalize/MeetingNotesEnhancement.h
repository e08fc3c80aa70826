#pragma once
#include "meetings/finalize/MeetingStructuringRoute.h"
#include "meetings/finalize/MeetingTranscriptPolish.h"
#include "meetings/templates/MeetingTemplate.h"

#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

// The language-model side of a meeting's save: the user's typed notes rewritten with transcript facts, the
// template's sections filled, and the transcript polish, each through the provider the user chose. Blocking (the
// finalizer's worker thread); none throws, and no answer means the caller keeps what it has.
struct MeetingNotesEnhancement {
    using Complete = std::function<std::optional<QString>(const QString& system, const QString& user)>;

    static constexpr qsizetype transcriptTail = 12000;
    static constexpr int localContextTokens = 16384;
    static constexpr double claudeTimeout = 30;

    // One request to the provider; none when AI stays on this computer and the provider is not "builtin", and for
    // the cloud service ("tollvane"), which has routes of its own.
    static Complete providerCompletion(const QString& provider,
        const MeetingStructuringRoute::Completions& completions = MeetingStructuringRoute::Completions::shared());

    static QString scratchPrompt();
    static QString templatePrompt(const MeetingTemplate& meetingTemplate);
    // The transcript block of a single request: numbered turns, the last 12,000 characters of a longer one.
    static QString transcriptBlock(const QString& transcript);

    static std::optional<QString> enhanceScratchNotes(
        const QString& notes, const QString& transcript, const Complete& complete);
    // The reply in the template's shape. A transcript longer than one window is filled window by window and the
    // replies merged per section, so the start of a long meeting is not read as "Not discussed".
    static std::optional<QString> enhanceTemplatedNotes(const MeetingTemplate& meetingTemplate, const QString& notes,
        const QString& transcript, const Complete& complete);
    // The transcript polished window by window through the provider; the cloud service ("tollvane") polishes
    // through its own route. Log lines go to `log` (default: the application log).
    static MeetingTranscriptPolish::Result polishTranscript(const QString& transcript, const QString& provider,
        const MeetingStructuringRoute::Completions& completions = MeetingStructuringRoute::Completions::shared(),
        const MeetingTranscriptPolish::LogSink& log = {});
    // The cloud service's answer for one window. Nothing leaves the computer while AI stays on it; an empty window
    // or one over 16,000 bytes of UTF-8 is not sent, with its log line.
    static MeetingTranscriptPolish::CloudWindow cloudPolishWindow(const QString& provider,
        const MeetingStructuringRoute::Completions& completions, const MeetingTranscriptPolish::LogSink& log);
    static constexpr qsizetype cloudPolishWindowBytes = 16000;

    // The windows' replies as one reply: each section's lines from every reply in window order, repeats and
    // "Not discussed" dropped; replies that hold none of the template's headers count as no reply.
    static std::optional<QString> mergedReplies(const MeetingTemplate& meetingTemplate, const QStringList& replies);
};

} // namespace tollvane
