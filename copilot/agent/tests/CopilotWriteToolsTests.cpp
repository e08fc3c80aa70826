#include "copilot/agent/AgentModelRouting.h"
#include "copilot/agent/AgentWriteManifest.h"
#include "copilot/agent/CopilotWriteTools.h"

#include "copilot/agent/tests/AgentTestFiles.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace tollvane;
using Availability = AgentWriteManifest::UndoAvailability;

namespace {

AgentWriteRecord rec(const char* id, const char* path, double at)
{
    AgentWriteRecord r;
    r.id = QString::fromUtf8(id);
    r.relativePath = QString::fromUtf8(path);
    r.at = at;
    return r;
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
}

struct WriteVault {
    QString root;
    std::shared_ptr<AgentWriteController> writes = std::make_shared<AgentWriteController>();
    QList<AgentTool> tools;
    double clock = 100;
    WriteVault()
    {
        root = test::makeTempDir(QStringLiteral("writes")) + QStringLiteral("/vault");
        agenttest::putFile(root + "/notes/Alpha.md", "---\ntitle: Alpha\n---\n# Alpha\n\nThe plan is draft one.\n");
        agenttest::putFile(root + "/notes/Plain.md", "No frontmatter here.");
        QDir().mkpath(root + "/archive");
        tools = CopilotWriteTools::tools({root, writes, [this] { return clock += 1; }, QStringLiteral("S1")});
    }
    CopilotToolResult run(const QString& name, const QJsonObject& arguments) const
    {
        for (const AgentTool& tool : tools)
            if (tool.name == name)
                return tool.run({name, arguments});
        ADD_FAILURE() << name.toStdString();
        return {};
    }
    QString file(const QString& relative) const { return root + QLatin1Char('/') + relative; }
};

} // namespace

TEST(AgentWriteManifest, AnswersWhetherAWriteCanStillBeUndone)
{
    AgentWriteManifest m;
    m.records = {rec("a", "n.md", 1), rec("b", "n.md", 2), rec("c", "other.md", 3), rec("d", "eq.md", 5),
        rec("e", "eq.md", 5)};
    const struct {
        const char* id;
        Availability expected;
    } rows[] = {
        {"zz", Availability::expired},
        {"a", Availability::superseded}, // a later live write to the same note
        {"b", Availability::available},
        {"c", Availability::available}, // a later write elsewhere does not count
        {"d", Availability::available}, // equal times do not supersede
    };
    for (const auto& row : rows)
        EXPECT_EQ(m.undoAvailability(QString::fromUtf8(row.id)), row.expected) << row.id;
    EXPECT_TRUE(m.markUndone("b"));
    EXPECT_FALSE(m.markUndone("b"));
    EXPECT_FALSE(m.markUndone("zz"));
    EXPECT_EQ(m.undoAvailability("b"), Availability::undone);
    EXPECT_EQ(m.undoAvailability("a"), Availability::available); // only live writes supersede
}

