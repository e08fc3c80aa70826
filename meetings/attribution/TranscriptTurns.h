#pragma once
#include "meetings/attribution/TranscriptTurn.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>
#include <utility>

namespace tollvane {

// The transcript line grammar every reader and writer shares: "Me: ", "Them: " and "Speaker N: " open a line of
// that speaker; any other line continues the turn before it. Line ends are line feeds; a carriage return before
// one (a note edited by another program) is dropped, as the meeting split drops it, so every view reads alike.
// Pure; any thread.
struct TranscriptTurns {
    // A fold in progress: the turns so far and the lines before the first labelled line. Turns carry their final
    // `sequence` as soon as they are made, so finishing a long fold costs nothing per turn.
    struct FoldState {
        QList<TranscriptTurn> turns;
        QStringList preamble;
        bool operator==(const FoldState&) const = default;
    };

    static QList<TranscriptTurn> parse(const QString& text);
    // One line (without its line feed) into the state; `finish` once at the end gives what `parse` gives for
    // the lines joined with line feeds.
    static void fold(QStringView line, FoldState& state);
    static QList<TranscriptTurn> finish(const FoldState& state);
    // One line per turn: the label ("Me", "Speaker N" or "Them"), ": " and the turn's text; no final line feed.
    static QString plainText(const QList<TranscriptTurn>& turns);
    // "Speaker " then a numeric run that reads as a 64-bit ASCII number, then ": ": the number and the rest.
    static std::optional<std::pair<qint64, QStringView>> recognizedSpeakerIndexPrefix(QStringView line);
};

// When a run of one speaker is cut into a new turn: the open turn's text has reached 80 characters (grapheme
// clusters) and holds a sentence end anywhere in it.
struct TurnClosePolicy {
    static constexpr int minimumLength = 80;
    static bool isSentenceTerminator(char32_t c);
    static bool shouldClose(const QString& openTurnText);
};

// A speaker label as it stands before ": ": exactly "Me", exactly "Them", or "Speaker " followed by numeric
// characters only (digits of any script). Shared by the live order and the companion's row parse.
struct TranscriptLabel {
    static bool isRecognized(QStringView label);
    // The label and the text after ": " when the line opens with a recognised label.
    static std::optional<std::pair<QStringView, QStringView>> split(QStringView line);
};

// The parser of a live transcript that is passed whole on every refresh and rewrites mostly its last line: it
// keeps the fold state at the start of the last line and folds only from there when the text before it is
// unchanged. Always gives what TranscriptTurns::parse gives. One owner, one thread.
class IncrementalTurnParser {
public:
    QList<TranscriptTurn> parse(const QString& text);

    qint64 linesFolded() const { return m_linesFolded; }
    // Where the fold resumes next time, in UTF-16 code units of the last text (a line start; 0 for none).
    qsizetype checkpointOffset() const { return m_checkpointOffset; }

    static bool sharesPrefix(QStringView a, QStringView b, qsizetype units);

private:
    qint64 m_linesFolded = 0; // over the parser's life, never reset
    QString m_previousText;
    QList<TranscriptTurn> m_previousResult;
    TranscriptTurns::FoldState m_checkpoint;
    qsizetype m_checkpointOffset = 0;
};

} // namespace tollvane
