// The copilot panel on the notes road, in the real program on a private X server: with "copilotEnabled" set the
// strip under a note opens the panel on it, a question typed there is answered by an Ollama server on loopback that
// replays a search, a read and a streamed answer, a second answer is stopped mid-stream, and with the server gone the
// failure row names Ollama and Retry answers once it is back. Unset, neither strip nor panel shows. Driven by clicks
// and keys through XTest; every outcome read from the widget map. "Open as tab" and the hot key reach it too.
#include "app/tests/LocalModelPayload.h"
#include "app/tests/WindowRoadDriver.h"
#include "testing/FakeHttpServer.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::road;
using test::FakeHttpResponse;
using test::FakeHttpServer;

namespace {

constexpr unsigned kUdiaeresis = 0xfc;
constexpr unsigned kSlash = 0x2f;

// An unused keycode takes ü (and Ü with Shift), as a German layout has it, so XTest can type the letter. Done before
// the program starts, so it reads the keyboard with the letter on it.
void addUmlautKey(const QString& display)
{
    xcb_connection_t* c = xcb_connect(display.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - first + 1;
    xcb_get_keyboard_mapping_reply_t* map
        = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr);
    if (map) {
        const int per = map->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        for (int code = count - 1; code >= 0; --code) {
            if (std::all_of(syms + code * per, syms + (code + 1) * per, [](xcb_keysym_t s) { return s == 0; })) {
                std::vector<xcb_keysym_t> mine(size_t(per), 0);
                mine[0] = kUdiaeresis;
                if (per > 1)
                    mine[1] = 0xdc;
                xcb_change_keyboard_mapping(c, 1, xcb_keycode_t(first + code), xcb_keycode_t(per), mine.data());
                break;
            }
        }
        free(map);
    }
    xcb_flush(c);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

QByteArray chatLine(const QString& piece, bool done)
{
    return QJsonDocument(QJsonObject{{"model", "llama3.2"},
                             {"message", QJsonObject{{"role", "assistant"}, {"content", piece}}}, {"done", done}})
               .toJson(QJsonDocument::Compact)
        + '\n';
}

// A chat reply as Ollama streams it: one line per piece, `intervalMs` apart, then the closing line.
FakeHttpResponse streamed(const QStringList& pieces, int intervalMs)
{
    FakeHttpResponse response;
    response.status = 200;
    response.headers = {{"Content-Type", "application/x-ndjson"}};
    for (const QString& piece : pieces)
        response.chunks << chatLine(piece, false);
    response.chunks << chatLine(QString(), true);
    response.chunkIntervalMs = intervalMs;
    return response;
}

class CopilotPanelRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        x = std::make_unique<test::PrivateXServer>(test::PrivateXServer::Options{.windowManager = true});
        TOLLVANE_START_PRIVATE_X(*x);
        addUmlautKey(x->display());
        desk = std::make_unique<Desk>(x->display());
        ASSERT_TRUE(desk->ready()) << desk->error().toStdString();
        home = test::makeTempDir(QStringLiteral("home"));
        vault = test::makeTempDir(QStringLiteral("vault"));
        ASSERT_TRUE(writeText(vault + QStringLiteral("/Trips/Zürich.md"),
            "# Zürich\n\nWe decided to take the night train to Vienna and to book the hotel by the lake.\n"));
        ASSERT_TRUE(writeText(vault + QStringLiteral("/Groceries.md"), "# Groceries\n\nMilk, bread.\n"));
    }