TEST(CopilotWriteTools, EachWriteIsRecordedAndItsUndoRestoresTheNoteByteForByte)
{
    const struct {
        const char* tool;
        QJsonObject arguments;
        const char* changed; // the file the write leaves
        const char* expectedText; // what it holds, when checked
        AgentWriteRecord::Kind kind;
    } rows[] = {
        {"append_to_note", {{"relative_path", "notes/Alpha.md"}, {"text", "- added"}}, "notes/Alpha.md",
            "---\ntitle: Alpha\n---\n# Alpha\n\nThe plan is draft one.\n- added\n", AgentWriteRecord::Kind::appended},
        {"edit_note", {{"relative_path", "notes/Alpha.md"}, {"old_text", "draft one"}, {"new_text", "final"}},
            "notes/Alpha.md", "---\ntitle: Alpha\n---\n# Alpha\n\nThe plan is final.\n", AgentWriteRecord::Kind::edited},
        {"set_tags", {{"relative_path", "notes/Plain.md"}, {"tags", QJsonArray{"work", "q3"}}}, "notes/Plain.md",
            nullptr, AgentWriteRecord::Kind::retagged},
        {"create_note", {{"title", "Fresh Idea"}, {"body", "# Fresh Idea\n"}, {"folder", "notes"}},
            "notes/Fresh Idea.md", "# Fresh Idea\n", AgentWriteRecord::Kind::created},
        {"move_note", {{"relative_path", "notes/Alpha.md"}, {"folder", "archive"}}, "archive/Alpha.md", nullptr,
            AgentWriteRecord::Kind::moved},
        {"rename_note", {{"relative_path", "notes/Alpha.md"}, {"new_name", "Alpha Renamed"}},
            "notes/Alpha Renamed.md", nullptr, AgentWriteRecord::Kind::renamed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tool);
        const WriteVault v;
        const QByteArray alpha = bytesOf(v.file("notes/Alpha.md"));
        const QByteArray plain = bytesOf(v.file("notes/Plain.md"));
        const CopilotToolResult result = v.run(QString::fromUtf8(row.tool), row.arguments);
        ASSERT_EQ(result.status, CopilotToolResult::Status::ok) << result.message.toStdString();
        const QJsonObject payload = result.payload.toObject();
        const QString id = payload.value("undo_id").toString();
        ASSERT_FALSE(id.isEmpty());
        EXPECT_FALSE(payload.value("receipt").toString().isEmpty());
        ASSERT_TRUE(QFile::exists(v.file(row.changed)));
        if (row.expectedText) {
            EXPECT_EQ(bytesOf(v.file(row.changed)), QByteArray(row.expectedText));
        }
        const auto record = v.writes->manifest().record(id);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->kind, row.kind);
        EXPECT_EQ(record->relativePath, QString::fromUtf8(row.changed));
        EXPECT_EQ(record->sessionID, QStringLiteral("S1"));

        EXPECT_EQ(v.writes->availability(id), Availability::available);
        ASSERT_TRUE(v.writes->undo(id));
        EXPECT_EQ(bytesOf(v.file("notes/Alpha.md")), alpha);
        EXPECT_EQ(bytesOf(v.file("notes/Plain.md")), plain);
        if (row.kind == AgentWriteRecord::Kind::created || row.kind == AgentWriteRecord::Kind::moved
            || row.kind == AgentWriteRecord::Kind::renamed) {
            EXPECT_FALSE(QFile::exists(v.file(row.changed)));
        }
        EXPECT_EQ(v.writes->availability(id), Availability::undone);
        EXPECT_FALSE(v.writes->undo(id));
    }
}

