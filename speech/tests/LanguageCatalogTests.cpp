#include "speech/LanguageCatalog.h"
#include "testing/QtPrinters.h"
#include "testing/TestEnv.h"

#include <QSettings>
#include <gtest/gtest.h>

using namespace tollvane;

TEST(LanguageCatalog, DefaultSelectionMapsSystemLanguages)
{
    const std::vector<std::pair<QString, QString>> cases = {{"pt-BR", "pt-BR"}, {"pt-PT", "pt-BR"}, {"pt", "pt-BR"},
        {"zh-Hant-TW", "zh-Hans"}, {"zh-Hans-CN", "zh-Hans"}, {"en-GB", "en"}, {"fr-CA", "fr"}, {"sv-SE", "en"},
        {"", "en"}, {"JA", "ja"}, {"nl", "nl"}};
    for (const auto& [system, expected] : cases)
        EXPECT_EQ(LanguageCatalog::defaultSelection(system), expected) << system.toStdString();
}

TEST(LanguageCatalog, ContainsAndNames)
{
    EXPECT_EQ(LanguageCatalog::entries().size(), 10);
    EXPECT_TRUE(LanguageCatalog::contains("pt-BR"));
    EXPECT_FALSE(LanguageCatalog::contains("PT-br"));
    EXPECT_EQ(LanguageCatalog::englishName("ko"), "Korean");
    EXPECT_EQ(LanguageCatalog::englishName("sv"), "sv");
    EXPECT_EQ(LanguageCatalog::entries().at(7).nativeName, QString::fromUtf8("简体中文"));
    EXPECT_EQ(LanguageCatalog::languageSubtag("zh-Hans-CN"), "zh");
}

TEST(LanguageSwitch, StoresACatalogCodeAndRefusesOthers)
{
    QSettings defaults(test::makeTempDir("prefs") + "/prefs.ini", QSettings::IniFormat);
    EXPECT_FALSE(LanguageSwitch::apply("PT-br", defaults));
    EXPECT_TRUE(defaults.allKeys().isEmpty());

    EXPECT_TRUE(LanguageSwitch::apply("pt-BR", defaults));
    EXPECT_EQ(defaults.value("appLanguage").toString(), "pt-BR");
    EXPECT_EQ(defaults.value("AppleLanguages").toStringList(), QStringList({"pt-BR"}));
}
