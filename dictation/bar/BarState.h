#pragma once
#include "dictation/bar/CallSource.h"

namespace tollvane {

// What the dictation bar shows. Only `meetingDetected` carries a value: two meeting states are equal when their
// sources are.
struct BarState {
    // `attention`: something went wrong or was left undone (not pasted, the microphone failed, the cleanup fell
    // back); the text says what and why, where the user is looking.
    // `offer`: something the user may take or leave (a better speech model to download), with its two buttons;
    // `downloading`: that download running, its progress in the text, with a button to cancel it.
    enum class Kind {
        meetingDetected,
        idle,
        listening,
        transcribing,
        cleaning,
        recovered,
        captured,
        attention,
        offer,
        downloading
    };
    Kind kind = Kind::idle;
    CallSource source = CallSource::slackHuddle; // meaningful for meetingDetected only

    static BarState of(Kind kind) { return BarState {kind}; }
    static BarState idle() { return of(Kind::idle); }
    static BarState listening() { return of(Kind::listening); }
    static BarState transcribing() { return of(Kind::transcribing); }
    static BarState cleaning() { return of(Kind::cleaning); }
    static BarState recovered() { return of(Kind::recovered); }
    static BarState captured() { return of(Kind::captured); }
    static BarState attention() { return of(Kind::attention); }
    static BarState offer() { return of(Kind::offer); }
    static BarState downloading() { return of(Kind::downloading); }
    static BarState meetingDetected(CallSource source) { return BarState {Kind::meetingDetected, source}; }

    bool is(Kind k) const { return kind == k; }
    bool operator==(const BarState& other) const
    {
        return kind == other.kind && (kind != Kind::meetingDetected || source == other.source);
    }
};

// The pill (320 by 64) or the sliver at the dock edge.
enum class HUDPresentation { expanded, collapsed };

} // namespace tollvane
