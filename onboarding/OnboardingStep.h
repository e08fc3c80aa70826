#pragma once
#include <QList>
#include <QString>
#include <optional>

namespace tollvane {

// The steps of the first-run flow, in the order the flow shows them.
enum class OnboardingStep { welcome, language, provisionAI, vault, permissions, account, done };

// The text sent in events and screen names ("provision_ai" for provisionAI).
QString analyticsName(OnboardingStep step);

// Pure rules for which steps show and where Back and the primary button lead. The flow always asks with
// `multilingual` false, so the language step is never entered.
struct OnboardingStepMachine {
    struct PrimaryOutcome {
        enum class Kind { next, finish };
        Kind kind = Kind::next;
        OnboardingStep step = OnboardingStep::welcome; // for next
        friend bool operator==(const PrimaryOutcome&, const PrimaryOutcome&) = default;
        static PrimaryOutcome toStep(OnboardingStep s) { return {Kind::next, s}; }
        static PrimaryOutcome finishing() { return {Kind::finish, OnboardingStep::done}; }
    };

    static QList<OnboardingStep> visibleSteps(bool multilingual);
    static bool canGoBack(OnboardingStep from);
    static std::optional<OnboardingStep> stepBefore(OnboardingStep step, bool multilingual);
    static std::optional<OnboardingStep> goingBack(OnboardingStep from, bool multilingual);
    static PrimaryOutcome primaryOutcome(OnboardingStep from, bool multilingual);
};

} // namespace tollvane
