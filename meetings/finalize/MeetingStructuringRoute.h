#pragma once
#include "meetings/finalize/MeetingStructuring.h"
#include "meetings/finalize/TollvaneMeetingNotes.h"
#include "providers/TollvaneCloudPolish.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tollvane {

// Which provider structures a meeting note and how: the system prompt, the completion (and for Claude Code the
// completion by stage, with the stage's time-out), the provider label and the map concurrency. The completions
// block their caller until the provider answers; the default ones reach the application's shared providers.
// Blocking; run it off the main thread.
struct MeetingStructuringRoute {
    // One blocking request per provider; absent means "no answer".
    struct Completions {
        std::function<std::optional<QString>(const QString& system, const QString& user, double timeout)> claude;
        std::function<std::optional<QString>(const QString& system, const QString& user)> chatgpt;
        std::function<MeetingStructuring::Completion(const QString& system, const QString& user, int contextTokens)>
            ollama;
        std::function<std::optional<QString>(const QString& system, const QString& user, double timeout)> openRouter;
        std::function<MeetingStructuring::Completion(const QString& system, const QString& user, int contextTokens)>
            builtin;
        // One transcript window's polish request to the cloud service.
        std::function<TollvaneCloudPolish::Reply(const QByteArray& body)> cloudPolish;
        // One meeting-task body to the cloud service (the note, the notes fill).
        TollvaneMeetingNotes::Send cloud;

        // The shared Claude Code runner, ChatGPT, Ollama, OpenRouter and local model clients, and the cloud service.
        static Completions shared();
    };

    static constexpr double plainTimeout = 120;

    // The structuring request for the provider, or none for the cloud service ("tollvane"), which has a route of its
    // own. Any other unknown id goes through Claude Code, labelled "claude".
    static std::optional<MeetingStructuring::Request> request(const QString& provider, const QString& transcript,
        const QStringList& existingTags, const QStringList& existingProjects, const QStringList& glossary,
        MeetingCaptureMode mode, const QString& today, const Completions& completions);

    // The note for the transcript through the provider; none when nothing usable came back. The cloud service
    // answers with the template's sections filled when one is given.
    static std::optional<MeetingNote> structureMeeting(const QString& provider, const QString& transcript,
        const QStringList& existingTags, const QStringList& existingProjects, const QStringList& glossary,
        MeetingCaptureMode mode, const Completions& completions = Completions::shared(),
        const std::optional<MeetingTemplate>& meetingTemplate = std::nullopt);
};

} // namespace tollvane
