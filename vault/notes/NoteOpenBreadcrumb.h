#pragma once
#include <QString>
#include <functional>

namespace tollvane {

class SerialQueue;
struct OpenedNote;

// Which note is being opened: at once into the crash sentinel's breadcrumb, a moment later as a log line that also
// says how a meeting note will be drawn. Only paths and kinds leave it, never note text.
struct NoteOpenBreadcrumb {
    enum class Kind { meetingBubbles, meetingPlain, note };

    // What the log work asks of the transcript and block parsers (the meeting and editor subsystems hand theirs
    // in). `transcriptHasTurns` parses a transcript section into speaker turns, groups them into display blocks
    // (700 characters, no numbered labels) and says whether there was a turn; `visibleTexts` computes the
    // visible texts of the text before the transcript heading, as the reader's find does.
    struct Parsers {
        std::function<bool(const QString& transcript)> transcriptHasTurns;
        std::function<void(const QString& textBeforeTranscript)> visibleTexts;
    };

    // The transcript parser the meeting layer installs at start; until then a meeting note logs as plain.
    static void setTranscriptHasTurns(std::function<bool(const QString& transcript)> parser);
    // The installed parsers, with `visibleTexts` left for the caller.
    static Parsers installedParsers();

    static QString word(Kind kind);
    // Serial, "com.omberlyn.tollvane.noteOpenBreadcrumb", made on first use.
    static SerialQueue& writeQueue();
    static constexpr const char* writeQueueLabel = "com.omberlyn.tollvane.noteOpenBreadcrumb";

    // Whether the folder lies in the top folder "meetings" (compared without regard to case).
    static bool isMeetingFolder(const QString& folder);
    static QString slotText(const QString& relativePath, const QString& folder);
    static QString text(const QString& relativePath, Kind kind);
    static Kind kind(const QString& folder, const QString& bodyText, const Parsers& parsers);

    // `sentinel` runs at once on the caller's thread; the classification and `log` run on `queue`.
    static void record(const QString& relativePath, const QString& folder, const QString& bodyText,
        std::function<void(const QString&)> log, const std::function<void(const OpenedNote&)>& sentinel,
        SerialQueue& queue, Parsers parsers);
};

} // namespace tollvane
