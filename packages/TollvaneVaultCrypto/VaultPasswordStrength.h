#pragma once
#include <QString>

namespace vaultcrypto {

// How strong a chosen vault password looks, from its length in user-perceived characters (grapheme clusters) and
// how many of four classes occur: lower-case letter, upper-case letter, number, anything else. Pure; it keeps
// and logs nothing.
struct VaultPasswordStrength {
    enum class Rating { tooShort = 0, weak = 1, fair = 2, good = 3, strong = 4 };
    static constexpr int minimumLength = 10;

    Rating rating = Rating::tooShort;
    bool meetsMinimum = false;
    int characterClasses = 0;
    bool operator==(const VaultPasswordStrength&) const = default;

    static VaultPasswordStrength evaluate(const QString& password);
    static int classCount(const QString& password);
    // The number of grapheme clusters.
    static int length(const QString& password);
};

} // namespace vaultcrypto
