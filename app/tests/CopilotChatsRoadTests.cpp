// The copilot's stored chats on the road, in the real program on a private X server: two chats asked of an Ollama
// server on loopback are found again under "Today" after a restart, renamed in place (kept after another restart),
// archived and deleted through the confirming bar; the chip's menu lists the six providers with the current one
// checked. Driven by clicks and keys through XTest; every outcome read from the widget map and the stored file.
#include "app/tests/CopilotRoadFixture.h"
#include "cleanup/tests/FakeClaude.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultKeyFile.h"
#include "packages/TollvaneVaultCrypto/VaultMasterKey.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::road;

using copilotroad::CopilotPanelRoad;
using copilotroad::streamed;

namespace {

std::function<bool(const Shown&)> historyRow(const QString& name)
{
    return [name](const Shown& s) {
        return s.kind == QLatin1String("item") && s.object == QLatin1String("copilotHistoryList") && s.name == name;
    };
}

// Where a chat row's action sits: three 22-point squares at its right end, 6 points apart, 14 points in.
QPoint actionPoint(const Shown& row, int slotFromRight)
{
    const int right = row.rect.right() - 14 + 1 - slotFromRight * 28;
    return QPoint(right - 11, row.rect.center().y() + 1);
}

QJsonArray storedSessions(const QString& home)
{
    QFile file(home + QStringLiteral("/.local/share/Marrowbeck/agent-sessions.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("sessions")).toArray();
}

} // namespace

TEST_F(CopilotPanelRoad, ChatsComeBackAfterARestartRenamedArchivedAndDeleted)
{
    const QString first = QStringLiteral("What did we decide in Zürich?");
    const QString second = QStringLiteral("What do we need from the shop?");
    launch(true);
    openNote(QStringLiteral("Zürich"));
    clickOn(object(QStringLiteral("copilotLauncher")), "the strip's button");
    ASSERT_TRUE(app->waitShown(object(QStringLiteral("copilotPanel")))) << app->dump();
    replayZurich();
    ask(first);
    ASSERT_TRUE(app->waitShown(rowText(QStringLiteral("In Zürich we decided to take the night train to Vienna.")), 30000))
        << app->dump();
    ASSERT_TRUE(app->waitGone(object(QStringLiteral("copilotStatusChip")))) << app->dump();
    clickOn(object(QStringLiteral("copilotNewChat")), "New chat");
    ASSERT_TRUE(app->waitShown(object(QStringLiteral("copilotEmptyState")))) << app->dump();
    server.enqueue("POST", "/api/chat", streamed({"{\"answer\": \"Milk and bread.\"}"}, 0));
    ask(second);
    ASSERT_TRUE(app->waitShown(rowText(QStringLiteral("Milk and bread.")), 30000)) << app->dump();

    // The chip's menu: six providers, the current one checked.
    clickOn(object(QStringLiteral("copilotModelChip")), "the model chip");
    ASSERT_TRUE(app->waitShown([](const Shown& s) { return s.kind == QLatin1String("action") && s.text.startsWith(QStringLiteral("OpenRouter")); }))
        << app->dump();
    const ShownMap menu = app->map();
    QStringList entries;
    for (const QString& label : {QStringLiteral("Tollvane Local (Not downloaded)"),
             QStringLiteral("Tollvane Cloud (dictation cleanup only)"),
             QStringLiteral("Claude"), QStringLiteral("ChatGPT"), QStringLiteral("Ollama · llama3.2"), QStringLiteral("OpenRouter")}) {
        const auto entry = menu.first([&](const Shown& s) { return s.kind == QLatin1String("action") && s.text == label; });
        EXPECT_TRUE(entry) << label.toStdString() << "\n" << app->dump();
        if (entry && entry->has(QStringLiteral("checked")))
            entries << label;
    }
    EXPECT_EQ(entries, QStringList{QStringLiteral("Ollama · llama3.2")});
    // The provider the copilot cannot answer with is no model to pick.
    EXPECT_TRUE(menu.first([](const Shown& s) {
        return s.kind == QLatin1String("action") && s.text == QLatin1String("Tollvane Cloud (dictation cleanup only)")
            && s.has("disabled");
    })) << app->dump();
    EXPECT_FALSE(menu.first([](const Shown& s) { return s.kind == QLatin1String("action") && s.text == QLatin1String("No model selected"); }));
    desk->chord(Desk::kEscape);

    ASSERT_TRUE(app->quit()) << app->output().toStdString();
    launch(true);
    openNote(QStringLiteral("Zürich"));
    clickOn(object(QStringLiteral("copilotLauncher")), "the strip's button");
    clickOn(object(QStringLiteral("copilotHistoryToggle")), "History");
    ASSERT_TRUE(app->waitShown(historyRow(QStringLiteral("Today")))) << app->dump();
    ASSERT_TRUE(app->waitShown(historyRow(first))) << app->dump();
    const std::optional<Shown> shop = app->waitSettled(historyRow(second), 20000);
    ASSERT_TRUE(shop) << app->dump();

    // Rename: the pencil, then the new name typed at once (the field has the keyboard with the old name selected),
    // and Return. The first letter is the field's.
    desk->click(actionPoint(*shop, 2));
    ASSERT_TRUE(app->waitShown([](const Shown& s) {
        return s.object == QLatin1String("copilotHistoryRename") && s.has(QStringLiteral("focus"));
    })) << app->dump();
    desk->type(QStringLiteral("shop list"));
    desk->chord(Desk::kReturn);
    const std::optional<Shown> renamed = app->waitSettled(historyRow(QStringLiteral("shop list")), 20000);
    ASSERT_TRUE(renamed) << app->dump();
    // Archive it, then delete the other one through the bar.
    desk->click(actionPoint(*renamed, 1));
    ASSERT_TRUE(app->waitShown(historyRow(QStringLiteral("shop list, Archived")))) << app->dump();
    const std::optional<Shown> zurich = app->waitSettled(historyRow(first), 20000);
    ASSERT_TRUE(zurich) << app->dump();
    desk->click(actionPoint(*zurich, 0));
    clickOn(object(QStringLiteral("copilotDeleteConfirm")), "Delete chat");
    ASSERT_TRUE(app->waitGone(historyRow(first))) << app->dump();

    ASSERT_TRUE(app->quit()) << app->output().toStdString();
    const QJsonArray stored = storedSessions(home);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0]["title"].toString(), QStringLiteral("shop list"));
    EXPECT_TRUE(stored[0]["isArchived"].toBool());
    launch(true);
    openNote(QStringLiteral("Zürich"));
    clickOn(object(QStringLiteral("copilotLauncher")), "the strip's button");
    clickOn(object(QStringLiteral("copilotHistoryToggle")), "History");
    EXPECT_TRUE(app->waitShown(historyRow(QStringLiteral("shop list, Archived")))) << app->dump();
    EXPECT_FALSE(app->map().first(historyRow(first)));
}

