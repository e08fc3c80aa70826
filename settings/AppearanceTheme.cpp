#include "settings/AppearanceTheme.h"
#include "design/L10n.h"

namespace tollvane {

QString AppearanceThemes::title(AppearanceTheme theme)
{
    const auto text = [](const char* key, const char* english) {
        return L10n::string(QString::fromLatin1(key), QStringLiteral("Settings"), QString::fromLatin1(english));
    };
    switch (theme) {
    case AppearanceTheme::light:
        return text("settings.essentials.appearance_light", "Light");
    case AppearanceTheme::dark:
        return text("settings.essentials.appearance_dark", "Dark");
    case AppearanceTheme::system:
        return text("settings.quiet.theme_system", "System");
    }
    return {};
}

QString AppearanceThemes::prefValue(AppearanceTheme theme)
{
    switch (theme) {
    case AppearanceTheme::light:
        return QStringLiteral("light");
    case AppearanceTheme::dark:
        return QStringLiteral("dark");
    case AppearanceTheme::system:
        break;
    }
    return QStringLiteral("auto");
}

AppearanceTheme AppearanceThemes::selected(const QString& pref)
{
    for (AppearanceTheme theme : allCases())
        if (prefValue(theme) == pref)
            return theme;
    return AppearanceTheme::system;
}

QList<AppearancePreviewPanel> AppearanceThemes::previewPanels(AppearanceTheme theme)
{
    using C = AppearancePreviewCorners;
    switch (theme) {
    case AppearanceTheme::light:
        return {{QuietTokens::light, C::all, 0.5, {1.0, 0.8}}};
    case AppearanceTheme::dark:
        return {{QuietTokens::dark, C::all, 0.5, {1.0, 0.8}}};
    case AppearanceTheme::system:
        break;
    }
    return {{QuietTokens::light, C::leading, 0.6, {1.0}}, {QuietTokens::dark, C::trailing, 0.6, {1.0}}};
}

} // namespace tollvane
