#pragma once
#include <array>
#include <optional>
#include <span>
#include <vector>

#include <pocketsphinx.h>
#include <sphinxbase/fe.h>

namespace tollvane {

// The mean cepstrum of an utterance's first frames, through the decoder's own front end (so with its exact
// parameters), before the decoder starts on them. Frames without energy (digital silence) are left out, as the
// decoder's own normalisation leaves them out. The front end is idle between utterances; its noise estimate lives
// until a stream starts, so this starts one (not to read the last utterance's noise) and the decoder another after.
class ChannelEstimate {
public:
    // The most audio held back for an estimate: a second of sound is what it waits for, but digital silence past
    // this is not waited on (the release of a dictation decodes at most this much at once).
    static constexpr double kMaxHeldSeconds = 3.0;

    explicit ChannelEstimate(fe_t* fe);

    void add(std::span<const int16> pcm);
    // The frames with energy counted so far.
    int frames() const { return m_counted; }
    // The mean over every frame with energy, the last partial one included; none when there was no such frame.
    std::optional<std::vector<mfcc_t>> finish();

private:
    static constexpr int kBlockFrames = 64;
    void count(int frames);

    fe_t* m_fe;
    int m_width;
    std::vector<mfcc_t> m_block;
    std::array<mfcc_t*, kBlockFrames> m_rows {};
    std::vector<double> m_sum;
    int m_counted = 0;
    bool m_open = false;
};

} // namespace tollvane
