#include "platform/notify/MemoryDesktopNotifications.h"
#include "services/AppVersion.h"
#include "services/Notifier.h"
#include "services/SharedData.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QSet<QString> filesUnder(const QString& root)
{
    QSet<QString> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out.insert(QDir(root).relativeFilePath(path));
    }
    return out;
}

const SharedResource kPrompt {QStringLiteral("shared/prompts"), QStringLiteral("probe"), QStringLiteral("md")};

} // namespace

TEST(AppVersion, NormalizesTheVersionEntries)
{
    struct Case {
        std::optional<QString> entry;
        QString expected;
    };
    const std::vector<Case> cases = {
        {QStringLiteral(" 1.4.2\n"), QStringLiteral("1.4.2")},
        {QStringLiteral("   "), QStringLiteral("0.0")},
        {QString(), QStringLiteral("0.0")},
        {std::nullopt, QStringLiteral("0.0")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppVersion::normalized(c.entry, QStringLiteral("0.0")), c.expected);
    EXPECT_FALSE(AppVersion::shortVersion().isEmpty());
    EXPECT_FALSE(AppVersion::build().isEmpty());
}

TEST(SharedData, EveryResourceTheProgramReadsIsCompiledIn)
{
    for (const SharedResource& resource : SharedData::bundled()) {
        SCOPED_TRACE(resource.label().toStdString());
        const auto path = SharedData::locate(resource, {QStringLiteral(":/")});
        ASSERT_TRUE(path.isOk()) << path.error().toStdString();
        const auto text = SharedData::readText(path.value(), resource.label());
        ASSERT_TRUE(text.isOk()) << text.error().toStdString();
        EXPECT_FALSE(text.value().trimmed().isEmpty());
    }
}

TEST(SharedData, EveryFileInTheResourceFolderIsRegisteredAndNoRegisteredFileIsMissing)
{
    const QSet<QString> onDisk = filesUnder(test::sourcePath(QStringLiteral("services/resources/shared")));
    SharedData::resourceRootCandidates(); // registers the compiled resources
    const QSet<QString> compiled = filesUnder(QStringLiteral(":/shared"));
    EXPECT_FALSE(onDisk.isEmpty());
    EXPECT_EQ(onDisk, compiled) << "services/resources/shared.qrc must list exactly the files under services/resources/shared";
    QSet<QString> read;
    for (const SharedResource& resource : SharedData::bundled())
        read.insert(resource.label().mid(QStringLiteral("shared/").size()));
    EXPECT_EQ(read, compiled) << "SharedData::bundled() must name every compiled-in resource";
}

TEST(SharedData, CandidatesStartWithTheCompiledResourcesAndHaveNoRepeats)
{
    const QStringList roots = SharedData::resourceRootCandidates();
    ASSERT_FALSE(roots.isEmpty());
    EXPECT_EQ(roots.first(), QStringLiteral(":/"));
    EXPECT_EQ(QSet<QString>(roots.begin(), roots.end()).size(), roots.size());
    EXPECT_TRUE(roots.contains(QDir::currentPath()));
}

TEST(SharedData, TheFirstFolderHoldingTheResourceWins)
{
    const QString first = test::makeTempDir(), second = test::makeTempDir();
    writeFile(second + QStringLiteral("/shared/prompts/probe.md"), "second");
    EXPECT_EQ(
        SharedData::locate(kPrompt, {first, second}).value(), second + QStringLiteral("/shared/prompts/probe.md"));
    writeFile(first + QStringLiteral("/shared/prompts/probe.md"), "first");
    EXPECT_EQ(SharedData::locate(kPrompt, {first, second}).value(), first + QStringLiteral("/shared/prompts/probe.md"));
    // The compiled-in copy comes before one next to the executable.
    const SharedResource glossary = SharedData::bundled().first();
    writeFile(first + u'/' + glossary.label(), "shadow");
    EXPECT_EQ(
        SharedData::locate(glossary, {QStringLiteral(":/"), first}).value(), QStringLiteral(":/") + glossary.label());
}

TEST(SharedData, AMissingResourceNamesItselfAndEveryFolderTried)
{
    const auto missing
        = SharedData::locate(kPrompt, {QStringLiteral(":/"), QStringLiteral("/opt/a"), QStringLiteral("/b")});
    ASSERT_FALSE(missing.isOk());
    EXPECT_TRUE(missing.error().startsWith(
        QStringLiteral("shared/ resource missing: shared/prompts/probe.md (checked [\":/\", \"/opt/a\", \"/b\"]) ")))
        << missing.error().toStdString();
    EXPECT_TRUE(missing.error().contains(QStringLiteral("services/resources/shared.qrc")));
}

TEST(SharedData, ReadsUtf8AndDropsExactlyOneTrailingLineFeed)
{
    const QString dir = test::makeTempDir();
    struct Case {
        QByteArray bytes;
        QString text;
    };
    const std::vector<Case> cases = {
        {"Rule one.\n\n", QStringLiteral("Rule one.\n")},
        {"Rule one.\n", QStringLiteral("Rule one.")},
        {"Rule one.", QStringLiteral("Rule one.")},
        {"caf\xc3\xa9\r\n", QStringLiteral("café\r")},
        {"", QString()},
    };
    for (const auto& c : cases) {
        writeFile(dir + QStringLiteral("/p.md"), c.bytes);
        EXPECT_EQ(SharedData::readText(dir + QStringLiteral("/p.md"), QStringLiteral("p")).value(), c.text);
    }
    writeFile(dir + QStringLiteral("/bad.md"), QByteArray("\xc3\x28 broken", 9));
    const auto bad = SharedData::readText(dir + QStringLiteral("/bad.md"), QStringLiteral("shared/prompts/bad.md"));
    ASSERT_FALSE(bad.isOk());
    EXPECT_EQ(bad.error(), QStringLiteral("shared/ resource unreadable: shared/prompts/bad.md at %1/bad.md").arg(dir));
}

TEST(SharedData, GlossaryKeepsNonEmptyLinesInOrderUntrimmed)
{
    EXPECT_EQ(SharedData::parseGlossary(QStringLiteral("Kubernetes\n\n\n PostgreSQL\nTypeScript")),
        (QStringList {QStringLiteral("Kubernetes"), QStringLiteral(" PostgreSQL"), QStringLiteral("TypeScript")}));
    const QStringList builtin = SharedData::glossaryBuiltinTerms();
    EXPECT_GT(builtin.size(), 10);
    EXPECT_TRUE(builtin.contains(QStringLiteral("Kubernetes")));
}

TEST(SharedDataDeathTest, AMissingResourceStopsTheProgramWithItsMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        SharedData::loadText(QStringLiteral("no-such-prompt"), QStringLiteral("md"), QStringLiteral("shared/prompts")),
        "shared/ resource missing: shared/prompts/no-such-prompt.md \\(checked \\[\":/\"");
}

TEST(Notifier, EveryWarningIsItsOwnNotice)
{
    auto notifications = std::make_shared<MemoryDesktopNotifications>();
    DesktopNotifications::setShared(notifications);
    Notifier::warn(QStringLiteral("Tollvane can't paste yet"), QStringLiteral("Accessibility access is off."));
    Notifier::warn(QStringLiteral("Tollvane can't paste yet"), QStringLiteral("Accessibility access is off."));
    DesktopNotifications::setShared(nullptr);

    const auto posted = notifications->posted();
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(posted[0].title, QStringLiteral("Tollvane can't paste yet"));
    EXPECT_EQ(posted[0].body, QStringLiteral("Accessibility access is off."));
    EXPECT_TRUE(posted[0].withSound);
    EXPECT_NE(posted[0].identifier, posted[1].identifier);
    EXPECT_FALSE(posted[0].identifier.isEmpty());
}
