#pragma once
#include "foundation/Result.h"

#include <QString>
#include <functional>
#include <vector>

namespace tollvane::test {

class PrivatePulseAudio;

// What the real capture path recorded while a sound file played into the private server.
struct PlaybackRecording {
    std::vector<float> samples; // 16 kHz mono
    std::vector<float> energy;
    int deviceRate = 0;
    double cpuSeconds = 0; // this process's CPU time from the start of the capture to its stop
    double audioSeconds = 0; // samples ÷ 16,000
    double flowingSeconds = 0; // wall time from the first samples to the stop
};

// Records the private server's default input through PulseMicrophoneCapture while `wavPath` plays into its
// sink, with `leadMs` of recording before and `tailMs` after. Runs the Qt event loop while it waits.
Result<PlaybackRecording, QString> recordPlayback(
    PrivatePulseAudio& server, const QString& wavPath, int leadMs = 300, int tailMs = 500);

// Runs the Qt event loop until `done` or `timeoutMs`; returns done().
bool spinUntil(const std::function<bool()>& done, int timeoutMs);

} // namespace tollvane::test
