// A local agent at the Second Brain's door in the real program on a private X server: the page's "Copy agent
// prompt" puts the prompt on the X clipboard; the tool the prompt names, run as an agent would with --agent
// claude, waits while the main window's consent sheet asks; Allow serves its search, then a read; the registry and
// the access log in the support folder hold both; another agent denied in the sheet is refused, now and on its
// next call.
#include "app/tests/VaultRoadFixture.h"
#include "connect/SecondBrainDoorRecords.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "secondbrain/SecondBrainTree.h"

#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::road;

namespace {

class AgentDoorRoad : public VaultRoadFixture {
protected:
    void SetUp() override
    {
        startDesk();
        vault = test::makeTempDir(QStringLiteral("vault"));
        const auto plan = SecondBrainScaffold::plan(SecondBrainScaffolder::existingPaths(vault));
        ASSERT_EQ(SecondBrainScaffolder::execute(plan, vault, vaultcrypto::VaultLockState::plaintext()).kind,
            SecondBrainScaffolder::Result::Case::created);
        writeText(vault + QStringLiteral("/second-brain/wiki/topics/tides.md"),
            QByteArray("# Tides\nThe neap tide comes twice a month.\n"));
    }

    QString clipboard() const
    {
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), {"-display", x->display(), "-selection", "clipboard", "-o"});
        xclip.waitForFinished(test::scaledMs(10000));
        return QString::fromUtf8(xclip.readAllStandardOutput());
    }

    // The tool as the agent runs it, in the program's session (its home and runtime folder).
    std::unique_ptr<QProcess> agent(const QStringList& arguments)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(test::homeEnvironment(home));
        process->start(toolPath, arguments);
        return process;
    }
    static bool ended(QProcess& process)
    {
        return test::waitFor([&] { return process.state() == QProcess::NotRunning; }, test::scaledMs(20000));
    }
    QByteArray supportFile(const char* name) const
    {
        QFile file(home + QStringLiteral("/.local/share/Marrowbeck/") + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString vault;
    QString toolPath;
};

} // namespace

TEST_F(AgentDoorRoad, CopyThePromptAllowTheAgentServeItAndRefuseADeniedOne)
{
    launch(vault, "browser");
    clickOn([](const Shown& s) { return s.kind == QLatin1String("item") && s.text == QLatin1String("Second Brain"); },
        "the sidebar's Second Brain");
    clickOn(object("secondBrainCopyAgentPrompt"), "Copy agent prompt");
    ASSERT_TRUE(waitText(QStringLiteral("Copied to clipboard. See How this works below."))) << app->dump();
    QString prompt;
    ASSERT_TRUE(test::waitFor([&] { return (prompt = clipboard()).contains("TOOL MODE, plaintext vault"); }, 10000))
        << prompt.toStdString();
    EXPECT_TRUE(prompt.contains(QStringLiteral("a markdown wiki at %1/second-brain/wiki").arg(vault)));
    const auto probe = QRegularExpression(QStringLiteral("\"([^\"]+)\" search \"test\"")).match(prompt);
    ASSERT_TRUE(probe.hasMatch());
    toolPath = probe.captured(1);
    ASSERT_TRUE(QFileInfo(toolPath).isExecutable()) << toolPath.toStdString();

    // First contact: the agent waits while the sheet asks.
    auto search = agent({"--agent", "claude", "search", "neap tide"});
    ASSERT_TRUE(waitText(QStringLiteral("claude wants to capture, search, and read your Second Brain."))) << app->dump();
    EXPECT_EQ(search->state(), QProcess::Running);
    clickOn(object("consentAllow"), "Allow");
    ASSERT_TRUE(ended(*search));
    EXPECT_EQ(search->exitCode(), 0) << search->readAllStandardError().constData();
    const QString found = QString::fromUtf8(search->readAllStandardOutput());
    EXPECT_TRUE(found.contains("second-brain/wiki/topics/tides.md")) << found.toStdString();
    EXPECT_TRUE(test::waitFor([&] { return !app->map().first(object("consentAllow")); }, 10000)) << app->dump();

    auto read = agent({"--agent", "claude", "read", "topics/tides.md"});
    ASSERT_TRUE(ended(*read));
    EXPECT_EQ(read->exitCode(), 0);
    EXPECT_EQ(read->readAllStandardOutput(), "# Tides\nThe neap tide comes twice a month.\n");

    const auto registry = SecondBrainClientRegistry::decode(supportFile("second-brain-door-registry.json"));
    ASSERT_TRUE(registry);
    ASSERT_TRUE(registry->find("claude"));
    EXPECT_EQ(registry->find("claude")->status, SecondBrainClientRegistry::Status::approved);
    const auto log = SecondBrainAccessLog::decode(supportFile("second-brain-door-access-log.json"));
    ASSERT_TRUE(log);
    ASSERT_EQ(log->size(), 2);
    EXPECT_EQ(log->at(0).verb, SecondBrainDoorVerb::search);
    EXPECT_EQ(log->at(0).target, "neap tide");
    EXPECT_EQ(log->at(1).target, "second-brain/wiki/topics/tides.md");
    EXPECT_TRUE(launchLog().contains("second-brain door: approved client claude"));

    // Another agent, denied in the sheet: refused now, and at once on its next call.
    auto capture = agent({"--agent", "codex", "capture", "a thought for later"});
    ASSERT_TRUE(waitText(QStringLiteral("codex wants to capture"))) << app->dump();
    clickOn(object("consentDeny"), "Deny");
    ASSERT_TRUE(ended(*capture));
    EXPECT_EQ(capture->exitCode(), 77);
    auto again = agent({"--agent", "codex", "search", "tide"});
    ASSERT_TRUE(ended(*again));
    EXPECT_EQ(again->exitCode(), 77);
    EXPECT_TRUE(QDir(vault + QStringLiteral("/second-brain/inbox")).entryList({"*.md"}, QDir::Files).isEmpty());
    EXPECT_TRUE(launchLog().contains("second-brain door: denied client codex"));
    EXPECT_FALSE(app->log().contains("a thought for later"));

    // Settings → Connect AI lists the agent let in; its Revoke there refuses its next call.
    openSettingsSection(QStringLiteral("Connect AI apps"));
    ASSERT_TRUE(bringIntoView(object("agentDoorRevoke-claude"))) << app->dump();
    clickOn(object("agentDoorRevoke-claude"), "claude's Revoke");
    ASSERT_TRUE(test::waitFor([&] {
        const auto revoked = SecondBrainClientRegistry::decode(supportFile("second-brain-door-registry.json"));
        return revoked && revoked->find("claude") && revoked->find("claude")->status != SecondBrainClientRegistry::Status::approved;
    }, 10000));
    auto afterRevoke = agent({"--agent", "claude", "search", "tide"});
    ASSERT_TRUE(ended(*afterRevoke));
    EXPECT_EQ(afterRevoke->exitCode(), 77);
}
