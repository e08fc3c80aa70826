#pragma once
#include <QString>

namespace tollvane {

// A short microphone segment heard while the system lane was loud is the far side leaking into the microphone,
// not the user speaking: it is dropped.
struct MeetingFragmentGuard {
    static constexpr double lookAroundSeconds = 0.1;
    static constexpr float loudSystemPeak = 0.059f;
    static constexpr double fragmentBelowMs = 800;

    // `systemPeak` is the loudest system-lane peak within the look-around of the segment.
    static bool drops(double start, double end, float systemPeak);
    static QString summaryLine(int dropped, int totalMic);
    static QString dropLogLine(double micSpeechMs);
};

} // namespace tollvane
