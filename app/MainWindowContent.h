#pragma once
#include <QString>

namespace tollvane {

// Which content the main window shows; first match wins: onboarding until it is done, then while the vault is
// locked the unlock view (a key file in the root) or a placeholder, otherwise the notes browser.
struct MainWindowContent {
    enum class Kind { onboarding, unlock, orphanSealedPlaceholder, lockedPlaceholder, browser };
    struct Inputs {
        bool showOnboarding = false;
        bool vaultLocked = false;
        bool hasVaultRoot = false;
        bool rootHasKeyFile = false;
        bool rootHasSealedNote = false;
    };
    static Kind decide(const Inputs& inputs);
    static QString toRaw(Kind kind);
};

} // namespace tollvane
