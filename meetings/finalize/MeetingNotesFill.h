#pragma once
#include "meetings/finalize/MeetingNotesOutline.h"

#include <QHash>
#include <functional>
#include <optional>

namespace tollvane {

// The headings fill: a language model adds transcript facts under the user's own headings, one transcript window
// at a time; the answers are merged, filler and what the user already typed are dropped, and the notes come back
// as Markdown with the user's lines kept as typed. `fill` blocks its caller while the windows go out one after
// another; everything else is pure.
struct MeetingNotesFill {
    using Complete = std::function<std::optional<QString>(const QString& system, const QString& user)>;
    using Facts = QHash<QString, QStringList>; // heading key form -> fact lines, turn markers kept

    static constexpr qsizetype windowBudget = 12000;

    static std::optional<QString> fill(const MeetingNotesOutline& outline, const QString& rawNotes,
        const QString& transcript, const Complete& complete);
    static QString removingHeadings(const QString& text, const QStringList& names);
    static QStringList headingNames(const MeetingNotesOutline& outline);
    static QString contract(const MeetingNotesOutline& outline);
    static QStringList windows(const QString& text, qsizetype budget);
    static Facts facts(const QString& answer, const MeetingNotesOutline& outline);
    static Facts merge(const QStringList& answers, const MeetingNotesOutline& outline);
    static std::optional<QString> render(const MeetingNotesOutline& outline, const Facts& facts);

    // The fenced user message the notes requests share: transcript block, then the notes, the fence tags removed
    // from both.
    static QString userMessage(const QString& transcriptBlock, const QString& notes);
    static QString removingFenceTags(QString text);
    // The notes-enhance system prompt: rules 1 to 7, a blank line, then the source-tracking rules 10 to 12.
    static QString basePrompt();
    static QString sourceTrackingRules();
};

} // namespace tollvane
