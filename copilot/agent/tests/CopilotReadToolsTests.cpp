#include "copilot/agent/CopilotContext.h"
#include "copilot/agent/CopilotReadTools.h"
#include "copilot/agent/CopilotWriteTools.h"

#include "copilot/agent/tests/AgentTestFiles.h"
#include "graph/GraphBuilder.h"
#include "graph/GraphExport.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "testing/TestEnv.h"
#include "vault/VaultChangeSequence.h"
#include "vault/VaultScanCache.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace tollvane;

namespace {

struct ToolVault {
    QString root;
    QString outside;
    ToolVault()
    {
        const QString base = test::makeTempDir(QStringLiteral("tools"));
        root = base + QStringLiteral("/vault");
        outside = base + QStringLiteral("/outside.md");
        agenttest::putFile(root + "/projects/Alpha Plan.md",
            "---\nproject: Apollo\n---\nThe launch review is on Friday.\n\n- [ ] Book the room\n" + QByteArray(9000, 'z'));
        agenttest::putFile(root + "/notes/Beta.md", "Beta links to [[Alpha Plan]].\n");
        agenttest::putFile(root + "/meetings/Standup.md",
            "---\nsession: S-42\n---\nNotes.\n\n## Transcript\n\n**Me:** The budget is approved.\n");
        agenttest::putFile(root + "/.tollvane/key", "KEY");
        agenttest::putFile(outside, "outside secret");
        agenttest::putFile(root + "/vault.mdlock", "sealed bytes");
        QFile::link(outside, root + "/notes/outside.md");
        QFile::link(root + "/../gone.md", root + "/notes/dangling.md");
    }
    ToolRegistry registry(const vaultcrypto::VaultLockState& state = vaultcrypto::VaultLockState::plaintext()) const
    {
        return CopilotReadTools::registry(std::make_shared<const CopilotVaultSnapshot>(CopilotVaultSnapshot::load(root, state)));
    }
};

CopilotToolResult run(const ToolRegistry& registry, const char* tool, const QJsonObject& arguments)
{
    const AgentTool* t = registry.tool(QString::fromUtf8(tool));
    EXPECT_TRUE(t) << tool;
    return t ? t->run({QString::fromUtf8(tool), arguments}) : CopilotToolResult();
}

} // namespace

TEST(CopilotReadTools, ReadsGoThroughThePathGuard)
{
    const ToolVault v;
    const ToolRegistry tools = v.registry();
    EXPECT_EQ(tools.names(), CopilotReadTools::names());
    const struct {
        const char* tool;
        const char* path;
        const char* code;
    } cases[] = {
        {"read_note", "../outside.md", "parent_traversal"},
        {"read_note", "notes/outside.md", "symlink_escape"},
        {"read_note", "notes/dangling.md", "symlink_escape"},
        {"read_note", ".tollvane/key", "protected_prefix"},
        {"read_note", ".TOLLVANE/key", "protected_prefix"},
        {"read_note", "/etc/passwd", "absolute_path"},
        {"read_transcript", "../outside.md", "parent_traversal"},
        {"backlinks", ".tollvane/key", "protected_prefix"},
        {"related_1hop", "notes/outside.md", "symlink_escape"},
        {"read_note", "notes/missing.md", "not_found"},
        {"read_note", "vault.mdlock", "vault_locked"}, // no key: sealed
    };
    for (const auto& c : cases) {
        const CopilotToolResult r = run(tools, c.tool, {{"relative_path", c.path}});
        EXPECT_EQ(r.code, QString::fromUtf8(c.code)) << c.tool << " " << c.path;
        EXPECT_FALSE(r.canonicalJSON().contains(QStringLiteral("secret"))) << c.path;
        EXPECT_FALSE(r.canonicalJSON().contains(QStringLiteral("KEY"))) << c.path;
    }
    const CopilotToolResult sealed
        = run(v.registry(vaultcrypto::VaultLockState::locked()), "read_note", {{"relative_path", "vault.mdlock"}});
    EXPECT_EQ(sealed.status, CopilotToolResult::Status::refused);
    EXPECT_EQ(sealed.code, QStringLiteral("vault_locked"));
}

