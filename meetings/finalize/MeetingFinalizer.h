#pragma once
#include "meetings/finalize/MeetingTranscriptPolish.h"
#include "meetings/finalize/TollvaneCloudNotes.h"
#include "meetings/note/MeetingNote.h"
#include "meetings/session/MeetingNoteWriting.h"
#include "meetings/templates/MeetingTemplate.h"
#include "vault/folders/NoteProvenance.h"
#include "vault/folders/ProvenanceMarker.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tollvane {

// Turns the transcript of a finished meeting into one note in the vault's "meetings" folder, links it from the
// day's journal note and makes sure the project and Home notes exist. A value of closures: every language-model
// call, the clock and the provenance writer come from the caller, so the finalizer only orders the steps, builds
// the note and writes it. `finalize` blocks its caller for the whole run (the closures run on the calling thread,
// one after another) and does its file work there, so callers run it off the main thread. Holds no state.
struct MeetingFinalizer {
    using Structure = std::function<std::optional<MeetingNote>(
        const QString& transcript, const QStringList& existingTags, const QStringList& existingProjects)>;
    using Polish = std::function<MeetingTranscriptPolish::Result(const QString& transcript)>;
    using WriteProvenance = std::function<void(const QString& noteURL, const NoteProvenance& provenance)>;

    std::optional<QString> vaultRoot;
    std::function<std::optional<QString>()> resolveVaultRoot; // asked first whenever the root is needed
    Structure structure;
    // Cleanup is switched off: no language model sees the transcript (no summary, no polish), and the note says why
    // it has no summary.
    bool cleanupOff = false;
    std::function<QDateTime()> now; // default: the current time
    Polish polish; // default: no polish
    WriteProvenance writeProvenance; // default: the provenance sidecar beside the note
    // The user's typed notes and the template step: none of these set means no enhanced notes.
    using EnhanceNotes = std::function<std::optional<QString>(const QString& scratch, const QString& transcript)>;
    using EnhanceTemplated = std::function<std::optional<QString>(
        const MeetingTemplate& meetingTemplate, const QString& scratch, const QString& transcript)>;
    EnhanceNotes enhanceNotes;
    EnhanceTemplated enhanceTemplated; // the provider's raw reply to the template contract
    // Set exactly when the meeting's notes provider is the cloud service: the user's notes filled by it in place
    // of `enhanceNotes`; none back means the cloud path was not taken.
    using CloudNotes = std::function<std::optional<TollvaneCloudNotes::Outcome>(const TollvaneCloudNotes::Input&)>;
    CloudNotes cloudNotes;
    // The pad's text when the note is assembled, from the thread `finalize` runs on; default: no typed notes.
    std::function<QString()> scratchText;
    // The template of the meeting from its chosen id (the default template when that resolves to nothing).
    std::function<std::optional<MeetingTemplate>(const std::optional<QString>& templateID)> resolveTemplate;

    // What the finalizer reads of the call the capture came from.
    struct AppContext {
        QString appName;
        std::optional<QString> windowTitle;
    };
    // What it reads of the calendar event the meeting matched.
    struct CalendarEvent {
        QString id;
        QString title;
        QStringList attendees;
    };

    struct Input {
        QString transcript; // empty: nothing to write
        QString source;
        bool recovered = false;
        QString sessionID; // the stamp; a note of the same session among the candidate names is overwritten
        bool micWarning = false;
        bool systemAudioWarning = false;
        QString mode; // "in-person" or ""
        std::optional<AppContext> appContext;
        std::optional<CalendarEvent> calendarEvent;
        std::optional<QString> templateID;
        // The template skeleton seeded into the pad: a pad of nothing but its lines counts as empty.
        std::optional<QString> scratchSkeleton;
    };

    FinalizeResult finalize(const Input& input) const;
    // The structuring of a written note asked again with its transcript, once the words that stood in for the last
    // decodes replaced their marks; none with cleanup off, and none for a transcript that still holds a mark.
    std::optional<MeetingNote> structureAgain(const QString& transcript) const;

