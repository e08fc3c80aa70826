#pragma once
#include <QList>
#include <QString>
#include <optional>

namespace tollvane {

// A saved meeting note's notes and its transcript, set apart so that the editor sees only the notes and every save
// puts the transcript back byte for byte. Conservative: a note of any other shape is not split and is all notes.
// Pure; any thread.
struct MeetingTranscriptSplit {
    struct Parts {
        QString notes; // the body up to the blank lines before "## Transcript", without its line ends
        std::optional<QString> tail; // from the cut to the end: the line ends, the heading and all after it
        std::optional<QString> transcript;
        std::optional<QString> rawTranscript;
        bool operator==(const Parts&) const = default;
    };
    // A turn of the note page's side panel: "Me", "Them" or no speaker.
    struct Turn {
        std::optional<QString> speaker;
        QString text;
        bool operator==(const Turn&) const = default;
    };
    struct Match {
        int turnIndex = 0;
        qsizetype start = 0; // UTF-16 offsets in the turn's text
        qsizetype length = 0;
        bool operator==(const Match&) const = default;
    };

    static Parts split(const QString& body);
    static QString join(const QString& notes, const QString& tail);
    static QList<Turn> turns(const QString& transcript);
    // Case-insensitive, non-overlapping matches of the query in each turn's text.
    static QList<Match> matches(const QList<Turn>& turns, const QString& query);

    // Where the split finds the transcript, when it succeeds (UTF-16 offsets into the body): the "## Transcript"
    // line, the line after it, and the "## Raw transcript" line when there is one. The note copy and the find
    // cut by these, so they agree with what the note page sets apart.
    struct Sections {
        qsizetype headingStart = 0;
        qsizetype transcriptStart = 0;
        std::optional<qsizetype> rawHeadingStart;
    };
    static std::optional<Sections> sections(const QString& body);
    static bool isHeading(QStringView line);
};

} // namespace tollvane