// A quit while the first reply of a new chat is still streaming: the chat is on disk with the question and the
// words that had come, marked stopped.
TEST_F(CopilotPanelRoad, AChatWhoseFirstReplyRunsAtQuitIsStoredWithItsWordsMarkedStopped)
{
    launch(true);
    openNote(QStringLiteral("Zürich"));
    clickOn(object(QStringLiteral("copilotLauncher")), "the strip's button");
    ASSERT_TRUE(app->waitShown(object(QStringLiteral("copilotPanel")))) << app->dump();
    QStringList pieces {QStringLiteral("{\"answer\": \"We take "), QStringLiteral("the night train ")};
    for (int i = 0; i < 200; ++i)
        pieces << QStringLiteral("and then more ");
    server.enqueue("POST", "/api/chat", streamed(pieces, 300));
    ask(QStringLiteral("How do we travel?"));
    ASSERT_TRUE(app->waitShown(row([](const Shown& s) { return s.text.startsWith(QStringLiteral("We take the night train")); }), 30000))
        << app->dump();
    ASSERT_TRUE(app->quit()) << app->output().toStdString();

    const QJsonArray stored = storedSessions(home);
    ASSERT_EQ(stored.size(), 1) << QJsonDocument(stored).toJson().toStdString();
    const QByteArray chat = QJsonDocument(stored[0].toObject()).toJson(QJsonDocument::Compact);
    EXPECT_TRUE(chat.contains("How do we travel?")) << chat.toStdString();
    EXPECT_TRUE(chat.contains("We take the night train")) << chat.toStdString();
    EXPECT_TRUE(chat.contains("*Stopped*")) << chat.toStdString();
}

