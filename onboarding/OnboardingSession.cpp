#include "onboarding/OnboardingSession.h"

namespace tollvane {

namespace {

std::optional<OnboardingStep> g_currentStep;

} // namespace

std::optional<OnboardingStep> OnboardingSession::currentStep()
{
    return g_currentStep;
}

void OnboardingSession::setCurrentStep(OnboardingStep step)
{
    g_currentStep = step;
}

void OnboardingSession::resetForTests()
{
    g_currentStep.reset();
}

std::optional<QString> OnboardingAbandonment::abandonedStep(
    bool hasOnboarded, std::optional<OnboardingStep> currentStep)
{
    if (hasOnboarded || !currentStep)
        return std::nullopt;
    return analyticsName(*currentStep);
}

std::optional<AnalyticsEvent> OnboardingAbandonment::event(bool hasOnboarded, std::optional<OnboardingStep> currentStep)
{
    if (const auto step = abandonedStep(hasOnboarded, currentStep))
        return AnalyticsEvent::onboardingAbandoned(*step);
    return std::nullopt;
}

} // namespace tollvane
