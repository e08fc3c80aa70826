#pragma once
#include <QString>
#include <optional>

namespace tollvane {

// The application's version texts, cleaned up and never empty. The build sets both entries.
struct AppVersion {
    static QString shortVersion(); // the release version; "0.0" when the entry is missing or blank
    static QString build(); // the build number; "0" when missing or blank
    // Trimmed of white space and line breaks; the fallback when nothing is left.
    static QString normalized(const std::optional<QString>& value, const QString& fallback);
};

} // namespace tollvane
