// The copilot's engine on the road without a window: the engine the application makes, over a vault on disk, turns
// a question into an answer against an Ollama server on loopback that replays a recorded exchange. The model's
// first reply is cut short and repaired, its reads of paths outside the vault or inside the key's folder are
// refused, its one question reaches the user, and its answer cites the note it opened.
#include "app/tests/LocalModelPayload.h"
#include "copilot/agent/AgentActivityLog.h"
#include "copilot/agent/CopilotAgentEngine.h"
#include "copilot/agent/CopilotReadTools.h"
#include "copilot/chat/ChatController.h"
#include "copilot/panel/CopilotCopy.h"
#include "copilot/panel/CopilotPanelController.h"
#include "search/RetrievalIndex.h"
#include "secondbrain/SecondBrainMaintainerRunner.h"
#include "secondbrain/SecondBrainTree.h"
#include "semantic/SemanticIndexer.h"
#include "vault/VaultScan.h"
#include "vault/browser/VaultBrowserModel.h"
#include "window/notepage/NoteDraftSession.h"
#include "providers/BundledLocalModel.h"
#include "providers/LlamaCppEngine.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "services/Prefs.h"
#include "testing/FakeHttpServer.h"
#include "testing/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <gtest/gtest.h>

using namespace tollvane;
using test::FakeHttpResponse;
using test::FakeHttpServer;

namespace agentroad {
QByteArray bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The note page's timers on a clock the test moves: the autosave's pause passes only when it says.
class HeldClock : public NotePageClock {
public:
    Token after(int milliseconds, std::function<void()> work) override
    {
        m_due.insert(++m_next, {m_now + milliseconds, std::move(work)});
        return m_next;
    }
    void cancel(Token token) override { m_due.remove(token); }
    void advance(int milliseconds)
    {
        m_now += milliseconds;
        for (bool ran = true; ran;) {
            ran = false;
            for (auto it = m_due.begin(); it != m_due.end(); ++it)
                if (it->first <= m_now) {
                    auto work = std::move(it->second);
                    m_due.erase(it);
                    work();
                    ran = true;
                    break;
                }
        }
    }

private:
    qint64 m_now = 0;
    Token m_next = 0;
    QHash<Token, std::pair<qint64, std::function<void()>>> m_due;
};
} // namespace agentroad

namespace {

void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray chatReply(const QString& content)
{
    return QJsonDocument(QJsonObject{{"model", "llama3.2"},
                             {"message", QJsonObject{{"role", "assistant"}, {"content", content}}}, {"done", true}})
        .toJson(QJsonDocument::Compact);
}

// A chat reply as a streaming server sends it: one NDJSON line per piece, then the closing line.
FakeHttpResponse streamedReply(const QStringList& pieces, int intervalMs)
{
    QList<QByteArray> chunks;
    for (const QString& piece : pieces)
        chunks << QJsonDocument(QJsonObject{{"model", "llama3.2"},
                                    {"message", QJsonObject{{"role", "assistant"}, {"content", piece}}}, {"done", false}})
                          .toJson(QJsonDocument::Compact)
                + '\n';
    chunks << QByteArray("{\"model\":\"llama3.2\",\"message\":{\"role\":\"assistant\",\"content\":\"\"},\"done\":true}\n");
    FakeHttpResponse response;
    response.status = 200;
    response.headers = {{"Content-Type", "application/x-ndjson"}};
    response.chunks = chunks;
    response.chunkIntervalMs = intervalMs;
    return response;
}

// The user message of a chat request the model server received.
QString userMessage(const test::FakeHttpRequest& request)
{
    const QJsonArray messages = QJsonDocument::fromJson(request.body).object().value("messages").toArray();
    for (const QJsonValue& m : messages)
        if (m["role"].toString() == QLatin1String("user"))
            return m["content"].toString();
    return QString();
}

class CopilotEngineRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = test::makeTempDir(QStringLiteral("copilot-road"));
        vault = base + QStringLiteral("/Vault");
        put(vault + "/projects/Alpha Plan.md",
            "---\nproject: Alpha\ncreated: 2026-03-01\n---\n# Alpha Plan\n\nThe launch review is on Friday, 14 March, in "
            "the big room.\n\n- [ ] Send the launch review agenda\n");
        put(vault + "/notes/Beta.md", "# Beta\n\nBeta has no launch date yet. See [[Alpha Plan]].\n");
        put(vault + "/.tollvane/key", "KEYFILE-BYTES");
        put(base + "/outside.md", "# Outside\n\nOUTSIDE-SECRET: the launch review moved.\n");
        ASSERT_TRUE(QFile::link(base + "/outside.md", vault + "/notes/outside link.md"));
        defaults = std::make_shared<MemoryUserDefaults>();
        UserDefaults::setStandard(defaults);
        defaults->set(QString::fromLatin1(PrefsKey::vaultFolderPath), vault);
        defaults->set(QString::fromLatin1(PrefsKey::ollamaBaseURL), server.baseUrl());
        defaults->set(QString::fromLatin1(PrefsKey::cleanupProvider), QStringLiteral("ollama"));
    }
    void TearDown() override { UserDefaults::setStandard(nullptr); }

    void replay(const QStringList& replies)
    {
        for (const QString& reply : replies)
            server.enqueue("POST", "/api/chat", FakeHttpResponse::json(200, chatReply(reply)));
    }

    QString base;
    QString vault;
    FakeHttpServer server;
    std::shared_ptr<MemoryUserDefaults> defaults;
};

} // namespace

