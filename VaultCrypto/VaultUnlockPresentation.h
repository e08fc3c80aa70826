#pragma once
#include "packages/TollvaneVaultCrypto/VaultUnlockFlow.h"

#include <QString>
#include <optional>

namespace tollvane {

// What the unlock screen shows in each phase of an attempt. Pure.
struct VaultUnlockPresentation {
    enum class Phase { idle, attempting, wrongPassword, malformedKeyFile };

    struct State {
        bool offersPasswordField = true;
        bool offersBiometricButton = false;
        bool offersRecoveryPhrase = true;
        bool isAttempting = false;
        bool submitDisabled = true;
        QString primaryButtonTitle;
        std::optional<QString> errorText;
        bool operator==(const State&) const = default;
    };

    // An empty password disables the submission; white space counts as content.
    static State state(Phase phase, const QString& password, const vaultcrypto::VaultUnlockFlow::Surface& surface);
    static std::optional<QString> errorText(Phase phase);
};

} // namespace tollvane
