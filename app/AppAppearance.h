#pragma once
#include "design/ColorScheme.h"

#include <QString>
#include <optional>

namespace tollvane {

// The light/dark rule of the stored "appearance": exactly "light" or "dark" chooses that scheme; anything else
// (default "auto") follows the system.
struct AppAppearance {
    static std::optional<ColorScheme> preferredScheme(const QString& appearance);
    // The scheme windows render in: the preferred one, else the system's (judged by its window colour).
    static ColorScheme effectiveScheme(const QString& appearance);
};

} // namespace tollvane