// On an encrypted vault the stored chats are sealed: the file names nothing of them, and after a restart they come
// back once the password opened the vault.
TEST_F(CopilotPanelRoad, OnAnEncryptedVaultTheStoredChatsAreSealedAndComeBackAtUnlock)
{
    const char password[] = "correct horse battery";
    const auto key = vaultcrypto::VaultMasterKey::derive(
        SecureBytes(QByteArray::fromHex("5be3c0a1e2d34f8a9b7c6d5e4f3a2b1c"))).value();
    const auto blob = vaultcrypto::VaultMasterKey::wrap(key, QByteArrayView(password), {},
        vaultcrypto::VaultKDFParams::current(), vaultcrypto::VaultKDFFloor::production());
    ASSERT_TRUE(vaultcrypto::VaultKeyFile::write(blob.value(), vault));
    ASSERT_TRUE(QFile::remove(vault + QStringLiteral("/Trips/Zürich.md")));
    ASSERT_TRUE(QFile::remove(vault + QStringLiteral("/Groceries.md")));
    ASSERT_TRUE(writeText(vault + QStringLiteral("/Groceries.mdlock"),
        vaultcrypto::VaultCryptoEnvelope::seal(QByteArrayView("# Groceries\n\nMilk, bread.\n"), key).value()));
    const auto launchUnlocking = [&] {
        const QJsonObject prefs {{"hasOnboarded", true}, {"vaultFolderPath", vault}, {"firstRunNoteWritten", true},
            {"cleanupProvider", "ollama"}, {"ollamaModel", "llama3.2"}, {"ollamaBaseURL", server.baseUrl()},
            {"copilotEnabled", true}};
        launchWith(prefs);
        unlockWith(QLatin1String(password));
        ASSERT_TRUE(test::waitFor([&] { return app->mainWindow().has_value(); }, uiBudget(10000))) << app->dump();
    };
    const QString question = QStringLiteral("What do we need from the shop?");
    ASSERT_NO_FATAL_FAILURE(launchUnlocking());
    openNote(QStringLiteral("Groceries"));
    clickOn(object(QStringLiteral("copilotLauncher")), "the strip's button");
    ASSERT_TRUE(app->waitShown(object(QStringLiteral("copilotPanel")))) << app->dump();
    server.enqueue("POST", "/api/chat", streamed({"{\"answer\": \"Milk and bread.\"}"}, 0));
    ask(question);
    ASSERT_TRUE(app->waitShown(rowText(QStringLiteral("Milk and bread.")), 30000)) << app->dump();
    ASSERT_TRUE(app->waitGone(object(QStringLiteral("copilotStatusChip")))) << app->dump();
    ASSERT_TRUE(app->quit()) << app->output().toStdString();

    QFile stored(home + QStringLiteral("/.local/share/Marrowbeck/agent-sessions.json"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray bytes = stored.readAll();
    EXPECT_FALSE(bytes.contains("shop") || bytes.contains("Milk")) << "the chats are stored in the clear";
    EXPECT_TRUE(storedSessions(home).isEmpty());

    ASSERT_NO_FATAL_FAILURE(launchUnlocking());
    openNote(QStringLiteral("Groceries"));
    clickOn(object(QStringLiteral("copilotLauncher")), "the strip's button");
    clickOn(object(QStringLiteral("copilotHistoryToggle")), "History");
    EXPECT_TRUE(app->waitShown(historyRow(question), 20000)) << app->dump();
}

namespace {

// The chat asks the user's Claude Code tool; the fake one answers with the question it was sent, so the notes the
// question names are the notes the answer cites.
class CopilotAskRoad : public CopilotPanelRoad {
protected:
    void launchAsking(const QString& provider)
    {
        QJsonObject prefs{{"hasOnboarded", true}, {"vaultFolderPath", vault}, {"firstRunNoteWritten", true},
            {"cleanupProvider", provider}, {"useClaude", true}, {"claudePath", claude.path()},
            {"copilotEnabled", true}};
        app = std::make_unique<RoadApp>(home, x->display(), prefs);
        app->start();
        ASSERT_TRUE(app->waitUntilShown()) << app->dump();
    }
    void askFromThePalette(const QString& question)
    {
        const auto palette = [](const Shown& s) { return s.kind == QLatin1String("widget") && s.cls == "CommandPaletteView"; };
        for (int attempt = 0; attempt < 4 && !app->map().first(palette); ++attempt) {
            desk->chord('k', {Desk::kControl});
            app->waitShown(palette, 2500);
        }
        ASSERT_TRUE(app->map().first(palette)) << "Ctrl+K opened nothing\n" << app->dump();
        desk->type(question);
        // The palette's rows are drawn, not mapped: the query is in, and the "Ask: …" row leads them.
        ASSERT_TRUE(app->waitSettled([&](const Shown& s) { return s.cls == QLatin1String("QLineEdit") && s.text == question; }, 5000))
            << app->dump();
        desk->chord(Desk::kReturn);
    }
    test::FakeClaude claude;
};

std::function<bool(const Shown&)> shownText(const QString& object, const QString& text)
{
    return [object, text](const Shown& s) { return s.object == object && s.text == text && !s.rect.isEmpty(); };
}

} // namespace

TEST_F(CopilotAskRoad, AQuestionFromThePaletteIsAnsweredWithItsNotesAsChips)
{
    ASSERT_TRUE(writeText(vault + QStringLiteral("/Zürich offsite.md"),
        "# Zürich offsite\n\nWe decided in Zürich to ship the beta in May.\n"));
    launchAsking(QStringLiteral("claude"));
    const QString question = QStringLiteral("what did we decide at the Zürich offsite");
    askFromThePalette(question);
    ASSERT_TRUE(app->waitShown(shownText(QStringLiteral("chatQuestion"), question))) << app->dump();
    ASSERT_TRUE(app->waitShown(shownText(QStringLiteral("chatAnswer"), QStringLiteral("Question: ") + question + u'.'), 30000))
        << app->dump();
    // The prompt carried the note's excerpt.
    bool sawExcerpt = false;
    for (const QJsonObject& call : claude.calls())
        sawExcerpt = sawExcerpt || QJsonDocument(call).toJson().contains("ship the beta in May");
    EXPECT_TRUE(sawExcerpt);
    clickOn(shownText(QStringLiteral("chatSourceChip"), QStringLiteral("Zürich offsite")), "the source chip");
    EXPECT_TRUE(app->waitShown([](const Shown& s) {
        return s.kind == QLatin1String("tab") && s.name == QStringLiteral("Zürich offsite") && s.has("selected");
    })) << app->dump();
    ASSERT_TRUE(app->quit());

    // With the built-in model the chat does not call it: the local-provider notice answers.
    launchAsking(QStringLiteral("builtin"));
    askFromThePalette(QStringLiteral("what did we buy"));
    const QString notice = QStringLiteral(
        "Ask needs Claude, ChatGPT or OpenRouter today. Switch the provider in Settings to ask a question.");
    EXPECT_TRUE(app->waitShown(shownText(QStringLiteral("chatAnswer"), notice))) << app->dump();
    EXPECT_TRUE(app->waitShown(shownText(QStringLiteral("chatLocalNotice"), notice))) << app->dump();
}

// The vault switched encrypted → plain → encrypted: the plain vault's launch keeps the sealed chats beside (not set
// aside as unreadable), and once the encrypted vault is open again History lists the chat of each vault.
TEST_F(CopilotPanelRoad, AVaultSwitchedToAPlainOneAndBackLosesNoChat)
{
    const char password[] = "correct horse battery";
    const auto key = vaultcrypto::VaultMasterKey::derive(
        SecureBytes(QByteArray::fromHex("5be3c0a1e2d34f8a9b7c6d5e4f3a2b1c"))).value();
    const auto blob = vaultcrypto::VaultMasterKey::wrap(key, QByteArrayView(password), {},
        vaultcrypto::VaultKDFParams::current(), vaultcrypto::VaultKDFFloor::production());
    ASSERT_TRUE(vaultcrypto::VaultKeyFile::write(blob.value(), vault));
    ASSERT_TRUE(QFile::remove(vault + QStringLiteral("/Trips/Zürich.md")));
    ASSERT_TRUE(QFile::remove(vault + QStringLiteral("/Groceries.md")));
    ASSERT_TRUE(writeText(vault + QStringLiteral("/Groceries.mdlock"),
        vaultcrypto::VaultCryptoEnvelope::seal(QByteArrayView("# Groceries\n\nMilk, bread.\n"), key).value()));
    const QString plainVault = test::makeTempDir(QStringLiteral("plain-vault"));
    ASSERT_TRUE(writeText(plainVault + QStringLiteral("/Groceries.md"), "# Groceries\n\nCheese.\n"));
    const auto launchOn = [&](const QString& root, bool unlock) {
        launchWith({{"hasOnboarded", true}, {"vaultFolderPath", root}, {"firstRunNoteWritten", true},
            {"cleanupProvider", "ollama"}, {"ollamaModel", "llama3.2"}, {"ollamaBaseURL", server.baseUrl()},
            {"copilotEnabled", true}});
        if (unlock)
            unlockWith(QLatin1String(password));
        ASSERT_TRUE(test::waitFor([&] { return app->mainWindow().has_value(); }, uiBudget(10000))) << app->dump();
    };
    const auto askOnGroceries = [&](const QString& question, const char* answer) {
        openNote(QStringLiteral("Groceries"));
        clickOn(object(QStringLiteral("copilotLauncher")), "the strip's button");
        ASSERT_TRUE(app->waitShown(object(QStringLiteral("copilotPanel")))) << app->dump();
        server.enqueue("POST", "/api/chat", streamed({QStringLiteral("{\"answer\": \"%1\"}").arg(QLatin1String(answer))}, 0));
        ask(question);
        ASSERT_TRUE(app->waitShown(rowText(QLatin1String(answer)), 30000)) << app->dump();
        ASSERT_TRUE(app->waitGone(object(QStringLiteral("copilotStatusChip")))) << app->dump();
        ASSERT_TRUE(app->quit()) << app->output().toStdString();
    };
    const QString support = home + QStringLiteral("/.local/share/Marrowbeck");
    const auto named = [&](const char* pattern) {
        return QDir(support).entryList({QLatin1String(pattern)}, QDir::Files);
    };

    ASSERT_NO_FATAL_FAILURE(launchOn(vault, true));
    ASSERT_NO_FATAL_FAILURE(askOnGroceries(QStringLiteral("What is in the sealed list?"), "Milk and bread."));
    ASSERT_NO_FATAL_FAILURE(launchOn(plainVault, false));
    ASSERT_NO_FATAL_FAILURE(askOnGroceries(QStringLiteral("What is in the plain list?"), "Cheese."));
    EXPECT_EQ(named("agent-sessions.json.sealed-*").size(), 1);
    EXPECT_TRUE(named("agent-sessions.json.unread-*").isEmpty());

    ASSERT_NO_FATAL_FAILURE(launchOn(vault, true));
    openNote(QStringLiteral("Groceries"));
    clickOn(object(QStringLiteral("copilotLauncher")), "the strip's button");
    clickOn(object(QStringLiteral("copilotHistoryToggle")), "History");
    EXPECT_TRUE(app->waitShown(historyRow(QStringLiteral("What is in the sealed list?")), 20000)) << app->dump();
    EXPECT_TRUE(app->waitShown(historyRow(QStringLiteral("What is in the plain list?")))) << app->dump();
    EXPECT_TRUE(named("agent-sessions.json.unread-*").isEmpty());
    EXPECT_TRUE(named("agent-sessions.json.sealed-*").isEmpty()) << "merged into the sealed file";
    ASSERT_TRUE(app->quit()) << app->output().toStdString();
    QFile stored(support + QStringLiteral("/agent-sessions.json"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_FALSE(stored.readAll().contains("plain list")) << "the merged chats are sealed";
}
