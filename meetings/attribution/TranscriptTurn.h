#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// Who spoke: the user at this computer (the microphone lane) or everyone else (the system-audio lane).
enum class TranscriptSpeaker { me, them };

// One speaker turn. A labelled line gives its text without the label; a continuation line gives itself whole.
struct TranscriptTurn {
    TranscriptSpeaker speaker = TranscriptSpeaker::me;
    QStringList lines;
    std::optional<qint64> speakerIndex; // the number of a "Speaker N: " label
    std::optional<QString> speakerName; // never set by the parser; block labels prefer it when not blank
    int sequence = 0; // position in a parse result; 0 for turns built elsewhere

    // The turn's text wherever one is needed (close policy, display, copy, counts).
    QString text() const { return lines.join(QLatin1Char(' ')); }

    bool operator==(const TranscriptTurn&) const = default;
};

} // namespace tollvane
