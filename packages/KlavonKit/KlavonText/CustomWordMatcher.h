#pragma once
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

namespace klavon {

// Corrects a transcript towards the user's custom terms: rejoins camel-case terms heard as several
// words ("git hub" -> "GitHub") and replaces words that sound close to a term by its spelling,
// keeping the transcript's own spacing and punctuation. Stateless and thread-safe; the caller
// supplies the real-word guard that protects ordinary dictionary words.
struct CustomWordMatcher {
    using RealWordTest = std::function<bool(const QString&)>;

    // isRealWord is called with single transcript words and with lower-cased rejoined spellings.
    static QString correct(const QString& text, const QStringList& terms, const RealWordTest& isRealWord);

    // A guard that is true for a word whose lower-cased form is among the lower-cased list words.
    static RealWordTest wordListGuard(const QStringList& words);

    // Character offsets where the camel-case parts of a word meet: "GitHub" gives {3}.
    static QSet<int> camelCaseBoundaries(const QString& word);

    // Jaro–Winkler similarity of two words that the caller has lower-cased.
    static double similarity(const QString& a, const QString& b);

    // The similarity a heard word needs to become this term: shorter terms need a closer match.
    static double threshold(const QString& term);
};

} // namespace klavon
