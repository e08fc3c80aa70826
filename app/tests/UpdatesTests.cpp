#include "app/UpdateBadge.h"
#include "app/UpdaterModel.h"
#include "diagnostics/AnalyticsEvent.h"
#include "diagnostics/ErrorReporter.h"
#include "platform/settings/UserDefaults.h"
#include "services/ShellLog.h"
#include "testing/FakeHttpServer.h"
#include "testing/TestEnv.h"
#include "vault/browser/VaultBrowserModel.h"
#include "vault/folders/SidebarStateStore.h"
#include "window/sidebar/views/SidebarViews.h"
#include "window/nav/WindowNav.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace tollvane;

TEST(UpdateBadge, ShowsOnlyForANumericallyNewerVersionOutsideTheInstallFlow)
{
    const struct {
        const char* running;
        std::optional<QString> found;
        bool flow;
        std::optional<QString> label;
    } cases[] = {
        {"1.9", QStringLiteral("1.10"), false, QStringLiteral("Update to 1.10")},
        {"2.0", QStringLiteral("v2.0"), false, std::nullopt},
        {"2.0", QStringLiteral("v2.1"), false, QStringLiteral("Update to v2.1")},
        {"2.0.1", QStringLiteral("2.0.1-beta"), false, std::nullopt},
        {"1.2.3", QStringLiteral("1.2.3.4"), false, std::nullopt},
        {"1.0", QStringLiteral("V3.0"), false, std::nullopt},
        {"1.0", QStringLiteral("2.0"), true, std::nullopt},
        {"1.0", std::nullopt, false, std::nullopt},
        {"", QStringLiteral("0.0.1"), false, QStringLiteral("Update to 0.0.1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.running) + " -> " + c.found.value_or(QStringLiteral("-")).toStdString());
        EXPECT_EQ(UpdateBadge::decide(QString::fromLatin1(c.running), c.found, c.flow).label, c.label);
    }
}

namespace {

class UpdaterModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ShellLog::install([this](const QString& line) { m_log << line; }, [] {});
        ErrorReporter::setCapture([this](const AnalyticsEvent& event) { m_reports << event.values().value(1); });
    }
    void TearDown() override
    {
        ShellLog::install(nullptr, nullptr);
        ErrorReporter::setCapture(nullptr);
    }
    QStringList m_log;
    QStringList m_reports;
};

QByteArray feedWith(const char* version)
{
    return QByteArray("<rss><channel><item><enclosure url=\"https://example.invalid/t\" version=\"") + version
        + "\"/></item></channel></rss>";
}

} // namespace

TEST_F(UpdaterModelTest, WithoutAFeedTheCheckSaysUpdatesComeFromThePackageManager)
{
    UpdaterModel model(std::nullopt, QStringLiteral("1.0.0"));
    QString answer;
    QObject::connect(&model, &UpdaterModel::checkAnswered, [&](const QString& text) { answer = text; });
    model.checkForUpdates();
    EXPECT_EQ(answer, QStringLiteral("Updates for Tollvane come from your system's package manager."));
    EXPECT_FALSE(model.isInstallFlowActive());
}

TEST_F(UpdaterModelTest, AUserCheckOnLoopbackFindsTheVersionAndEndsTheFlow)
{
    test::FakeHttpServer server;
    server.enqueue("GET", "/appcast.xml", test::FakeHttpResponse::text(200, feedWith("1.2.0")));
    server.enqueue("GET", "/appcast.xml", test::FakeHttpResponse::text(200, feedWith("1.2.0")));
    server.enqueue("GET", "/appcast.xml", test::FakeHttpResponse::text(200, feedWith("1.0.0")));
    UpdaterModel model(server.url(QStringLiteral("/appcast.xml")), QStringLiteral("1.0.0"));
    int changes = 0;
    QObject::connect(&model, &UpdaterModel::changed, [&] { ++changes; });
    QString answer;
    QObject::connect(&model, &UpdaterModel::checkAnswered, [&](const QString& text) { answer = text; });

    model.checkForUpdates();
    EXPECT_TRUE(model.isInstallFlowActive());
    EXPECT_FALSE(model.canCheckForUpdates());
    ASSERT_TRUE(test::waitFor([&] { return !model.isInstallFlowActive(); }, 10000));
    EXPECT_EQ(model.availableUpdateVersion(), QStringLiteral("1.2.0"));
    EXPECT_TRUE(model.canCheckForUpdates());
    EXPECT_TRUE(answer.contains(QStringLiteral("1.2.0")));
    EXPECT_TRUE(m_log.contains(QStringLiteral("[update.found version=1.2.0]")));

    // A probe finding the same version writes nothing; one finding nothing newer clears it.
    const int before = changes;
    answer.clear();
    model.probe();
    ASSERT_TRUE(test::waitFor([&] { return server.requests().size() == 2; }, 10000));
    test::waitFor([&] { return m_log.count(QStringLiteral("[update.found version=1.2.0]")) == 2; }, 5000);
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, before);
    EXPECT_TRUE(answer.isEmpty()); // a probe shows nothing
    model.probe();
    ASSERT_TRUE(test::waitFor([&] { return !model.availableUpdateVersion(); }, 10000));
    EXPECT_TRUE(m_log.contains(QStringLiteral("[update.check_no_update]")));
}

