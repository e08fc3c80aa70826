#pragma once
#include <QList>
#include <QString>
#include <optional>

namespace tollvane {

// The call's mute state as the probes learn it, the timeline of its changes, and the rule that drops the
// microphone's words spoken while muted. Pure.
struct CallMuteFollow {
    enum class State { unknown, muted, unmuted };
    struct StateChange {
        double at = 0; // seconds since the recording started
        State state = State::unknown;
        bool operator==(const StateChange&) const = default;
    };
    // What one probe of the call's mute state came back with.
    struct ProbeResult {
        QString session; // the capture it was asked for; a result for another capture is dropped
        std::optional<QString> result; // "no-tab", "no-button", "mic-muted=true aria=…", …
        std::optional<QString> unavailableReason;
        std::optional<QString> source; // the probed process's id
        int tookMs = 0;
        bool timedOut = false;
        bool targetUnavailable = false; // no process could be probed at all
    };

    static State decide(const QString& probeResult);
    // Open overlap with a muted stretch; time before the first change is not muted.
    static bool isSegmentMuted(double start, double end, const QList<StateChange>& changes);
    static QString resultToken(const std::optional<QString>& probeResult, const std::optional<QString>& reason);
    static QString dropLogLine(double micSpeechMs);
    static QString probeLogLine(int tookMs, const QString& result, int gapMs);
    static QString probeTimeoutLogLine(int ms, int consecutive);
};

} // namespace tollvane
