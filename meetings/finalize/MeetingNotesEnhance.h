#pragma once
#include <QString>
#include <optional>

namespace tollvane {

// The note-body text operations around the user's own notes: the "## Enhanced notes" section and the
// "## My notes" section the scratch pad fills. Headings inside fenced code never count as section ends. Pure.
struct ScratchPadMerge {
    // Level-one and level-two headings outside fences become level three, so typed notes cannot open a note section.
    static QString demotingHeadings(const QString& text);
    // Where the section whose body starts at `from` ends: the line feed before the first "## " line outside a
    // fence (`from - 1` when the next heading follows the section's own at once); an unclosed fence ends at the
    // first "## " line after its opener.
    static qsizetype sectionEnd(const QString& text, qsizetype from);
    static QString removingSection(const QString& body);
    // The body with the pad's text under "## My notes": a new section above "## Transcript" or at the end, or
    // added after what an existing section holds; a section that already ends with the text is left alone. Both
    // the section's end and the transcript heading are found by the fence-aware walk.
    static QString decide(const QString& noteBody, const QString& scratchText);
};

struct MeetingNotesEnhance {
    // The body with the enhanced text as its "## Enhanced notes" section, above "## Transcript" or at the end; an
    // earlier section is replaced. Both the old section's end and the transcript heading are found by the
    // fence-aware walk, so a "## " line inside a fenced block leaves no part of the old section behind.
    static QString decideSection(const QString& noteBody, const QString& enhancedText);
};

struct MeetingNoteAssembly {
    static QString unavailableNotice();
    static QString failedNotice();
    // A real result, not blank and not one of the two notices.
    static bool replacesMyNotes(const std::optional<QString>& enhancedUserNotes);
    static std::optional<QString> typedNotesToKeep(
        const QString& scratch, const std::optional<QString>& enhancedUserNotes);
};

} // namespace tollvane
