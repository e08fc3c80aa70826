#include "onboarding/OnboardingStep.h"

namespace tollvane {

namespace {

constexpr OnboardingStep allSteps[] = {OnboardingStep::welcome, OnboardingStep::language, OnboardingStep::provisionAI,
    OnboardingStep::vault, OnboardingStep::permissions, OnboardingStep::account, OnboardingStep::done};

} // namespace

QString analyticsName(OnboardingStep step)
{
    switch (step) {
    case OnboardingStep::welcome:
        return QStringLiteral("welcome");
    case OnboardingStep::language:
        return QStringLiteral("language");
    case OnboardingStep::provisionAI:
        return QStringLiteral("provision_ai");
    case OnboardingStep::vault:
        return QStringLiteral("vault");
    case OnboardingStep::permissions:
        return QStringLiteral("permissions");
    case OnboardingStep::account:
        return QStringLiteral("account");
    case OnboardingStep::done:
        return QStringLiteral("done");
    }
    return {};
}

QList<OnboardingStep> OnboardingStepMachine::visibleSteps(bool multilingual)
{
    QList<OnboardingStep> steps;
    for (const OnboardingStep step : allSteps) {
        if (multilingual || step != OnboardingStep::language)
            steps << step;
    }
    return steps;
}

bool OnboardingStepMachine::canGoBack(OnboardingStep from)
{
    return from != OnboardingStep::welcome && from != OnboardingStep::done;
}

std::optional<OnboardingStep> OnboardingStepMachine::stepBefore(OnboardingStep step, bool multilingual)
{
    if (step == OnboardingStep::welcome)
        return std::nullopt;
    const auto before = OnboardingStep(int(step) - 1);
    if (before == OnboardingStep::language && !multilingual)
        return OnboardingStep::welcome;
    return before;
}

std::optional<OnboardingStep> OnboardingStepMachine::goingBack(OnboardingStep from, bool multilingual)
{
    if (!canGoBack(from))
        return std::nullopt;
    return stepBefore(from, multilingual);
}

OnboardingStepMachine::PrimaryOutcome OnboardingStepMachine::primaryOutcome(OnboardingStep from, bool multilingual)
{
    if (from == OnboardingStep::done)
        return PrimaryOutcome::finishing();
    const auto after = OnboardingStep(int(from) + 1);
    if (after == OnboardingStep::language && !multilingual)
        return PrimaryOutcome::toStep(OnboardingStep::provisionAI);
    return PrimaryOutcome::toStep(after);
}

} // namespace tollvane