TEST_F(UpdaterModelTest, TheSidebarBadgeShowsAFoundVersionAndHidesWhileTheUsersFlowRuns)
{
    test::FakeHttpServer server;
    server.enqueue("GET", "/appcast.xml", test::FakeHttpResponse::text(200, feedWith("1.2.0")));
    server.enqueue("GET", "/appcast.xml", test::FakeHttpResponse::text(200, feedWith("1.2.0")));
    UpdaterModel model(server.url(QStringLiteral("/appcast.xml")), QStringLiteral("1.0.0"));
    SidebarStateStore store(UserDefaults::standard());
    VaultBrowserModel library(store);
    WindowNav nav(library);
    SidebarView sidebar(library, nav, store, ColorScheme::dark, {});
    UpdateBadge::feed(sidebar, model, QStringLiteral("1.0.0"));
    EXPECT_TRUE(sidebar.updateBadge()->isHidden());

    model.probe();
    ASSERT_TRUE(test::waitFor([&] { return !sidebar.updateBadge()->isHidden(); }, 10000));
    EXPECT_EQ(sidebar.updateBadge()->text(), QStringLiteral("Update to 1.2.0"));

    // The click starts the user's check: hidden while it runs, back once it ends with the same version.
    sidebar.updateBadge()->click();
    EXPECT_TRUE(model.isInstallFlowActive());
    EXPECT_TRUE(sidebar.updateBadge()->isHidden());
    ASSERT_TRUE(test::waitFor([&] { return !model.isInstallFlowActive(); }, 10000));
    EXPECT_FALSE(sidebar.updateBadge()->isHidden());
    EXPECT_EQ(server.requests().size(), 2);

    // Running that version already: no badge.
    SidebarView current(library, nav, store, ColorScheme::light, {});
    UpdateBadge::feed(current, model, QStringLiteral("v1.2"));
    EXPECT_TRUE(current.updateBadge()->isHidden());
}

TEST_F(UpdaterModelTest, AbortsAreLoggedAndReportedByTheirCode)
{
    UpdaterModel model(std::nullopt, QStringLiteral("1.0.0"));
    const struct {
        int code;
        const char* line;
        const char* reported;
    } cases[] = {
        {1001, nullptr, nullptr},
        {4007, nullptr, nullptr},
        {4004, "[update.error stage=relaunch message=boom]", "update_relaunch_failed"},
        {1002, "[update.error stage=found message=boom]", "update_check_failed"},
        {2005, "[update.error stage=download message=boom]", "update_download_failed"},
        {3001, "[update.error stage=install message=boom]", "update_install_failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        m_log.clear();
        m_reports.clear();
        model.didAbortWithError(c.code, QStringLiteral("boom"));
        EXPECT_EQ(m_log, c.line ? QStringList {QString::fromLatin1(c.line)} : QStringList {});
        EXPECT_EQ(m_reports, c.reported ? QStringList {QString::fromLatin1(c.reported)} : QStringList {});
    }
    EXPECT_FALSE(UpdateRelaunchState::shared().pending());
}

// The folder may hold any character; the shell gets the path as a parameter, never as code.
TEST(AppRelauncher, AProgramPathWithShellCharactersStartsIntact)
{
    const QString dir = test::makeTempDir(QStringLiteral("odd \" $HOME `x`"));
    const QString program = dir + QStringLiteral("/tollvane");
    const QString marker = dir + QStringLiteral("/ran");
    {
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n");
    }
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"), AppRelauncher::shellArguments(program));
    ASSERT_TRUE(shell.waitForFinished(5000));
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(marker));
}