TEST(CopilotReadTools, NotesArePagedAndListingsCut)
{
    const ToolVault v;
    const ToolRegistry tools = v.registry();
    const QJsonObject first = run(tools, "read_note", {{"relative_path", "projects/Alpha Plan.md"}}).payload.toObject();
    EXPECT_TRUE(first.value("text").toString().startsWith(QStringLiteral("The launch review is on Friday.")));
    EXPECT_EQ(first.value("text").toString().size(), CopilotReadTools::pageCharacters);
    EXPECT_EQ(first.value("next_offset").toInt(), CopilotReadTools::pageCharacters);
    const int total = first.value("total_chars").toInt();
    const QJsonObject last
        = run(tools, "read_note", {{"relative_path", "projects/Alpha Plan.md"}, {"offset", 8000}}).payload.toObject();
    EXPECT_EQ(last.value("text").toString().size(), total - 8000);
    EXPECT_FALSE(last.contains("next_offset"));

    const QJsonObject transcript = run(tools, "read_transcript", {{"relative_path", "meetings/Standup.md"}}).payload.toObject();
    EXPECT_TRUE(transcript.value("text").toString().contains(QStringLiteral("budget is approved")));
    EXPECT_EQ(run(tools, "read_transcript", {{"relative_path", "notes/Beta.md"}}).code, QStringLiteral("no_transcript"));

    const QJsonObject found = run(tools, "search_vault", {{"query", "launch review"}}).payload.toObject();
    ASSERT_EQ(found.value("results").toArray().size(), 1);
    EXPECT_EQ(found.value("results")[0]["relative_path"].toString(), QStringLiteral("projects/Alpha Plan.md"));
    EXPECT_EQ(run(tools, "search_vault", {}).code, QStringLiteral("missing_query"));

    const QJsonObject recent = run(tools, "list_recent", {{"limit", 2}}).payload.toObject();
    EXPECT_EQ(recent.value("notes").toArray().size(), 2);
    EXPECT_EQ(recent.value("total").toInt(), 4); // the link to a file outside the vault is none of the copilot's notes
    EXPECT_TRUE(recent.value("truncated").toBool());

    const QJsonObject items = run(tools, "list_action_items", {}).payload.toObject();
    ASSERT_EQ(items.value("items").toArray().size(), 1);
    EXPECT_EQ(items.value("items")[0]["source_file"].toString(), QStringLiteral("projects/Alpha Plan.md"));

    const QJsonObject cluster = run(tools, "project_cluster", {{"project", "apollo"}}).payload.toObject();
    EXPECT_EQ(cluster.value("notes").toArray().size(), 1);
    EXPECT_TRUE(cluster.value("stale").toBool()); // no graph.json

    EXPECT_EQ(run(tools, "find_note_by_session", {{"session_id", "S-42"}}).payload["relative_path"].toString(),
        QStringLiteral("meetings/Standup.md"));
    EXPECT_EQ(run(tools, "find_note_by_session", {{"session_id", "S-7"}}).code, QStringLiteral("not_found"));
    EXPECT_EQ(run(tools, "backlinks", {{"relative_path", "projects/Alpha Plan.md"}}).payload["count"].toInt(), 1);
}

TEST(CopilotNoteIndex, NamesOnlyOneNoteHas)
{
    const CopilotNoteIndex index(QList<CopilotNoteIndex::Entry>{{"1", "notes/plan.md"}, {"2", "work/plan.md"}, {"3", "notes/plan.md"},
        {"4", "Solo.MDLOCK"}, {"5", "data.csv"}});
    EXPECT_EQ(index.idByPath.value("notes/plan.md"), QStringLiteral("1"));
    EXPECT_FALSE(index.uniqueNote("plan"));
    EXPECT_EQ(index.uniqueNote(" Solo\n"), QStringLiteral("Solo.MDLOCK"));
    EXPECT_EQ(index.uniqueNote("data.csv"), QStringLiteral("data.csv"));
    EXPECT_FALSE(index.uniqueNote("  "));
    EXPECT_EQ(CopilotNoteIndex(QList<CopilotNoteIndex::Entry>{{"1", "notes/plan.md"}}).uniqueNote("plan"), QStringLiteral("notes/plan.md"));
}

TEST(CopilotNoteIndexCache, BuildsOncePerKeyAndDropsLateBuilds)
{
    QList<std::function<void()>> scheduled, delivered;
    auto cache = CopilotNoteIndexCache::make([&](auto work) { scheduled.append(work); },
        [&](auto work) { delivered.append(work); });
    const auto entries = [] { return QList<CopilotNoteIndex::Entry>{{"1", "a.md"}}; };
    cache->request(1, QString("/v"), entries);
    cache->request(1, QString("/v"), entries);
    ASSERT_EQ(scheduled.size(), 1);
    EXPECT_EQ(cache->current().uniqueNote("a"), QStringLiteral("a.md")); // built on the spot
    EXPECT_EQ(cache->syncFoldCount(), 1);
    scheduled.takeFirst()();
    delivered.takeFirst()();
    EXPECT_EQ(cache->droppedCount(), 1);
    EXPECT_EQ(cache->buildCount(), 1);
    cache->request(2, QString("/v"), entries);
    cache->request(1, QString("/v"), entries); // back to the installed key: nothing more to build
    EXPECT_EQ(scheduled.size(), 1); // only the build for 2
    cache->current();
    EXPECT_EQ(cache->syncFoldCount(), 1);
}

