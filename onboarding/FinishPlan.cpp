#include "onboarding/FinishPlan.h"

namespace tollvane {

QList<FinishEffect> FinishPlan::flowEffects(bool axTrustedAtStart, bool axGranted)
{
    QList<FinishEffect> effects {FinishEffect::setHasOnboarded};
    if (!axTrustedAtStart && axGranted)
        effects << FinishEffect::relaunch;
    return effects;
}

QList<FinishEffect> FinishPlan::handOverEffects(bool anyCallDetectionOn)
{
    QList<FinishEffect> effects {FinishEffect::swapToLibrary, FinishEffect::installHUD};
    if (anyCallDetectionOn)
        effects << FinishEffect::startCallDetection;
    return effects;
}

} // namespace tollvane
