#include "onboarding/OnboardingLanguage.h"
#include "speech/LanguageCatalog.h"

namespace tollvane {

QString OnboardingLanguage::initialSelection(const std::optional<QString>& storedAppLanguage, const QString& systemCode)
{
    if (storedAppLanguage) {
        const QString trimmed = storedAppLanguage->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return LanguageCatalog::defaultSelection(systemCode.isEmpty() ? QStringLiteral("en") : systemCode);
}

} // namespace tollvane
