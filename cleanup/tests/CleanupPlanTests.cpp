#include "cleanup/CleanupPlan.h"
#include "cleanup/CleanupPostProcess.h"
#include "cleanup/CleanupTone.h"
#include "services/PrefsTypes.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tollvane;

TEST(CleanupPlan, VerbatimIsRawWhateverTheProvider)
{
    EXPECT_FALSE(CleanupPlan::decide(CleanupIntensity::verbatim, "claude").shouldClean());
    EXPECT_FALSE(CleanupPlan::decide(CleanupIntensity::verbatim, CleanupProviderGating::Run {"ollama"}).shouldClean());
    const CleanupPlan light = CleanupPlan::decide(CleanupIntensity::light, "tollvane");
    EXPECT_TRUE(light.shouldClean());
    EXPECT_EQ(light.provider, "tollvane");
    EXPECT_EQ(light.intensity, CleanupIntensity::light);
    EXPECT_EQ(CleanupPlan::decide(CleanupIntensity::standard, CleanupProviderGating::Run {"builtin"}),
        CleanupPlan::decide(CleanupIntensity::standard, "builtin"));
    const CleanupPlan bypass
        = CleanupPlan::decide(CleanupIntensity::standard, CleanupProviderGating::RawOnly {"ollama"});
    EXPECT_FALSE(bypass.shouldClean());
    EXPECT_EQ(bypass.bypassedLocal, "ollama");
}

TEST(PerAppCleanupProfile, CategoryOfABundleIdentifier)
{
    const std::vector<std::pair<QString, AppCategory>> cases = {
        {"com.apple.Safari", AppCategory::browser},
        {"  com.apple.safari \n", AppCategory::browser},
        {"com.jetbrains.intellij", AppCategory::code},
        {"com.jetbrainsfoo", AppCategory::other},
        {"com.linear", AppCategory::writing},
        {"com.linear.desktop", AppCategory::writing},
        {"com.tinyspeck.slackmacgap", AppCategory::messaging},
        {"com.microsoft.Outlook", AppCategory::email},
        {"", AppCategory::other},
        {"org.example.unknown", AppCategory::other},
    };
    for (const auto& [id, expected] : cases)
        EXPECT_EQ(PerAppCleanupProfile::category(id), expected) << id.toStdString();
}

TEST(PerAppCleanupProfile, DecodeAndEncode)
{
    const std::map<QString, QString> stored
        = {{"email", " Formal "}, {"Email", "casual"}, {"code", "loud"}, {"writing", "CASUAL"}, {"nope", "formal"}};
    const PerAppCleanupProfile::Profile profile = PerAppCleanupProfile::decode(stored);
    const PerAppCleanupProfile::Profile expected = {
        {AppCategory::email, CleanupTone::formal},
        {AppCategory::code, CleanupTone::standard},
        {AppCategory::writing, CleanupTone::casual},
    };
    EXPECT_EQ(profile, expected);

    const PerAppCleanupProfile::Profile codeCasual = {{AppCategory::code, CleanupTone::casual}};
    const std::map<QString, QString> encoded = PerAppCleanupProfile::encode(codeCasual);
    EXPECT_EQ(encoded, (std::map<QString, QString> {{"code", "casual"}}));
    EXPECT_EQ(PerAppCleanupProfile::decode(encoded), codeCasual);

    EXPECT_EQ(PerAppCleanupProfile::tone(codeCasual, "com.microsoft.VSCode"), CleanupTone::casual);
    EXPECT_EQ(PerAppCleanupProfile::tone(codeCasual, "com.apple.mail"), CleanupTone::standard);
    EXPECT_EQ(PerAppCleanupProfile::tone(codeCasual, ""), CleanupTone::standard);
}

TEST(CleanupTone, RawValues)
{
    EXPECT_EQ(cleanupToneFromRaw("formal"), CleanupTone::formal);
    EXPECT_EQ(cleanupToneFromRaw("Formal"), std::nullopt);
    EXPECT_EQ(appCategoryFromRaw("browser"), AppCategory::browser);
    EXPECT_EQ(appCategoryFromRaw("Browser"), std::nullopt);
    EXPECT_EQ(allAppCategories().size(), 6);
    EXPECT_EQ(allCleanupTones().first(), CleanupTone::standard);
}

TEST(CleanupPostProcess, RunsTheChainInOrder)
{
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"We met — finally. Thanks for watching!", "We met, finally."},
        {"I love tolvane. And the.", "I love Tollvane."},
        {"Hello. Of the. To a. And the. Or the. Or a.", "Hello. Of the."}, // the fifth fragment stays
        // The dash ban runs first; the comma it leaves does not hide the fragment.
        {"Done. And — the.", "Done."},
        {"Plain text stays.", "Plain text stays."},
    };
    for (const auto& [in, expected] : cases)
        EXPECT_EQ(CleanupPostProcess::apply(QString::fromUtf8(in)), QString::fromUtf8(expected)) << in;
}