TEST(AgentProvenance, AgentNamesFromCreatedBy)
{
    VaultDocs docs(4);
    docs[0].path = "a";
    docs[0].createdBy = "cursor";
    docs[1].path = "b";
    docs[1].createdBy = "my-bot";
    docs[2].path = "c";
    docs[2].createdBy = "";
    docs[3].path = "d";
    const auto index = AgentProvenance::agentIndex(docs);
    EXPECT_EQ(index, (QHash<QString, QString>{{"a", "Cursor"}, {"b", "My-bot"}, {"c", ""}}));
}

TEST(CopilotReadTools, TheGraphToolsReadTheGraphTheVaultKeeps)
{
    const ToolVault v;
    const CopilotVaultSnapshot scanned = CopilotVaultSnapshot::load(v.root, vaultcrypto::VaultLockState::plaintext());
    ASSERT_TRUE(GraphPersistPolicy::persist(GraphBuilder::build(scanned.docs, v.root), QStringLiteral("2026-01-01T00:00:00Z"),
        v.root, vaultcrypto::VaultLockState::plaintext()));
    const ToolRegistry tools = v.registry();
    const QJsonArray related = run(tools, "related_1hop", {{"relative_path", "notes/Beta.md"}}).payload["related"].toArray();
    QStringList paths;
    for (const QJsonValue& row : related)
        paths << row["relative_path"].toString();
    EXPECT_TRUE(paths.contains(QStringLiteral("projects/Alpha Plan.md"))) << paths.join(", ").toStdString();
    const QJsonObject back = run(tools, "backlinks", {{"relative_path", "projects/Alpha Plan.md"}}).payload.toObject();
    ASSERT_EQ(back.value("notes").toArray().size(), 1);
    EXPECT_EQ(back.value("notes")[0]["relative_path"].toString(), QStringLiteral("notes/Beta.md"));
}

TEST(CopilotVaultSnapshot, TakesTheNotesTheWindowAppliedWhileTheyAreCurrent)
{
    const QString root = test::makeTempDir(QStringLiteral("snapshot"));
    agenttest::putFile(root + QStringLiteral("/on disk.md"), "x");
    VaultDoc published;
    published.path = root + QStringLiteral("/published.md");
    published.title = QStringLiteral("published");
    ASSERT_TRUE(VaultScanCache::shared().publish({published}, root, VaultChangeSequence::current()));
    std::optional<CopilotVaultSnapshot> fromTurn;
    std::atomic<bool> done = false;
    std::thread turn([&] {
        fromTurn = CopilotVaultSnapshot::load(root, vaultcrypto::VaultLockState::plaintext());
        done = true;
    });
    EXPECT_TRUE(test::waitFor([&] { return done.load(); }));
    turn.join();
    ASSERT_EQ(fromTurn->docs.size(), 1);
    EXPECT_EQ(fromTurn->docs[0].title, QStringLiteral("published"));
    EXPECT_TRUE(fromTurn->docsByRelativePath.contains(QStringLiteral("published.md")));

    VaultChangeSequence::announce(); // the published notes are behind now
    const CopilotVaultSnapshot later = CopilotVaultSnapshot::load(root, vaultcrypto::VaultLockState::plaintext());
    ASSERT_EQ(later.docs.size(), 1);
    EXPECT_EQ(later.docs[0].title, QStringLiteral("on disk"));
}

// A note of long graphemes (a family emoji is eleven UTF-16 units) is read whole in pages that each fit the cap.
TEST(CopilotReadTools, ANoteOfLongGraphemesIsReadInPagesThatFit)
{
    const ToolVault v;
    const QString family = QStringLiteral("👨‍👩‍👧‍👦");
    QString text;
    for (int i = 0; i < 3000; ++i)
        text += family + (i % 50 == 49 ? QStringLiteral("\n") : QString());
    agenttest::putFile(v.root + "/notes/Family.md", text.toUtf8());
    const ToolRegistry tools = v.registry();
    QString read;
    std::optional<int> offset = 0;
    int pages = 0;
    while (offset && pages < 100) {
        const CopilotToolResult r = run(tools, "read_note", {{"relative_path", "notes/Family.md"}, {"offset", *offset}});
        ASSERT_EQ(r.status, CopilotToolResult::Status::ok) << r.code.toStdString();
        EXPECT_LE(r.canonicalBytes(), CopilotReadTools::maxResultBytes);
        const QJsonObject page = r.payload.toObject();
        read += page.value("text").toString();
        offset = page.contains("next_offset") ? std::optional<int>(page.value("next_offset").toInt()) : std::nullopt;
        ++pages;
    }
    EXPECT_GT(pages, 1);
    EXPECT_TRUE(read == text) << read.size() << " of " << text.size();
}

