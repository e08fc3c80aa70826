#pragma once
#include <QList>

namespace tollvane {

// The effects of finishing the first-run flow, in the order they run. The flow carries out the first two, the
// application shell the rest.
enum class FinishEffect { setHasOnboarded, relaunch, swapToLibrary, installHUD, startCallDetection };

struct FinishPlan {
    // setHasOnboarded, then relaunch exactly when the process became trusted during the flow.
    static QList<FinishEffect> flowEffects(bool axTrustedAtStart, bool axGranted);
    // swapToLibrary, installHUD, then startCallDetection when any of the five detection switches is on.
    static QList<FinishEffect> handOverEffects(bool anyCallDetectionOn);
};

} // namespace tollvane
