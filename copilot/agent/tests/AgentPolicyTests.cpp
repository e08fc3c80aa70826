#include "copilot/agent/AgentWritePolicy.h"
#include "copilot/agent/ProtectedPath.h"

#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "copilot/agent/tests/AgentTestFiles.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace tollvane;

namespace {

// A vault with a note, a link out of it, a dangling link out of it, a link inside it, the key's folder and a link to it.
struct LinkedVault {
    QString root;
    QString outside;
    LinkedVault()
    {
        const QString base = test::makeTempDir(QStringLiteral("paths"));
        root = base + QStringLiteral("/vault");
        outside = base + QStringLiteral("/outside");
        QDir().mkpath(root + QStringLiteral("/notes"));
        QDir().mkpath(root + QStringLiteral("/.tollvane"));
        QDir().mkpath(outside);
        agenttest::putFile(root + QStringLiteral("/notes/a.md"), "x");
        agenttest::putFile(root + QStringLiteral("/.tollvane/key"), "x");
        agenttest::putFile(outside + QStringLiteral("/secret.md"), "x");
        QFile::link(outside, root + QStringLiteral("/out"));
        QFile::link(outside + QStringLiteral("/secret.md"), root + QStringLiteral("/notes/outlink.md"));
        QFile::link(outside + QStringLiteral("/new.md"), root + QStringLiteral("/notes/dangling.md"));
        QFile::link(root + QStringLiteral("/notes"), root + QStringLiteral("/inlink"));
        QFile::link(QStringLiteral("../.tollvane"), root + QStringLiteral("/notes/keys"));
    }
};

} // namespace

TEST(ProtectedPath, RefusesWhatLeavesTheVaultOrReachesTheKey)
{
    const LinkedVault v;
    using R = ProtectedPath::Refusal;
    const struct {
        const char* path;
        std::optional<R> refusal; // none: allowed
        const char* relative = "";
        QString url = {};
    } cases[] = {
        {"  notes/a.md\n", std::nullopt, "notes/a.md", v.root + "/notes/a.md"},
        {"./notes//./a.md/", std::nullopt, "notes/a.md", v.root + "/notes/a.md"},
        {"new/deeper/n.md", std::nullopt, "new/deeper/n.md", v.root + "/new/deeper/n.md"},
        {".../x.md", std::nullopt, ".../x.md", v.root + "/.../x.md"},
        {"a\\b.md", std::nullopt, "a\\b.md", v.root + "/a\\b.md"},
        {"notes/.tollvanex.md", std::nullopt, "notes/.tollvanex.md", v.root + "/notes/.tollvanex.md"},
        {"inlink/a.md", std::nullopt, "inlink/a.md", v.root + "/notes/a.md"},
        {"", R::emptyPath}, {"   ", R::emptyPath}, {".", R::emptyPath}, {"./.", R::emptyPath},
        {"/", R::absolutePath}, {"/etc/passwd", R::absolutePath}, {"~x", R::absolutePath},
        {"../outside/secret.md", R::parentTraversal}, {"notes/../notes/a.md", R::parentTraversal},
        {"notes/../.tollvane/key", R::parentTraversal},
        {".tollvane/key", R::protectedPrefix}, {"notes/.tollvane/x", R::protectedPrefix},
        {".Tollvane/key", R::protectedPrefix}, {".TOLLVANE", R::protectedPrefix},
        {"notes/keys/key", R::protectedPrefix},
        {"out/secret.md", R::symlinkEscape}, {"out/new.md", R::symlinkEscape},
        {"notes/outlink.md", R::symlinkEscape}, {"notes/dangling.md", R::symlinkEscape},
    };
    for (const auto& c : cases) {
        const ProtectedPath::Decision d = ProtectedPath::allows(QString::fromUtf8(c.path), v.root);
        if (c.refusal) {
            EXPECT_FALSE(d.allowed) << c.path;
            EXPECT_EQ(d.refusal, *c.refusal) << c.path;
        } else {
            ASSERT_TRUE(d.allowed) << c.path << " " << ProtectedPath::raw(d.refusal).toStdString();
            EXPECT_EQ(d.allowed->relativePath, QString::fromUtf8(c.relative)) << c.path;
            EXPECT_EQ(d.allowed->url, c.url) << c.path;
        }
    }
}

TEST(ProtectedPath, ADanglingLinkInsideTheVaultResolvesToWhereAWriteWouldLand)
{
    const LinkedVault v;
    QFile::link(v.root + QStringLiteral("/notes/later.md"), v.root + QStringLiteral("/soon.md"));
    const ProtectedPath::Decision d = ProtectedPath::allows(QStringLiteral("soon.md"), v.root);
    ASSERT_TRUE(d.allowed);
    EXPECT_EQ(d.allowed->url, v.root + QStringLiteral("/notes/later.md"));
    QFile::link(QStringLiteral("loop"), v.root + QStringLiteral("/loop"));
    EXPECT_EQ(ProtectedPath::allows(QStringLiteral("loop"), v.root).refusal, ProtectedPath::Refusal::symlinkEscape);
}

TEST(ProtectedPath, ALinkPutInPlaceAfterTheCheckIsNotFollowed)
{
    const LinkedVault v;
    const ProtectedPath::Decision d = ProtectedPath::allows(QStringLiteral("notes/new.md"), v.root);
    ASSERT_TRUE(d.allowed);
    ASSERT_TRUE(QFile::link(v.outside + QStringLiteral("/secret.md"), d.allowed->url));
    EXPECT_EQ(ProtectedPath::openNoFollow(*d.allowed, O_WRONLY | O_APPEND), -1);
    EXPECT_EQ(errno, ELOOP);
    QFile::remove(d.allowed->url);
    const int fd = ProtectedPath::openNoFollow(*d.allowed, O_WRONLY | O_CREAT | O_EXCL);
    ASSERT_GE(fd, 0);
    ::close(fd);
    QFile secret(v.outside + QStringLiteral("/secret.md"));
    ASSERT_TRUE(secret.open(QIODevice::ReadOnly));
    EXPECT_EQ(secret.readAll(), QByteArray("x"));
}

