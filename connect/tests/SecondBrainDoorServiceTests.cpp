#include "connect/SecondBrainDoorService.h"
#include "diagnostics/SealedJsonLine.h"
#include "packages/TollvaneVaultCrypto/VaultMasterKey.h"
#include "platform/pasteboard/MemoryPasteboard.h"
#include "platform/paths/AppPaths.h"
#include "testing/TestEnv.h"
#include "vault/VaultSessionEvents.h"
#include "vault/tests/VaultFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace tollvane;
using Status = SecondBrainClientRegistry::Status;

namespace {

struct DoorFixture : ::testing::Test {
    test::FixtureVault vault;
    QString data = test::makeTempDir(QStringLiteral("data"));
    QString support = data + QStringLiteral("/") + QString::fromLatin1(AppPaths::workingName);
    QString runtime = test::makeTempDir(QStringLiteral("runtime"));
    QDateTime clock = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

    void SetUp() override
    {
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
        QDir().mkpath(support);
        vault.write("second-brain/wiki/topics/rust.md", "# Rust\nOwnership.\n");
    }

    SecondBrainDoorService::Environment environment()
    {
        return {support, [this] { return clock; }, [this] { return std::optional(vault.root); },
            [] { return vaultcrypto::VaultLockState::plaintext(); }, {}};
    }

