#include "foundation/NotificationCenter.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "platform/settings/QSettingsUserDefaults.h"
#include "platform/paths/AppPaths.h"
#include "testing/TestEnv.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace tollvane;

namespace {

enum class Kind { memory, file };

class UserDefaultsContract : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override
    {
        if (GetParam() == Kind::memory)
            m_defaults = std::make_unique<MemoryUserDefaults>();
        else
            m_defaults = std::make_unique<QSettingsUserDefaults>(test::makeTempDir() + QStringLiteral("/prefs.json"));
    }
    UserDefaults& d() { return *m_defaults; }
    std::unique_ptr<UserDefaults> m_defaults;
};

QString readFile(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

} // namespace

TEST_P(UserDefaultsContract, UnsetKeysReadAsAbsentFalseAndZero)
{
    EXPECT_FALSE(d().contains(QStringLiteral("missing")));
    EXPECT_FALSE(d().object(QStringLiteral("missing")).isValid());
    EXPECT_EQ(d().string(QStringLiteral("missing")), std::nullopt);
    EXPECT_FALSE(d().boolean(QStringLiteral("missing")));
    EXPECT_EQ(d().integer(QStringLiteral("missing")), 0);
    EXPECT_EQ(d().doubleValue(QStringLiteral("missing")), 0.0);
    EXPECT_EQ(d().dictionary(QStringLiteral("missing")), std::nullopt);
}

TEST_P(UserDefaultsContract, KeepsEachValueType)
{
    d().set(QStringLiteral("flag"), false);
    d().set(QStringLiteral("count"), qint64(42));
    d().set(QStringLiteral("stamp"), 1752739200.25);
    d().set(QStringLiteral("name"), QStringLiteral("  spaced  "));
    d().set(QStringLiteral("map"), QVariantMap {{QStringLiteral("email"), QStringLiteral("formal")}});

    EXPECT_TRUE(d().contains(QStringLiteral("flag")));
    EXPECT_EQ(d().object(QStringLiteral("flag")).typeId(), QMetaType::Bool);
    EXPECT_FALSE(d().boolean(QStringLiteral("flag")));
    EXPECT_EQ(d().integer(QStringLiteral("count")), 42);
    EXPECT_DOUBLE_EQ(d().doubleValue(QStringLiteral("stamp")), 1752739200.25);
    EXPECT_EQ(d().string(QStringLiteral("name")), QStringLiteral("  spaced  "));
    const auto map = d().dictionary(QStringLiteral("map"));
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(map->value(QStringLiteral("email")).toString(), QStringLiteral("formal"));
}

TEST_P(UserDefaultsContract, ConvertsBetweenTypesAsUserDefaultsDo)
{
    struct Case {
        QVariant stored;
        std::optional<QString> asString;
        bool asBool;
        qint64 asInteger;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("YES"), QStringLiteral("YES"), true, 0},
        {QStringLiteral(" true"), QStringLiteral(" true"), true, 0},
        {QStringLiteral("no"), QStringLiteral("no"), false, 0},
        {QStringLiteral("12abc"), QStringLiteral("12abc"), true, 12},
        {QStringLiteral(""), QStringLiteral(""), false, 0},
        {qint64(3), QStringLiteral("3"), true, 3},
        {qint64(0), QStringLiteral("0"), false, 0},
        {true, QStringLiteral("1"), true, 1},
        {QVariantMap {}, std::nullopt, false, 0},
    };
    for (const auto& c : cases) {
        d().set(QStringLiteral("k"), c.stored);
        SCOPED_TRACE(c.stored.toString().toStdString());
        EXPECT_EQ(d().string(QStringLiteral("k")), c.asString);
        EXPECT_EQ(d().boolean(QStringLiteral("k")), c.asBool);
        EXPECT_EQ(d().integer(QStringLiteral("k")), c.asInteger);
    }
}

TEST_P(UserDefaultsContract, RemovingAndSettingInvalidBothClearTheKey)
{
    d().set(QStringLiteral("a"), QStringLiteral("x"));
    d().set(QStringLiteral("b"), QStringLiteral("y"));
    d().remove(QStringLiteral("a"));
    d().set(QStringLiteral("b"), QVariant());
    EXPECT_FALSE(d().contains(QStringLiteral("a")));
    EXPECT_FALSE(d().contains(QStringLiteral("b")));
    d().remove(QStringLiteral("never-set")); // no error
}

TEST_P(UserDefaultsContract, EveryWriteAnnouncesItsKey)
{
    QStringList keys;
    NotificationObservation watch(
        QString::fromLatin1(UserDefaults::didChangeNotification),
        [&](const Notification& n) { keys << n.userInfo.value(QStringLiteral("key")).toString(); }, &d());
    d().set(QStringLiteral("hudSurfaceMode"), QStringLiteral("docked"));
    d().set(QStringLiteral("appearance"), QVariant());
    d().remove(QStringLiteral("vaultFolderPath"));
    EXPECT_EQ(keys,
        (QStringList {
            QStringLiteral("hudSurfaceMode"), QStringLiteral("appearance"), QStringLiteral("vaultFolderPath")}));
}