TEST(AgentWritePolicy, TargetsAreMarkdownNotesOfAnUnlockedVault)
{
    const LinkedVault v;
    const auto plain = vaultcrypto::VaultLockState::plaintext();
    const auto locked = vaultcrypto::VaultLockState::locked();
    const struct {
        const char* path;
        const vaultcrypto::VaultLockState* state;
        const char* code; // "" allowed
    } cases[] = {
        {"notes/a.md", &plain, ""},
        {"notes/A.MD", &plain, ""},
        {"notes/s.mdlock", &plain, ""},
        {"notes/a.txt", &plain, "not_a_markdown_path"},
        {"notes/readme", &plain, "not_a_markdown_path"},
        {"../x.txt", &plain, "parent_traversal"},
        {".tollvane/graph.json", &plain, "protected_prefix"},
        {"notes/a.md", &locked, "vault_locked"},
    };
    for (const auto& c : cases) {
        const auto d = AgentWritePolicy::writeTarget(QString::fromUtf8(c.path), v.root, *c.state);
        EXPECT_EQ(d.code, QString::fromUtf8(c.code)) << c.path;
        EXPECT_EQ(bool(d.allowed), d.code.isEmpty()) << c.path;
    }
    EXPECT_EQ(AgentWritePolicy::readTarget(QStringLiteral("notes/a.md"), v.root).code, QString());
    EXPECT_TRUE(AgentWritePolicy::containsFenceMarker(QStringLiteral("x <<<END-TOLLVANE-DATA-")));
    EXPECT_FALSE(AgentWritePolicy::containsFenceMarker(QStringLiteral("x <<<end-tollvane-data-")));
}

TEST(AgentWritePlan, DecodingAndApproval)
{
    const struct {
        QJsonObject arguments;
        int steps; // -1: not decodable
    } cases[] = {
        {{}, -1},
        {{{"other", 1}}, -1},
        {{{"steps", "do it"}}, -1},
        {{{"steps", QJsonArray{QJsonObject{{"action", "  "}}, 3}}}, -1},
        {{{"steps", QJsonArray{QJsonObject{{"action", " fix "}}}}}, 1},
    };
    for (const auto& c : cases) {
        const auto plan = AgentWritePlan::decode(c.arguments);
        EXPECT_EQ(plan ? int(plan->steps.size()) : -1, c.steps);
    }
    QJsonArray fifteen;
    for (int i = 0; i < 15; ++i)
        fifteen.append(QJsonObject{{"action", "a"}, {"target", QString::number(i)}});
    EXPECT_EQ(AgentWritePlan::decode(QJsonObject{{"steps", fifteen}})->steps.size(), 12);
    EXPECT_EQ(AgentWritePlan::decode(QJsonObject{{"steps", QJsonArray{QJsonObject{{"action", "x"}}}}})->steps[0].target, QString());

    for (const char* reply : {"Approve", " APPROVE \n", "approve"})
        EXPECT_EQ(AgentWritePlanApproval::classify(QString::fromUtf8(reply), QStringLiteral("Approve")), AgentWritePlanApproval::approved);
    for (const char* reply : {"", "Cancel", "yes"})
        EXPECT_EQ(AgentWritePlanApproval::classify(QString::fromUtf8(reply), QStringLiteral("Approve")), AgentWritePlanApproval::cancelled);
}

TEST(AgentWritePlanGate, Decisions)
{
    using A = AgentWritePlanGate::Approval;
    const struct {
        A approval;
        int prior;
        bool failure;
        bool allow;
        const char* starts;
    } cases[] = {
        {A::none, 0, false, true, ""},
        {A::none, 1, false, false, "This turn has already changed one note."},
        {A::approved, 5, false, true, ""},
        {A::approved, 1, true, false, "An earlier step of this plan failed"},
        {A::declined, 0, false, false, "The user cancelled the plan"},
        {A::declined, 1, true, false, "The user cancelled the plan"},
    };
    for (const auto& c : cases) {
        const auto d = AgentWritePlanGate::decide(c.approval, c.prior, c.failure);
        EXPECT_EQ(d.allow, c.allow);
        EXPECT_EQ(d.message.isEmpty(), d.allow);
        EXPECT_TRUE(d.allow || d.message.startsWith(QString::fromUtf8(c.starts)));
    }
}

TEST(AgentWritePlanLedger, OneWritePerStepToANoteThePlanNames)
{
    AgentWritePlanLedger ledger(AgentWritePlan(
        {{"fix", "notes/a.md"}, {"retitle", "Beta"}, {"again", "./notes/A.md"}}));
    EXPECT_FALSE(ledger.take(QStringLiteral("notes/other.md")));
    EXPECT_TRUE(ledger.take(QStringLiteral("notes/a.md")));
    EXPECT_TRUE(ledger.take(QStringLiteral("work/Beta.md")));
    EXPECT_TRUE(ledger.take(QStringLiteral("notes/a.md")));
    EXPECT_FALSE(ledger.take(QStringLiteral("notes/a.md"))); // its steps are used up
    EXPECT_FALSE(AgentWritePlanLedger::names(QStringLiteral("work/a.md"), QStringLiteral("notes/a.md")));
}
