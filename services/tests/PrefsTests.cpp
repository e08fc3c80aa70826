#include "platform/keychain/MemoryKeychain.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "platform/settings/QSettingsUserDefaults.h"
#include "services/Prefs.h"
#include "services/PrefsStore.h"
#include "testing/TestEnv.h"

#include <QDateTime>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

class PrefsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_defaults = std::make_shared<MemoryUserDefaults>();
        m_keychain = std::make_shared<MemoryKeychain>();
        UserDefaults::setStandard(m_defaults);
        Keychain::setShared(m_keychain);
    }
    void TearDown() override
    {
        UserDefaults::setStandard(nullptr);
        Keychain::setShared(nullptr);
    }
    void store(const char* key, const QVariant& value) { m_defaults->set(QString::fromLatin1(key), value); }
    bool has(const char* key) const { return m_defaults->contains(QString::fromLatin1(key)); }
    QVariant stored(const char* key) const { return m_defaults->object(QString::fromLatin1(key)); }

    std::shared_ptr<MemoryUserDefaults> m_defaults;
    std::shared_ptr<MemoryKeychain> m_keychain;
};

} // namespace

TEST_F(PrefsTest, TrueWhenUnsetBooleansStayFalseOnlyWhenStoredFalse)
{
    const std::vector<std::pair<const char*, std::function<bool()>>> switches = {
        {PrefsKey::useClaude, Prefs::useClaude},
        {PrefsKey::hudCollapsed, Prefs::hudCollapsed},
        {PrefsKey::detectSlackHuddles, Prefs::detectSlackHuddles},
        {PrefsKey::detectTeams, Prefs::detectTeams},
        {PrefsKey::detectZoom, Prefs::detectZoom},
        {PrefsKey::detectGoogleMeet, Prefs::detectGoogleMeet},
        {PrefsKey::detectDiscord, Prefs::detectDiscord},
        {PrefsKey::biasTranscription, Prefs::biasTranscription},
        {PrefsKey::saveToVault, Prefs::saveToVault},
        {PrefsKey::groupByTopic, Prefs::groupByTopic},
    };
    for (const auto& [key, read] : switches) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(read());
        store(key, false);
        EXPECT_FALSE(read());
        store(key, true);
        EXPECT_TRUE(read());
        m_defaults->remove(QString::fromLatin1(key));
        EXPECT_TRUE(read());
    }
    EXPECT_FALSE(Prefs::hasOnboarded()); // a plain boolean: false when unset
}

TEST_F(PrefsTest, CleanupProviderFallsBackByOnboardingWhenUnsetOrEmpty)
{
    EXPECT_EQ(Prefs::cleanupProvider(), QStringLiteral("tollvane"));
    store(PrefsKey::cleanupProvider, QString());
    EXPECT_EQ(Prefs::cleanupProvider(), QStringLiteral("tollvane"));
    store(PrefsKey::hasOnboarded, true);
    EXPECT_EQ(Prefs::cleanupProvider(), QStringLiteral("claude"));
    store(PrefsKey::cleanupProvider, QStringLiteral(" ollama "));
    EXPECT_EQ(Prefs::cleanupProvider(), QStringLiteral(" ollama ")); // used as is, untrimmed
}

