#pragma once
#include <QString>
#include <optional>

namespace tollvane {

// The one way to the vault root. Onboarding and settings store the root through `storedForm`; every reader asks
// `root()`, so no caller expands or resolves the preference on its own.
struct VaultLocation {
    static const char* const preferenceKey; // "vaultFolderPath"

    // The vault root folder from the stored path (the preference; a missing value counts as ""): trimmed, a
    // leading "~" expanded to the home folder; none when nothing is left. Not checked for existence and not
    // resolved through links. Callers ask on every use, so a changed preference takes effect at once.
    static std::optional<QString> root(const QString& rawPath);
    // The root from the preference as it is now (none while the vault is deferred behind onboarding).
    static std::optional<QString> root();
    // The stored root even while onboarding defers it: for the first run's own folder field only.
    static std::optional<QString> storedRoot();
    // What is stored for a typed or chosen folder: absolute ("~" and a relative path taken from the home folder,
    // never from the working folder), no trailing slash; "" for blank.
    static QString storedForm(const QString& typed);
};

} // namespace tollvane