// In an encrypted vault a note's file ends in ".mdlock", but the model knows it by its plain name, its title or a
// wikilink's text: the tools show it under its plain name, and read and write it by any of those names.
TEST(CopilotReadTools, AnEncryptedVaultsNotesAreNamedAsTheModelKnowsThem)
{
    const QString root = test::makeTempDir(QStringLiteral("sealed-tools")) + QStringLiteral("/vault");
    const SecureBytes key(QByteArray(32, '\x42'));
    const auto seal = [&](const char* relative, const QByteArray& text) {
        agenttest::putFile(root + u'/' + QString::fromUtf8(relative),
            vaultcrypto::VaultCryptoEnvelope::seal(text, key).value());
    };
    seal("Projects/Office Move.mdlock", "# Office Move\n\nThe move is on the 3rd of June.\n");
    seal("Plan.mdlock", "# Plan\n\nSee [[Office Move]].\n");
    const vaultcrypto::VaultLockState unlocked = vaultcrypto::VaultLockState::unlocked(key);
    const ToolRegistry tools
        = CopilotReadTools::registry(std::make_shared<const CopilotVaultSnapshot>(CopilotVaultSnapshot::load(root, unlocked)));

    const QJsonObject recent = run(tools, "list_recent", {}).payload.toObject();
    QStringList listed;
    for (const QJsonValue& row : recent.value("notes").toArray())
        listed << row["relative_path"].toString();
    listed.sort();
    EXPECT_EQ(listed, (QStringList {QStringLiteral("Plan.md"), QStringLiteral("Projects/Office Move.md")}));
    EXPECT_EQ(run(tools, "search_vault", {{"query", "move"}}).payload["results"][0]["relative_path"].toString(),
        QStringLiteral("Projects/Office Move.md"));
    for (const char* name : {"Projects/Office Move.md", "Projects/Office Move.mdlock", "Office Move", "[[Office Move]]",
             "Projects/Office Move"}) {
        const CopilotToolResult read = run(tools, "read_note", {{"relative_path", name}});
        ASSERT_EQ(read.status, CopilotToolResult::Status::ok) << name << ": " << read.canonicalJSON().toStdString();
        EXPECT_TRUE(read.payload["text"].toString().contains(QStringLiteral("3rd of June"))) << name;
        EXPECT_EQ(read.payload["relative_path"].toString(), QStringLiteral("Projects/Office Move.md")) << name;
    }
    EXPECT_EQ(run(tools, "read_note", {{"relative_path", "Projects/Nothing.md"}}).code, QStringLiteral("not_found"));
    EXPECT_EQ(run(tools, "backlinks", {{"relative_path", "Office Move"}}).status, CopilotToolResult::Status::ok);

    // A write by the plain name changes the sealed file, and no plain twin appears beside it.
    vaultcrypto::VaultCryptoSession::setCurrent(unlocked);
    const auto writes = std::make_shared<AgentWriteController>();
    const QList<AgentTool> writers = CopilotWriteTools::tools({root, writes, {}, QStringLiteral("S1")});
    const auto edit = std::find_if(writers.begin(), writers.end(), [](const AgentTool& t) { return t.name == u"edit_note"; });
    ASSERT_NE(edit, writers.end());
    const CopilotToolResult edited = edit->run({QStringLiteral("edit_note"),
        QJsonObject {{"relative_path", "Projects/Office Move.md"}, {"old_text", "3rd of June"}, {"new_text", "4th of June"}}});
    vaultcrypto::VaultCryptoSession::reset();
    ASSERT_EQ(edited.status, CopilotToolResult::Status::ok) << edited.canonicalJSON().toStdString();
    EXPECT_EQ(edited.payload["relative_path"].toString(), QStringLiteral("Projects/Office Move.md"));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/Projects/Office Move.md")));
    const auto reread = vaultcrypto::VaultFileIO::readNote(root + QStringLiteral("/Projects/Office Move.mdlock"), unlocked);
    EXPECT_TRUE(reread.content.contains("4th of June"));
}
