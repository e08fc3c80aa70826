#pragma once
#include "design/ColorScheme.h"

#include <QString>
#include <optional>

namespace tollvane {

class DesktopColorScheme;

// The light/dark rule of the stored "appearance": exactly "light" or "dark" chooses that scheme; anything else
// (default "auto") follows the system: the desktop's stated preference where it states one, else the lightness of
// the system's window colour.
struct AppAppearance {
    static std::optional<ColorScheme> preferredScheme(const QString& appearance);
    // The scheme windows render in.
    static ColorScheme effectiveScheme(const QString& appearance);
    static ColorScheme effectiveScheme(const QString& appearance, const DesktopColorScheme* desktop);
    // The desktop preference "auto" follows; the application installs its portal reader once at start.
    static void setDesktop(const DesktopColorScheme* desktop);
    static const DesktopColorScheme* desktop();
};

} // namespace tollvane
