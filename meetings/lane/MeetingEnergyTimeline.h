#pragma once
#include <QString>
#include <deque>
#include <vector>

namespace tollvane {

// The newest 100 ms peak of each lane for the last maxWindows ticks of the chunk loop, oldest first. A value the
// recorder owns and uses on its own thread.
struct MeetingEnergyTimeline {
    struct Window {
        double time = 0; // seconds since the capture started
        float micPeak = 0;
        float sysPeak = 0; // 0 without a system lane
        bool operator==(const Window&) const = default;
    };
    struct Slice {
        std::vector<float> micPeaks;
        std::vector<float> sysPeaks;
    };
    static constexpr int maxWindows = 340;

    std::deque<Window> windows;

    void record(double time, float micPeak, float sysPeak);
    // The windows whose time lies in from...to, both ends included.
    Slice slice(double from, double to) const;
};

// The end-of-meeting line of the energy gate.
struct MeetingEnergyGateObservability {
    struct Summary {
        int dropped = 0;
        int totalMic = 0;
    };
    // "meeting: energy gate dropped <dropped> of <totalMic> mic segments (window=0.1s)"
    static QString logLine(const Summary& summary);
};

} // namespace tollvane
