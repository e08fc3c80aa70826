#pragma once
#include <QString>
#include <QStringList>
#include <vector>

namespace tollvane {

// The rules of streamed dictation decoding: where a chunk of audio is cut (the quietest point just before the
// length limit), which end of the previous text is the next decode's context, the bias prompt built from the
// glossary and that context, the removal of a decoded prefix that only repeats the context (the recognizer
// sometimes echoes its prompt), and the join of chunk texts. Pure; any thread.
struct DictationChunking {
    // The cut's offset in samples from the window's start: the first lowest entry among the last
    // `lookbackSamples` before `maxSamples` when it is below half of their mean, else `maxSamples`.
    static int cutPoint(const std::vector<float>& rmsWindow, int samplesPerRms, int maxSamples, int lookbackSamples);
    // The trimmed text, or its last `maxChars` characters from after their first space (no cut word).
    static QString decodeContext(const QString& previousText, int maxChars);
    // Each chunk trimmed, empty ones dropped, joined with one space.
    static QString join(const QStringList& chunks);

    // The non-empty ones of glossary and context, in that order, joined by one space.
    static QString biasPrompt(const QString& glossary, const QString& context);
    // The text without a prefix of at least `minimumEchoWords` words (and `minimumEchoCharacters` letters and
    // digits) that equals the end of `context`, compared by lower-cased letters and digits; else unchanged.
    static QString strippingEchoedContext(
        const QString& text, const QString& context, int minimumEchoWords, int minimumEchoCharacters);
};

} // namespace tollvane