TEST_P(UserDefaultsContract, WritesFromManyThreadsAllLand)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 25; ++i) {
                d().set(QStringLiteral("t%1.k%2").arg(t).arg(i), qint64(i));
                (void)d().integer(QStringLiteral("t%1.k%2").arg((t + 1) % 4).arg(i));
            }
        });
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 25; ++i)
            ASSERT_EQ(d().integer(QStringLiteral("t%1.k%2").arg(t).arg(i)), i);
}

INSTANTIATE_TEST_SUITE_P(Both, UserDefaultsContract, ::testing::Values(Kind::memory, Kind::file),
    [](const auto& info) { return info.param == Kind::memory ? "memory" : "file"; });

TEST(QSettingsUserDefaults, WritesReadableJsonAtOnceAndAnotherInstanceSeesIt)
{
    const QString path = test::makeTempDir() + QStringLiteral("/sub/prefs.json");
    QSettingsUserDefaults a(path);
    a.set(QStringLiteral("hasOnboarded"), true);
    a.set(QStringLiteral("panelOrigin.hud"), QStringLiteral("10,20"));

    const QJsonObject onDisk = QJsonDocument::fromJson(readFile(path).toUtf8()).object();
    EXPECT_EQ(onDisk.value(QStringLiteral("hasOnboarded")), QJsonValue(true));
    EXPECT_EQ(onDisk.value(QStringLiteral("panelOrigin.hud")), QJsonValue(QStringLiteral("10,20")));

    QSettingsUserDefaults b(path);
    EXPECT_TRUE(b.boolean(QStringLiteral("hasOnboarded")));
    b.remove(QStringLiteral("hasOnboarded"));
    EXPECT_FALSE(a.contains(QStringLiteral("hasOnboarded")));
}

TEST(QSettingsUserDefaults, PicksUpAFileChangedByAnotherWriter)
{
    const QString path = test::makeTempDir() + QStringLiteral("/prefs.json");
    QSettingsUserDefaults d(path);
    d.set(QStringLiteral("model"), QStringLiteral("small.en"));
    EXPECT_EQ(d.string(QStringLiteral("model")), QStringLiteral("small.en")); // read, and kept
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(R"({"model": "base.en"})");
    // Modification times can share a second with the first write; make the change visible.
    f.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
    f.close();
    EXPECT_EQ(d.string(QStringLiteral("model")), QStringLiteral("base.en"));
}

TEST(QSettingsUserDefaults, AMalformedFileIsKeptAsideWhenTheNextWriteComes)
{
    const QString dir = test::makeTempDir();
    const QString path = dir + QStringLiteral("/prefs.json");
    const QByteArray broken = R"({"hasOnboarded": true, "vaultFolderPath": )";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(broken);
    }
    QSettingsUserDefaults d(path);
    EXPECT_FALSE(d.contains(QStringLiteral("hasOnboarded")));
    d.set(QStringLiteral("appearance"), QStringLiteral("dark"));
    EXPECT_EQ(d.string(QStringLiteral("appearance")), QStringLiteral("dark"));
    const QStringList aside = QDir(dir).entryList({QStringLiteral("prefs.json.unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(QDir(dir).filePath(aside.first())).toUtf8(), broken);
}

TEST(QSettingsUserDefaults, StandardLivesInThePreferencesFolder)
{
    EXPECT_EQ(QSettingsUserDefaults::defaultFilePath(),
        test::testHome() + QStringLiteral("/.config/Marrowbeck/preferences.json"));
    auto memory = std::make_shared<MemoryUserDefaults>();
    UserDefaults::setStandard(memory);
    UserDefaults::standard().set(QStringLiteral("x"), 1);
    EXPECT_TRUE(memory->contains(QStringLiteral("x")));
    UserDefaults::setStandard(nullptr);
    EXPECT_FALSE(UserDefaults::standard().contains(QStringLiteral("x")));
}

// The preferences name accounts, folders and providers; the file was 0644 in a 0755 folder.
TEST(QSettingsUserDefaultsFile, PreferencesAreTheUsersAlone)
{
    const mode_t old = ::umask(022);
    QSettingsUserDefaults defaults(QSettingsUserDefaults::defaultFilePath());
    defaults.set(QStringLiteral("k"), QStringLiteral("v"));
    ::umask(old);
    const auto modeOf = [](const QString& path) {
        struct stat st { };
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    EXPECT_EQ(modeOf(AppPaths::preferencesDir()), 0700);
    EXPECT_EQ(modeOf(QSettingsUserDefaults::defaultFilePath()), 0600);
}
