#include "app/AppAppearance.h"

#include <QGuiApplication>
#include <QPalette>

namespace tollvane {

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
    if (const auto preferred = preferredScheme(appearance))
        return *preferred;
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightness() < 128 ? ColorScheme::dark : ColorScheme::light;
}

} // namespace tollvane
