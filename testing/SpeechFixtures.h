#pragma once
#include <QList>
#include <QString>
#include <QStringList>

namespace tollvane::test {

// One sentence of the word-error-rate set and the flite voice that speaks it.
struct SpeechSentence {
    QString text;
    QString voice; // "slt", "awb" or "rms"
};

// The sentence set kept in testing/data/speech-sentences.tsv (text, a tab, the voice; "#" starts a comment).
QList<SpeechSentence> speechSentences(QString* error = nullptr);

// Whether flite with the named voice can run here.
bool canSpeak(const QString& voice, QString* whyNot = nullptr);
// Speaks `text` with flite's `voice` into a 16 kHz mono WAV file at `wavPath`.
bool speak(const QString& text, const QString& voice, const QString& wavPath, QString* error = nullptr);
// Runs sox with `args` (for padding, rate changes and mixes of fixtures).
bool sox(const QStringList& args, QString* error = nullptr);

// Lower-case words with punctuation dropped (apostrophes kept inside words), as word error rates compare them.
QStringList normalizedWords(const QString& text);
// Word-level Levenshtein distance over the normalized reference's length; 0 for two empty texts, 1 for any
// hypothesis against an empty reference.
double wordErrorRate(const QString& reference, const QString& hypothesis);
// Whether `text` holds a run of four normalized words of `other`, as a repeated sentence would.
bool sharesFourWords(const QString& text, const QString& other);

// The bound for the fixture sentence "please send the quarterly report to the marketing team before friday" heard
// through a capture. The capture starts at a different moment each time, and the packaged recognizer hears some
// captures as "the quarterly reports in marketing team" (3 of its 11 words). Another sentence would be far above.
inline constexpr double kCapturedSentenceBound = 0.3;

} // namespace tollvane::test
