#pragma once
#include "vault/folders/NoteProvenance.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tollvane {

// Transcript turn numbers on the way to the model ("[t12] Speaker 2: ...") and the turn markers the model puts
// at the end of its lines ("[t4]", "[t4-t7]") on the way back. Pure; any thread.
struct ProvenanceMarker {
    using DerivedLine = NoteProvenance::DerivedLine;

    struct Stripped {
        QString text;
        QList<DerivedLine> derived;
        bool operator==(const Stripped&) const = default;
    };
    struct Span {
        int lower = 0;
        int upper = 0;
        bool operator==(const Span&) const = default;
    };
    struct StrippedLine {
        QString text;
        std::optional<Span> span;
        bool operator==(const StrippedLine&) const = default;
    };

    // One speaker turn of a transcript, as the meeting transcript parser gives it.
    struct Turn {
        bool isMe = false;
        std::optional<int> speakerIndex;
        QStringList lines;
        int sequence = 0;
    };
    using TurnParser = std::function<QList<Turn>(const QString& transcript)>;

    static QString numberedTranscript(const QString& transcript, const TurnParser& parseTurns);
    // With the parser the meeting layer installs at start; a transcript passes unchanged until then.
    static QString numberedTranscript(const QString& transcript);
    static void setTurnParser(TurnParser parser);
    static StrippedLine strip(const QString& line);
    static Stripped stripText(const QString& text);
};

} // namespace tollvane
