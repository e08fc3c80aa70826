// The copilot's stored chats on the road, in the real program on a private X server: two chats asked of an Ollama
// server on loopback are found again under "Today" after a restart, renamed in place (kept after another restart),
// archived and deleted through the confirming bar; the chip's menu lists the six providers with the current one
// checked. Driven by clicks and keys through XTest; every outcome read from the widget map and the stored file.
#include "app/tests/CopilotRoadFixture.h"
#include "cleanup/tests/FakeClaude.h"
#include "copilot/panel/CopilotSessionStore.h"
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

// The file a vault's chats are kept in.
QString chatsFile(const QString& home, const QString& vault)
{
    return home + QStringLiteral("/.local/share/Marrowbeck/") + CopilotSessionStore::relativePath(vault);
}

QJsonArray storedSessions(const QString& home, const QString& vault)
{
    QFile file(chatsFile(home, vault));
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
    ASSERT_TRUE(replyEnded()) << app->dump();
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
    const QJsonArray stored = storedSessions(home, vault);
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

    const QJsonArray stored = storedSessions(home, vault);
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
    ASSERT_TRUE(replyEnded()) << app->dump();
    ASSERT_TRUE(app->quit()) << app->output().toStdString();

    QFile stored(chatsFile(home, vault));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray bytes = stored.readAll();
    EXPECT_FALSE(bytes.contains("shop") || bytes.contains("Milk")) << "the chats are stored in the clear";
    EXPECT_TRUE(storedSessions(home, vault).isEmpty());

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

// Each vault keeps its own chats: a plain vault, then an encrypted one (launched locked and unlocked), then the plain
// one again and the encrypted one again: each History lists the chat asked in it and not the other's, the plain
// vault's chat stays in the clear and is never sealed under the encrypted vault's key.
TEST_F(CopilotPanelRoad, EveryVaultKeepsItsOwnChats)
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
    const QString plainChat = QStringLiteral("What is in the plain list?");
    const QString sealedChat = QStringLiteral("What is in the sealed list?");
    const auto launchOn = [&](const QString& root) {
        launchWith({{"hasOnboarded", true}, {"vaultFolderPath", root}, {"firstRunNoteWritten", true},
            {"cleanupProvider", "ollama"}, {"ollamaModel", "llama3.2"}, {"ollamaBaseURL", server.baseUrl()},
            {"copilotEnabled", true}});
        if (root == vault)
            unlockWith(QLatin1String(password));
        ASSERT_TRUE(test::waitFor([&] { return app->mainWindow().has_value(); }, uiBudget(10000))) << app->dump();
        openNote(QStringLiteral("Groceries"));
        clickOn(object(QStringLiteral("copilotLauncher")), "the strip's button");
        ASSERT_TRUE(app->waitShown(object(QStringLiteral("copilotPanel")))) << app->dump();
    };
    const auto askAndQuit = [&](const QString& question, const char* answer) {
        server.enqueue("POST", "/api/chat", streamed({QStringLiteral("{\"answer\": \"%1\"}").arg(QLatin1String(answer))}, 0));
        ask(question);
        ASSERT_TRUE(app->waitShown(rowText(QLatin1String(answer)), 30000)) << app->dump();
        ASSERT_TRUE(replyEnded()) << app->dump();
        ASSERT_TRUE(app->quit()) << app->output().toStdString();
    };
    // History lists `own` and, once it has shown its rows, not `other`.
    const auto historyHolds = [&](const std::optional<QString>& own, const QString& other) {
        clickOn(object(QStringLiteral("copilotHistoryToggle")), "History");
        if (own)
            EXPECT_TRUE(app->waitShown(historyRow(*own), 20000)) << app->dump();
        else
            EXPECT_TRUE(app->waitShown(object(QStringLiteral("copilotHistoryEmpty")), 20000)) << app->dump();
        EXPECT_FALSE(app->map().first(historyRow(other))) << other.toStdString() << " is listed here too\n" << app->dump();
        clickOn(object(QStringLiteral("copilotHistoryToggle")), "History");
    };

    ASSERT_NO_FATAL_FAILURE(launchOn(plainVault));
    ASSERT_NO_FATAL_FAILURE(askAndQuit(plainChat, "Cheese."));
    ASSERT_NO_FATAL_FAILURE(launchOn(vault));
    historyHolds(std::nullopt, plainChat);
    ASSERT_NO_FATAL_FAILURE(askAndQuit(sealedChat, "Milk and bread."));
    ASSERT_NO_FATAL_FAILURE(launchOn(plainVault));
    historyHolds(plainChat, sealedChat);
    ASSERT_TRUE(app->quit()) << app->output().toStdString();
    ASSERT_NO_FATAL_FAILURE(launchOn(vault));
    historyHolds(sealedChat, plainChat);
    ASSERT_TRUE(app->quit()) << app->output().toStdString();

    EXPECT_EQ(storedSessions(home, plainVault).size(), 1) << "the plain vault's chats stay in the clear";
    QFile sealedFile(chatsFile(home, vault));
    ASSERT_TRUE(sealedFile.open(QIODevice::ReadOnly));
    const QByteArray sealed = sealedFile.readAll();
    EXPECT_FALSE(sealed.isEmpty());
    EXPECT_FALSE(sealed.contains("list") || sealed.contains("Cheese") || sealed.contains("Milk"))
        << "the encrypted vault's chats are sealed";
    EXPECT_TRUE(QDir(home + QStringLiteral("/.local/share/Marrowbeck/agent-sessions"))
                    .entryList({QStringLiteral("*.unread-*"), QStringLiteral("*.sealed-*")}, QDir::Files)
                    .isEmpty());
}