    // A resumed call's capture written into the note of the capture it continues, in place of a new note: the
    // segment appended to its transcript, the summary sections rebuilt from the whole transcript when the
    // structuring gives a sound note, and what the pad gained merged under "## My notes". The note keeps its name,
    // frontmatter, template section and links. None, with nothing written, for an empty segment or a note that
    // cannot be read (missing, locked, not UTF-8); a result without a URL when the write failed.
    struct Continuation {
        QString notePath;
        QString segment;
        QDateTime resumedAt;
        QString carriedPad;
        std::function<QString()> scratchNotes; // the pad's current text; default: none
        // What of the pad goes into the note, from the carried and the current text; default: the current text.
        std::function<QString(const QString& carried, const QString& current)> padToMerge;
    };
    std::optional<FinalizeResult> continueNote(const Continuation& continuation) const;

    // The "## Enhanced notes" section of a templated meeting: the template's sections filled (from the structuring
    // step or one request now) and the user's own headed notes filled beside them.
    struct TemplateApplied {
        QString markdown;
        QList<ProvenanceMarker::DerivedLine> derived;
        QString carriedTemplate;
        std::optional<QString> userNotesFill;
    };
    TemplateApplied applyTemplate(const MeetingTemplate& meetingTemplate, const QString& noteBody,
        const MeetingNote& note, const QString& scratch, const QString& transcript) const;
    // The enhanced notes of a meeting without a template.
    std::optional<ProvenanceMarker::Stripped> notesFill(
        const MeetingNote& note, const QString& scratch, const QString& transcript) const;
    std::optional<ProvenanceMarker::Stripped> userHeadingsFill(
        const MeetingTemplate& meetingTemplate, const QString& scratch, const QString& transcript) const;
    static constexpr const char* ignoredReplyLog = "meeting: template reply ignored (none of the template's headers)";

    // The note of a session in the meetings folder, by its stamp (the first by file name), or none.
    static std::optional<QString> noteURL(const std::optional<QString>& vaultRoot, const QString& sessionID);
    static bool sessionAlreadySaved(const std::optional<QString>& vaultRoot, const QString& sessionID);
    // A note file that takes a candidate stem, in any letter case, plain or sealed.
    struct Occupant {
        QString sessionID; // "" when unstamped or unreadable
        QString path;
        bool operator==(const Occupant&) const = default;
    };
    // The unbroken run of taken candidate stems from the base stem on, by lower-cased stem.
    static QHash<QString, Occupant> occupiedStems(const QString& meetingsFolder, const QString& baseStem);
    static QString candidateStem(const QString& baseStem, int n);

    static constexpr const char* meetingsFolderName = "meetings";
    static NoteProvenance::DerivedLine visibleDerivedLine(const NoteProvenance::DerivedLine& line);

private:
    struct EnhancedNotes {
        QString markdown;
        QList<ProvenanceMarker::DerivedLine> derived;
        QString carriedTemplate;
    };
    struct EnhancedNotesOut : EnhancedNotes {
        std::optional<QString> userNotes; // the enhanced user notes, when any
    };
    EnhancedNotesOut enhancedNotes(const std::optional<MeetingTemplate>& meetingTemplate, const QString& body,
        const MeetingNote& note, const QString& scratch, const QString& transcript) const;
    std::optional<QString> resolvedRoot() const;
    void recordProvenance(const QString& noteURL, const QString& markdown,
        const QList<NoteProvenance::DerivedLine>& derived, const QString& scratch,
        const std::optional<QString>& enhancedUserNotes) const;
    // Empty when the pad holds nothing but the seeded skeleton's lines (or nothing at all).
    static QString withoutUntouchedSkeleton(const QString& scratch, const std::optional<QString>& skeleton);
};

} // namespace tollvane
