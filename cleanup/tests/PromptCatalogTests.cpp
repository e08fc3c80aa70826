#include "services/SharedData.h"
#include "cleanup/PromptCatalog.h"
#include "testing/QtPrinters.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace tollvane;

TEST(PromptCatalog, EveryBundledPromptLoadsAndParses)
{
    EXPECT_EQ(PromptCatalog::preload(), QStringList());
    EXPECT_EQ(PromptCatalog::entries().size(), 11);
    for (const QString& instruction :
        {PromptCatalog::dictationCleanupInstruction(), PromptCatalog::dictationCleanupLightInstruction(),
            PromptCatalog::dictationCleanupLocalInstruction(), PromptCatalog::dictationCleanupLocalLightInstruction(),
            PromptCatalog::dictationCleanupQwenInstruction(), PromptCatalog::dictationCleanupQwenLightInstruction()}) {
        EXPECT_FALSE(instruction.contains("{{")) << "placeholders filled";
        EXPECT_TRUE(instruction.contains(PromptCatalog::languageHedgeLine()));
        // The tone paragraph overrides rule 4, so every instruction keeps its ban on rewording there.
        EXPECT_TRUE(instruction.contains("\n4. Do not reword")) << instruction.left(60).toStdString();
    }
    for (const Fewshot& set :
        {PromptCatalog::dictationCleanupLocalFewshot(), PromptCatalog::dictationCleanupLocalLightFewshot(),
            PromptCatalog::dictationCleanupQwenFewshot(), PromptCatalog::dictationCleanupQwenLightFewshot()}) {
        ASSERT_FALSE(set.isEmpty());
        for (const auto& pair : set)
            EXPECT_FALSE(pair.user.isEmpty() || pair.assistant.isEmpty());
    }
}

TEST(PromptCatalog, AMissingOrMalformedResourceIsReportedByTheStartUpCheck)
{
    PromptCatalog::preload(); // registers the compiled-in resources
    // A copy of the bundled prompts on disk, then one removed and one broken.
    const QString root = test::makeTempDir("prompts");
    QDir().mkpath(root + "/shared/prompts");
    for (const auto& entry : PromptCatalog::entries()) {
        const QString name = "shared/prompts/" + entry.resource + '.' + entry.ext();
        ASSERT_TRUE(QFile::copy(":/" + name, root + '/' + name)) << name.toStdString();
    }
    EXPECT_EQ(PromptCatalog::check({root}), QStringList());

    QFile::remove(root + "/shared/prompts/dictation-cleanup-local-qwen-v3.md");
    QFile broken(root + "/shared/prompts/dictation-cleanup-local-fewshot-v2.json");
    broken.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write(R"([{"user": "hi"}])");
    broken.close();

    const QStringList problems = PromptCatalog::check({root});
    ASSERT_EQ(problems.size(), 2) << problems.join('\n').toStdString();
    EXPECT_TRUE(problems[0].startsWith("shared/ resource missing: shared/prompts/dictation-cleanup-local-qwen-v3.md"));
    EXPECT_EQ(problems[1], "shared/prompts/dictation-cleanup-local-fewshot-v2.json is missing or malformed");
}

TEST(PromptCatalog, FewshotParsing)
{
    const QList<std::pair<QString, bool>> cases = {
        {R"([{"user":"a","assistant":"b"}])", true},
        {R"([])", true},
        {R"({"user":"a","assistant":"b"})", false},
        {R"([{"user":"a","assistant":3}])", false},
        {R"([["a","b"]])", false},
        {R"([{"user":"a","assistant":"b"})", false},
    };
    for (const auto& [json, ok] : cases)
        EXPECT_EQ(PromptCatalog::parseFewshot(json, "x").isOk(), ok) << json.toStdString();
}

TEST(PromptCatalog, PlaceholderIsReplacedAsPlainText)
{
    EXPECT_EQ(PromptCatalog::fillPlaceholders("a {{languageHedgeLine}} b {{languageHedgeLine}}", "$1 (x)"),
        "a $1 (x) b $1 (x)");
    EXPECT_EQ(PromptCatalog::fillPlaceholders("no placeholder {{other}}", "h"), "no placeholder {{other}}");
}

TEST(LocalPromptLineage, SelectsTheQwenFamilyOnlyForTheBuiltInModel)
{
    const QList<std::pair<QString, LocalPromptLineage>> cases = {
        {"  QWEN3:4B-INSTRUCT-2507-Q4_K_M \n", LocalPromptLineage::qwen},
        {"qwen3:4b-instruct-2507:latest", LocalPromptLineage::qwen},
        {"llama3.2", LocalPromptLineage::generic},
        {"qwen3:8b", LocalPromptLineage::generic},
        {"qwen3:4b-thinking-2507", LocalPromptLineage::generic},
        {":latest", LocalPromptLineage::generic},
    };
    for (const auto& [model, lineage] : cases)
        EXPECT_EQ(LocalPromptLineages::select(model), lineage) << model.toStdString();
}

TEST(LocalPromptLineage, ToneAddsItsParagraphAndPairsAfterTheLineagesOwn)
{
    const auto qwen = LocalPromptLineage::qwen;
    EXPECT_EQ(LocalPromptLineages::instruction(qwen, CleanupIntensity::light, CleanupTone::formal),
        PromptCatalog::dictationCleanupQwenLightInstruction() + PromptCatalog::toneParagraph(CleanupTone::formal));
    const Fewshot pairs = LocalPromptLineages::fewshot(qwen, CleanupIntensity::light, CleanupTone::formal);
    EXPECT_EQ(
        pairs, PromptCatalog::dictationCleanupQwenLightFewshot() + PromptCatalog::toneFewshot(CleanupTone::formal));
    EXPECT_EQ(PromptCatalog::toneFewshot(CleanupTone::formal).size(), 3);
    EXPECT_TRUE(PromptCatalog::toneParagraph(CleanupTone::casual).contains("casual, conversational register"));

    const auto generic = LocalPromptLineage::generic;
    EXPECT_EQ(LocalPromptLineages::instruction(generic, CleanupIntensity::verbatim, CleanupTone::standard),
        PromptCatalog::dictationCleanupLocalInstruction());
    EXPECT_EQ(LocalPromptLineages::fewshot(generic, CleanupIntensity::standard, CleanupTone::standard),
        PromptCatalog::dictationCleanupLocalFewshot());
    EXPECT_EQ(PromptCatalog::toneParagraph(CleanupTone::standard), QString());
}