    QByteArray readSupport(const char* name) const
    {
        QFile file(QDir(support).filePath(QString::fromLatin1(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The real tool, pointed at this test's support and runtime folders.
    QProcess* tool(const QStringList& arguments)
    {
        auto* process = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("XDG_DATA_HOME", data);
        process->setProcessEnvironment(env);
        process->start(QStringLiteral(TOLLVANE_DOOR_TOOL), arguments);
        return process;
    }
};

using ToolDoorFixture = DoorFixture;

bool finished(QProcess* process)
{
    return test::waitFor([process] { return process->state() == QProcess::NotRunning; }, test::scaledMs(15000));
}

} // namespace

TEST_F(DoorFixture, FirstRunCreatesNothingUntilTheFirstDecision)
{
    SecondBrainDoorService door(environment());
    EXPECT_TRUE(door.registry().clients.isEmpty());
    EXPECT_TRUE(door.accessLog().isEmpty());
    EXPECT_TRUE(QDir(support).isEmpty());
    door.deny("nobody");
    const auto saved = SecondBrainClientRegistry::decode(readSupport(SecondBrainDoorService::registryFileName));
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->clients.isEmpty());
}

TEST_F(DoorFixture, ADamagedFileIsMovedAsideBeforeADecisionWritesOverIt)
{
    QFile damaged(QDir(support).filePath(SecondBrainDoorService::registryFileName));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(R"({"clients":[{"id":"claude","displayName":"Claude","status":"later"}]})");
    damaged.close();
    QFile log(QDir(support).filePath(SecondBrainDoorService::accessLogFileName));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write("{}");
    log.close();

    SecondBrainDoorService door(environment());
    EXPECT_TRUE(door.registry().clients.isEmpty());
    door.approve("codex");
    const QStringList aside = QDir(support).entryList({"*.damaged-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 2) << qPrintable(aside.join(','));
    QFile kept(QDir(support).filePath(aside.filter("registry").value(0)));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().contains("\"later\""));
}

TEST_F(DoorFixture, TheDoorStaysClosedWithoutASecondBrainOrARuntimeFolder)
{
    test::FixtureVault bare;
    auto env = environment();
    env.vaultRoot = [&bare] { return std::optional(bare.root); };
    SecondBrainDoorService withoutTree(env);
    EXPECT_FALSE(withoutTree.startIfEnabled());

    qputenv("XDG_RUNTIME_DIR", "");
    SecondBrainDoorService withoutRuntime(environment());
    EXPECT_FALSE(withoutRuntime.startIfEnabled());
}

TEST_F(DoorFixture, TheCLIPathIsBesideTheBinaryOrTheInstalledOne)
{
    auto env = environment();
    const QString prefix = test::makeTempDir("prefix");
    env.binaryDir = prefix + "/bin";
    SecondBrainDoorService door(env);
    EXPECT_EQ(door.resolveCLIPath(), SecondBrainDoorService::installedCLIPath());
    QDir().mkpath(prefix + "/libexec/tollvane");
    QFile tool(prefix + "/libexec/tollvane/tollvane");
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.close();
    EXPECT_EQ(door.resolveCLIPath(), SecondBrainDoorService::installedCLIPath()) << "not executable";
    tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(door.resolveCLIPath(), prefix + "/libexec/tollvane/tollvane");

    auto pasteboard = std::make_shared<MemoryPasteboard>();
    pasteboard->setString("old");
    Pasteboard::setGeneral(pasteboard);
    door.copyAgentPromptToPasteboard("Notes");
    EXPECT_TRUE(pasteboard->string()->contains("\"" + prefix + "/libexec/tollvane/tollvane\" search \"test\""));
    Pasteboard::setGeneral(nullptr);
}

TEST_F(ToolDoorFixture, AnUnknownAgentWaitsForConsentThenIsServedAndLogged)
{
    SecondBrainDoorService door(environment());
    ASSERT_TRUE(door.startIfEnabled());
    EXPECT_EQ(QFileInfo(door.socketPath()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);

    std::unique_ptr<QProcess> search(tool({"--agent", "claude", "search", "ownership"}));
    ASSERT_TRUE(test::waitFor([&] { return door.pendingConsentRequest().has_value(); }, test::scaledMs(15000)));
    EXPECT_EQ(door.pendingConsentRequest()->id, "claude");
    EXPECT_EQ(door.registry().find("claude")->status, Status::pending);
    EXPECT_NE(search->state(), QProcess::NotRunning);

    door.approve("claude");
    EXPECT_FALSE(door.pendingConsentRequest());
    ASSERT_TRUE(finished(search.get()));
    EXPECT_EQ(search->exitCode(), 0) << search->readAllStandardError().constData();
    EXPECT_TRUE(search->readAllStandardOutput().contains("second-brain/wiki/topics/rust.md"));

    std::unique_ptr<QProcess> read(tool({"--agent=claude", "read", "topics/rust.md"}));
    ASSERT_TRUE(finished(read.get()));
    EXPECT_EQ(read->readAllStandardOutput(), "# Rust\nOwnership.\n");

    ASSERT_EQ(door.accessLog().size(), 2);
    EXPECT_EQ(door.accessLog()[0].target, "ownership");
    EXPECT_EQ(door.accessLog()[1].verb, SecondBrainDoorVerb::read);
    const auto stored = SecondBrainAccessLog::decode(readSupport(SecondBrainDoorService::accessLogFileName));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, door.accessLog());

    door.deny("claude");
    std::unique_ptr<QProcess> refused(tool({"--agent", "claude", "search", "x"}));
    ASSERT_TRUE(finished(refused.get()));
    EXPECT_EQ(refused->exitCode(), 77);
    EXPECT_EQ(door.accessLog().size(), 2);
}

TEST_F(ToolDoorFixture, ADeniedWaitIsRefusedAndAnotherAgentTakesTheSheet)
{
    SecondBrainDoorService door(environment());
    ASSERT_TRUE(door.startIfEnabled());
    std::unique_ptr<QProcess> first(tool({"--agent", "codex", "capture", "hello"}));
    ASSERT_TRUE(test::waitFor([&] { return door.pendingConsentRequest().has_value(); }, test::scaledMs(15000)));
    std::unique_ptr<QProcess> second(tool({"--agent", "gemini", "search", "x"}));
    ASSERT_TRUE(test::waitFor([&] { return door.registry().find("gemini") != nullptr; }, test::scaledMs(15000)));
    EXPECT_EQ(door.pendingConsentRequest()->id, "codex");

    door.deny("codex");
    ASSERT_TRUE(finished(first.get()));
    EXPECT_EQ(first->exitCode(), 77);
    EXPECT_TRUE(QDir(vault.path("second-brain/inbox")).entryList(QDir::Files).isEmpty());
    ASSERT_TRUE(door.pendingConsentRequest());
    EXPECT_EQ(door.pendingConsentRequest()->id, "gemini");
    door.approve("gemini");
    ASSERT_TRUE(finished(second.get()));
    EXPECT_EQ(second->exitCode(), 0);
}

TEST_F(ToolDoorFixture, TheToolWithoutAgentOrDoorSaysSo)
{
    std::unique_ptr<QProcess> closed(tool({"--agent", "claude", "search", "x"}));
    ASSERT_TRUE(finished(closed.get()));
    EXPECT_EQ(closed->exitCode(), 69);

    SecondBrainDoorService door(environment());
    ASSERT_TRUE(door.startIfEnabled());
    std::unique_ptr<QProcess> anonymous(tool({"search", "x"}));
    ASSERT_TRUE(finished(anonymous.get()));
    EXPECT_EQ(anonymous->exitCode(), 77);
    EXPECT_TRUE(door.registry().clients.isEmpty());

    std::unique_ptr<QProcess> unknown(tool({"--agent", "claude", "delete", "x"}));
    ASSERT_TRUE(finished(unknown.get()));
    EXPECT_EQ(unknown->exitCode(), 64);
    EXPECT_TRUE(door.registry().clients.isEmpty());
}

TEST_F(DoorFixture, APeerThatSaysNothingIsCutOff)
{
    SecondBrainDoorService door(environment());
    ASSERT_TRUE(door.startIfEnabled());
    QLocalSocket silent;
    silent.connectToServer(door.socketPath());
    ASSERT_TRUE(silent.waitForConnected(test::scaledMs(5000)));
    ASSERT_TRUE(test::waitFor([&] { return silent.state() == QLocalSocket::UnconnectedState; },
        SecondBrainDoorService::requestDeadlineMs + test::scaledMs(10000)));
    EXPECT_TRUE(door.registry().clients.isEmpty());
}

// While the vault is encrypted the log of what agents searched and read is sealed a line at a time, the lines logged
// before as well; it reads back after a restart once unlocked, shows nothing while locked (the clients still listed),
// and a line sealed under another vault's key is carried, never dropped.
TEST_F(ToolDoorFixture, WhileTheVaultIsEncryptedTheLogIsSealedLineByLineAndStillReads)
{
    const SecureBytes key = vaultcrypto::VaultMasterKey::randomKey();
    vaultcrypto::VaultLockState state = vaultcrypto::VaultLockState::plaintext();
    auto env = environment();
    env.lockState = [&state] { return state; };
    const auto logFile = [&] { return readSupport(SecondBrainDoorService::accessLogFileName); };
    const auto ask = [&](const QStringList& arguments) {
        std::unique_ptr<QProcess> process(tool(arguments));
        ASSERT_TRUE(finished(process.get()));
        EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().constData();
    };
    QList<SecondBrainAccessLog::Entry> entries;
    {
        SecondBrainDoorService door(env);
        ASSERT_TRUE(door.startIfEnabled());
        std::unique_ptr<QProcess> first(tool({"--agent", "claude", "search", "ownership"}));
        ASSERT_TRUE(test::waitFor([&] { return door.pendingConsentRequest().has_value(); }, test::scaledMs(15000)));
        door.approve("claude");
        ASSERT_TRUE(finished(first.get()));
        EXPECT_TRUE(SecondBrainAccessLog::decode(logFile())) << logFile().constData();

        state = vaultcrypto::VaultLockState::unlocked(key);
        ask({"--agent=claude", "read", "topics/rust.md"});
        const QList<QByteArray> lines = logFile().trimmed().split('\n');
        ASSERT_EQ(lines.size(), 2) << logFile().constData();
        for (const QByteArray& line : lines)
            EXPECT_TRUE(SealedJsonLine::isSealed(line)) << line.constData();
        EXPECT_FALSE(logFile().contains("ownership") || logFile().contains("rust"));
        entries = door.accessLog();
        ASSERT_EQ(entries.size(), 2);
        EXPECT_EQ(entries[0].target, "ownership");
        EXPECT_EQ(entries[1].target, "second-brain/wiki/topics/rust.md");
    }

    state = vaultcrypto::VaultLockState::locked();
    SecondBrainDoorService door(env);
    EXPECT_TRUE(door.accessLog().isEmpty());
    ASSERT_TRUE(door.registry().find("claude"));
    EXPECT_EQ(door.registry().find("claude")->status, Status::approved);
    state = vaultcrypto::VaultLockState::unlocked(key);
    VaultSessionEvents::shared().announceResolved();
    EXPECT_TRUE(test::waitFor([&] { return door.accessLog() == entries; }, test::scaledMs(5000)));

    state = vaultcrypto::VaultLockState::unlocked(vaultcrypto::VaultMasterKey::randomKey());
    VaultSessionEvents::shared().announceResolved();
    EXPECT_TRUE(test::waitFor([&] { return door.accessLog().isEmpty(); }, test::scaledMs(5000)));
    ASSERT_TRUE(door.startIfEnabled());
    ask({"--agent=claude", "read", "topics/rust.md"});
    const auto read = SecondBrainAccessLogFile::decode(logFile(), vaultcrypto::VaultLockState::unlocked(key));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 3);
    EXPECT_EQ(SecondBrainAccessLog::entryOf(read->at(0).json.value_or("")), entries[0]);
    EXPECT_EQ(SecondBrainAccessLog::entryOf(read->at(1).json.value_or("")), entries[1]);
    EXPECT_FALSE(read->at(2).json);
}