    void launch(bool copilotEnabled, const QString& provider = QStringLiteral("ollama"))
    {
        QJsonObject prefs{{"hasOnboarded", true}, {"vaultFolderPath", vault}, {"firstRunNoteWritten", true},
            {"cleanupProvider", provider}, {"ollamaModel", "llama3.2"}, {"ollamaBaseURL", server.baseUrl()}};
        if (copilotEnabled)
            prefs.insert(QStringLiteral("copilotEnabled"), true);
        app = std::make_unique<RoadApp>(home, x->display(), prefs);
        app->start();
        ASSERT_TRUE(app->waitUntilShown()) << app->dump();
    }
    static std::function<bool(const Shown&)> object(const QString& name)
    {
        return [name](const Shown& s) { return s.kind == QLatin1String("widget") && s.object == name && !s.rect.isEmpty(); };
    }
    static std::function<bool(const Shown&)> row(const std::function<bool(const Shown&)>& also)
    {
        return [also](const Shown& s) {
            return s.kind == QLatin1String("item") && s.object == QLatin1String("copilotTranscript") && also(s);
        };
    }
    static std::function<bool(const Shown&)> rowText(const QString& text)
    {
        return row([text](const Shown& s) { return s.text == text; });
    }
    void clickOn(const std::function<bool(const Shown&)>& match, const char* what)
    {
        const std::optional<Shown> found = app->waitSettled(match, 20000);
        ASSERT_TRUE(found) << "not shown: " << what << "\n" << app->dump();
        desk->click(found->center());
    }
    // Types into the composer once it has the keyboard; "?" with Shift, as a person types it.
    void ask(const QString& text)
    {
        const auto focused = [&] {
            return app->map()
                .first([&](const Shown& s) { return object(QStringLiteral("copilotComposerField"))(s) && s.has("focus"); })
                .has_value();
        };
        for (int attempt = 0; attempt < 4 && !focused(); ++attempt) {
            clickOn(object(QStringLiteral("copilotComposerField")), "the composer");
            test::waitFor(focused, uiBudget(2500));
        }
        ASSERT_TRUE(focused()) << app->dump();
        for (const QChar c : text) {
            if (c == u'?')
                desk->chord(kSlash, {Desk::kShift});
            else
                desk->type(QString(c));
        }
        desk->chord(Desk::kReturn);
    }
    // The note from the notes list (Ctrl+Alt+L shows it), until its tab is the selected one.
    void openNote(const QString& title)
    {
        const auto selected = [&] {
            return app->map().first([&](const Shown& s) {
                return s.kind == QLatin1String("tab") && s.name == title && s.has("selected");
            }).has_value();
        };
        for (int attempt = 0; attempt < 4 && !selected(); ++attempt) {
            desk->chord('l', {Desk::kControl, 0xffe9 /* Alt_L */});
            clickOn(noteRow(title), qPrintable(title));
            test::waitFor(selected, uiBudget(2500));
        }
        ASSERT_TRUE(selected()) << app->dump();
    }
    void replayZurich()
    {
        server.enqueue("POST", "/api/chat",
            streamed({"{\"tool\": \"search_vault\", ", "\"arguments\": {\"query\": \"Zürich\"}}"}, 0));
        // The read comes a moment later, so the search's status stays long enough to be seen.
        server.enqueue("POST", "/api/chat",
            streamed({"{\"tool\": \"read_note\", \"arguments\": {\"relative_path\": \"Trips/Zürich.md\"}}"}, 0).after(1500));
        server.enqueue("POST", "/api/chat",
            streamed({"{\"answer\": \"In Zürich we decided ", "to take the night train ", "to Vienna.\"}"}, 700));
    }

    std::unique_ptr<test::PrivateXServer> x;
    std::unique_ptr<Desk> desk;
    std::unique_ptr<RoadApp> app;
    FakeHttpServer server;
    QString home;
    QString vault;
};

} // namespace

