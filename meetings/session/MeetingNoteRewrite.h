#pragma once
#include "meetings/note/MeetingNote.h"
#include "meetings/recorder/MeetingCheckpoint.h"

#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

// A machine change of a meeting note already written: a stand-in's decoded words, the words a killed meeting's audio
// held. As the copilot's writes: through the editor that has the note open (what the user typed is written first,
// the change lands on top and the editor takes the result), else the guarded write over the text read just before,
// so a change made meanwhile is never overwritten. Any thread: an editor's part runs on the main thread, waited for.
struct MeetingNoteRewrite {
    // The note's whole text changed; none leaves it as it is.
    using Change = std::function<std::optional<QString>(const QString& note)>;
    // True when the note was written.
    static bool apply(const QString& path, const Change& change);

    // The note with each stand-in's decode in place of its mark, in turn: the lines of its window as the transcript
    // has them now, or its words on the mark's line in a copy that does not hold them; none when nothing changed.
    static std::optional<QString> withStandIns(const QString& note, const QList<MeetingStandInWords>& decoded);
    // The note with its transcript in place of the one under "## Transcript" (and the raw one, when kept), the
    // rest as it stands; none when it has no transcript heading.
    static std::optional<QString> withTranscript(const QString& note, const QString& transcript);
    // The note with its summary, decisions and action items as `made` has them, while they are still `written` (as
    // the note held them when it was written); none once the user changed them, or when nothing changed.
    static std::optional<QString> withSummary(const QString& note, const MeetingNote& made, const QString& written);
    // The summary of the note at `path`, made from a transcript holding marks, made again by `structure` from the
    // transcript the note holds now, as `withSummary` puts it; never from a transcript still holding a mark, and
    // not when the structuring gives nothing sound. True when the note was written. Blocking: a model is asked.
    using Structure = std::function<std::optional<MeetingNote>(const QString& transcript)>;
    static bool withSummaryMadeAgain(const QString& path, const QString& written, const Structure& structure);
    // The text under the note's "## Transcript", for a comparison with what its audio holds.
    static QString transcriptOf(const QString& note);
    // The words of transcript lines, their speakers left out.
    static int wordCount(const QString& transcript);
};

} // namespace tollvane
