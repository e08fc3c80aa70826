#pragma once
#include "meetings/attribution/TranscriptTurn.h"
#include "meetings/note/MeetingNote.h"
#include "meetings/templates/MeetingTemplate.h"
#include "packages/TollvaneAPIClient/TollvaneMeeting.h"
#include "packages/TollvaneAPIClient/TollvaneMeetingBlock.h"
#include "providers/TollvaneAPIProvider.h"
#include "vault/folders/ProvenanceMarker.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

// The meeting side of the cloud text service's meeting task: a labelled transcript becomes the request's wire
// turns (with the map back to transcript turn numbers), a template its section prompts, and the structured answer
// a meeting note whose lines carry provenance over the turns. Pure apart from the sends, which go through the
// shared provider's token hooks, base URL, client header and failure log line.
struct TollvaneMeetingNotes {
    // Blocking: one body sent, its result back; run it off the main thread (the HTTP client answers there).
    using Send = std::function<TollvaneAPIProvider::Result(const QByteArray& body, double timeout)>;
    using Log = std::function<void(const QString& line)>;

    static const QStringList& defaultSections();

    // "Me" for the user's own turns, else the trimmed name, "Speaker N" or "Them"; cut to 100 UTF-8 bytes.
    static apiclient::TollvaneMeeting::SpokenTurn spokenTurn(const TranscriptTurn& turn);
    // A transcript without speaker turns goes up as one turn of its trimmed text, with no number behind it.
    static apiclient::TollvaneMeeting::WireTurns turns(const QString& transcript);
    // None without a template; a template without sections gives an empty list.
    static std::optional<QList<apiclient::TollvaneMeeting::TemplatePrompt>> prompts(
        const std::optional<MeetingTemplate>& meetingTemplate);

    // The turn span of a line: from the smallest to the largest known turn its evidence names; none when it names
    // none the request knows.
    static std::optional<ProvenanceMarker::Span> evidenceSpan(
        const QStringList& evidence, const apiclient::TollvaneMeeting::KnownTurns& known);
    // The visible text of a written line's first block that shows any.
    static std::optional<QString> provenanceText(const QString& markdown);

    // The answer as a meeting note: summary, decisions, action items, open questions and, for a templated request,
    // the template's filled section; every line the answer backs with known turns gets its provenance.
    static MeetingNote note(const apiclient::TollvaneMeeting::Answer& answer,
        const apiclient::TollvaneMeeting::Request& request, const QString& transcript);

    // A phone meeting's answer stored with its transcript: provenance only when the turns are the ones it was made
    // from.
    static MeetingNote note(const apiclient::TollvaneMeetingBlock::Payload& payload, const QString& phoneTranscript);

    // The cloud's meeting note for the transcript, or none (refused, failed or unreadable, each with its line).
    static std::optional<MeetingNote> cloudNote(const QString& transcript,
        const std::optional<MeetingTemplate>& meetingTemplate, const QString& today, const Send& send,
        const Log& log = {});

    // The shared provider, asynchronous: `done` runs where the HTTP client answers (the main thread).
    static void processResult(
        const QByteArray& body, double timeout, std::function<void(TollvaneAPIProvider::Result)> done);
    // The same, waited for on the calling thread.
    static Send blockingSend();
};

// Which provider writes meeting notes: "builtin" while AI stays on this computer, else the configured one.
struct MeetingNotesGate {
    static QString resolution(const QString& configuredProvider, bool localOnlyAI);
};

} // namespace tollvane
