#include "speech/ModelCatalog.h"
#include "speech/ModelMigration.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tollvane;

TEST(ModelCatalog, FindsOnlyExactIdentifiers)
{
    ASSERT_TRUE(ModelCatalog::model(QStringLiteral("small.en")));
    EXPECT_EQ(ModelCatalog::model(QStringLiteral("small.en"))->displayName, QStringLiteral("Balanced"));
    EXPECT_FALSE(ModelCatalog::model(QStringLiteral("Small.en")));
    EXPECT_FALSE(ModelCatalog::model(QStringLiteral("small")));
}

TEST(ModelCatalog, OffersOnlyTheShippedModelAndHasNoMultilingualTier)
{
    const auto offered = ModelCatalog::offered();
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(offered.front().id, QStringLiteral("small.en"));
    EXPECT_FALSE(ModelCatalog::multilingualRecommended());
    EXPECT_EQ(ModelCatalog::all().size(), 4);
    EXPECT_TRUE(ModelCatalog::model(QStringLiteral("large-v3-v20240930_turbo"))->isMultilingual);
}

TEST(ModelCatalog, EachModelNamesItsGgmlFileAndADownloadSetting)
{
    const auto base = *ModelCatalog::model(QStringLiteral("base.en"));
    EXPECT_EQ(base.ggmlFileName(), QStringLiteral("ggml-base.en.bin"));
    EXPECT_EQ(base.downloadURLKey(), QStringLiteral("whisperModelURL.base.en"));
    for (const auto& m : ModelCatalog::all())
        EXPECT_TRUE(m.defaultDownloadURL().startsWith(QStringLiteral("https://"))) << m.id.toStdString();
}

TEST(ModelCatalog, TierRawValuesRoundTrip)
{
    for (auto tier : {WhisperModelTier::basic, WhisperModelTier::balanced, WhisperModelTier::high,
             WhisperModelTier::multilingual, WhisperModelTier::best})
        EXPECT_EQ(whisperModelTierFromRaw(toRaw(tier)), tier);
    EXPECT_FALSE(whisperModelTierFromRaw(QStringLiteral("Basic")));
}

TEST(ModelMigration, ReplacesEveryStoredModelThatIsNotOffered)
{
    const struct {
        const char* stored;
        std::optional<QString> answer;
    } cases[] = {
        {"small.en", std::nullopt},
        {"distil-large-v3", QStringLiteral("small.en")},
        {"base.en", QStringLiteral("small.en")},
        {"nonsense", QStringLiteral("small.en")},
        {"", QStringLiteral("small.en")},
    };
    for (const auto& c : cases)
        for (const HardwareProfile hw : {HardwareProfile {8, 4}, HardwareProfile {128, 16}})
            EXPECT_EQ(ModelMigration::resolve(QString::fromLatin1(c.stored), hw), c.answer) << c.stored;
}

TEST(Hardware, IsProbedOncePerProcess)
{
    const auto& first = Hardware::cached();
    const int probes = Hardware::probeCount();
    EXPECT_EQ(&Hardware::cached(), &first);
    EXPECT_EQ(Hardware::probeCount(), probes);
    EXPECT_EQ(probes, 1);
    EXPECT_GT(first.physicalMemoryGiB, 0);
    EXPECT_GT(first.performanceCores, 0);
}
