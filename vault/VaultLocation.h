#pragma once
#include <QString>
#include <optional>

namespace tollvane {

struct VaultLocation {
    static const char* const preferenceKey; // "vaultFolderPath"

    // The vault root folder from the stored path (the preference; a missing value counts as ""): trimmed, a
    // leading "~" expanded to the home folder; none when nothing is left. Not checked for existence and not
    // resolved through links. Callers ask on every use, so a changed preference takes effect at once.
    static std::optional<QString> root(const QString& rawPath);
};

} // namespace tollvane
