#pragma once
#include <QString>

#include <optional>
#include <vector>

namespace tollvane {

// One stretch of one voice within a diarized block of audio. Equal `speakerID`s within one result are one voice;
// embeddings of one toolkit share one length and compare by cosine similarity.
struct DiarizedSegment {
    QString speakerID;
    std::vector<float> embedding;
    float start = 0; // seconds from the first sample passed in
    float end = 0;
};

// What the meeting diarizer asks of a diarization toolkit: a one-time load and the diarization of a block of
// 16 kHz mono samples on its own.
class SpeakerToolkit {
public:
    struct Result {
        std::optional<QString> error;
        std::vector<DiarizedSegment> segments;
    };
    virtual ~SpeakerToolkit() = default;
    // An error text when the toolkit cannot work in this process.
    virtual std::optional<QString> load() = 0;
    virtual Result diarize(const std::vector<float>& samples) = 0;
};

} // namespace tollvane
