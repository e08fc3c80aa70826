#pragma once
#include "meetings/calls/CallSources.h"

#include <optional>

namespace tollvane {

// Drives the prompt on the bar and the captures it starts, one evaluation of the running call sources at a time:
// a new call is offered, an offer expires after 60 visible evaluations, Start captures, and a captured source
// missing for three evaluations in a row ends its capture. A plain value; the call monitor carries out its effects.
struct HuddleDetector {
    enum class Kind { idle, prompting, ignored, capturing };
    struct State {
        Kind kind = Kind::idle;
        CallSource source = CallSource::zoom; // for every kind but idle
        bool operator==(const State&) const = default;
        static State idle() { return {}; }
        static State of(Kind kind, CallSource source) { return {kind, source}; }
    };
    enum class Confidence { none, weak, strong };
    struct Dismissal {
        enum class Reason { sourceEnded, expired };
        CallSource source = CallSource::zoom;
        Reason reason = Reason::sourceEnded;
        int ticks = 0;
        bool operator==(const Dismissal&) const = default;
    };
    enum class EffectKind { prompt, startCapture, dismissPrompt, stopCapture };
    struct Effect {
        EffectKind kind = EffectKind::prompt;
        CallSource source = CallSource::zoom; // of prompt and startCapture
        bool operator==(const Effect&) const = default;
    };

    static constexpr int promptExpiryTicks = 60;
    static constexpr int captureEndMisses = 3;

    State state;
    int capturingMissCount = 0;
    int promptTicks = 0;
    std::optional<Dismissal> lastDismissal;
    Confidence confidence = Confidence::none;

    std::optional<Effect> update(const CallSourceSet& running, bool isRecording, bool promptVisible, bool cameraActive);
    std::optional<Effect> accept();
    void ignore();
    void captureStopped();
    // Offers `source` now, whatever was going on: a call that appeared beside a captured one is asked about, not
    // recorded unasked.
    Effect offer(CallSource source);
};

// Watches the source of a running capture: another source appearing ends it (even while the tracked one still
// runs); the tracked source missing with nothing else running is forgiven for ten evaluations and ends the
// capture on the eleventh.
struct MeetingBoundaryDetector {
    enum class Kind { idle, capturing, boundarySuspect };
    struct State {
        Kind kind = Kind::idle;
        CallSource tracked = CallSource::zoom;
        int ticks = 0;
        bool operator==(const State&) const = default;
    };
    enum class EffectKind { split, resume };
    struct Effect {
        EffectKind kind = EffectKind::resume;
        std::optional<CallSource> next; // of split
        bool operator==(const Effect&) const = default;
    };
    static constexpr int graceTicks = 9;

    State state;

    std::optional<Effect> update(const CallSourceSet& running);
    void track(CallSource source) { state = {Kind::capturing, source, 0}; }
    void reset() { state = {}; }
};

} // namespace tollvane
