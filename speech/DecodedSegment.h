#pragma once
#include <QString>

namespace tollvane {

// One timed segment of a meeting decode; times are seconds from the start of the decoded audio.
struct DecodedSegment {
    QString text;
    float start = 0;
    float end = 0;
    float noSpeechProb = 0;
    float avgLogprob = 0;

    friend bool operator==(const DecodedSegment&, const DecodedSegment&) = default;
};

} // namespace tollvane