TEST_F(CopilotEngineRoad, AnswersFromTheNoteItOpenedAndRefusesReadsOutOfTheVault)
{
    replay({
        QStringLiteral("Let me look. {\"tool\": \"search_vault\", \"arguments\": {\"query\": \"launch review\""),
        QStringLiteral("{\"tool\": \"search_vault\", \"arguments\": {\"query\": \"launch review\"}}"),
        QStringLiteral("{\"tool\": \"read_note\", \"arguments\": {\"relative_path\": \"../outside.md\"}}"),
        QStringLiteral("{\"tool\": \"read_note\", \"arguments\": {\"relative_path\": \"notes/outside link.md\"}}"),
        QStringLiteral("{\"tool\": \"read_note\", \"arguments\": {\"relative_path\": \".tollvane/key\"}}"),
        QStringLiteral("{\"tool\": \"ask_user\", \"arguments\": {\"question\": \"Which launch do you mean?\", "
                       "\"options\": [\"Alpha\", \"Beta\"]}}"),
        QStringLiteral("{\"tool\": \"read_note\", \"arguments\": {\"relative_path\": \"projects/Alpha Plan.md\"}}"),
        QStringLiteral("{\"tool\": \"ask_user\", \"arguments\": {\"question\": \"Anything else?\"}}"),
        QStringLiteral("{\"answer\": \"The Alpha launch review is on Friday, 14 March, in the big room "
                       "(projects/Alpha Plan.md).\"}"),
    });

    const std::unique_ptr<CopilotAgentEngine> engine = CopilotAgentEngine::makeLive();
    QList<AgentUserQuestion> asked;
    QList<CopilotAgentProgressEvent> events;
    CopilotTurnContext context;
    context.askUser = [&](const AgentUserQuestion& question, CopilotTurnContext::Reply reply) {
        asked.append(question);
        reply(QStringLiteral("Alpha"));
    };
    std::optional<std::optional<QString>> ended;
    CopilotAgentEngine::Request request;
    request.prompt = QStringLiteral("When is the launch review?");
    request.progress = [&](const CopilotAgentProgressEvent& event) { events.append(event); };
    engine->start(request, context, [&](std::optional<QString> answer) { ended = answer; });
    ASSERT_TRUE(test::waitFor([&] { return ended.has_value(); }, 60000));

    ASSERT_TRUE(*ended);
    EXPECT_TRUE(ended->value().contains(QStringLiteral("projects/Alpha Plan.md")));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].question, QStringLiteral("Which launch do you mean?"));
    EXPECT_EQ(asked[0].options, (QStringList{"Alpha", "Beta"}));

    const QList<test::FakeHttpRequest> sent = server.requests();
    ASSERT_EQ(sent.size(), 9);
    QStringList users;
    for (const auto& r : sent)
        users << userMessage(r);
    // Every step resends the conversation, only ever appended to.
    for (qsizetype i = 1; i < users.size(); ++i)
        EXPECT_TRUE(users[i].startsWith(users[i - 1])) << i;
    const QString last = users.last();
    const QRegularExpressionMatch fence = QRegularExpression(QStringLiteral("<<<TOLLVANE-DATA-([0-9A-F]{8})>>>")).match(last);
    ASSERT_TRUE(fence.hasMatch());
    const QString nonce = fence.captured(1);
    const QString open = QStringLiteral("<<<TOLLVANE-DATA-") + nonce + QStringLiteral(">>>\n");

    EXPECT_TRUE(users[0].contains(QStringLiteral("- search_vault: ")));
    EXPECT_TRUE(users[0].contains(QStringLiteral("source: vault candidates\n") + open));
    EXPECT_TRUE(users[1].contains(QStringLiteral("Your last reply could not be parsed: no balanced JSON object")));
    EXPECT_TRUE(users[2].contains(QStringLiteral("source: tool result: search_vault\n") + open));
    EXPECT_TRUE(users[2].contains(QStringLiteral("\"relative_path\":\"projects/Alpha Plan.md\"")));
    for (const char* code : {"parent_traversal", "symlink_escape", "protected_prefix"})
        EXPECT_TRUE(last.contains(QStringLiteral("\"code\":\"%1\"").arg(QString::fromUtf8(code)))) << code;
    EXPECT_TRUE(users[6].contains(QStringLiteral("\nYou asked the user: Which launch do you mean?\nThe user answered: Alpha\n")));
    EXPECT_TRUE(users[7].contains(QStringLiteral("source: tool result: read_note\n") + open));
    EXPECT_TRUE(users[7].contains(QStringLiteral("The launch review is on Friday, 14 March")));
    EXPECT_TRUE(last.contains(AgentUserQuestion::oneQuestionMessage));
    for (const QString& user : users) {
        EXPECT_FALSE(user.contains(QStringLiteral("OUTSIDE-SECRET")));
        EXPECT_FALSE(user.contains(QStringLiteral("KEYFILE-BYTES")));
    }
    const QJsonArray messages = QJsonDocument::fromJson(sent[0].body).object().value("messages").toArray();
    EXPECT_TRUE(messages[0]["content"].toString().startsWith(QStringLiteral("You answer questions about the user's")));

    // The panel hears of every executed call, started then completed, and of nothing else.
    ASSERT_TRUE(test::waitFor([&] { return events.size() == 10; }));
    EXPECT_EQ(events[0].event, (CopilotAgentEvent{CopilotAgentEvent::Kind::searchingNotesFor, "launch review"}));
    EXPECT_EQ(events[1].outcome.kind, CopilotAgentActionOutcome::Kind::items);
    EXPECT_EQ(events[8].event, (CopilotAgentEvent{CopilotAgentEvent::Kind::readingNote, "Alpha Plan"}));
    EXPECT_EQ(events[9].outcome.kind, CopilotAgentActionOutcome::Kind::done);
}