// An encrypted vault chosen in Settings (Essentials, Choose…) in a launch that began on a plain vault: its unlock card
// comes at once, the password opens it, a chat asked there is kept sealed and is in History after a relaunch.
TEST_F(CopilotPanelRoad, AnEncryptedVaultChosenInSettingsUnlocksAndKeepsItsChats)
{
    const char password[] = "correct horse battery";
    const auto key = vaultcrypto::VaultMasterKey::derive(
        SecureBytes(QByteArray::fromHex("5be3c0a1e2d34f8a9b7c6d5e4f3a2b1c"))).value();
    const auto blob = vaultcrypto::VaultMasterKey::wrap(key, QByteArrayView(password), {},
        vaultcrypto::VaultKDFParams::current(), vaultcrypto::VaultKDFFloor::production());
    ASSERT_TRUE(vaultcrypto::VaultKeyFile::write(blob.value(), vault));
    ASSERT_TRUE(QFile::remove(vault + QStringLiteral("/Groceries.md")));
    ASSERT_TRUE(writeText(vault + QStringLiteral("/Groceries.mdlock"),
        vaultcrypto::VaultCryptoEnvelope::seal(QByteArrayView("# Groceries\n\nMilk, bread.\n"), key).value()));
    const QString plainVault = test::makeTempDir(QStringLiteral("plain-vault"));
    ASSERT_TRUE(writeText(plainVault + QStringLiteral("/Errands.md"), "# Errands\n\nPost office.\n"));
    launchWith({{"hasOnboarded", true}, {"vaultFolderPath", plainVault}, {"firstRunNoteWritten", true},
        {"cleanupProvider", "ollama"}, {"ollamaModel", "llama3.2"}, {"ollamaBaseURL", server.baseUrl()},
        {"copilotEnabled", true}});
    ASSERT_TRUE(app->waitUntilShown()) << app->dump();

    ASSERT_NO_FATAL_FAILURE(openSettingsSection(QStringLiteral("Essentials")));
    clickOn(widgetWithText(QStringLiteral("Choose…")), "Choose…");
    const auto dialog = [](const Shown& s) { return s.kind == QLatin1String("window") && s.cls == "QFileDialog"; };
    ASSERT_TRUE(app->waitShown(dialog)) << app->dump();
    // The folder's path typed into the dialog's name field, then Return, once the dialog has the keyboard.
    const auto chosen = [&] { return launchLog().contains(QStringLiteral("vault folder: reading and watching ") + vault); };
    for (int attempt = 0; attempt < 4 && !chosen(); ++attempt) {
        test::waitFor(
            [&] { return app->map().first([&](const Shown& s) { return dialog(s) && s.has("active"); }).has_value(); },
            uiBudget(5000));
        desk->chord('a', {Desk::kControl});
        desk->type(vault);
        test::waitFor([] { return false; }, 300); // the completer settles on what was typed
        desk->chord(Desk::kReturn);
        test::waitFor(chosen, uiBudget(3000));
    }
    ASSERT_TRUE(chosen()) << app->dump();
    ASSERT_NO_FATAL_FAILURE(unlockWith(QLatin1String(password)));

    const QString question = QStringLiteral("What do we need from the shop?");
    openNote(QStringLiteral("Groceries"));
    clickOn(object(QStringLiteral("copilotLauncher")), "the strip's button");
    ASSERT_TRUE(app->waitShown(object(QStringLiteral("copilotPanel")))) << app->dump();
    server.enqueue("POST", "/api/chat", streamed({"{\"answer\": \"Milk and bread.\"}"}, 0));
    ask(question);
    ASSERT_TRUE(app->waitShown(rowText(QStringLiteral("Milk and bread.")), 30000)) << app->dump();
    ASSERT_TRUE(app->waitGone(object(QStringLiteral("copilotStatusChip")))) << app->dump();
    ASSERT_TRUE(app->quit()) << app->output().toStdString();
    QFile storedFile(chatsFile(home, vault));
    ASSERT_TRUE(storedFile.open(QIODevice::ReadOnly)) << "the chat was written nowhere";
    const QByteArray stored = storedFile.readAll();
    EXPECT_FALSE(stored.contains("shop") || stored.contains("Milk")) << "the chats are stored in the clear";

    // Relaunched with what the last run left: the vault chosen in Settings, its card, then the chat in History.
    logStart = app->log().size();
    app->start();
    ASSERT_NO_FATAL_FAILURE(unlockWith(QLatin1String(password)));
    ASSERT_TRUE(test::waitFor([&] { return app->mainWindow().has_value(); }, uiBudget(10000))) << app->dump();
    openNote(QStringLiteral("Groceries"));
    clickOn(object(QStringLiteral("copilotLauncher")), "the strip's button");
    clickOn(object(QStringLiteral("copilotHistoryToggle")), "History");
    EXPECT_TRUE(app->waitShown(historyRow(question), 20000)) << app->dump();
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}