TEST_F(PrefsTest, EnumAccessorsParseTheirRawStrings)
{
    struct Case {
        const char* key;
        QVariant stored;
        std::function<QString()> read;
        QString expected;
    };
    const auto surface = [] { return toRaw(Prefs::hudSurfaceMode()); };
    const auto sort = [] { return toRaw(Prefs::notesSortMode()); };
    const auto intensity = [] { return toRaw(Prefs::cleanupIntensity()); };
    const std::vector<Case> cases = {
        {PrefsKey::hudSurfaceMode, QVariant(), surface, QStringLiteral("both")},
        {PrefsKey::hudSurfaceMode, QStringLiteral("docked"), surface, QStringLiteral("docked")},
        {PrefsKey::hudSurfaceMode, QStringLiteral("menuBar"), surface, QStringLiteral("menuBar")},
        {PrefsKey::hudSurfaceMode, QStringLiteral("dockedOnly"), surface, QStringLiteral("both")}, // case name
        {PrefsKey::hudSurfaceMode, QStringLiteral("Docked"), surface, QStringLiteral("both")},
        {PrefsKey::notesSortMode, QVariant(), sort, QStringLiteral("recency")},
        {PrefsKey::notesSortMode, QStringLiteral("title"), sort, QStringLiteral("title")},
        {PrefsKey::notesSortMode, QStringLiteral("relevance"), sort, QStringLiteral("relevance")},
        {PrefsKey::notesSortMode, QStringLiteral(" title"), sort, QStringLiteral("recency")},
        {PrefsKey::cleanupIntensity, QVariant(), intensity, QStringLiteral("standard")},
        {PrefsKey::cleanupIntensity, QStringLiteral(" Light\n"), intensity, QStringLiteral("light")},
        {PrefsKey::cleanupIntensity, QStringLiteral("VERBATIM"), intensity, QStringLiteral("verbatim")},
        {PrefsKey::cleanupIntensity, QStringLiteral("strong"), intensity, QStringLiteral("standard")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1=%2").arg(QString::fromLatin1(c.key), c.stored.toString()).toStdString());
        m_defaults->set(QString::fromLatin1(c.key), c.stored);
        EXPECT_EQ(c.read(), c.expected);
    }
}

TEST_F(PrefsTest, AppToneProfilesDecodeOnlyAllStringMaps)
{
    EXPECT_TRUE(Prefs::appToneProfiles().empty());

    store(PrefsKey::appToneProfiles,
        QVariantMap {{QStringLiteral("email"), QStringLiteral("  Formal ")},
            {QStringLiteral("code"), QStringLiteral("shouty")},
            {QStringLiteral("spreadsheets"), QStringLiteral("casual")}});
    const AppToneProfiles decoded = Prefs::appToneProfiles();
    EXPECT_EQ(decoded,
        (AppToneProfiles {{AppCategory::email, CleanupTone::formal}, {AppCategory::code, CleanupTone::standard}}));

    store(PrefsKey::appToneProfiles,
        QVariantMap {{QStringLiteral("email"), QStringLiteral("formal")}, {QStringLiteral("writing"), 3}});
    EXPECT_TRUE(Prefs::appToneProfiles().empty());

    store(PrefsKey::appToneProfiles, QStringLiteral("not a map"));
    EXPECT_TRUE(Prefs::appToneProfiles().empty());

    Prefs::setAppToneProfiles({{AppCategory::messaging, CleanupTone::casual}});
    EXPECT_EQ(Prefs::appToneProfiles(), (AppToneProfiles {{AppCategory::messaging, CleanupTone::casual}}));
}

TEST_F(PrefsTest, BlankStringsReadAsUnsetWithTheirDefaults)
{
    struct Case {
        const char* key;
        std::function<std::optional<QString>()> read;
        std::optional<QString> whenUnset;
    };
    const std::vector<Case> cases = {
        {PrefsKey::vaultFolderPath, Prefs::vaultFolderPath, std::nullopt},
        {PrefsKey::ollamaModel, [] { return std::optional(Prefs::ollamaModel()); }, QStringLiteral("llama3.2")},
        {PrefsKey::ollamaBaseURL, [] { return std::optional(Prefs::ollamaBaseURL()); },
            QStringLiteral("http://localhost:11434")},
        {PrefsKey::openRouterModel, [] { return std::optional(Prefs::openRouterModel()); },
            QStringLiteral("anthropic/claude-3.5-haiku")},
        {PrefsKey::claudePath, Prefs::claudePath, std::nullopt},
        {PrefsKey::nodeBinDir, Prefs::nodeBinDir, std::nullopt},
        {PrefsKey::appLanguage, Prefs::appLanguage, std::nullopt},
        {PrefsKey::dictationLanguage, Prefs::dictationLanguage, std::nullopt},
        {PrefsKey::defaultMeetingTemplateID, Prefs::defaultMeetingTemplateID, std::nullopt},
        {PrefsKey::tollvaneAPIBaseURL, Prefs::tollvaneAPIBaseURL, std::nullopt},
        {PrefsKey::ingestRootPath, Prefs::ingestRootPath, std::nullopt},
        {PrefsKey::meetingModel, Prefs::meetingModel, std::nullopt},
        {PrefsKey::meetingHookPath, Prefs::meetingHookPath, std::nullopt},
        {PrefsKey::tosAcceptedVersionPending, Prefs::tosAcceptedVersionPending, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(c.read(), c.whenUnset);
        store(c.key, QStringLiteral("   \n"));
        EXPECT_EQ(c.read(), c.whenUnset);
        store(c.key, QStringLiteral("  value \n"));
        EXPECT_EQ(c.read(), QStringLiteral("value"));
    }
    EXPECT_TRUE(Prefs::instruction().startsWith(QStringLiteral("Clean up this dictation transcript.")));
    EXPECT_TRUE(Prefs::instruction().endsWith(QStringLiteral("Do not summarize or add anything.")));
}

TEST_F(PrefsTest, EmptyCountsAsUnsetOnlyWhereTheRuleSaysSo)
{
    store(PrefsKey::vaultRelockPolicy, QString());
    EXPECT_EQ(Prefs::vaultRelockPolicy(), QString()); // kept empty, not the default
    m_defaults->remove(QString::fromLatin1(PrefsKey::vaultRelockPolicy));
    EXPECT_EQ(Prefs::vaultRelockPolicy(), QStringLiteral("sleepOrScreenLock"));

    store(PrefsKey::lastAcknowledgedRecoveryTimestamp, QString());
    EXPECT_EQ(Prefs::lastAcknowledgedRecoveryTimestamp(), std::nullopt);
    store(PrefsKey::lastAcknowledgedRecoveryTimestamp, QStringLiteral(" 2026-01-01 "));
    EXPECT_EQ(Prefs::lastAcknowledgedRecoveryTimestamp(), QStringLiteral(" 2026-01-01 ")); // no trimming

    Prefs::setNoteExportDirectory(std::nullopt);
    EXPECT_EQ(stored(PrefsKey::noteExportDirectory).toString(), QString());
    EXPECT_EQ(Prefs::noteExportDirectory(), std::nullopt);
    Prefs::setNoteExportDirectory(QStringLiteral("/home/u/Exports"));
    EXPECT_EQ(Prefs::noteExportDirectory(), QStringLiteral("/home/u/Exports"));
}

TEST_F(PrefsTest, SettersStoreTheirRawFormsAndRemoveOnNothing)
{
    Prefs::setCloudCleanupPreviousProvider(QStringLiteral("  claude \n"));
    EXPECT_EQ(stored(PrefsKey::cloudCleanupPreviousProvider).toString(), QStringLiteral("claude"));
    Prefs::setCloudCleanupPreviousProvider(QStringLiteral("   "));
    EXPECT_FALSE(has(PrefsKey::cloudCleanupPreviousProvider));
    Prefs::setCloudCleanupPreviousProvider(QStringLiteral("ollama"));
    Prefs::setCloudCleanupPreviousProvider(std::nullopt);
    EXPECT_FALSE(has(PrefsKey::cloudCleanupPreviousProvider));

    Prefs::setTosAcceptedAtPending(QDateTime::fromMSecsSinceEpoch(1752739200500, Qt::UTC));
    EXPECT_EQ(stored(PrefsKey::tosAcceptedAtPending).typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(Prefs::tosAcceptedAtPending(), 1752739200.5);
    Prefs::setTosAcceptedAtPending(std::nullopt);
    EXPECT_FALSE(has(PrefsKey::tosAcceptedAtPending));
    EXPECT_EQ(Prefs::tosAcceptedAtPending(), 0.0);

    Prefs::setHudDockEdge(HUDDockEdge::bottomRight);
    EXPECT_EQ(stored(PrefsKey::hudDockEdge).toString(), QStringLiteral("bottomRight"));
    EXPECT_EQ(Prefs::hudDockEdge(), HUDDockEdge::bottomRight);
    Prefs::setHudTabPlateColor(HUDTabPlateColor::automatic);
    EXPECT_EQ(stored(PrefsKey::hudTabPlate).toString(), QStringLiteral("auto"));
    EXPECT_EQ(Prefs::hudTabPlateColor(), HUDTabPlateColor::automatic);

    Prefs::setDefaultMeetingTemplateID(QStringLiteral(" standup "));
    EXPECT_EQ(stored(PrefsKey::defaultMeetingTemplateID).toString(), QStringLiteral(" standup "));
    Prefs::setDefaultMeetingTemplateID(std::nullopt);
    EXPECT_FALSE(has(PrefsKey::defaultMeetingTemplateID));

    Prefs::setHudSurfaceMode(HUDSurfaceMode::menuBarOnly);
    EXPECT_EQ(stored(PrefsKey::hudSurfaceMode).toString(), QStringLiteral("menuBar"));
}

TEST_F(PrefsTest, PlainValuesKeepTheirDefaultsAndRules)
{
    EXPECT_EQ(Prefs::appearance(), QStringLiteral("auto"));
    EXPECT_EQ(Prefs::model(), QStringLiteral("small.en"));
    for (const auto& [stored, expected] : std::vector<std::pair<QVariant, qint64>> {
             {QVariant(), 2}, {qint64(0), 2}, {qint64(-5), 2}, {qint64(1), 1}, {qint64(15), 15}}) {
        m_defaults->set(QString::fromLatin1(PrefsKey::calendarReminderLeadMinutes), stored);
        EXPECT_EQ(Prefs::calendarReminderLeadMinutes(), expected) << stored.toString().toStdString();
    }
    EXPECT_EQ(Prefs::hudDockEdge(), std::nullopt);
    store(PrefsKey::hudDockEdge, QStringLiteral("middle"));
    EXPECT_EQ(Prefs::hudDockEdge(), std::nullopt);
    EXPECT_EQ(Prefs::wordsDictatedTotal(), 0);
}

TEST_F(PrefsTest, OpenRouterKeyGoesToTheKeychainOnly)
{
    const QString service = Prefs::openRouterKeychainService();
    const QString account = QStringLiteral("openRouterAPIKey");
    EXPECT_EQ(service, QStringLiteral("com.omberlyn.tollvane.openrouter-key"));

    ASSERT_TRUE(Prefs::setOpenRouterAPIKey(QStringLiteral("  sk-or-v1-abc\n")).isOk());
    EXPECT_EQ(m_keychain->loadData(service, account).value(), QByteArray("sk-or-v1-abc"));
    for (const auto& value : m_defaults->snapshot())
        EXPECT_FALSE(value.toString().contains(QStringLiteral("sk-or")));

    ASSERT_TRUE(Prefs::setOpenRouterAPIKey(QStringLiteral("  ")).isOk());
    EXPECT_EQ(m_keychain->loadData(service, account).value(), std::nullopt);
}

TEST_F(PrefsTest, ComputedPathsLieUnderTheHomeFolder)
{
    EXPECT_EQ(Prefs::defaultClaudePath(), test::testHome() + QStringLiteral("/.local/bin/claude"));
    EXPECT_EQ(Prefs::defaultCloudContainerDocumentsPath(),
        test::testHome() + QStringLiteral("/Library/Mobile Documents/iCloud~com~sollery~tollvane~ios/Documents"));
}

TEST(PrefsOnDisk, ValuesSurviveTheRoundTripThroughThePreferencesFile)
{
    auto file = std::make_shared<QSettingsUserDefaults>(test::makeTempDir() + QStringLiteral("/prefs.json"));
    UserDefaults::setStandard(file);
    Prefs::setTosAcceptedAtPending(QDateTime::fromSecsSinceEpoch(1752739200, Qt::UTC));
    Prefs::setAppToneProfiles({{AppCategory::email, CleanupTone::formal}});
    file->set(QString::fromLatin1(PrefsKey::detectZoom), false);

    UserDefaults::setStandard(std::make_shared<QSettingsUserDefaults>(file->filePath()));
    EXPECT_DOUBLE_EQ(Prefs::tosAcceptedAtPending(), 1752739200.0);
    EXPECT_EQ(Prefs::appToneProfiles(), (AppToneProfiles {{AppCategory::email, CleanupTone::formal}}));
    EXPECT_FALSE(Prefs::detectZoom());
    EXPECT_TRUE(Prefs::detectTeams());
    UserDefaults::setStandard(nullptr);
}

TEST_F(PrefsTest, ChangedCarriesTheKeyOfEachWriteToThePreferencesOnly)
{
    QStringList keys;
    const auto connection =
        QObject::connect(&PrefsStore::shared(), &PrefsStore::changed, [&](const QString& key) { keys << key; });
    Prefs::setNoteExportDirectory(QStringLiteral("/tmp/exports"));
    store(PrefsKey::appearance, QStringLiteral("dark"));
    m_defaults->remove(QString::fromLatin1(PrefsKey::appearance));
    MemoryUserDefaults otherDomain;
    otherDomain.set(QStringLiteral("notAPreference"), 1);
    QObject::disconnect(connection);
    EXPECT_EQ(keys, (QStringList {QString::fromLatin1(PrefsKey::noteExportDirectory),
                        QString::fromLatin1(PrefsKey::appearance), QString::fromLatin1(PrefsKey::appearance)}));
}