// Every reader that hands a note's text to a model or to an index, over a vault with a link to a file outside it
// and a link to a folder outside it: the vault lists the file link as a note, but none of the text behind either
// link gets through, while the vault's own note does.
TEST_F(CopilotEngineRoad, NoTextFromOutsideTheVaultReachesAModelOrAnIndexThroughALink)
{
    put(base + "/elsewhere/Far.md", "# Far\n\nFOLDER-SECRET: the launch review is far away.\n");
    ASSERT_TRUE(QFile::link(base + "/elsewhere", vault + "/linked folder"));
    put(vault + "/" + SecondBrainPaths::wiki + "/Alpha.md", "# Alpha\n\nThe launch review, compiled.\n");
    QDir().mkpath(vault + "/" + SecondBrainPaths::inbox);
    ASSERT_TRUE(QFile::link(base + "/outside.md", vault + "/" + SecondBrainPaths::inbox + "/captured.md"));
    ASSERT_TRUE(QFile::link(base + "/outside.md", vault + "/" + SecondBrainPaths::wiki + "/Outside.md"));
    ASSERT_TRUE(QFile::link(base + "/elsewhere", vault + "/" + SecondBrainPaths::wiki + "/far"));

    const auto plaintext = vaultcrypto::VaultLockState::plaintext();
    VaultDocs docs = VaultLibrary::scan(vault, {}, plaintext);
    const auto listed = [&](const QString& relative) {
        return std::any_of(docs.begin(), docs.end(), [&](const VaultDoc& d) { return d.path == vault + "/" + relative; });
    };
    ASSERT_TRUE(listed(QStringLiteral("notes/outside link.md"))); // the vault still shows the link as a note
    // A walk that followed folder links would bring the far note in as well; no reader may take it either.
    VaultDoc far;
    far.path = vault + QStringLiteral("/linked folder/Far.md");
    far.title = QStringLiteral("Far");
    far.setBodyText(QStringLiteral("FOLDER-SECRET: the launch review is far away."));
    docs.append(far);

    const auto snapshot = std::make_shared<const CopilotVaultSnapshot>(CopilotVaultSnapshot::load(vault, plaintext));
    const ToolRegistry tools = CopilotReadTools::registry(snapshot);
    const auto tool = [&](const char* name, const QJsonObject& arguments) {
        const CopilotToolResult r = tools.tool(QString::fromUtf8(name))->run({QString::fromUtf8(name), arguments});
        return QJsonDocument(QJsonObject{{"code", r.code}, {"payload", r.payload}}).toJson(QJsonDocument::Compact);
    };
    const auto pageTurn = [&](const QString& relative, const QString& body) {
        server.enqueue("POST", "/api/chat", FakeHttpResponse::json(200, chatReply("{\"answer\": \"Noted.\"}")));
        const auto engine = CopilotAgentEngine::makeLive();
        const qsizetype before = server.requestCount();
        std::optional<std::optional<QString>> ended;
        CopilotAgentEngine::Request request;
        request.prompt = QStringLiteral("What does this page say about the launch review?");
        request.page = CopilotPageContext {relative, QFileInfo(relative).completeBaseName(), body};
        engine->start(request, {}, [&](std::optional<QString> answer) { ended = answer; });
        EXPECT_TRUE(test::waitFor([&] { return ended.has_value(); }, 30000));
        const QList<test::FakeHttpRequest> sent = server.requests();
        return sent.size() > before ? sent.last().body : QByteArray();
    };
    const auto chat = [&] {
        ChatController& controller = ChatController::shared();
        defaults->set(QString::fromLatin1(PrefsKey::cleanupProvider), QStringLiteral("claude"));
        QByteArray asked;
        controller.setMessages({});
        controller.docsProvider = [&] { return docs; };
        controller.complete = [&](const QString&, const QString&, const QString& user, ChatController::Reply reply) {
            asked = user.toUtf8();
            reply(QStringLiteral("Noted."));
        };
        controller.send(QStringLiteral("When is the launch review?"));
        EXPECT_TRUE(test::waitFor([&] { return !asked.isEmpty(); }, 20000));
        controller.complete = &ChatController::liveComplete;
        controller.docsProvider = {};
        defaults->set(QString::fromLatin1(PrefsKey::cleanupProvider), QStringLiteral("ollama"));
        return asked;
    };
    const auto retrievalFile = [&] {
        RetrievalPersistPolicy::refresh(docs, vault, 1, QStringLiteral("2026-03-01T09:00:00Z"), plaintext);
        QFile file(RetrievalPersistPolicy::path(vault));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const auto semanticPlan = [&] {
        const auto job = SemanticIndexer::defaultPlan({docs, vault, plaintext});
        QByteArray text;
        if (job)
            for (const SemanticEmbedItem& item : job->withTexts(job->allItems()))
                text += item.ref.path.toUtf8() + '\n' + item.text.toUtf8() + '\n';
        return text;
    };
    const auto secondBrain = [&] {
        QByteArray text = SecondBrainMaintainerRunner::readNote(SecondBrainPaths::inbox + "/captured.md", vault, plaintext)
                              .value_or(QString())
                              .toUtf8();
        for (const auto& page : SecondBrainMaintainerRunner::wikiPages(vault, plaintext))
            text += page.path.toUtf8() + '\n' + page.text.toUtf8() + '\n';
        return text;
    };

    const struct {
        const char* reader;
        std::function<QByteArray()> sent;
        const char* inside; // what the vault's own note gives the same reader; none where it has no such note
    } readers[] = {
        {"search_vault excerpt", [&] { return tool("search_vault", {{"query", "launch review"}}); }, "big room"},
        {"list_recent", [&] { return tool("list_recent", {{"limit", 50}}); }, "Alpha Plan"},
        {"read_note through the file link", [&] { return tool("read_note", {{"relative_path", "notes/outside link.md"}}); },
            "symlink_escape"},
        {"read_note through the folder link",
            [&] { return tool("read_note", {{"relative_path", "linked folder/Far.md"}}); }, "symlink_escape"},
        {"seed pack",
            [&] {
                return RetrievalSeedPack::render(RetrievalSeedPack::build("launch review", snapshot->retrieval()), 20000)
                    .toUtf8();
            },
            "Alpha Plan"},
        {"attached page behind the file link",
            [&] { return pageTurn(QStringLiteral("notes/outside link.md"), "OUTSIDE-SECRET: the launch review moved."); },
            nullptr},
        {"attached page behind the folder link",
            [&] { return pageTurn(QStringLiteral("linked folder/Far.md"), "FOLDER-SECRET: the launch review is far away."); },
            nullptr},
        {"attached page of the vault's own", [&] { return pageTurn(QStringLiteral("notes/Beta.md"), "Beta, in the vault."); },
            "Beta, in the vault."},
        {"palette Ask", chat, "big room"},
        {"retrieval index file", retrievalFile, "Alpha Plan"},
        {"semantic index plan", semanticPlan, "big room"},
        {"Second Brain compile", secondBrain, "compiled"},
    };
    for (const auto& r : readers) {
        const QByteArray sent = r.sent();
        EXPECT_FALSE(sent.contains("OUTSIDE-SECRET")) << r.reader;
        EXPECT_FALSE(sent.contains("FOLDER-SECRET")) << r.reader;
        if (r.inside) {
            EXPECT_TRUE(sent.contains(r.inside)) << r.reader << ": " << sent.left(600).toStdString();
        }
    }
}

// The agent changes a note that is open with typing not yet saved. The change goes through the open draft: the
// note holds both, the editor shows both, its next save is no conflict and nothing is kept beside the note; Undo of
// the change takes back the agent's words and leaves the typing.
TEST_F(CopilotEngineRoad, AnAgentEditOfANoteOpenWithUnsavedTypingKeepsTheTypingAndUndoesAlone)
{
    const QString budget = vault + QStringLiteral("/notes/Budget.md");
    put(budget, "---\ntitle: Budget\ntype: budget\n---\n# Budget\n\nRent is 900.\n");
    VaultBrowserModel lib;
    lib.reload();
    // The fixture's three notes without the budget are a list too: a body asked for before it lists the budget loads
    // nothing.
    ASSERT_TRUE(test::waitFor([&] {
        return std::any_of(
            lib.docs().begin(), lib.docs().end(), [&](const VaultDoc& doc) { return doc.path == budget; });
    }));
    lib.setSelectedID(budget);
    // A load still under way is the reload's, for the note it chose before this one: a new load takes its place.
    if (lib.noteBody().origin != budget)
        lib.loadBody();
    ASSERT_TRUE(test::waitFor([&] { return !lib.bodyLoadPending() && lib.noteBody().origin == budget; }));
    agentroad::HeldClock clock;
    NoteDraftSession session(
        lib, clock, test::makeTempDir(QStringLiteral("live-draft")), [this] { return std::optional<QString>(vault); });
    ASSERT_TRUE(session.seed().seeded);
    QStringList shown;
    QObject::connect(&session, &NoteDraftSession::draftReplaced, [&](const QString& text) { shown << text; });
    ASSERT_TRUE(session.edited(session.draft().text + QStringLiteral("\n\nFood is 300.")));

    replay({QStringLiteral("{\"tool\": \"edit_note\", \"arguments\": {\"relative_path\": \"notes/Budget.md\", "
                           "\"old_text\": \"Rent is 900.\", \"new_text\": \"Rent is 950.\"}}"),
        QStringLiteral("{\"answer\": \"The rent is now 950.\"}")});
    const auto writes = std::make_shared<AgentWriteController>();
    CopilotAgentEngine engine([] { return CopilotVaultSnapshot::load(); }, CopilotAgentEngine::liveComplete(), writes);
    std::optional<std::optional<QString>> ended;
    engine.start({QStringLiteral("Raise the rent to 950"), {}, {}, {}}, {}, [&](auto answer) { ended = answer; });
    ASSERT_TRUE(test::waitFor([&] { return ended.has_value(); }, 30000));
    ASSERT_EQ(writes->manifest().records.size(), 1) << ended->value_or(QString()).toStdString();

    const auto disk = [&] { return QString::fromUtf8(agentroad::bytes(budget)); };
    EXPECT_TRUE(disk().contains(QStringLiteral("Rent is 950.")));
    EXPECT_TRUE(disk().contains(QStringLiteral("Food is 300.")));
    EXPECT_TRUE(disk().contains(QStringLiteral("type: budget")));
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(shown.last().contains(QStringLiteral("Rent is 950.")) && shown.last().contains(QStringLiteral("Food is 300.")))
        << shown.last().toStdString();

    // More typing, saved after its pause: no refusal, nothing kept beside the note.
    session.edited(shown.last() + QStringLiteral("\n\nHeat is 80."));
    clock.advance(2000);
    ASSERT_TRUE(test::waitFor([&] { return disk().contains(QStringLiteral("Heat is 80.")); }, 10000)) << disk().toStdString();
    EXPECT_FALSE(session.saveRefusal());
    EXPECT_EQ(QDir(vault + QStringLiteral("/notes")).entryList({QStringLiteral("*unsaved*")}, QDir::Files), QStringList());

    // That save came after the agent's change, so Undo now refuses; a fresh change is undone alone.
    EXPECT_FALSE(writes->undoThroughEditor(writes->manifest().records.last().id));
    replay({QStringLiteral("{\"tool\": \"append_to_note\", \"arguments\": {\"relative_path\": \"notes/Budget.md\", "
                           "\"text\": \"Water is 40.\"}}"),
        QStringLiteral("{\"answer\": \"Added the water.\"}")});
    session.edited(session.draft().text + QStringLiteral("\n\nPhone is 20."));
    ended.reset();
    engine.start({QStringLiteral("Add the water"), {}, {}, {}}, {}, [&](auto answer) { ended = answer; });
    ASSERT_TRUE(test::waitFor([&] { return ended.has_value(); }, 30000));
    ASSERT_EQ(writes->manifest().records.size(), 2);
    EXPECT_TRUE(disk().contains(QStringLiteral("Water is 40.")));
    EXPECT_TRUE(disk().contains(QStringLiteral("Phone is 20.")));
    ASSERT_TRUE(writes->undoThroughEditor(writes->manifest().records.last().id));
    EXPECT_FALSE(disk().contains(QStringLiteral("Water is 40.")));
    EXPECT_TRUE(disk().contains(QStringLiteral("Phone is 20.")));
    EXPECT_TRUE(disk().contains(QStringLiteral("Rent is 950.")));
    EXPECT_FALSE(session.draft().text.contains(QStringLiteral("Water is 40.")));
    EXPECT_TRUE(session.draft().text.contains(QStringLiteral("Phone is 20.")));

    // Leaving the note keeps nothing beside it and changes no frontmatter.
    session.flushLeaving();
    VaultBrowserModel::waitForFileWork();
    EXPECT_EQ(QDir(vault + QStringLiteral("/notes")).entryList({QStringLiteral("*unsaved*")}, QDir::Files), QStringList());
    EXPECT_TRUE(disk().contains(QStringLiteral("type: budget")));
}

// A reply that trickles a piece every quarter second and never ends: the turn's whole time bounds it, though every
// piece keeps the connection busy; then the answer is asked for at once from what was found, and the turn is told
// its time ran out.
TEST_F(CopilotEngineRoad, AReplyThatTricklesForeverEndsWhenTheTurnsTimeIsSpent)
{
    QStringList pieces {QStringLiteral("{\"answer\": \"Thinking ")};
    for (int i = 0; i < 2000; ++i)
        pieces << QStringLiteral("and more ");
    server.enqueue("POST", "/api/chat", streamedReply(pieces, 250));
    server.enqueue("POST", "/api/chat", streamedReply({QStringLiteral("{\"answer\": \"Not sure yet.\"}")}, 0));
    auto engine = CopilotAgentEngine::makeLive();
    AgentLoopLimits limits = CopilotAgentEngine::limits();
    limits.maxSeconds = 3 * test::timingScale();
    engine->setTurnLimits(limits);
    QString streamed;
    QString longest;
    CopilotAgentEngine::Request request;
    request.prompt = QStringLiteral("Anything?");
    request.partialAnswer = [&](const QString& text) {
        streamed = text;
        if (text.size() > longest.size())
            longest = text;
    };
    std::optional<std::optional<QString>> ended;
    QList<CopilotTurnContext::CutShort> told;
    CopilotTurnContext context;
    context.onCutShort = [&](CopilotTurnContext::CutShort why) { told << why; };
    QElapsedTimer took;
    took.start();
    engine->start(request, context, [&](auto answer) { ended = answer; });
    ASSERT_TRUE(test::waitFor([&] { return ended.has_value(); }, int(limits.maxSeconds * 1000) + 30000))
        << streamed.size() << " characters streamed";
    EXPECT_EQ(*ended, QStringLiteral("Not sure yet."));
    EXPECT_EQ(told, QList<CopilotTurnContext::CutShort>{CopilotTurnContext::CutShort::outOfTime});
    EXPECT_TRUE(longest.startsWith(QStringLiteral("Thinking and more"))) << longest.toStdString();
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_TRUE(userMessage(server.requests()[1]).endsWith(CopilotAgentDriver::stepLimitText));
    EXPECT_LT(took.elapsed(), qint64(limits.maxSeconds * 1000) + 10000);
}

// At the deadline the answer is asked for at once; a model whose reply stalled and whose "answer now" streams fewer
// words and stalls too never takes the words shown away: they stay through the last call, and the reply ends with
// them and then the last call's, under the line that says the time ran out.
TEST_F(CopilotEngineRoad, AShortAnswerAtTheDeadlineNeverTakesAwayTheWordsShown)
{
    const QString streamedWords = QStringLiteral("We take the night train to Vienna and then");
    const auto stalling = [](const QString& first) {
        QStringList pieces {first};
        for (int i = 0; i < 400; ++i)
            pieces << QString(); // lines with nothing new: the server answers on, the words stop
        return streamedReply(pieces, 100);
    };
    server.enqueue("POST", "/api/chat", stalling(QStringLiteral("{\"answer\": \"") + streamedWords));
    server.enqueue("POST", "/api/chat", stalling(QStringLiteral("{\"answer\": \"By train")));
    std::unique_ptr<CopilotAgentEngine> engine = CopilotAgentEngine::makeLive();
    AgentLoopLimits limits = CopilotAgentEngine::limits();
    limits.maxSeconds = 2 * test::timingScale();
    limits.finalAnswerSeconds = 2 * test::timingScale();
    engine->setTurnLimits(limits);
    CopilotPanelController controller(
        [&engine](CopilotAgentEngine::Request request, CopilotTurnContext context, CopilotPanelController::Done done) {
            return engine->start(std::move(request), std::move(context), std::move(done));
        });
    qsizetype mostWords = 0;
    QStringList fewer;
    QObject::connect(&controller, &CopilotPanelController::sessionChanged, &controller, [&] {
        if (controller.session().turns.isEmpty())
            return;
        const QString text = controller.session().turns.last().text;
        const qsizetype words = text.split(u' ', Qt::SkipEmptyParts).size();
        if (words < mostWords)
            fewer << text;
        mostWords = std::max(mostWords, words);
    });
    ASSERT_TRUE(controller.send(QStringLiteral("How do we travel?")));
    ASSERT_TRUE(test::waitFor([&] { return !controller.session().hasPendingRow(); },
        int((limits.maxSeconds + limits.finalAnswerSeconds) * 1000) + 30000));
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_TRUE(fewer.isEmpty()) << "shown with fewer words: " << fewer.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(controller.session().turns.last().text.toStdString(),
        (streamedWords + QStringLiteral("\n\nBy train\n\n*")
            + CopilotCopy::cutShortLine(CopilotCopy::CutShort::outOfTime) + u'*')
            .toStdString());
}

// A short follow-up finds its candidate notes with the question before it.
TEST_F(CopilotEngineRoad, AShortFollowUpFindsTheNotesOfTheQuestionBeforeIt)
{
    put(vault + "/notes/Budget.md", "# Budget\n\nThe budget for the year is 40k.\n");
    replay({QStringLiteral("{\"answer\": \"Ann.\"}")});
    auto engine = CopilotAgentEngine::makeLive();
    CopilotAgentEngine::Request request;
    request.prompt = QStringLiteral("and who signed it?");
    using Kind = CopilotSessionTurn::Kind;
    request.history = {{Kind::user, QStringLiteral("What is the budget?")}, {Kind::assistant, QStringLiteral("It is 40k.")},
        {Kind::user, request.prompt}};
    std::optional<std::optional<QString>> ended;
    engine->start(request, {}, [&](auto answer) { ended = answer; });
    ASSERT_TRUE(test::waitFor([&] { return ended.has_value(); }, 30000));
    ASSERT_EQ(server.requests().size(), 1);
    const QString user = userMessage(server.requests().first());
    const qsizetype candidates = user.indexOf(QStringLiteral("source: vault candidates"));
    ASSERT_GE(candidates, 0) << user.toStdString();
    EXPECT_TRUE(user.mid(candidates).contains(QStringLiteral("notes/Budget.md"))) << user.toStdString();
}

TEST_F(CopilotEngineRoad, AStoppedTurnEndsWithoutAnAnswerWhileTheModelIsSlow)
{
    server.enqueue("POST", "/api/chat", FakeHttpResponse::json(200, chatReply("{\"answer\": \"late\"}")).after(3000));
    auto engine = CopilotAgentEngine::makeLive();
    std::optional<std::optional<QString>> ended;
    const auto stop = engine->start({QStringLiteral("Anything?"), {}, {}, {}}, {}, [&](auto answer) { ended = answer; });
    ASSERT_TRUE(test::waitFor([&] { return server.requestCount() == 1; }, 20000));
    stop->cancel();
    ASSERT_TRUE(test::waitFor([&] { return ended.has_value(); }, 2000));
    EXPECT_FALSE(*ended);
}

TEST_F(CopilotEngineRoad, AQuitStopsTheTurnInFlight)
{
    server.enqueue("POST", "/api/chat",
        FakeHttpResponse::json(200, chatReply("{\"tool\": \"ask_user\", \"arguments\": {\"question\": \"Which?\"}}")));
    auto engine = CopilotAgentEngine::makeLive();
    bool asked = false;
    bool answered = false;
    CopilotTurnContext context;
    context.askUser = [&](const AgentUserQuestion&, CopilotTurnContext::Reply) { asked = true; }; // never answered
    engine->start({QStringLiteral("Anything?"), {}, {}, {}}, context, [&](auto) { answered = true; });
    ASSERT_TRUE(test::waitFor([&] { return asked; }, 20000));
    engine.reset(); // the application going: the question is dropped and the turn's thread ends
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}

// A plan for two notes waits for the user; once approved both notes change, each change comes back with an undo
// that restores the note byte for byte, and a user's later edit makes it refuse. The turn keeps the model it
// started on although the preference changes while the plan waits.
TEST_F(CopilotEngineRoad, AnApprovedPlanWritesTwoNotesAndEachChangeCanBeUndone)
{
    defaults->set(QString::fromLatin1(PrefsKey::ollamaModel), QStringLiteral("pinned-model"));
    replay({
        QStringLiteral("{\"tool\": \"propose_plan\", \"arguments\": {\"steps\": [{\"action\": \"add a task\", "
                       "\"target\": \"projects/Alpha Plan.md\"}, {\"action\": \"set the date\", \"target\": \"Beta\"}]}}"),
        QStringLiteral("{\"tool\": \"append_to_note\", \"arguments\": {\"relative_path\": \"projects/Alpha Plan.md\", "
                       "\"text\": \"- [ ] Book the big room\"}}"),
        QStringLiteral("{\"tool\": \"edit_note\", \"arguments\": {\"relative_path\": \"notes/Beta.md\", \"old_text\": "
                       "\"has no launch date yet\", \"new_text\": \"launches in April\"}}"),
        QStringLiteral("{\"answer\": \"Added the task to Alpha Plan and set Beta's date.\"}"),
    });
    const QString alpha = vault + "/projects/Alpha Plan.md";
    const QString beta = vault + "/notes/Beta.md";
    const auto bytes = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray alphaBefore = bytes(alpha);
    const QByteArray betaBefore = bytes(beta);

    const std::unique_ptr<CopilotAgentEngine> engine = CopilotAgentEngine::makeLive();
    std::optional<AgentWritePlan> proposed;
    CopilotTurnContext::Reply approve;
    CopilotTurnContext context;
    context.sessionID = QStringLiteral("session-1");
    // The session's log of the turn, kept as the panel keeps it.
    AgentActivityLog log;
    double clock = 0;
    log.append("turn-1", AgentActivityKind::thought("Thinking"), clock += 1);
    context.approvePlan = [&](const AgentWritePlan& plan, CopilotTurnContext::Reply reply) {
        proposed = plan;
        log.append("turn-1", AgentActivityKind::plan(plan.steps), clock += 1);
        approve = std::move(reply);
    };
    QList<CopilotAgentProgressEvent> events;
    std::optional<std::optional<QString>> ended;
    CopilotAgentEngine::Request request;
    request.prompt = QStringLiteral("Add a room task to Alpha and give Beta its date.");
    request.progress = [&](const CopilotAgentProgressEvent& event) {
        events.append(event);
        switch (event.kind) {
        case CopilotAgentProgressEvent::Kind::actionStarted:
            log.append("turn-1", AgentActivityKind::actionStarted(event.event.label), clock += 1);
            break;
        case CopilotAgentProgressEvent::Kind::actionCompleted:
            log.append("turn-1", AgentActivityKind::actionCompleted(event.event.label, "Done"), clock += 1);
            break;
        case CopilotAgentProgressEvent::Kind::wrote:
            log.append("turn-1", AgentActivityKind::write(event.receipt, event.undoID, event.preview), clock += 1);
            break;
        }
    };
    engine->start(request, context, [&](std::optional<QString> answer) { ended = answer; });

    ASSERT_TRUE(test::waitFor([&] { return proposed.has_value(); }, 60000));
    ASSERT_EQ(proposed->steps.size(), 2);
    defaults->set(QString::fromLatin1(PrefsKey::ollamaModel), QStringLiteral("other-model"));
    EXPECT_EQ(bytes(alpha), alphaBefore); // nothing is written while the plan waits
    EXPECT_EQ(bytes(beta), betaBefore);
    approve(AgentWritePlanApproval::approved);
    ASSERT_TRUE(test::waitFor([&] { return ended.has_value(); }, 60000));
    ASSERT_TRUE(*ended);

    EXPECT_TRUE(bytes(alpha).endsWith("- [ ] Book the big room\n"));
    EXPECT_EQ(bytes(beta), QByteArray("# Beta\n\nBeta launches in April. See [[Alpha Plan]].\n"));
    for (const auto& sent : server.requests())
        EXPECT_EQ(QJsonDocument::fromJson(sent.body).object().value("model").toString(), QStringLiteral("pinned-model"));

    QStringList undoIDs;
    ASSERT_TRUE(test::waitFor([&] {
        undoIDs.clear();
        for (const auto& event : events)
            if (event.kind == CopilotAgentProgressEvent::Kind::wrote)
                undoIDs << event.undoID;
        return undoIDs.size() == 2;
    }));
    log.append("turn-1", AgentActivityKind::response(**ended), clock += 1);
    EXPECT_EQ(AgentSessionStates::derive(log.activities, false, false), AgentSessionState::finished);
    EXPECT_TRUE(AgentTurnTrace::hasAction("turn-1", log));
    QStringList logged;
    for (const AgentActivity& entry : log.activitiesInTurn("turn-1"))
        if (entry.kind.kind == AgentActivityKind::Case::write)
            logged << entry.kind.undoID;
    EXPECT_EQ(logged, undoIDs);
    const auto stored = AgentActivityLog::fromJSON(log.toJSON());
    ASSERT_TRUE(std::holds_alternative<AgentActivityLog>(stored));
    EXPECT_EQ(std::get<AgentActivityLog>(stored), log);
    const QList<AgentActivity> turn = log.activitiesInTurn("turn-1");
    EXPECT_EQ(turn[1].kind.kind, AgentActivityKind::Case::plan);
    ASSERT_TRUE(turn.last(2)[0].kind.preview);
    EXPECT_EQ(turn.last(2)[0].kind.preview->after, QStringLiteral("launches in April"));

    AgentWriteController& writes = *engine->writes();
    EXPECT_EQ(writes.manifest().record(undoIDs[0])->sessionID, QStringLiteral("session-1"));

    // The user adds a line to Alpha after the copilot did: its undo refuses and keeps the user's line.
    const QByteArray agentAlpha = bytes(alpha);
    put(alpha, agentAlpha + "my own line\n");
    EXPECT_EQ(writes.availability(undoIDs[0]), AgentWriteManifest::UndoAvailability::superseded);
    EXPECT_FALSE(writes.undo(undoIDs[0]));
    EXPECT_EQ(bytes(alpha), agentAlpha + "my own line\n");
    // Taken back out, the note holds the copilot's text again, and Undo restores the original.
    put(alpha, agentAlpha);
    EXPECT_TRUE(writes.undo(undoIDs[0]));
    EXPECT_TRUE(writes.undo(undoIDs[1]));
    EXPECT_EQ(bytes(alpha), alphaBefore);
    EXPECT_EQ(bytes(beta), betaBefore);
}

// Against a streaming server: the search shows before any answer text, and the answer appears in pieces.
TEST_F(CopilotEngineRoad, TheAnswerStreamsAfterTheSearchShows)
{
    server.enqueue("POST", "/api/chat",
        streamedReply({"{\"tool\": \"search_vault\", ", "\"arguments\": {\"query\": \"launch review\"}}"}, 0));
    server.enqueue("POST", "/api/chat",
        streamedReply({"{\"answer\": \"The launch review ", "is on Friday, 14 March, ", "in the big room.\"}"}, 150));
    const std::unique_ptr<CopilotAgentEngine> engine = CopilotAgentEngine::makeLive();
    QStringList timeline;
    std::optional<std::optional<QString>> ended;
    CopilotAgentEngine::Request request;
    request.prompt = QStringLiteral("When is the launch review?");
    request.progress = [&](const CopilotAgentProgressEvent& event) {
        if (event.kind == CopilotAgentProgressEvent::Kind::actionStarted
            && event.event.kind == CopilotAgentEvent::Kind::searchingNotesFor)
            timeline << QStringLiteral("searching:") + event.event.label;
    };
    request.partialAnswer = [&](const QString& text) { timeline << QStringLiteral("answer:") + text; };
    engine->start(request, {}, [&](std::optional<QString> answer) { ended = answer; });
    ASSERT_TRUE(test::waitFor([&] { return ended.has_value(); }, 60000));
    ASSERT_TRUE(*ended);
    EXPECT_EQ(**ended, QStringLiteral("The launch review is on Friday, 14 March, in the big room."));
    ASSERT_TRUE(test::waitFor([&] { return timeline.endsWith(QStringLiteral("answer:") + **ended); }));

    ASSERT_FALSE(timeline.isEmpty());
    EXPECT_EQ(timeline.first(), QStringLiteral("searching:launch review"));
    QStringList partials;
    for (const QString& entry : timeline)
        if (entry.startsWith(QStringLiteral("answer:")) && entry.size() > 7)
            partials << entry.mid(7);
    ASSERT_GE(partials.size(), 2) << timeline.join('|').toStdString();
    for (qsizetype i = 1; i < partials.size(); ++i)
        EXPECT_TRUE(partials[i].startsWith(partials[i - 1])) << i;
    EXPECT_TRUE(QJsonDocument::fromJson(server.requests().last().body).object().value("stream").toBool());
}

// With the built-in model chosen, opening the panel's warm-up loads the model from the store with the turn's
// system prompt as its cached prefix, and a turn's answer streams from it.
TEST_F(CopilotEngineRoad, TheBuiltInModelWarmsUpAndItsAnswerStreams)
{
    ASSERT_FALSE(approad::writeLocalModelPayload(BundledLocalModel::defaultStoreRoot()).isEmpty());
    defaults->set(QString::fromLatin1(PrefsKey::cleanupProvider), QStringLiteral("builtin"));
    const std::unique_ptr<CopilotAgentEngine> engine = CopilotAgentEngine::makeLive();
    engine->startWarm();
    ASSERT_TRUE(test::waitFor([&] { return LlamaCppEngine::shared().state().cachedPrefixTokens.has_value(); }, 60000));
    const LlamaCppEngine::State warmed = LlamaCppEngine::shared().state();
    EXPECT_EQ(warmed.loadedContextTokens, 16384);
    EXPECT_EQ(warmed.loadedModelPath, BundledLocalModel::resolveBuiltinModel(BundledLocalModel::defaultStoreRoot()));

    QStringList partials;
    std::optional<std::optional<QString>> ended;
    CopilotAgentEngine::Request request;
    request.prompt = QStringLiteral("Say hello.");
    request.partialAnswer = [&](const QString& text) { partials << text; };
    // The panel's turn: a question and a plan may be put, so its system prompt is the one warmed.
    CopilotTurnContext context;
    context.askUser = [](const AgentUserQuestion&, CopilotTurnContext::Reply reply) { reply(QStringLiteral("yes")); };
    context.approvePlan = [](const AgentWritePlan&, CopilotTurnContext::Reply reply) {
        reply(AgentWritePlanApproval::cancelled);
    };
    engine->start(request, context, [&](std::optional<QString> answer) { ended = answer; });
    ASSERT_TRUE(test::waitFor([&] { return ended.has_value(); }, 120000));
    // A random model says something random: whatever text it streamed reached the panel before the turn ended.
    EXPECT_FALSE(partials.isEmpty());
    EXPECT_EQ(LlamaCppEngine::shared().state().loadedModelPath, warmed.loadedModelPath); // the warm load served
}
