#pragma once
#include "tasks/ActionItem.h"
#include "vault/folders/ProvenanceMarker.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace tollvane {

// One finished meeting as it goes into the vault: what the language model made of the transcript together with
// what the application knows about the capture. Empty text and empty lists mean "absent". markdown() gives the
// note file's exact text; parse() reads the model's JSON reply. Values and pure functions; any thread.
struct MeetingNote {
    QString title;
    QStringList attendees;
    QString summary;
    QStringList decisions;
    std::vector<ActionItem> actionItems;
    QStringList tags;
    QString transcript;
    QString rawTranscript; // the unprocessed transcript beside a processed (polished) one
    QString project;
    QString source; // the call source's slug
    QString sessionID;
    QString mode; // "in-person", or empty for a call
    bool micWarning = false;
    bool systemAudioWarning = false;
    QString appName;
    QString windowTitle;
    QString meetingTemplate; // the template the note followed
    QString calendarEventID;
    QStringList openQuestions;
    QString filledTemplateSection; // for the finalizer's template step; not rendered
    QList<ProvenanceMarker::DerivedLine> provenanceSpans; // for the provenance sidecar; not rendered
    bool structuringDegraded = false;
    bool summaryMissing = false; // the structuring gave nothing: the note says so above the transcript
    bool cleanupOff = false; // with summaryMissing: cleanup is switched off, so none was asked for

    bool operator==(const MeetingNote&) const = default;

    static constexpr const char* transcriptHeading = "## Transcript";
    static constexpr const char* rawTranscriptHeading = "## Raw transcript";

    // Frontmatter keys in a fixed order, then heads-up lines, Summary, Decisions, Action items, Open questions,
    // Transcript (always) and the collapsed raw transcript. Frontmatter values never hold a line break (each is
    // written as a space), so no value can end the block or add a key; list items holding a comma or a bracket
    // are quoted. Lines of the body text equal to either transcript heading are written one level down, so the
    // note keeps exactly one transcript section whatever the model wrote.
    QString markdown(const QString& createdISO) const;

    // The object between the reply's first "{" and last "}"; nothing when it is not a JSON object or its title is
    // blank. `transcript` becomes the note's transcript unchanged; the context fields keep their neutral values.
    static std::optional<MeetingNote> parse(const QString& json, const QString& transcript);
};

} // namespace tollvane
