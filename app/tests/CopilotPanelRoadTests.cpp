// The copilot panel on the notes road, in the real program on a private X server: with "copilotEnabled" set the
// strip under a note opens the panel on it, a question typed there is answered by an Ollama server on loopback that
// replays a search, a read and a streamed answer, a second answer is stopped mid-stream, and with the server gone the
// failure row names Ollama and Retry answers once it is back, as it does beside a reply that broke off. Unset, neither
// strip nor panel shows. Driven by clicks and keys through XTest; every outcome read from the widget map. "Open as
// tab" and the hot key reach it too.
#include "app/tests/LocalModelPayload.h"
#include "app/tests/CopilotRoadFixture.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::road;
using test::FakeHttpResponse;
using test::FakeHttpServer;

using copilotroad::CopilotPanelRoad;
using copilotroad::streamed;

TEST_F(CopilotPanelRoad, TheStripOpensThePanelOnTheNoteWhereAnswersStreamStopAndRetry)
{
    launch(true);
    openNote(QStringLiteral("Zürich"));
    EXPECT_FALSE(app->map().first(object(QStringLiteral("copilotPanel"))));
    clickOn(object(QStringLiteral("copilotLauncher")), "the strip's button");
    ASSERT_TRUE(app->waitShown(object(QStringLiteral("copilotPanel")))) << app->dump();
    ASSERT_TRUE(app->waitShown([](const Shown& s) {
        return s.object == QLatin1String("copilotContextChip")
            && s.name == QStringLiteral("This note is attached to the conversation: Trips/Zürich.md");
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
    EXPECT_TRUE(replyEnded()) << app->dump();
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

    // A server that breaks off mid-answer: the words that came stay under a line that says so, and Retry beside
    // Copy asks again.
    FakeHttpResponse cut = streamed({"{\"answer\": \"We also ", "booked the ", "hotel"}, 100);
    cut.chunks.removeLast(); // no closing line: the connection ends mid-answer
    cut.cutAfterChunks = true;
    server.enqueue("POST", "/api/chat", cut);
    ask(QStringLiteral("And the hotel?"));
    const QString brokeOff = QStringLiteral("*The model's reply broke off before it finished*");
    ASSERT_TRUE(app->waitShown(row([&](const Shown& s) {
        return s.text.startsWith(QStringLiteral("We also booked the")) && s.text.endsWith(brokeOff);
    }), 30000)) << app->dump();
    server.enqueue("POST", "/api/chat", streamed({"{\"answer\": \"The hotel by the lake is booked.\"}"}, 0));
    clickOn([](const Shown& s) { return s.kind == QLatin1String("part") && s.object == QLatin1String("copilotRetry"); },
        "Retry");
    ASSERT_TRUE(app->waitShown(rowText(QStringLiteral("The hotel by the lake is booked.")), 30000)) << app->dump();
    EXPECT_FALSE(app->map().first(row([&](const Shown& s) { return s.text.endsWith(brokeOff); }))) << app->dump();

    // "Open as tab": the chat fills a tab of its own, and the panel beside the content goes.
    clickOn(object(QStringLiteral("copilotOpenAsTab")), "Open as tab");
    ASSERT_TRUE(app->waitShown(object(QStringLiteral("copilotChatTab")))) << app->dump();
    EXPECT_TRUE(app->waitGone(object(QStringLiteral("copilotPanel")))) << app->dump();
    EXPECT_TRUE(app->map().first(rowText(QStringLiteral("The hotel by the lake is booked.")))) << app->dump();

    // Over the chat's tab the copilot hot key puts the keyboard in the tab's composer; no panel comes beside it.
    desk->chord('k', {Desk::kControl, 0xffe9 /* Alt_L */});
    ASSERT_TRUE(app->waitShown([](const Shown& s) {
        return s.object == QLatin1String("copilotComposerField") && s.has(QStringLiteral("focus"));
    })) << app->dump();
    EXPECT_FALSE(app->map().first(object(QStringLiteral("copilotPanel")))) << app->dump();

    // Without the embedding model the notes are not embedded, and the log says only that: nothing searches by meaning.
    ASSERT_TRUE(test::waitFor([&] { return app->log().contains(QStringLiteral("semantic index: no embedding model")); },
        uiBudget(30000))) << app->log().toStdString();
    EXPECT_FALSE(app->log().contains(QStringLiteral("by meaning"))) << app->log().toStdString();
}

// The hot key and the strip put the keyboard in the composer, wherever it was (here Home's list of pages), so the
// question typed next is asked; closing the panel gives the keyboard back to that list.
TEST_F(CopilotPanelRoad, TheHotKeyAndTheStripPutTheKeyboardInTheComposerAndClosingGivesItBack)
{
    launch(true);
    const auto homeRow = [](const Shown& s) {
        return s.kind == QLatin1String("item") && s.object == QLatin1String("sidebarEntries") && s.text == QStringLiteral("Home");
    };
    clickOn(homeRow, "Home");
    ASSERT_TRUE(test::waitFor([&] { return hasFocus(QStringLiteral("sidebarEntries")); }, uiBudget(5000))) << app->dump();
    const auto hotKey = [&] { desk->chord('k', {Desk::kControl, 0xffe9 /* Alt_L */}); };
    const auto composerHasKeys = [&] { return hasFocus(QStringLiteral("copilotComposerField")); };

    hotKey();
    ASSERT_TRUE(app->waitShown(object(QStringLiteral("copilotPanel")))) << app->dump();
    ASSERT_TRUE(test::waitFor(composerHasKeys, uiBudget(5000))) << "the keyboard stayed behind\n" << app->dump();
    server.enqueue("POST", "/api/chat", streamed({"{\"answer\": \"Nothing is due today.\"}"}, 0));
    desk->type(QStringLiteral("What is due"));
    desk->chord(Desk::kReturn);
    ASSERT_TRUE(app->waitShown(rowText(QStringLiteral("Nothing is due today.")), 30000)) << app->dump();
    EXPECT_TRUE(app->map().first(rowText(QStringLiteral("What is due")))) << app->dump();
    hotKey();
    ASSERT_TRUE(app->waitGone(object(QStringLiteral("copilotPanel")))) << app->dump();
    EXPECT_TRUE(test::waitFor([&] { return hasFocus(QStringLiteral("sidebarEntries")); }, uiBudget(5000))) << app->dump();

    clickOn(object(QStringLiteral("copilotLauncher")), "the strip's button");
    ASSERT_TRUE(app->waitShown(object(QStringLiteral("copilotPanel")))) << app->dump();
    EXPECT_TRUE(test::waitFor(composerHasKeys, uiBudget(5000))) << app->dump();
    clickOn(object(QStringLiteral("copilotClose")), "Close");
    ASSERT_TRUE(app->waitGone(object(QStringLiteral("copilotPanel")))) << app->dump();
    EXPECT_TRUE(test::waitFor([&] { return hasFocus(QStringLiteral("sidebarEntries")); }, uiBudget(5000))) << app->dump();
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

// A reply that streams past the turn's time: at the deadline the answer is asked for at once from what was found;
// when that call fails too, the words that streamed stay, under a line that says the answer ran out of time, and
// nothing blames the server, which answered throughout.
TEST_F(CopilotPanelRoad, AnAnswerPastItsTimeKeepsItsWordsAndSaysSo)
{
    launch(true);
    openNote(QStringLiteral("Groceries"));
    clickOn(object(QStringLiteral("copilotLauncher")), "the strip's button");
    ASSERT_TRUE(app->waitShown(object(QStringLiteral("copilotPanel")))) << app->dump();
    QStringList pieces {QStringLiteral("{\"answer\": \"We take the night train")};
    for (int i = 0; i < 80; ++i)
        pieces << QStringLiteral(" and more");
    server.enqueue("POST", "/api/chat", streamed(pieces, 1000));
    server.enqueue("POST", "/api/chat", FakeHttpResponse::json(500, R"({"error":"busy"})"));
    ask(QStringLiteral("How do we travel?"));
    const QString line = QStringLiteral("*Ran out of time before the answer was finished*");
    const auto kept = row([&](const Shown& s) {
        return s.text.startsWith(QStringLiteral("We take the night train and more")) && s.text.endsWith(line);
    });
    ASSERT_TRUE(app->waitShown(kept, 45000 + uiBudget(60000))) << app->dump();
    EXPECT_FALSE(app->map().first(row([](const Shown& s) { return s.text.contains(QStringLiteral("could not answer")); })))
        << app->dump();
    ASSERT_EQ(server.requestCount(), 2);
    const QJsonArray messages
        = QJsonDocument::fromJson(server.requests().last().body).object().value("messages").toArray();
    EXPECT_TRUE(messages.last()["content"].toString().contains(QStringLiteral("You have reached this turn's step limit")));
    EXPECT_TRUE(replyEnded()) << app->dump();
}

// A plan the user cancelled and the model proposes again: the same plan is not put to the user again, and the turn
// ends with an answer; while a later plan waits, the composer's button stops and New chat opens a fresh chat, the
// one left listed in History.
TEST_F(CopilotPanelRoad, APlanProposedAgainAfterCancelDoesNotHoldThePanel)
{
    launch(true);
    openNote(QStringLiteral("Groceries"));
    clickOn(object(QStringLiteral("copilotLauncher")), "the strip's button");
    ASSERT_TRUE(app->waitShown(object(QStringLiteral("copilotPanel")))) << app->dump();
    const QString plan = QStringLiteral("{\"tool\": \"propose_plan\", \"arguments\": {\"steps\": [{\"action\": \"add cheese\", "
                                        "\"target\": \"Groceries.md\"}]}}");
    for (int i = 0; i < 5; ++i)
        server.enqueue("POST", "/api/chat", streamed({plan}, 0));
    server.enqueue("POST", "/api/chat", streamed({"{\"answer\": \"I changed nothing.\"}"}, 0));
    ask(QStringLiteral("Add cheese"));
    const auto choice = [](const QString& text) {
        return [text](const Shown& s) {
            return s.kind == QLatin1String("part") && s.object == QLatin1String("copilotChoice") && s.text == text
                && !s.has("disabled");
        };
    };
    ASSERT_TRUE(app->waitShown(choice(QStringLiteral("Cancel")), 30000)) << app->dump();
    clickOn(choice(QStringLiteral("Cancel")), "Cancel");
    ASSERT_TRUE(app->waitShown(rowText(QStringLiteral("I changed nothing.")), 40000)) << app->dump();
    EXPECT_FALSE(app->map().first(choice(QStringLiteral("Approve")))) << "the plan was put again\n" << app->dump();
    EXPECT_EQ(server.requestCount(), 6);

    // A second plan waits: the button beside the field is Stop, and New chat leaves it.
    server.enqueue("POST", "/api/chat", streamed({plan}, 0));
    ask(QStringLiteral("Add milk"));
    ASSERT_TRUE(app->waitShown(choice(QStringLiteral("Approve")), 30000)) << app->dump();
    EXPECT_TRUE(app->map().first([](const Shown& s) {
        return s.object == QLatin1String("copilotComposerButton") && s.name == QStringLiteral("Stop");
    })) << app->dump();
    clickOn(object(QStringLiteral("copilotNewChat")), "New chat");
    ASSERT_TRUE(app->waitShown(object(QStringLiteral("copilotEmptyState")), 20000)) << app->dump();
    EXPECT_FALSE(app->map().first(rowText(QStringLiteral("Add milk"))));
    clickOn(object(QStringLiteral("copilotHistoryToggle")), "History");
    EXPECT_TRUE(app->waitShown([](const Shown& s) {
        return s.kind == QLatin1String("item") && s.object == QLatin1String("copilotHistoryList")
            && s.name == QStringLiteral("Add cheese");
    }, 20000)) << app->dump();
}
