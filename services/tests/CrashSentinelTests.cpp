#include "services/CrashSentinel.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tollvane;

namespace {

class CrashSentinelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = test::makeTempDir() + QStringLiteral("/Marrowbeck");
        CrashSentinel::setErrorAreaRecognizer([](const QString& text) {
            static const QStringList areas = {
                QStringLiteral("vault"), QStringLiteral("update"), QStringLiteral("auth"), QStringLiteral("cleanup")};
            return areas.contains(text);
        });
    }
    void TearDown() override { CrashSentinel::setErrorAreaRecognizer(nullptr); }

    QString marker() const { return QDir(m_dir).filePath(QStringLiteral("crash-sentinel")); }
    QString breadcrumb() const { return QDir(m_dir).filePath(QStringLiteral("last-breadcrumb")); }
    static QString read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<absent>");
    }
    void writeRaw(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(m_dir);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QString m_dir;
};

} // namespace

TEST_F(CrashSentinelTest, LaunchDecisionTable)
{
    struct Case {
        std::optional<QString> marker;
        std::optional<QString> verdict;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("vault\n"), QStringLiteral("vault")},
        {QStringLiteral("  update "), QStringLiteral("update")},
        {QStringLiteral("oops"), QStringLiteral("none")},
        {QStringLiteral("Vault"), QStringLiteral("none")},
        {QString(), QStringLiteral("none")},
        {QStringLiteral(" \n "), QStringLiteral("none")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CrashSentinel::launchDecision(c.marker), c.verdict) << c.marker.value_or("<nothing>").toStdString();
}

TEST_F(CrashSentinelTest, AFirstLaunchIsCleanAndLeavesAnArmedMarker)
{
    const CrashSentinel sentinel(m_dir);
    EXPECT_EQ(sentinel.consumeBreadcrumb(), std::nullopt);
    EXPECT_EQ(sentinel.consumeAndRearm(), std::nullopt);
    EXPECT_EQ(read(marker()), QString());
}

TEST_F(CrashSentinelTest, ARunsLifeReadsBackAsTheNextLaunchsVerdict)
{
    const CrashSentinel sentinel(m_dir);
    sentinel.consumeAndRearm();
    // Crash without a reported error.
    EXPECT_EQ(CrashSentinel(m_dir).consumeAndRearm(), QStringLiteral("none"));
    // Reported errors overwrite each other; the last one's area is the verdict.
    sentinel.record(QStringLiteral("cleanup"));
    sentinel.record(QStringLiteral("vault"));
    EXPECT_EQ(CrashSentinel(m_dir).consumeAndRearm(), QStringLiteral("vault"));
    // A clean termination.
    sentinel.record(QStringLiteral("auth"));
    sentinel.recordBreadcrumb({QStringLiteral("Inbox/Plan.md"), false});
    sentinel.clear();
    EXPECT_FALSE(QFile::exists(marker()));
    EXPECT_FALSE(QFile::exists(breadcrumb()));
    EXPECT_EQ(CrashSentinel(m_dir).consumeAndRearm(), std::nullopt);
    sentinel.clear();
    sentinel.clear(); // nothing there: no error
}

TEST_F(CrashSentinelTest, TheBreadcrumbNamesTheNoteNeverItsText)
{
    const CrashSentinel sentinel(m_dir);
    sentinel.recordBreadcrumb({QStringLiteral("  Meetings/2026-07-17 Standup.mdlock "), true});
    EXPECT_EQ(read(breadcrumb()), QStringLiteral("Meetings/2026-07-17 Standup.mdlock [meeting]"));
    sentinel.recordBreadcrumb({QStringLiteral("Projects/Roadmap.md"), false});
    EXPECT_EQ(sentinel.consumeBreadcrumb(), QStringLiteral("Projects/Roadmap.md [note]"));
    EXPECT_FALSE(QFile::exists(breadcrumb()));
    EXPECT_EQ(sentinel.consumeBreadcrumb(), std::nullopt);
    sentinel.recordBreadcrumb({QStringLiteral("  \n"), false});
    EXPECT_EQ(read(breadcrumb()), QStringLiteral("unknown [note]"));
}

