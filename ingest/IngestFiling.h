#pragma once
#include "meetings/finalize/MeetingStructuringRoute.h"
#include "vault/VaultNote.h"
#include "vault/ingest/IngestProcessor.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

// How a capture of the inbox becomes vault content: a meeting ("ios-meeting") through the meeting finalizer, any
// other capture structured by the user's provider into a note filed with origin "phone", linked from the day's
// note, its project's hub and Home, and mirrored to the phone. Blocking: it runs on the ingest queue.
struct IngestFiling {
    // The structuring plan of a note for the provider and the body's length in characters.
    enum class Plan { claude, longBody, routed, unfiled };
    static Plan plan(const QString& provider, qsizetype bodyLength);
    static constexpr qsizetype longBodyLimit = 30000;

    // The provider id: "builtin" while AI stays on this computer, else the cleanup provider.
    static QString provider();
    // Whether the provider the filing uses answers now, whatever the dictation tidy-up switch says; `done` on the
    // main thread. Unreachable when the application installed no retry probe.
    static void probeProvider(std::function<void(bool reachable)> done);
    // "meeting" → "meetings", "idea" → "ideas", "brain dump" → "inbox" (trimmed, any case); else none.
    static std::optional<QString> folderForTag(const QString& tag);

    struct Models {
        MeetingStructuringRoute::Completions completions = MeetingStructuringRoute::Completions::shared();
        // The Claude Code tool's one-shot structuring of a text.
        std::function<std::optional<VaultNote>(const QString& text)> structureWithClaude;
        std::function<void(const QString& path, const QString& vaultRoot)> mirror;
        static Models standard();
    };

    // The note of a capture by its plan, before filing; none when nothing usable came back.
    static std::optional<VaultNote> structureNote(
        const QString& body, const IngestFrontmatter::Parsed& meta, const QString& provider, const Models& models,
        const QDateTime& now);
    // Writes the note (never over another), then the day's entry, the project hub, Home and the phone's copy.
    static IngestFilingResult fileNote(VaultNote note, const IngestFrontmatter::Parsed& meta, const QString& vaultRoot,
        const QDateTime& now, const Models& models);

    static IngestFilingResult structureAndFile(
        const QString& body, const IngestFrontmatter::Parsed& meta, const Models& models = Models::standard());
    static IngestFilingResult fileMeeting(const QString& body, const IngestFrontmatter::Parsed& meta);

    static constexpr const char* cloudCleaner = "tollvane-cloud";
};

} // namespace tollvane
