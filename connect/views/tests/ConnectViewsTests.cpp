#include "connect/SecondBrainDoorService.h"
#include "connect/views/ConnectAIPaneView.h"
#include "connect/views/SecondBrainConsentSheet.h"
#include "platform/paths/AppPaths.h"
#include "testing/TestEnv.h"
#include "vault/tests/VaultFixture.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace tollvane;
using Row = SecondBrainDoorClientRowPresentation::Row;

namespace {

Row paneRow(const QString& id)
{
    return {id, id.toUpper(), "Allowed", {}};
}

} // namespace

TEST(ConnectAIPaneView, ClientsSectionOnlyWithClientsAndOneRuleBetweenRows)
{
    QStringList revoked;
    ConnectAIPaneView pane({"prompt", {}}, {}, [&](const QString& id) { revoked << id; }, ColorScheme::light);
    pane.resize(560, 700);
    pane.show();
    EXPECT_FALSE(pane.findChild<QWidget*>("agentDoorClients")->isVisible());
    EXPECT_EQ(pane.findChild<QLabel*>("agentDoorStep2")->text(), "2. Paste it into a new chat with your agent.");

    const struct {
        QStringList ids;
        int rules;
    } cases[] = {{{"claude"}, 0}, {{"claude", "codex", "cursor"}, 2}};
    for (const auto& c : cases) {
        QList<Row> rows;
        for (const QString& id : c.ids)
            rows << paneRow(id);
        pane.setContent({"prompt", rows});
        EXPECT_TRUE(pane.findChild<QWidget*>("agentDoorClients")->isVisible());
        EXPECT_EQ(pane.findChildren<QFrame*>("agentDoorRule").size(), c.rules);
        EXPECT_EQ(pane.findChildren<QLabel*>("agentDoorPill").size(), c.ids.size());
    }
    pane.revokeButton("codex")->click();
    EXPECT_EQ(revoked, QStringList {"codex"});
    EXPECT_EQ(pane.content().clients.size(), 3) << "the pane waits for its host's new list";
}

TEST(ConnectAIPaneView, CopiedStaysUntilTheSnippetChanges)
{
    QStringList copies;
    ConnectAIPaneView pane({"first", {}}, [&](const QString& s) { copies << s; }, {}, ColorScheme::dark);
    EXPECT_EQ(pane.copyButton()->text(), "Copy");
    pane.copyButton()->click();
    pane.copyButton()->click();
    EXPECT_EQ(copies, (QStringList {"first", "first"}));
    EXPECT_EQ(pane.copyButton()->text(), "Copied");
    pane.setContent({"first", {paneRow("claude")}});
    EXPECT_EQ(pane.copyButton()->text(), "Copied");
    pane.setContent({"second", {paneRow("claude")}});
    EXPECT_EQ(pane.copyButton()->text(), "Copy");
}

namespace {

struct ConsentFixture : ::testing::Test {
    test::FixtureVault vault;
    QString data = test::makeTempDir("data");
    QString runtime = test::makeTempDir("runtime");
    std::unique_ptr<SecondBrainDoorService> door;
    std::vector<std::unique_ptr<QProcess>> tools;

    void SetUp() override
    {
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
        vault.write("second-brain/wiki/index.md", "# Index\n");
        const QString support = data + "/" + AppPaths::workingName;
        door = std::make_unique<SecondBrainDoorService>(SecondBrainDoorService::Environment {support,
            [] { return QDateTime::currentDateTimeUtc(); }, [this] { return std::optional(vault.root); },
            [] { return vaultcrypto::VaultLockState::plaintext(); }, {}});
        ASSERT_TRUE(door->startIfEnabled());
    }
    QProcess* knock(const QString& agent)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("XDG_DATA_HOME", data);
        process->setProcessEnvironment(env);
        process->start(TOLLVANE_DOOR_TOOL, {"--agent", agent, "search", "index"});
        tools.push_back(std::move(process));
        return tools.back().get();
    }
};

} // namespace

TEST_F(ConsentFixture, TheSheetFollowsThePendingClientAndReturnAllows)
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    SecondBrainConsentHost host(&window, *door, [] { return ColorScheme::light; });
    QProcess* claude = knock("claude");
    ASSERT_TRUE(test::waitFor([&] { return host.sheet() && host.sheet()->isVisible(); }, test::scaledMs(15000)));
    EXPECT_EQ(host.sheet()->client().id, "claude");
    EXPECT_EQ(host.sheet()->findChild<QLabel*>("consentBody")->text(),
        "claude wants to capture, search, and read your Second Brain. You can revoke this later in Settings.");
    EXPECT_EQ(host.sheet()->width(), SecondBrainConsentSheet::sheetWidth);

    QTest::keyClick(host.sheet(), Qt::Key_Escape);
    EXPECT_TRUE(host.sheet()->isVisible()) << "Escape leaves the agent waiting";
    QTest::keyClick(host.sheet(), Qt::Key_Return);
    EXPECT_EQ(door->registry().find("claude")->status, SecondBrainClientRegistry::Status::approved);
    EXPECT_FALSE(host.sheet());
    ASSERT_TRUE(test::waitFor([&] { return claude->state() == QProcess::NotRunning; }, test::scaledMs(15000)));
    EXPECT_EQ(claude->exitCode(), 0);

    QProcess* codex = knock("codex");
    ASSERT_TRUE(test::waitFor([&] { return host.sheet() != nullptr; }, test::scaledMs(15000)));
    host.sheet()->denyButton()->click();
    EXPECT_FALSE(host.sheet());
    EXPECT_EQ(door->registry().find("codex")->status, SecondBrainClientRegistry::Status::denied);
    ASSERT_TRUE(test::waitFor([&] { return codex->state() == QProcess::NotRunning; }, test::scaledMs(15000)));
    EXPECT_EQ(codex->exitCode(), 77);
}

TEST_F(ConsentFixture, ThePaneFillsItsSlotWhileTheDoorListensAndRevokeDenies)
{
    struct Installed {
        explicit Installed(SecondBrainDoorService* door) { SecondBrainDoorService::setShared(door); }
        ~Installed() { SecondBrainDoorService::setShared(nullptr); }
    } installed(door.get());
    door->stop();
    EXPECT_EQ(makeAgentDoorPane(nullptr), nullptr);
    ASSERT_TRUE(door->startIfEnabled());
    std::unique_ptr<QWidget> widget(makeAgentDoorPane(nullptr));
    auto* pane = qobject_cast<ConnectAIPaneView*>(widget.get());
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->content().clients.isEmpty());
    EXPECT_TRUE(pane->content().snippet.contains("search \"test\""));

    QProcess* claude = knock("claude");
    ASSERT_TRUE(test::waitFor([&] { return pane->content().clients.size() == 1; }, test::scaledMs(15000)));
    door->approve("claude");
    ASSERT_TRUE(test::waitFor([&] { return claude->state() == QProcess::NotRunning; }, test::scaledMs(15000)));
    EXPECT_EQ(pane->content().clients.first().statusLabel, "Allowed");
    pane->revokeButton("claude")->click();
    EXPECT_EQ(door->registry().find("claude")->status, SecondBrainClientRegistry::Status::denied);
    EXPECT_EQ(pane->content().clients.first().statusLabel, "Denied");
    QProcess* refused = knock("claude");
    ASSERT_TRUE(test::waitFor([&] { return refused->state() == QProcess::NotRunning; }, test::scaledMs(15000)));
    EXPECT_EQ(refused->exitCode(), 77);
}
