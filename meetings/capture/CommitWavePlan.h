#pragma once
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace tollvane {

// How the live tail line splits into the words already committed and the provisional preview at its end.
struct CommitWavePlan {
    // (committed, provisional): the preview is found when its words are the tail's last words, bare ellipsis words
    // of the tail not counted; then committed is the tail's words before them, joined with single spaces, and
    // provisional is the preview unchanged. Otherwise (the tail unchanged, empty).
    static std::pair<QString, QString> split(const QString& tailText, const QString& provisionalPreview);

    struct PromotedWord {
        QString provisionalID; // "p" and the word's index in the old provisional text
        QString text; // as the final text has it
        bool corrected = false; // the final word replaced a different provisional word
        bool operator==(const PromotedWord&) const = default;
    };
    struct Promotion {
        std::vector<PromotedWord> words;
        QStringList removedIDs;
        QStringList insertedTexts;
        bool operator==(const Promotion&) const = default;
    };
    // Which provisional words a new final text took over, matched word by word.
    static Promotion promote(const QString& oldProvisionalText, const QString& newFinalText);

    // The delay of each word of a commit wave: word i waits i × stagger. `ease` does not shape them: the
    // companion's animation relies on these linear delays.
    static std::vector<double> waveSchedule(int wordCount, double stagger, double ease);

    struct Transition {
        enum class Kind { steady, rewrite, jump, promote } kind = Kind::steady;
        QStringList promoted; // with promote: the words that moved from the tail into the committed text
        bool operator==(const Transition&) const = default;
    };
    // What changed between two states of the tail: nothing to animate, a rewritten tail, a committed text that
    // changed other than by growing, or tail words promoted into the committed text.
    static Transition tailTransition(const QString& previousTail, const QString& previousCommittedSuffix,
        const QString& newTail, const QString& newCommittedSuffix);
};

} // namespace tollvane
