#pragma once
#include "meetings/attribution/TranscriptTurn.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <functional>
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

    // The same over lines: `count` lines read through `lineAt`, of which the first `unchanged` are the lines of the
    // last call as they were. When those hold every line but the last few folded (a live transcript rewrites its
    // last lines), only the lines from the first changed one are read, and the turns before are neither copied nor
    // rebuilt. Gives what `parse` gives for the lines joined with line feeds; the result stays valid until the next
    // call.
    const QList<TranscriptTurn>& parseLines(
        qsizetype count, qsizetype unchanged, const std::function<QStringView(qsizetype)>& lineAt);
    // What the last `parseLines` gave.
    const QList<TranscriptTurn>& lineTurns() const { return m_lineState.preamble.isEmpty() ? m_lineState.turns : m_lineResult; }

private:
    // Line mode: the fold after every line, and what it was before each of the last lines (the turn count, the
    // open turn then and the preamble's length), so a rewrite of those lines rewinds without a copy of the turns.
    struct Mark {
        qsizetype turns = 0, preamble = 0;
        std::optional<TranscriptTurn> open;
    };
    static constexpr qsizetype markedLines = 8;
    TranscriptTurns::FoldState m_lineState;
    QList<TranscriptTurn> m_lineResult; // used only while the fold has a preamble
    qsizetype m_linesRead = 0;
    QList<Mark> m_marks; // before lines m_markBase, m_markBase + 1, … up to the last line read
    qsizetype m_markBase = 0;

    qint64 m_linesFolded = 0; // over the parser's life, never reset
    QString m_previousText;
    QList<TranscriptTurn> m_previousResult;
    TranscriptTurns::FoldState m_checkpoint;
    qsizetype m_checkpointOffset = 0;
};

} // namespace tollvane
