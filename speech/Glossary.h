#pragma once
#include <QString>
#include <QStringList>
#include <functional>

namespace tollvane {

// The spellings the user cares about, turned into the recognizer's bias prompt and the cleanup
// prompts' correction instruction.
struct Glossary {
    // The settings' custom-word text split at commas and line feeds; duplicates are kept.
    static QStringList parseCustom(const QString& text);
    // The terms that fit the token budget, in reverse order, joined with ", " and ended with ".".
    static QString whisperPrompt(const QStringList& terms, int maxApproxTokens);
    // The paragraph appended to cleanup and structuring prompts; empty for no terms.
    static QString correctionInstruction(const QStringList& terms);
    // Letters, marks, numbers and - ' . + # / and the space only.
    static bool isSpeakable(const QString& term);

    // The built-in technical terms shipped with the application, loaded once through the source
    // that the application installs at start-up (its shared text resources).
    static QStringList builtinTech();
    static void setBuiltinTermsSource(std::function<QStringList()> source);
};

} // namespace tollvane
