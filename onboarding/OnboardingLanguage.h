#pragma once
#include <QString>
#include <optional>

namespace tollvane {

// The language card selected when the flow starts: the stored "appLanguage" trimmed when not blank, else the
// catalogue's choice for the system language ("en" when the system gives none). Pure.
struct OnboardingLanguage {
    static QString initialSelection(const std::optional<QString>& storedAppLanguage, const QString& systemCode);
};

} // namespace tollvane
