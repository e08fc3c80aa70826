#include "packages/TollvaneVaultCrypto/VaultPasswordStrength.h"

#include <gtest/gtest.h>

using namespace vaultcrypto;
using R = VaultPasswordStrength::Rating;

TEST(VaultPasswordStrength, RatesByLengthInCharactersAndClassCount)
{
    const struct {
        const char* password;
        R rating;
        int classes;
    } cases[] = {
        {"", R::tooShort, 0},
        {"aB3$aB3$a", R::tooShort, 4}, // 9 characters, every class
        {"abcdefghij", R::weak, 1},
        {"abcde12345", R::fair, 2},
        {"abcdefghijk!", R::fair, 2},
        {"abcdefghi1A!", R::good, 4},
        {"abcdefgh12AB", R::good, 3},
        {"abcdefghijklmnop", R::fair, 1},
        {"abcdefghijklmno1", R::good, 2},
        {"abcdefghijklmn1A", R::strong, 3},
        {"abcdefghijklmnopqrst", R::good, 1},
        {"abcdefghijklmnopqrs1", R::strong, 2},
        {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00c9\u00c9\u00c9\u00c9\u00c9", R::fair, 2}, // accents keep their case
        {"\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669\u0660", R::weak, 1}, // Arabic-Indic digits
    };
    for (const auto& c : cases) {
        const QString password = QString::fromUtf8(c.password);
        SCOPED_TRACE(c.password);
        const auto s = VaultPasswordStrength::evaluate(password);
        EXPECT_EQ(s.rating, c.rating);
        EXPECT_EQ(s.characterClasses, c.classes);
        EXPECT_EQ(s.meetsMinimum, c.rating != R::tooShort);
    }
}

TEST(VaultPasswordStrength, AnEmojiOfSeveralCodePointsIsOneCharacterOfTheFourthClass)
{
    // A family: four people joined by zero-width joiners, eleven UTF-16 units.
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"
                                             "\xE2\x80\x8D\xF0\x9F\x91\xA6");
    EXPECT_EQ(VaultPasswordStrength::length(family), 1);
    EXPECT_EQ(VaultPasswordStrength::classCount(family), 1);
    const auto nine = VaultPasswordStrength::evaluate(QStringLiteral("abcdefgh") + family);
    EXPECT_EQ(nine.rating, R::tooShort); // 9 characters, though far more than 10 units
    EXPECT_EQ(nine.characterClasses, 2);
    EXPECT_TRUE(VaultPasswordStrength::evaluate(QStringLiteral("abcdefghi") + family).meetsMinimum);
}
