#pragma once
#include <QString>

namespace tollvane {

// The two rules of dictation chunking that the transcriber applies to every biased decode: the bias prompt
// built from the glossary and the recent text, and the removal of a decoded prefix that only repeats that
// text (the recognizer sometimes echoes its prompt). Pure; any thread.
struct DictationChunking {
    // The non-empty ones of glossary and context, in that order, joined by one space.
    static QString biasPrompt(const QString& glossary, const QString& context);
    // The text without a prefix of at least `minimumEchoWords` words (and `minimumEchoCharacters` letters and
    // digits) that equals the end of `context`, compared by lower-cased letters and digits; else unchanged.
    static QString strippingEchoedContext(
        const QString& text, const QString& context, int minimumEchoWords, int minimumEchoCharacters);
};

} // namespace tollvane
