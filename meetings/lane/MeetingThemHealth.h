#pragma once
#include <QString>
#include <optional>

namespace tollvane {

// The verdict of the system-audio lane, from the recorder's running figures. Pure.
struct MeetingThemHealth {
    enum class Verdict { notApplicable, unavailable, pending, healthy, silent };
    struct Inputs {
        bool callMode = true; // false for an in-person capture, which records no system audio
        bool systemTapEverPresent = false;
        float systemPeakObserved = 0;
        std::optional<double> secondsSinceCaptureActive; // none while no capture segment is active
        int micSegmentCount = 0;
    };
    static Verdict verdict(const Inputs& inputs);

    // "meeting: them-lane silent for <s> s (sysPeak=<0.0000>, micSegments=<n>)"
    static QString silentLogLine(double elapsedSeconds, float systemPeak, int micSegmentCount);
    // "meeting: them-lane recovered (sysPeak=<0.0000>)"
    static QString recoveredLogLine(float systemPeak);
};

// Remembers the last system-lane verdict so that each silence and each recovery is logged once.
struct MeetingThemHealthSession {
    enum class Transition { becameSilent, recovered };
    MeetingThemHealth::Verdict verdict = MeetingThemHealth::Verdict::pending;

    std::optional<Transition> observe(MeetingThemHealth::Verdict next);
};

} // namespace tollvane