// The vault's folder renamed and moved between two launches: chosen at its new place, its History holds the chat.
TEST_F(CopilotPanelRoad, AVaultMovedBetweenTwoLaunchesKeepsItsChats)
{
    const QString question = QStringLiteral("What do we need from the shop?");
    launch(true);
    openNote(QStringLiteral("Groceries"));
    clickOn(object(QStringLiteral("copilotLauncher")), "the strip's button");
    ASSERT_TRUE(app->waitShown(object(QStringLiteral("copilotPanel")))) << app->dump();
    server.enqueue("POST", "/api/chat", streamed({"{\"answer\": \"Milk and bread.\"}"}, 0));
    ask(question);
    ASSERT_TRUE(app->waitShown(rowText(QStringLiteral("Milk and bread.")), 30000)) << app->dump();
    ASSERT_TRUE(app->waitGone(object(QStringLiteral("copilotStatusChip")))) << app->dump();
    ASSERT_TRUE(app->quit()) << app->output().toStdString();

    const QString moved = test::makeTempDir(QStringLiteral("elsewhere")) + QStringLiteral("/Notes renamed");
    ASSERT_TRUE(QDir().rename(vault, moved));
    vault = moved;
    launch(true);
    openNote(QStringLiteral("Groceries"));
    clickOn(object(QStringLiteral("copilotLauncher")), "the strip's button");
    clickOn(object(QStringLiteral("copilotHistoryToggle")), "History");
    EXPECT_TRUE(app->waitShown(historyRow(question), 20000)) << app->dump();
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}

