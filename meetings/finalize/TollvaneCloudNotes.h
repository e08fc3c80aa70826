#pragma once
#include "meetings/finalize/TollvaneMeetingNotes.h"
#include "packages/TollvaneAPIClient/TollvaneMeetingNotesV3.h"
#include "vault/folders/ProvenanceMarker.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tollvane {

// The cloud fill of the user's own headed meeting notes: whether the notes suit it, and the answer (each point
// marked as the user's or the call's) rendered into the notes section with the provenance of every call line.
// Pure values and functions; any thread.
struct TollvaneCloudNotes {
    struct Input {
        QString rawNotes;
        QString transcript;
        std::optional<QString> title;
        QStringList participants;
        QStringList templateHeaders; // the template's headings: not the user's own structure
        bool operator==(const Input&) const = default;
    };
    // What decides whether the cloud may be used, read afresh for every request.
    struct Gate {
        bool useClaude = true;
        QString configuredProvider;
        bool localOnlyAI = false;
        std::optional<QString> pinnedProvider; // what the caller resolved for this meeting
        bool operator==(const Gate&) const = default;
    };
    struct Outcome {
        enum class Kind { filled, unavailable, failed };
        Kind kind = Kind::failed;
        ProvenanceMarker::Stripped filled; // for `filled`
        static Outcome fill(ProvenanceMarker::Stripped stripped) { return {Kind::filled, std::move(stripped)}; }
        static Outcome unavailable() { return {Kind::unavailable, {}}; }
        static Outcome failed() { return {Kind::failed, {}}; }
        bool operator==(const Outcome&) const = default;
    };
    enum class Plan { empty, unsuitable, fill };

    static Plan plan(const QString& rawNotes, const QStringList& templateHeaders);
    // Absent when nothing is left to write (every topic dropped, or none at all).
    static std::optional<ProvenanceMarker::Stripped> render(const apiclient::TollvaneMeeting::NotesV3::Note& note,
        const apiclient::TollvaneMeeting::KnownTurns& known, const QStringList& droppingHeadings);
};

// The cloud's notes request at a meeting's end: the gate, the plan, the request with the transcript's turns and
// the user's notes, up to three attempts for overload and server failures, and the rendered answer. Blocking
// (the finalizer's worker thread); never throws.
struct MeetingCloudNotes {
    static constexpr int attempts = 3;
    static constexpr double firstWait = 2.0;
    static constexpr double secondWait = 5.0;

    struct Environment {
        TollvaneMeetingNotes::Send send; // default: the shared provider, waited for
        // Waits `seconds`; false when the work was cancelled meanwhile. Default: a plain sleep.
        std::function<bool(double seconds)> wait;
        std::function<QString()> today; // default: today's local date, "yyyy-MM-dd"
    };

    // The preferences as they stand now, with the provider the caller pinned.
    static TollvaneCloudNotes::Gate gate(const QString& pinnedProvider);
    // None when the cloud path was not taken at all: the gate closed (cleanup off, AI kept on this computer, or a
    // pinned provider other than the cloud service) or no notes.
    static std::optional<TollvaneCloudNotes::Outcome> enhanceNotes(
        const TollvaneCloudNotes::Input& input, const TollvaneCloudNotes::Gate& gate, const Environment& env = {});
    static bool worthRetry(int httpStatus) { return httpStatus == 429 || httpStatus == 0 || httpStatus >= 500; }
};

} // namespace tollvane
