#pragma once
#include "meetings/speakers/SpeakerToolkit.h"

#include <span>

namespace tollvane {

// Diarization without trained weights: the voiced stretches of a block are cut into windows of at most 1.5 s, each
// window gets a voice print of spectral statistics (its mean log-mel envelope as cepstral coefficients, and its
// median pitch), standardized against fixed statistics of many voices, and the windows are clustered by cosine
// similarity. Alike voices merge; overlapping talk goes to whoever is louder. Needs no file to load.
class VoicePrintToolkit final : public SpeakerToolkit {
public:
    static constexpr int sampleRate = 16000;
    static constexpr int frameSamples = 160; // 10 ms
    static constexpr int maxWindowFrames = 150;
    static constexpr int minVoicedFrames = 50;
    static constexpr int gapFrames = 20; // a pause this short keeps a stretch together
    static constexpr int cepstra = 12;
    static constexpr int printLength = cepstra + 1;
    // Windows whose prints are at least this similar (average linkage) are one voice of the block.
    static constexpr double clusterThreshold = 0.35;

    std::optional<QString> load() override { return std::nullopt; }
    Result diarize(const std::vector<float>& samples) override;

    // A voiced window: frames [first, last) of the block.
    struct Window {
        int first = 0;
        int last = 0;
    };
    static std::vector<Window> voicedWindows(std::span<const float> samples);
    // The median pitch of the voiced frames in [first, last), Hz; none when no frame is clearly periodic.
    static std::optional<double> medianPitch(std::span<const float> samples, int first, int last);
    // The raw features of a window (12 cepstral means, then the log of its median pitch) and their standardized
    // print; `logMel` is FrontEnd's melBins x frames grid of the whole block.
    static std::vector<double> features(
        const std::vector<float>& logMel, int frames, std::span<const float> samples, const Window& window);
    static std::vector<float> print(const std::vector<double>& features);
    // The mean print of the voiced windows of `samples` (one voice's line), normalized; none without a voiced
    // window. What a line's voice is matched by after the process that heard it has gone.
    static std::optional<std::vector<float>> linePrint(std::span<const float> samples);
    // Average-linkage clustering of prints; one cluster number per print, numbered in order of first appearance.
    static std::vector<int> cluster(const std::vector<std::vector<float>>& prints, double threshold);
};

} // namespace tollvane
