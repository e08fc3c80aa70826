#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tollvane {

struct OnnxTensors;

// The Silero voice-activity network (its version 5 ONNX file, 16 kHz branch), run with ArrayKit: 64 samples of
// context and a 512-sample frame go through a short-time transform (a convolution with the file's basis and the
// magnitudes of its halves), four convolutions, an LSTM cell and a one-unit head; one speech probability per
// 32 ms frame. Immutable once loaded; any thread, each caller with its own state.
class SileroVad {
public:
    static constexpr int sampleRate = 16000;
    static constexpr int frameSamples = 512;
    static constexpr int contextSamples = 64;
    static constexpr int stateSize = 128;
    static constexpr const char* fileName = "silero_vad_v5.onnx";

    struct State {
        std::vector<float> hidden = std::vector<float>(stateSize, 0.0f);
        std::vector<float> cell = std::vector<float>(stateSize, 0.0f);
        std::vector<float> context = std::vector<float>(contextSamples, 0.0f);
    };

    // The file's SHA-256 (hex), the one the fetch script pins.
    static QByteArray pinnedSha256();

    // Fails with a reason when the file is missing or unreadable, is not the pinned file (truncated or damaged),
    // or lacks a weight of the expected shape. `damaged` tells the second case.
    static std::shared_ptr<const SileroVad> load(const QString& path, QString* error, bool* damaged = nullptr);

    // What a walk over copies of the file found: the first whole one, and the damaged ones passed on the way.
    struct Search {
        std::shared_ptr<const SileroVad> model; // none from `survey`
        QString path; // the copy taken; empty when none was whole
        QStringList damaged; // truncated or damaged copies skipped, in search order
        QStringList found; // every copy that exists, in search order
        QString error; // why the last copy found was not taken, when none was
    };
    // Loads the first copy of `paths` that loads; a missing, damaged or unreadable one passes to the next.
    static Search loadFirst(const QStringList& paths);
    // The same walk by the files' digests alone, without loading.
    static Search survey(const QStringList& paths);

    // Where the file is looked for, first whole copy wins: the user's models, then the ones installed with the
    // program (its prefix's share folder) and for all.
    static QStringList searchPaths();
    static std::optional<QString> installedModel();

    // The probability of one frame (exactly `frameSamples`), the state carried on.
    float predict(std::span<const float> frame, State& state) const;
    // One probability per frame from a fresh state; a last short frame is padded with its last sample.
    std::vector<float> frameProbabilities(std::span<const float> samples) const;
    // One probability per hop of `hopSamples` (a multiple of the frame): the largest of its frames'.
    std::vector<float> hopProbabilities(std::span<const float> samples, int hopSamples) const;

    ~SileroVad();

private:
    struct Weights;
    explicit SileroVad(std::unique_ptr<Weights> weights);
    std::unique_ptr<Weights> m_weights;
};

} // namespace tollvane