TEST(CopilotWriteTools, RefusalsLeaveTheVaultAsItWas)
{
    const struct {
        const char* tool;
        QJsonObject arguments;
        const char* code;
    } rows[] = {
        {"edit_note", {{"relative_path", "notes/Alpha.md"}, {"old_text", "not there"}, {"new_text", "x"}},
            "passage_not_found"},
        {"edit_note", {{"relative_path", "notes/Alpha.md"}, {"old_text", "Alpha"}, {"new_text", "x"}},
            "passage_ambiguous"},
        {"append_to_note", {{"relative_path", "../outside.md"}, {"text", "x"}}, "parent_traversal"},
        {"append_to_note", {{"relative_path", ".tollvane/key.md"}, {"text", "x"}}, "protected_prefix"},
        {"append_to_note", {{"relative_path", "notes/Alpha.md"}, {"text", "<<<TOLLVANE-DATA-1234>>>"}}, "fence_marker"},
        {"create_note", {{"title", "Alpha"}, {"body", "over"}, {"folder", "notes"}}, "note_exists"},
        {"create_note", {{"title", "New"}, {"body", "x"}, {"folder", "missing"}}, "no_such_folder"},
        {"rename_note", {{"relative_path", "notes/Alpha.md"}, {"new_name", "Plain"}}, "destination_exists"},
        {"append_to_note", {{"relative_path", "notes/Gone.md"}, {"text", "x"}}, "not_found"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        const WriteVault v;
        const QByteArray alpha = bytesOf(v.file("notes/Alpha.md"));
        const QByteArray plain = bytesOf(v.file("notes/Plain.md"));
        const CopilotToolResult result = v.run(QString::fromUtf8(row.tool), row.arguments);
        EXPECT_NE(result.status, CopilotToolResult::Status::ok);
        EXPECT_EQ(result.code, QString::fromUtf8(row.code));
        EXPECT_EQ(bytesOf(v.file("notes/Alpha.md")), alpha);
        EXPECT_EQ(bytesOf(v.file("notes/Plain.md")), plain);
        EXPECT_TRUE(v.writes->manifest().records.isEmpty());
    }
}

// Undo takes back only what the agent wrote: a user's later edit, a note on the old path of a move and a locked
// vault each make it refuse without touching anything.
TEST(CopilotWriteTools, UndoRefusesWhenTheNoteChangedAfterTheWrite)
{
    {
        const WriteVault v;
        const auto r = v.run("append_to_note", {{"relative_path", "notes/Alpha.md"}, {"text", "agent line"}});
        const QString id = r.payload.toObject().value("undo_id").toString();
        agenttest::putFile(v.file("notes/Alpha.md"), bytesOf(v.file("notes/Alpha.md")) + "user line\n");
        const QByteArray edited = bytesOf(v.file("notes/Alpha.md"));
        EXPECT_EQ(v.writes->availability(id), Availability::superseded);
        EXPECT_FALSE(v.writes->undo(id));
        EXPECT_EQ(bytesOf(v.file("notes/Alpha.md")), edited);
    }
    {
        const WriteVault v;
        const auto r = v.run("move_note", {{"relative_path", "notes/Alpha.md"}, {"folder", "archive"}});
        const QString id = r.payload.toObject().value("undo_id").toString();
        agenttest::putFile(v.file("notes/Alpha.md"), "a new note on the old path\n");
        EXPECT_EQ(v.writes->availability(id), Availability::superseded);
        EXPECT_FALSE(v.writes->undo(id));
        EXPECT_EQ(bytesOf(v.file("notes/Alpha.md")), QByteArray("a new note on the old path\n"));
        EXPECT_TRUE(QFile::exists(v.file("archive/Alpha.md")));
    }
    {
        const WriteVault v;
        const auto r = v.run("edit_note", {{"relative_path", "notes/Alpha.md"}, {"old_text", "draft one"}, {"new_text", "two"}});
        const QString id = r.payload.toObject().value("undo_id").toString();
        const QByteArray written = bytesOf(v.file("notes/Alpha.md"));
        vaultcrypto::VaultCryptoSession::setCurrent(vaultcrypto::VaultLockState::locked());
        EXPECT_EQ(v.run("append_to_note", {{"relative_path", "notes/Alpha.md"}, {"text", "x"}}).code,
            QStringLiteral("vault_locked"));
        EXPECT_FALSE(v.writes->undo(id));
        EXPECT_EQ(bytesOf(v.file("notes/Alpha.md")), written);
        vaultcrypto::VaultCryptoSession::reset();
        EXPECT_EQ(v.writes->availability(id), Availability::available);
        EXPECT_TRUE(v.writes->undo(id));
    }
}

TEST(AgentModelRouting, ThePreferencesChooseTheModel)
{
    using Case = AgentModelRouting::Model::Case;
    const struct {
        const char* provider;
        bool localOnly;
        const char* boundProvider;
        Case model;
        const char* name;
    } rows[] = {
        {"claude", true, "builtin", Case::builtin, ""},
        {"claude", false, "claude", Case::claude, ""},
        {"builtin", false, "builtin", Case::builtin, ""},
        {"ollama", false, "ollama", Case::ollama, "llama3.2"},
        {"chatgpt", false, "chatgpt", Case::chatgpt, ""},
        {"openrouter", false, "openrouter", Case::openRouter, ""},
        {"openRouter", false, "openRouter", Case::unsupported, "openRouter"},
        {"Claude", false, "Claude", Case::unsupported, "Claude"},
        {"tollvane", false, "tollvane", Case::unsupported, "tollvane"},
        {"", false, "", Case::unsupported, ""},
    };
    for (const auto& row : rows) {
        const auto binding = AgentModelRouting::decide(QString::fromUtf8(row.provider), "llama3.2", row.localOnly);
        EXPECT_EQ(binding, (AgentModelRouting::Binding{QString::fromUtf8(row.boundProvider),
                               {row.model, QString::fromUtf8(row.name)}}))
            << row.provider;
    }
    EXPECT_NE(AgentModelRouting::decide("ollama", "a", false), AgentModelRouting::decide("ollama", "b", false));
}

TEST(AgentWriteRecord, StoredFormsReadBack)
{
    AgentWriteRecord moved = rec("m", "archive/A.md", 3);
    moved.kind = AgentWriteRecord::Kind::moved;
    moved.undo = AgentWriteRecord::Undo::restoreMove("notes/A.md", QByteArray("\x00\xff" "bytes", 7));
    moved.sessionID = "S";
    AgentWriteRecord edited = rec("e", "notes/A.md", 4);
    edited.kind = AgentWriteRecord::Kind::edited;
    edited.undo = AgentWriteRecord::Undo::restoreBytes("old");
    for (const AgentWriteRecord& r : {moved, edited, rec("c", "n.md", 1)})
        EXPECT_EQ(AgentWriteRecord::fromJSON(r.toJSON()), r) << r.id.toStdString();

    QJsonObject noSession = edited.toJSON();
    noSession.remove("sessionID");
    EXPECT_EQ(AgentWriteRecord::fromJSON(noSession)->sessionID, QString());
    QJsonObject both = edited.toJSON();
    both["undo"] = QJsonObject{{"restoreBytes", QJsonObject{{"_0", ""}}}, {"removeCreatedFile", QJsonObject{}}};
    EXPECT_FALSE(AgentWriteRecord::fromJSON(both));
    both["undo"] = QJsonObject{{"removeCreatedFile", QJsonObject{}}, {"note", 1}};
    EXPECT_EQ(AgentWriteRecord::fromJSON(both)->undo, AgentWriteRecord::Undo::removeCreatedFile());

    AgentWriteManifest manifest;
    manifest.records = {moved, edited};
    manifest.undoneIDs = {"e"};
    EXPECT_EQ(AgentWriteManifest::fromJSON(manifest.toJSON()), manifest);
    EXPECT_FALSE(AgentWriteManifest::fromJSON({{"records", QJsonArray{}}}));

    using Model = AgentModelRouting::Model;
    const Model ollama{Model::Case::ollama, "llama3.2"};
    EXPECT_EQ(ollama.toJSON(), (QJsonObject{{"ollama", QJsonObject{{"model", "llama3.2"}}}}));
    EXPECT_EQ(std::get<Model>(Model::fromJSON(ollama.toJSON())), ollama);
    EXPECT_EQ(std::get<Model>(Model::fromJSON({{"claude", QJsonObject{}}, {"note", 1}})).kind, Model::Case::claude);
    EXPECT_TRUE(std::holds_alternative<QString>(Model::fromJSON({{"claude", QJsonObject{}}, {"builtin", QJsonObject{}}})));
    EXPECT_TRUE(std::holds_alternative<QString>(Model::fromJSON({{"ollama", QJsonObject{}}})));
}

TEST(AgentWriter, SlugsAndNames)
{
    EXPECT_EQ(AgentWriter::slug(QStringLiteral("  claude\n")), QStringLiteral("claude"));
    for (const char* bad : {"Claude", "my_tool", "a b", "abcdefghijklmnopqrstuvwxyz0123456", ""})
        EXPECT_FALSE(AgentWriter::slug(QString::fromUtf8(bad))) << bad;
    EXPECT_FALSE(AgentWriter::slug(std::nullopt));
    EXPECT_EQ(AgentWriter::displayName("claude"), QStringLiteral("Claude"));
    EXPECT_EQ(AgentWriter::displayName("chatgpt"), QStringLiteral("ChatGPT"));
    EXPECT_EQ(AgentWriter::displayName("deep-think"), QStringLiteral("Deep-think"));
}
