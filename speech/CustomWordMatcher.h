#pragma once
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

namespace tollvane {

// The dictation's correction of a finished transcript towards the glossary terms. It runs the
// in-house package's matcher with the system word list as the real-word guard.
struct CustomWordMatcher {
    using RealWordTest = std::function<bool(const QString&)>;

    // Uses the system word list: a heard word in it is never turned into a term on its own.
    static QString correct(const QString& text, const QStringList& terms);
    static QString correct(const QString& text, const QStringList& terms, const RealWordTest& isRealWord);

    // Lower-cased words of "/usr/share/dict/words", read once per process; empty when unreadable.
    static const QSet<QString>& systemDictionary();

    // Reads a word list as systemDictionary does; prints the unavailable line when it cannot.
    static QSet<QString> readWordList(const QString& path);
};

} // namespace tollvane
