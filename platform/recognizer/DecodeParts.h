#pragma once
#include <cstddef>
#include <span>
#include <vector>

namespace tollvane {

// A stretch of a 16 kHz buffer to decode as one utterance, [begin, end) in samples. A quiet one holds no voice
// louder than an echo's residue or room noise, and is searched with a bound on the models alive a frame.
struct DecodePart {
    size_t begin = 0;
    size_t end = 0;
    bool quiet = false;
    bool operator==(const DecodePart&) const = default;
};

// How a whole-buffer decode of the packaged recognizer cuts its buffer. Pure; any thread.
//
// Digital silence (no sample beyond a couple of steps of 16-bit audio) longer than a second is left out: a system
// lane is silent whenever nothing plays, and the decoder spends twice as long on a second of silence as on a second
// of speech, to find no words in it. Each part keeps a quarter second of the silence at its edges, as a spoken
// utterance starts and ends on a little silence.
//
// Quiet is judged against the buffer's own speech: over 100 ms windows, the level speech reaches is the 90th
// percentile of the windows that are not digital silence, and a run of at least 1.5 s of windows 30 dB below it is
// quiet. An echo the canceller took down, or the hiss between turns, lies that far below the voice beside it; the
// run's quarter-second edges stay with the speech beside it. A buffer with nothing louder has no quiet stretch.
struct DecodeParts {
    static constexpr size_t silentRunSamples = 16000;
    static constexpr size_t edgeSamples = 4000;
    static constexpr float silentPeak = 2.5f / 32768.0f;
    static constexpr size_t levelWindowSamples = 1600;
    static constexpr float quietBelowLevel = 0.0316f; // -30 dB
    static constexpr size_t quietRunWindows = 15;

    static std::vector<DecodePart> plan(std::span<const float> samples);
    // The level speech reaches in `samples` (an RMS); 0 when every window is digital silence.
    static float speechLevel(std::span<const float> samples);
};

} // namespace tollvane