// A chat asked while the vault's folder is gone is kept under the vault's identity, in the application's own folder:
// asked in a launch that found the folder gone, it is in History after a relaunch while still gone and, the folder
// back, in the vault's History; asked after the folder went in a running launch, it is there once the folder is back.
// Nothing is made at the gone place.
TEST_F(CopilotPanelRoad, AChatAskedWhileTheVaultIsGoneIsInItsHistoryOnceItIsBack)
{
    const QString away = vault + QStringLiteral(" (away)");
    const auto openPanel = [&] {
        clickOn(object(QStringLiteral("copilotLauncher")), "the strip's button");
        ASSERT_TRUE(app->waitShown(object(QStringLiteral("copilotPanel")))) << app->dump();
    };
    const auto askFor = [&](const QString& question, const char* answer) {
        server.enqueue("POST", "/api/chat", streamed({QStringLiteral("{\"answer\": \"%1\"}").arg(QLatin1String(answer))}, 0));
        ask(question);
        ASSERT_TRUE(app->waitShown(rowText(QLatin1String(answer)), 30000)) << app->dump();
        ASSERT_TRUE(replyEnded()) << app->dump();
    };
    const auto historyHolds = [&](const QStringList& chats) {
        clickOn(object(QStringLiteral("copilotHistoryToggle")), "History");
        for (const QString& chat : chats)
            EXPECT_TRUE(app->waitShown(historyRow(chat), 20000)) << chat.toStdString() << "\n" << app->dump();
        clickOn(object(QStringLiteral("copilotHistoryToggle")), "History");
    };
    const auto showsGone = [&] {
        return app->waitShown(object(QStringLiteral("vaultGone")), uiBudget(20000)).has_value();
    };
    const QString before = QStringLiteral("What do we need from the shop?");
    const QString atLaunch = QStringLiteral("Where did the notes go?");
    const QString whileRunning = QStringLiteral("Is the folder back?");

    launch(true);
    openNote(QStringLiteral("Groceries"));
    ASSERT_NO_FATAL_FAILURE(openPanel());
    ASSERT_NO_FATAL_FAILURE(askFor(before, "Milk and bread."));
    ASSERT_TRUE(app->quit()) << app->output().toStdString();

    ASSERT_TRUE(QDir().rename(vault, away));
    launch(true);
    ASSERT_TRUE(showsGone()) << app->dump();
    ASSERT_NO_FATAL_FAILURE(openPanel());
    ASSERT_NO_FATAL_FAILURE(askFor(atLaunch, "They are not there."));
    ASSERT_TRUE(app->quit()) << app->output().toStdString();
    launch(true);
    ASSERT_TRUE(showsGone()) << app->dump();
    ASSERT_NO_FATAL_FAILURE(openPanel());
    historyHolds({atLaunch});
    ASSERT_TRUE(app->quit()) << app->output().toStdString();
    EXPECT_FALSE(QFileInfo::exists(vault)) << "the vault folder was made again";

    ASSERT_TRUE(QDir().rename(away, vault));
    launch(true);
    openNote(QStringLiteral("Groceries"));
    ASSERT_NO_FATAL_FAILURE(openPanel());
    historyHolds({before, atLaunch});
    ASSERT_TRUE(QDir().rename(vault, away));
    ASSERT_TRUE(showsGone()) << app->dump();
    ASSERT_NO_FATAL_FAILURE(askFor(whileRunning, "Not yet."));
    ASSERT_TRUE(QDir().rename(away, vault));
    ASSERT_TRUE(app->waitGone(object(QStringLiteral("vaultGone")), uiBudget(20000))) << app->dump();
    ASSERT_TRUE(app->quit()) << app->output().toStdString();

    EXPECT_EQ(storedSessions(home, vault).size(), 3) << "the vault's chats file does not hold the three chats";
    EXPECT_TRUE(QDir(home + QStringLiteral("/.local/share/Marrowbeck/agent-sessions"))
                    .entryList({QStringLiteral("*.unread-*")}, QDir::Files)
                    .isEmpty());
}
