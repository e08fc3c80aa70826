#include "design/L10n.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace tollvane;

namespace {

// A bundle folder of language folders with JSON tables, built per test; hooks are put back afterwards.
class L10nTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bundle = test::makeTempDir(QStringLiteral("bundle"));
        L10n::setBundlePath(bundle);
        L10n::setAppLanguageSource([this] { return appLanguage; });
        L10n::setSystemLanguageCode([this] { return systemCode; });
        L10n::setPreferredLanguages([this] { return preferred; });
        // The catalogue's rule: the code when listed, else the first entry of the same language, else "en".
        L10n::setLanguageSelection([](const QString& code) {
            const QStringList catalog {
                QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("pt-BR"), QStringLiteral("fr")};
            if (catalog.contains(code))
                return code;
            for (const QString& c : catalog) {
                if (c.section(QLatin1Char('-'), 0, 0).toLower() == code.section(QLatin1Char('-'), 0, 0).toLower())
                    return c;
            }
            return QStringLiteral("en");
        });
    }
    void TearDown() override
    {
        L10n::setBundlePath(QString());
        L10n::setAppLanguageSource({});
        L10n::setSystemLanguageCode({});
        L10n::setPreferredLanguages({});
        L10n::setLanguageSelection({});
    }

    void writeTable(const QString& language, const QString& table, const QJsonObject& entries)
    {
        QDir(bundle).mkpath(language);
        QFile f(QDir(bundle).filePath(language + QLatin1Char('/') + table + QStringLiteral(".json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(entries).toJson());
    }

    QString shell(const char* key, const char* defaultText)
    {
        return L10n::string(QString::fromUtf8(key), QStringLiteral("Shell"), QString::fromUtf8(defaultText));
    }

    QString bundle;
    QString appLanguage;
    QString systemCode = QStringLiteral("en");
    QStringList preferred {QStringLiteral("en-US")};
};

} // namespace

TEST_F(L10nTest, WithoutTablesEveryLookupGivesItsDefault)
{
    appLanguage = QStringLiteral("de");
    EXPECT_EQ(shell("shell.menu.quit", "Quit Tollvane"), QStringLiteral("Quit Tollvane"));
    L10n::setBundlePath(QString());
    EXPECT_EQ(shell("shell.menu.start_dictation", "Start Dictation"), QStringLiteral("Start Dictation"));
}

TEST_F(L10nTest, InAppLanguageIsTheTrimmedPreferenceElseTheCataloguesChoiceForTheSystem)
{
    const struct {
        const char* stored;
        const char* system;
        const char* expected;
    } cases[] = {
        {" de \n", "fr", "de"},
        {"", "pt", "pt-BR"},
        {"  \t", "fr", "fr"},
        {"", "", "en"},
        {"", "sv", "en"},
        {"pt-BR", "de", "pt-BR"},
    };
    for (const auto& c : cases) {
        appLanguage = QString::fromUtf8(c.stored);
        systemCode = QString::fromUtf8(c.system);
        EXPECT_EQ(L10n::inAppLanguage(), QLatin1String(c.expected)) << c.stored << "|" << c.system;
    }
}

TEST_F(L10nTest, LooksUpTheInAppLanguageThenTheBundlesOwnThenTheDefault)
{
    writeTable(QStringLiteral("de"), QStringLiteral("Shell"),
        {{QStringLiteral("shell.menu.quit"), QStringLiteral("Tollvane beenden")}});
    writeTable(QStringLiteral("fr"), QStringLiteral("Shell"),
        {{QStringLiteral("shell.menu.quit"), QStringLiteral("Quitter Tollvane")},
            {QStringLiteral("shell.menu.settings"), QStringLiteral("Réglages…")}});
    preferred = {QStringLiteral("fr-CA"), QStringLiteral("en")};

    appLanguage = QStringLiteral("de");
    EXPECT_EQ(shell("shell.menu.quit", "Quit Tollvane"), QStringLiteral("Tollvane beenden"));
    // a table of the in-app language without the key: the bundle's own localization answers
    EXPECT_EQ(shell("shell.menu.settings", "Settings…"), QStringLiteral("Réglages…"));
    // nobody has it
    EXPECT_EQ(shell("shell.menu.about", "About Tollvane"), QStringLiteral("About Tollvane"));
    // a table nobody has
    EXPECT_EQ(
        L10n::string(QStringLiteral("x.y"), QStringLiteral("Library"), QStringLiteral("Why")), QStringLiteral("Why"));
}

TEST_F(L10nTest, SwitchingTheLanguageTakesEffectOnTheNextLookup)
{
    writeTable(QStringLiteral("de"), QStringLiteral("Shell"), {{QStringLiteral("k.a"), QStringLiteral("Deutsch")}});
    writeTable(QStringLiteral("fr"), QStringLiteral("Shell"), {{QStringLiteral("k.a"), QStringLiteral("Français")}});
    appLanguage = QStringLiteral("de");
    EXPECT_EQ(shell("k.a", "English"), QStringLiteral("Deutsch"));
    appLanguage = QStringLiteral("fr");
    EXPECT_EQ(shell("k.a", "English"), QStringLiteral("Français"));
    appLanguage = QStringLiteral("en");
    EXPECT_EQ(shell("k.a", "English"), QStringLiteral("English"));
}

TEST_F(L10nTest, TranslationEqualToTheKeyOrEmptyCountsAsMissing)
{
    writeTable(QStringLiteral("de"), QStringLiteral("Shell"),
        {{QStringLiteral("k.same"), QStringLiteral("k.same")}, {QStringLiteral("k.empty"), QString()}});
    writeTable(QStringLiteral("fr"), QStringLiteral("Shell"),
        {{QStringLiteral("k.same"), QStringLiteral("Pareil")}, {QStringLiteral("k.empty"), QString()}});
    preferred = {QStringLiteral("fr")};
    appLanguage = QStringLiteral("de");
    EXPECT_EQ(shell("k.same", "Same"), QStringLiteral("Pareil"));
    EXPECT_EQ(shell("k.empty", "Empty"), QStringLiteral("Empty")); // the bundle's empty answer too
}

TEST_F(L10nTest, LanguageWithoutAFolderUsesTheBundleAndRemembersTheAbsence)
{
    writeTable(QStringLiteral("fr"), QStringLiteral("Shell"), {{QStringLiteral("k.a"), QStringLiteral("Français")}});
    preferred = {QStringLiteral("fr_FR")};
    appLanguage = QStringLiteral("it");
    EXPECT_EQ(shell("k.a", "English"), QStringLiteral("Français"));
    // a folder that appears later is not seen: the absence was cached for this bundle path
    writeTable(QStringLiteral("it"), QStringLiteral("Shell"), {{QStringLiteral("k.a"), QStringLiteral("Italiano")}});
    EXPECT_EQ(shell("k.a", "English"), QStringLiteral("Français"));
    // a new bundle path starts afresh
    const QString moved = bundle + QStringLiteral("-moved");
    ASSERT_TRUE(QDir().rename(bundle, moved));
    L10n::setBundlePath(moved);
    EXPECT_EQ(shell("k.a", "English"), QStringLiteral("Italiano"));
}

TEST_F(L10nTest, BundlePicksItsLocalizationFromThePreferredLanguages)
{
    writeTable(
        QStringLiteral("pt-BR"), QStringLiteral("Shell"), {{QStringLiteral("k.a"), QStringLiteral("Português")}});
    writeTable(QStringLiteral("zh-Hans"), QStringLiteral("Shell"), {{QStringLiteral("k.a"), QStringLiteral("中文")}});
    appLanguage = QStringLiteral("it"); // no folder, so the bundle's own pick answers
    const struct {
        QStringList preferred;
        const char* expected;
    } cases[] = {
        {{QStringLiteral("pt")}, "Português"},
        {{QStringLiteral("zh-Hans-CN")}, "中文"},
        {{QStringLiteral("sv-SE"), QStringLiteral("pt-PT")}, "Português"},
        {{QStringLiteral("en-GB"), QStringLiteral("pt-BR")}, "English"},
        {{}, "English"},
    };
    for (const auto& c : cases) {
        preferred = c.preferred;
        L10n::setBundlePath(QString()); // the pick is made once per bundle path
        L10n::setBundlePath(bundle);
        EXPECT_EQ(shell("k.a", "English"), QString::fromUtf8(c.expected)) << c.preferred.join(u',').toStdString();
    }
}

TEST_F(L10nTest, UnreadableTableCountsAsMissing)
{
    QDir(bundle).mkpath(QStringLiteral("de"));
    QFile f(QDir(bundle).filePath(QStringLiteral("de/Shell.json")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{ \"k.a\": \"Deutsch\", ");
    f.close();
    appLanguage = QStringLiteral("de");
    EXPECT_EQ(shell("k.a", "English"), QStringLiteral("English"));
}

TEST_F(L10nTest, LanguageCodeIsNeverTakenAsAPath)
{
    writeTable(QStringLiteral("secret"), QStringLiteral("Shell"), {{QStringLiteral("k.a"), QStringLiteral("leaked")}});
    const QString inner = QDir(bundle).filePath(QStringLiteral("inner"));
    QDir().mkpath(inner);
    L10n::setBundlePath(inner);
    appLanguage = QStringLiteral("../secret");
    EXPECT_EQ(shell("k.a", "English"), QStringLiteral("English"));
}

TEST(L10nPlaceholders, TranslationMustKeepItsDefaultsSlotsAndKinds)
{
    const struct {
        const char* translation;
        const char* defaultText;
        bool match;
    } cases[] = {
        {"%@ Notizen", "%@ notes", true},
        {"%d Notizen", "%@ notes", false},
        {"%2$d übersprungen, %1$d von %3$d", "fed %1$d of %3$d, skipped %2$d", true},
        {"%1$d von %3$d", "fed %1$d of %3$d, skipped %2$d", false},
        {"%@ und %@", "%@", false},
        {"keine", "%@ notes", false},
        {"Keine Notizen", "No notes", true},
        {"%s Notizen", "%@ notes", false},
        {"%n", "", false},
        {"%1$@ %@", "%@ %@", false}, // positional and sequential mixed
        {"%2$@ %1$@", "%@ %@", true},
        {"%1$@ et %1$@", "%@", true},
        {"%1$@ %1$d", "%@", false}, // one slot read as two kinds
        {"%0$@", "%@", false},
        {"100 %% fertig", "100%% done", true},
        {"50 % mehr", "50% more", false}, // "% m" is no placeholder the formatter knows
        {"am Ende %", "at the end", false},
        {"%5.1f", "%@", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(L10n::placeholdersMatch(QString::fromUtf8(c.translation), QString::fromUtf8(c.defaultText)), c.match)
            << c.translation << " vs " << c.defaultText;
}

TEST(L10nFormat, FormatsThePlaceholdersInUseWithoutALocale)
{
    using A = QList<L10n::Arg>;
    const struct {
        const char* pattern;
        A args;
        const char* expected;
    } cases[] = {
        {"%@ notes", {QStringLiteral("3")}, "3 notes"},
        {"fed %1$d of %3$d, skipped %2$d", {qint64(1), qint64(2), qint64(3)}, "fed 1 of 3, skipped 2"},
        {"%d words", {qint64(1234567)}, "1234567 words"},
        {"%d", {qint64(-5)}, "-5"},
        {"100%%", {}, "100%"},
        {"%@ and %@", {QStringLiteral("a"), QStringLiteral("%@")}, "a and %@"}, // arguments are not re-read
        {"%@", {}, "%@"},
        {"a %s b", {QStringLiteral("x")}, "a %s b"},
        {"trailing %", {}, "trailing %"},
        {"%2$@ %1$@", {QStringLiteral("world"), QStringLiteral("hello")}, "hello world"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(L10n::format(QString::fromUtf8(c.pattern), c.args), QString::fromUtf8(c.expected)) << c.pattern;
}

TEST_F(L10nTest, MismatchedTranslationFallsBackBeforeItReachesTheFormatter)
{
    // Translations that would hand an integer slot a text, or read an argument that is not there.
    writeTable(QStringLiteral("de"), QStringLiteral("Shell"),
        {{QStringLiteral("shell.transcriber.download"), QStringLiteral("%d wird geladen")},
            {QStringLiteral("shell.hud.count"), QStringLiteral("%1$d von %2$d")}});
    writeTable(QStringLiteral("fr"), QStringLiteral("Shell"),
        {{QStringLiteral("shell.transcriber.download"), QStringLiteral("Téléchargement de %@ et %@")}});
    preferred = {QStringLiteral("fr")};
    appLanguage = QStringLiteral("de");
    const QString pattern = shell("shell.transcriber.download", "Downloading %@");
    EXPECT_EQ(pattern, QStringLiteral("Downloading %@"));
    EXPECT_EQ(L10n::format(pattern, {QStringLiteral("small.en")}), QStringLiteral("Downloading small.en"));
    EXPECT_EQ(
        L10n::format(shell("shell.hud.count", "%1$d of %2$d"), {qint64(2), qint64(5)}), QStringLiteral("2 von 5"));
}

TEST_F(L10nTest, ReturnedTextsNameLinuxKeysAndPlaces)
{
    writeTable(QStringLiteral("de"), QStringLiteral("Library"),
        {{QStringLiteral("library.empty.hint"), QStringLiteral("Rechte ⌥-Taste halten; im Finder zeigen")}});
    appLanguage = QStringLiteral("de");
    EXPECT_EQ(L10n::string(QStringLiteral("library.empty.hint"), QStringLiteral("Library"),
                  QStringLiteral("Hold Right ⌥ and start talking.")),
        QStringLiteral("Rechte Alt-Taste halten; im Finder zeigen"));
    EXPECT_EQ(L10n::string(QStringLiteral("library.share.reveal"), QStringLiteral("Library"),
                  QStringLiteral("Show in Finder (⇧⌘R)")),
        QStringLiteral("Show in the file manager (Ctrl+Shift+R)"));
}

TEST_F(L10nTest, ConcurrentLookupsWhileTheLanguageChanges)
{
    writeTable(QStringLiteral("de"), QStringLiteral("Shell"), {{QStringLiteral("k.a"), QStringLiteral("Deutsch")}});
    writeTable(QStringLiteral("fr"), QStringLiteral("Shell"), {{QStringLiteral("k.a"), QStringLiteral("Français")}});
    std::atomic<int> flip {0};
    L10n::setAppLanguageSource([&] { return flip.load() % 2 ? QStringLiteral("fr") : QStringLiteral("de"); });
    std::atomic<int> bad {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                const QString s = shell("k.a", "English");
                if (s != QStringLiteral("Deutsch") && s != QStringLiteral("Français"))
                    ++bad;
                ++flip;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(bad.load(), 0);
}
