// The copilot panel's road fixture: the real program on a private X server with a keyboard that types ü, a vault with
// "Trips/Zürich.md" and "Groceries.md", an Ollama server on loopback, and the moves a user makes in the panel.
#pragma once
#include "app/tests/VaultRoadFixture.h"
#include "testing/FakeHttpServer.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace tollvane::copilotroad {

using namespace tollvane::road;
using test::FakeHttpResponse;
using test::FakeHttpServer;

inline constexpr unsigned kUdiaeresis = 0xfc;
inline constexpr unsigned kSlash = 0x2f;

// An unused keycode takes ü (and Ü with Shift), as a German layout has it, so XTest can type the letter. Done before
// the program starts, so it reads the keyboard with the letter on it.
inline void addUmlautKey(const QString& display)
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

inline QByteArray chatLine(const QString& piece, bool done)
{
    return QJsonDocument(QJsonObject{{"model", "llama3.2"},
                             {"message", QJsonObject{{"role", "assistant"}, {"content", piece}}}, {"done", done}})
               .toJson(QJsonDocument::Compact)
        + '\n';
}

// A chat reply as Ollama streams it: one line per piece, `intervalMs` apart, then the closing line.
inline FakeHttpResponse streamed(const QStringList& pieces, int intervalMs)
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

class CopilotPanelRoad : public VaultRoadFixture {
protected:
    void SetUp() override
    {
        startDesk();
        addUmlautKey(x->display());
        desk = std::make_unique<Desk>(x->display()); // reads the keyboard with the letter on it
        ASSERT_TRUE(desk->ready()) << desk->error().toStdString();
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
        launchWith(prefs);
        ASSERT_TRUE(app->waitUntilShown()) << app->dump();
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
    // The reply is over once the composer's button offers Send again rather than Stop (the header's status chip
    // gives way in a narrow panel, so it cannot tell).
    bool replyEnded(int ms = 20000)
    {
        return app->waitShown(
            [](const Shown& s) {
                return s.object == QLatin1String("copilotComposerButton") && s.name == QStringLiteral("Send");
            },
            ms)
            .has_value();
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
            // A loaded window may not have taken the keys yet: the chord again until the list shows the row.
            desk->chord('l', {Desk::kControl, 0xffe9 /* Alt_L */});
            if (!app->waitShown(noteRow(title), 5000))
                continue;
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

    FakeHttpServer server;
    QString vault;
};

} // namespace tollvane::copilotroad
