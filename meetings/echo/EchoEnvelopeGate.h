#pragma once
#include <array>
#include <span>
#include <utility>
#include <vector>

namespace tollvane {

// Silences the stretches of the microphone that are echo alone, whatever its words would be read as. The far lane's
// delayed envelope, band by band, through the echo path's gain learned where the far side speaks, is the echo the
// microphone can hold; where the canceller left no more than a tenth of it, and no more than it leaves of an echo
// alone, the stretch held nothing of the user's. The user's voice over the far side stands out of both in some bands
// and keeps its frames, and the frames just before and after them. Not thread-safe: its owner serializes the chunks.
class EchoEnvelopeGate {
public:
    static constexpr int sampleRate = 16000;
    static constexpr int frame = 160; // 10 ms
    static constexpr int bandCount = 13;

    // Samples [from, to) of a chunk.
    using Stretch = std::pair<size_t, size_t>;

    // `mic` as heard, `reference` delayed to a little short of the echo's lag (the echo comes up to `leadFrames`
    // later) and `cleaned`, what the canceller made of `mic`; all as long, each continuing the last chunk's. In the
    // `unsettled` stretches the canceller's filter stands off the echo (it moved, and the filter still holds the
    // reference from before): there the user's voice is what the microphone holds beyond the echo, not what the
    // canceller left. Gives `cleaned` with the echo's stretches silenced.
    std::vector<float> apply(std::span<const float> mic, std::span<const float> reference,
        std::span<const float> cleaned, int leadFrames, std::span<const Stretch> unsettled = {});

private:
    using Bands = std::array<double, bandCount>;
    // The bands' mean square per sample (their sum is the in-band power) of the stretch around `centre`.
    static Bands bandPower(std::span<const float> samples, long centre);
    static double sum(const Bands& bands);

    bool m_learned = false;
    Bands m_gain {}; // the echo path's power gain per band: a running median of microphone over envelope
    Bands m_residue {}; // the canceller's output over the microphone, where the far side speaks: a running median
    Bands m_envelope {}; // the envelope at the chunk's last frame
    int m_keepFor = 0; // frames the last chunk's user voice still keeps at the start of this one
    float m_lastGain = 1.0f;
};

} // namespace tollvane