TEST_F(CopilotPanelRoad, TheStripOpensThePanelOnTheNoteWhereAnswersStreamStopAndRetry)
{
    launch(true);
    openNote(QStringLiteral("Zürich"));
    EXPECT_FALSE(app->map().first(object(QStringLiteral("copilotPanel"))));
    clickOn(object(QStringLiteral("copilotLauncher")), "the strip's button");
    ASSERT_TRUE(app->waitShown(object(QStringLiteral("copilotPanel")))) << app->dump();
    ASSERT_TRUE(app->waitShown([](const Shown& s) {
        return s.object == QLatin1String("copilotContextChip") && s.text == QStringLiteral("▤ Trips/Zürich.md");
    })) << app->dump();
    ASSERT_TRUE(app->waitShown(object(QStringLiteral("copilotEmptyState")))) << app->dump();

    // The question: the search shows, the answer arrives in pieces, the status clears.
    replayZurich();
    ask(QStringLiteral("What did we decide in Zürich?"));
    ASSERT_TRUE(app->waitShown(rowText(QStringLiteral("What did we decide in Zürich?")), 20000)) << app->dump();
    ASSERT_TRUE(app->waitShown(rowText(QStringLiteral("Zürich added to context")))) << app->dump();
    ASSERT_TRUE(app->waitShown(row([](const Shown& s) { return s.name == QStringLiteral("Searching notes for Zürich"); }),
        20000))
        << app->dump();
    const QString answer = QStringLiteral("In Zürich we decided to take the night train to Vienna.");
    ASSERT_TRUE(app->waitShown(row([&](const Shown& s) {
        return s.text.startsWith(QStringLiteral("In Zürich we decided")) && s.text != answer;
    }),
        30000))
        << "no partial answer\n" << app->dump();
    ASSERT_TRUE(app->waitShown(rowText(answer), 30000)) << app->dump();
    EXPECT_TRUE(app->waitGone(object(QStringLiteral("copilotStatusChip")))) << app->dump();
    EXPECT_EQ(server.requestCount(), 3);
    // The prompt the model read carries the attached note.
    const QJsonArray messages
        = QJsonDocument::fromJson(server.requests().first().body).object().value("messages").toArray();
    EXPECT_TRUE(messages.last()["content"].toString().contains(QStringLiteral("What did we decide in Zürich?")));

    // A second question, stopped while its answer streams: the stream ends at once, long before the server would.
    server.enqueue("POST", "/api/chat",
        streamed({"{\"answer\": \"On the way back ", "we take ", "the ", "day ", "train ", "home.\"}"}, 1500));
    ask(QStringLiteral("And the way back?"));
    ASSERT_TRUE(app->waitShown(row([](const Shown& s) { return s.text.startsWith(QStringLiteral("On the way back")); }),
        20000))
        << app->dump();
    QElapsedTimer sinceStop;
    sinceStop.start();
    clickOn([](const Shown& s) { return object(QStringLiteral("copilotComposerButton"))(s) && s.name == QStringLiteral("Stop"); },
        "the stop button");
    ASSERT_TRUE(app->waitShown(
        [](const Shown& s) { return object(QStringLiteral("copilotComposerButton"))(s) && s.name == QStringLiteral("Send"); },
        20000))
        << app->dump();
    EXPECT_LT(sinceStop.elapsed(), 6000 * test::buildSlowdown()) << app->log().toStdString();
    EXPECT_FALSE(app->map().first(rowText(QStringLiteral("On the way back we take the day train home."))));

    // The server gone: the failure names Ollama; Retry, once it is back, answers.
    server.enqueue("POST", "/api/chat", FakeHttpResponse::drop());
    ask(QStringLiteral("Anything else?"));
    const std::optional<Shown> failure
        = app->waitSettled(row([](const Shown& s) { return s.text.contains(QStringLiteral("Check that your Ollama server is running")); }), 40000);
    ASSERT_TRUE(failure) << app->dump();
    EXPECT_TRUE(failure->text.startsWith(QStringLiteral("Ollama · llama3.2 could not answer that."))) << failure->text.toStdString();
    server.enqueue("POST", "/api/chat", streamed({"{\"answer\": \"Nothing else was decided.\"}"}, 0));
    // Retry sits at the foot of the failure row, the transcript's last.
    desk->click(QPoint(failure->rect.left() + 26, failure->rect.bottom() - 14 - 10));
    ASSERT_TRUE(app->waitShown(rowText(QStringLiteral("Nothing else was decided.")), 30000)) << app->dump();
    EXPECT_FALSE(app->map().first(row([](const Shown& s) { return s.text.contains(QStringLiteral("could not answer")); })));

    // "Open as tab": the chat fills a tab of its own, and the panel beside the content goes.
    clickOn(object(QStringLiteral("copilotOpenAsTab")), "Open as tab");
    ASSERT_TRUE(app->waitShown(object(QStringLiteral("copilotChatTab")))) << app->dump();
    EXPECT_TRUE(app->waitGone(object(QStringLiteral("copilotPanel")))) << app->dump();
    EXPECT_TRUE(app->map().first(rowText(QStringLiteral("Nothing else was decided.")))) << app->dump();

    // The copilot hot key brings the panel back beside the content, and takes it away again.
    desk->chord('k', {Desk::kControl, 0xffe9 /* Alt_L */});
    ASSERT_TRUE(app->waitShown(object(QStringLiteral("copilotPanel")))) << app->dump();
    desk->chord('k', {Desk::kControl, 0xffe9 /* Alt_L */});
    EXPECT_TRUE(app->waitGone(object(QStringLiteral("copilotPanel")))) << app->dump();
}

// On the built-in model, a reduced one of its architecture, the reply ends one way or the other and the panel is
// ready for the next question.
TEST_F(CopilotPanelRoad, OnTheBuiltInModelAReplyEnds)
{
    ASSERT_FALSE(approad::writeLocalModelPayload(home + QStringLiteral("/.local/share/Marrowbeck/ollama-models")).isEmpty());
    launch(true, QStringLiteral("builtin"));
    openNote(QStringLiteral("Zürich"));
    clickOn(object(QStringLiteral("copilotLauncher")), "the strip's button");
    ASSERT_TRUE(app->waitShown([](const Shown& s) {
        return s.object == QLatin1String("copilotModelChip") && s.text.endsWith(QStringLiteral("Tollvane Local"));
    })) << app->dump();
    ask(QStringLiteral("Hello"));
    ASSERT_TRUE(test::waitFor([&] { return app->log().contains(QStringLiteral("agent (builtin): ttft")); }, uiBudget(120000)))
        << app->dump();
    ASSERT_TRUE(app->waitShown(
        [](const Shown& s) { return object(QStringLiteral("copilotComposerButton"))(s) && s.name == QStringLiteral("Send"); }))
        << app->dump();
    // The reply stays as its answer (the reduced model writes nonsense) or as a failure row.
    EXPECT_TRUE(app->map().first(row([](const Shown& s) { return !s.text.isEmpty() && s.text != QStringLiteral("Hello"); })))
        << app->dump();
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(CopilotPanelRoad, UnsetTheWindowHasNeitherStripNorPanel)
{
    launch(false);
    openNote(QStringLiteral("Zürich"));
    // Another map has been written since the note opened: still no copilot anywhere.
    QFile::remove(app->mapPath());
    ASSERT_TRUE(app->waitShown(object(QStringLiteral("copilotLauncher")), 1000) == std::nullopt);
    ASSERT_TRUE(app->mainWindow()) << app->dump();
    EXPECT_FALSE(app->map().first([](const Shown& s) { return s.object.startsWith(QLatin1String("copilot")); }));
    EXPECT_EQ(server.requestCount(), 0);
}
