#pragma once
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// Puts speaker labels that a model ran into the middle of a line back at the start of lines of their own:
// "Me: Sounds good. Them: Great." becomes two lines. A label glued to a letter or digit before it stays. Pure.
struct MeetingPolishLabelSplit {
    // "\b(?:Me|Them|Speaker [0-9]+): ", compiled once.
    static const QRegularExpression& labelPattern();
    static QString splitMidLineLabels(const QString& text);
};

// Judges a polished window against its raw window: the same labels, turns, speakers and speaker numbers in the same
// order, no turn emptied or cut to under 60 % of its words. Pure.
struct MeetingPolishLabelGuard {
    enum class Reason {
        turnCount,
        speakerSequence,
        turnEmptied,
        turnTooShort,
        speakerIndex,
        turnOrder,
        speakerLabel,
        labelDuplicated,
        labelLost,
    };
    // The name the rejection's log line carries ("turn-count", "speaker-index", ...).
    static QString logName(Reason reason);

    struct Verdict {
        std::optional<Reason> rejected; // none: accepted
        bool accepted() const { return !rejected; }
        bool operator==(const Verdict&) const = default;
        static Verdict accept() { return {}; }
        static Verdict reject(Reason reason) { return {reason}; }
    };

    static Verdict verdict(const QString& rawWindow, const QString& cleanedWindow, const QStringList& expectedLabels);
    // The labels of the text's labeled lines, in order ("Me", "Them", "Speaker 2", an expected label).
    static QStringList labelSequence(const QString& text, const QStringList& expectedLabels);
};

} // namespace tollvane
