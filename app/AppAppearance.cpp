#include "app/AppAppearance.h"
#include "platform/appearance/DesktopColorScheme.h"

#include <QGuiApplication>
#include <QPalette>

namespace tollvane {

namespace {

const DesktopColorScheme* installedDesktop = nullptr;

} // namespace

std::optional<ColorScheme> AppAppearance::preferredScheme(const QString& appearance)
{
    if (appearance == QLatin1String("light"))
        return ColorScheme::light;
    if (appearance == QLatin1String("dark"))
        return ColorScheme::dark;
    return std::nullopt;
}

ColorScheme AppAppearance::effectiveScheme(const QString& appearance)
{
    return effectiveScheme(appearance, installedDesktop);
}

ColorScheme AppAppearance::effectiveScheme(const QString& appearance, const DesktopColorScheme* desktop)
{
    if (const auto preferred = preferredScheme(appearance))
        return *preferred;
    const auto stated = desktop ? desktop->preference() : std::nullopt;
    if (stated == DesktopColorScheme::Preference::preferDark)
        return ColorScheme::dark;
    if (stated == DesktopColorScheme::Preference::preferLight)
        return ColorScheme::light;
    // No portal, or a desktop without a preference: the theme's window colour tells.
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightness() < 128 ? ColorScheme::dark : ColorScheme::light;
}

void AppAppearance::setDesktop(const DesktopColorScheme* desktop)
{
    installedDesktop = desktop;
}

const DesktopColorScheme* AppAppearance::desktop()
{
    return installedDesktop;
}

} // namespace tollvane