TEST_F(CrashSentinelTest, BreadcrumbCleanUpKeepsOneLineOf200Characters)
{
    QString longText;
    for (int i = 0; i < 30; ++i)
        longText += QStringLiteral("line %1\r\n").arg(i, 2, 10, QLatin1Char('0')); // 300 characters
    const QString cleaned = CrashSentinel::cleanBreadcrumb(longText);
    EXPECT_EQ(cleaned.size(), 200);
    EXPECT_FALSE(cleaned.contains(u'\n'));
    EXPECT_FALSE(cleaned.contains(u'\r'));
    EXPECT_TRUE(cleaned.startsWith(QStringLiteral("line 00  line 01")));
    EXPECT_EQ(CrashSentinel::cleanBreadcrumb(QStringLiteral(" \n\r\n ")), QString());

    // User-perceived characters: a flag or an accented letter in decomposed form counts once.
    QString graphemes;
    for (int i = 0; i < 250; ++i)
        graphemes += QStringLiteral("e\u0301");
    EXPECT_EQ(CrashSentinel::cleanBreadcrumb(graphemes).size(), 400);

    // A breadcrumb file of an older build may hold anything; consuming cleans it the same way.
    writeRaw(breadcrumb(), longText.toUtf8());
    EXPECT_EQ(CrashSentinel(m_dir).consumeBreadcrumb(), cleaned);
    writeRaw(breadcrumb(), " \n\n ");
    EXPECT_EQ(CrashSentinel(m_dir).consumeBreadcrumb(), std::nullopt);
    EXPECT_FALSE(QFile::exists(breadcrumb()));
}

TEST_F(CrashSentinelTest, AnUnreadableMarkerCountsAsAbsent)
{
    writeRaw(marker(), QByteArray("\xff\xfe\xfd", 3));
    EXPECT_EQ(CrashSentinel(m_dir).consumeAndRearm(), std::nullopt);
    EXPECT_EQ(read(marker()), QString());
}

TEST_F(CrashSentinelTest, AFolderThatCannotBeMadeRaisesNothing)
{
    const QString blocker = test::makeTempDir() + QStringLiteral("/file");
    writeRaw(blocker, "x");
    const CrashSentinel sentinel(blocker + QStringLiteral("/Marrowbeck"));
    sentinel.record(QStringLiteral("vault"));
    sentinel.recordBreadcrumb({QStringLiteral("a.md"), false});
    EXPECT_EQ(sentinel.consumeAndRearm(), std::nullopt);
    EXPECT_EQ(sentinel.consumeBreadcrumb(), std::nullopt);
    sentinel.clear();
}

TEST_F(CrashSentinelTest, WithoutAnAreaRecognizerEveryUncleanVerdictIsNone)
{
    CrashSentinel::setErrorAreaRecognizer(nullptr);
    EXPECT_EQ(CrashSentinel::launchDecision(QStringLiteral("vault")), QStringLiteral("none"));
}

TEST(CrashSentinelDefaults, LivesInTheApplicationSupportFolder)
{
    EXPECT_EQ(CrashSentinel::defaultDir(), test::testHome() + QStringLiteral("/.local/share/Marrowbeck"));
}

// The marker and the breadcrumb (which names the last opened note) were 0644 in a 0755 folder.
TEST(CrashSentinelFiles, MarkerAndBreadcrumbAreTheUsersAlone)
{
    const mode_t old = ::umask(022);
    const CrashSentinel sentinel;
    sentinel.record(QStringLiteral("vault"));
    sentinel.recordBreadcrumb({QStringLiteral("Notes/secret plans.md")});
    ::umask(old);
    const auto modeOf = [](const QString& path) {
        struct stat st { };
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    EXPECT_EQ(modeOf(sentinel.dir()), 0700);
    EXPECT_EQ(modeOf(QDir(sentinel.dir()).filePath(QString::fromLatin1(CrashSentinel::markerFileName))), 0600);
    EXPECT_EQ(modeOf(QDir(sentinel.dir()).filePath(QString::fromLatin1(CrashSentinel::breadcrumbFileName))), 0600);
}
