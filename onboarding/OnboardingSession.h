#pragma once
#include "diagnostics/AnalyticsEvent.h"
#include "onboarding/OnboardingStep.h"

#include <optional>

namespace tollvane {

// The last step the flow tracked in this process: nothing until the first, never cleared, so the termination
// handler can still read it after the flow's view is gone. Main thread only.
struct OnboardingSession {
    static std::optional<OnboardingStep> currentStep();
    static void setCurrentStep(OnboardingStep step);
    static void resetForTests();
};

// Whether quitting now abandons the flow: the event for the step the user was on, or nothing once onboarded or
// before any step was tracked.
struct OnboardingAbandonment {
    static std::optional<AnalyticsEvent> event(bool hasOnboarded, std::optional<OnboardingStep> currentStep);
    // The step's analytics name, for the termination handler's analytics call.
    static std::optional<QString> abandonedStep(bool hasOnboarded, std::optional<OnboardingStep> currentStep);
};

} // namespace tollvane
