#include "VaultCrypto/VaultUnlockPresentation.h"

#include <gtest/gtest.h>

using namespace tollvane;
using P = VaultUnlockPresentation::Phase;

TEST(VaultUnlockPresentation, StateOfEachPhase)
{
    const vaultcrypto::VaultUnlockFlow::Surface plain {false, true, true};
    const QString wrong = QStringLiteral("That password did not open the vault.");
    const QString malformed
        = QStringLiteral("This vault's key file could not be read. Use your recovery phrase to unlock.");
    const struct {
        P phase;
        const char* password;
        bool attempting;
        bool disabled;
        const char* title;
        std::optional<QString> error;
    } cases[] = {
        {P::idle, "", false, true, "Unlock your vault", std::nullopt},
        {P::idle, "   ", false, false, "Unlock your vault", std::nullopt}, // spaces are content
        {P::attempting, "secret", true, true, "Unlocking your vault...", std::nullopt},
        {P::attempting, "", true, true, "Unlocking your vault...", std::nullopt},
        {P::wrongPassword, "", false, true, "Unlock your vault", wrong},
        {P::wrongPassword, "x", false, false, "Unlock your vault", wrong},
        {P::malformedKeyFile, "kept", false, false, "Unlock your vault", malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.phase));
        const auto s = VaultUnlockPresentation::state(c.phase, QString::fromLatin1(c.password), plain);
        EXPECT_EQ(s.isAttempting, c.attempting);
        EXPECT_EQ(s.submitDisabled, c.disabled);
        EXPECT_EQ(s.primaryButtonTitle, QString::fromLatin1(c.title));
        EXPECT_EQ(s.errorText, c.error);
        EXPECT_TRUE(s.offersPasswordField && s.offersRecoveryPhrase);
        EXPECT_FALSE(s.offersBiometricButton);
    }
    EXPECT_TRUE(VaultUnlockPresentation::state(P::idle, {}, {true, true, true}).offersBiometricButton);
}
