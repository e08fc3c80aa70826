// Dictation from end to end with the application's own binary: a private X server with a window manager and a
// private PulseAudio server; the application in a child process with a home of its own; the paste target (or
// xterm) in front; right Alt held through XTest while flite speaks into the virtual microphone; the text read
// back from the field it was pasted into, and the history the application wrote.
#include "app/tests/AppRoadFixture.h"
#include "app/tests/WindowRoadDriver.h"
#include "dictation/delivery/tests/target/PasteTargetProcess.h"
#include "platform/keychain/SecretServiceKeychain.h"
#include "testing/FakeHttpServer.h"
#include "testing/PrivateSecretService.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QStandardPaths>

#include <xcb/xtest.h>

using namespace tollvane;
using namespace tollvane::approad;

namespace {

constexpr double kWordErrorBound = test::kCapturedSentenceBound;

// On a loaded machine the launched window can reach the screen, and take the keyboard, after a window started just
// after the launch: a case that puts another window in front first waits until ours has been given the focus.
void waitForOwnWindowInFront(const QString& display)
{
    road::Desk desk(display);
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    ASSERT_TRUE(test::waitFor(
        [&] {
            const unsigned active = desk.activeWindow();
            return active != 0 && desk.clientWindows().contains(active);
        },
        20000))
        << "the application's window never came to the front";
}

// The whole screen of `display` as TOLLVANE_SCREENSHOTS/<name>-<appearance>.png, where the run keeps pictures.
void keepScreen(const QString& display, const QString& name)
{
    if (qEnvironmentVariableIsEmpty("TOLLVANE_SCREENSHOTS"))
        return;
    const QString appearance = qEnvironmentVariable("TOLLVANE_APPEARANCE");
    QProcess import;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    import.setProcessEnvironment(env);
    import.start(QStringLiteral("import"),
        {QStringLiteral("-window"), QStringLiteral("root"),
            qEnvironmentVariable("TOLLVANE_SCREENSHOTS")
                + QStringLiteral("/%1-%2.png").arg(name, appearance.isEmpty() ? QStringLiteral("light") : appearance)});
    import.waitForFinished(test::scaledMs(20000));
}

} // namespace

TEST_F(DictationRoad, TheSpokenSentenceLandsInTheFieldInFrontWithCleanupOffAndOn)
{
    for (const bool cleanup : {false, true}) {
        SCOPED_TRACE(cleanup ? "cleanup on" : "cleanup off");
        launch(cleanup);
        ASSERT_NO_FATAL_FAILURE(waitForOwnWindowInFront(x->display()));
        test::PasteTargetProcess editor(x->display(), QStringLiteral("Editor"), QStringLiteral("draft.txt — Editor"));
        ASSERT_TRUE(editor.started()) << qPrintable(editor.error());

        dictate();
        QElapsedTimer released;
        released.start();
        ASSERT_TRUE(test::waitFor([&] { return !editor.text().isEmpty(); }, 60000)) << app->log().toStdString();
        // From the key's release to the first words in the field, for the run's figures.
        RecordProperty(cleanup ? "release_to_text_ms_cleanup" : "release_to_text_ms", int(released.elapsed()));
        const QString text = editor.settledText(60000);
        EXPECT_LE(test::wordErrorRate(kSentence, text), kWordErrorBound) << "field: " << text.toStdString() << "\n"
                                                                         << app->log().toStdString();
        const std::optional<DictationHistoryRecord> record = recorded();
        ASSERT_TRUE(record.has_value()) << app->log().toStdString();
        EXPECT_LE(test::wordErrorRate(kSentence, record->rawTranscript), kWordErrorBound)
            << record->rawTranscript.toStdString();
        if (cleanup) {
            // The fake tool's cleaning: a capital first letter and a full stop.
            EXPECT_TRUE(text.endsWith(QLatin1Char('.'))) << text.toStdString();
            EXPECT_EQ(record->cleanedText, text);
            EXPECT_FALSE(fakeClaude.calls().isEmpty()) << "the cleanup went through the Claude Code tool";
        } else {
            EXPECT_TRUE(fakeClaude.calls().isEmpty()) << "nothing went to the tool with cleanup off";
        }
        EXPECT_TRUE(test::waitFor([&] { return vaultHolds(text); }, 30000)) << "the vault keeps the dictation";
        EXPECT_TRUE(app->checkpoints().isEmpty()) << "the recovery files go once the text is safe";
        app.reset();
    }
}

TEST_F(DictationRoad, AStockXtermInFrontGetsTheSentenceThroughShiftInsert)
{
    REQUIRE_OR_SKIP(!QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty(), "xterm is missing");
    launch(false);
    ASSERT_NO_FATAL_FAILURE(waitForOwnWindowInFront(x->display()));
    const QString out = test::makeTempDir(QStringLiteral("xterm")) + QStringLiteral("/typed");
    QProcess xterm;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x->display());
    xterm.setProcessEnvironment(env);
    // The terminal as it comes, with no paste binding of its own; the shell reads each byte as it comes.
    xterm.start(QStringLiteral("xterm"),
        {QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("stty -icanon -echo; exec cat > '%1'").arg(out)});
    ASSERT_TRUE(xterm.waitForStarted());
    ASSERT_TRUE(test::waitFor([&] { return QFile::exists(out); }, 10000));
    test::waitFor([] { return false; }, 500); // the window manager gives it the focus

    dictate();
    auto typed = [&] {
        QFile file(out);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    ASSERT_TRUE(test::waitFor([&] { return !typed().isEmpty(); }, 60000)) << app->log().toStdString();
    test::waitFor([] { return false; }, 500);
    EXPECT_LE(test::wordErrorRate(kSentence, typed()), kWordErrorBound) << "typed: " << typed().toStdString();
    EXPECT_FALSE(typed().contains(QChar(0x16))) << "no ^V reached the terminal";
    EXPECT_TRUE(app->log().contains(QStringLiteral("XTerm"))) << app->log().toStdString();
    ASSERT_TRUE(recorded().has_value());
    xterm.kill();
    xterm.waitForFinished();
}

TEST_F(DictationRoad, ATargetClosedBeforeReleaseGetsNothingAndNeitherDoesTheWindowThatTookTheFocus)
{
    // The capture begins in the editor; before the release another window comes to the front and the editor goes
    // away. Whatever has the focus then (a window of ours, which the window manager names by our class, or
    // another application) is not where the dictation began: nothing is pasted, the text waits on the clipboard
    // and the bar says so.
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    for (const QString& className : {QStringLiteral("Tollvane"), QStringLiteral("Mailer")}) {
        SCOPED_TRACE(className.toStdString());
        launch(false);
        ASSERT_NO_FATAL_FAILURE(waitForOwnWindowInFront(x->display()));
        auto editor = std::make_unique<test::PasteTargetProcess>(x->display(), QStringLiteral("Editor"));
        ASSERT_TRUE(editor->started()) << qPrintable(editor->error());
        std::unique_ptr<test::PasteTargetProcess> other;
        dictate([&] {
            other = std::make_unique<test::PasteTargetProcess>(x->display(), className);
            editor->close();
        });
        ASSERT_TRUE(other && other->started()) << (other ? qPrintable(other->error()) : "");
        const std::optional<DictationHistoryRecord> record = recorded();
        ASSERT_TRUE(record.has_value()) << app->log().toStdString();
        EXPECT_LE(test::wordErrorRate(kSentence, record->rawTranscript), kWordErrorBound)
            << record->rawTranscript.toStdString();
        ASSERT_TRUE(test::waitFor(
            [&] { return app->log().contains(QStringLiteral("nothing posted, text is on the clipboard")); }, 10000))
            << app->log().toStdString();
        // A key typed now reaches the window after any the application posted before it said so, and the
        // clipboard's answer below comes after any text it handed out: with the key in the field and the
        // clipboard read, the field holds all that was ever pasted into it.
        desk.type(QStringLiteral("z"));
        EXPECT_TRUE(test::waitFor([&] { return other->text().contains(QLatin1Char('z')); }, 10000))
            << other->text().toStdString() << "\n"
            << app->log().toStdString();
        const std::optional<QString> clipboard = other->clipboard();
        ASSERT_TRUE(clipboard.has_value()) << app->log().toStdString();
        EXPECT_LE(test::wordErrorRate(kSentence, *clipboard), kWordErrorBound)
            << "clipboard: " << clipboard->toStdString();
        EXPECT_EQ(other->text(), QStringLiteral("z")) << "nothing was pasted into the window in front\n"
                                                      << app->log().toStdString();
        EXPECT_TRUE(test::waitFor(
            [&] { return app->log().contains(QStringLiteral("dictation bar: Window closed, not pasted.")); }, 10000))
            << app->log().toStdString();
        other.reset();
        app.reset();
    }
}

TEST_F(DictationRoad, WordsSpokenRightAtThePressAreKept)
{
    // The user starts speaking as the key goes down, without waiting for the bar: the microphone starts at the
    // press, not after the worker's queue, so the first words are in the text.
    launch(false);
    ASSERT_NO_FATAL_FAILURE(waitForOwnWindowInFront(x->display()));
    test::PasteTargetProcess editor(x->display(), QStringLiteral("Editor"));
    ASSERT_TRUE(editor.started()) << qPrintable(editor.error());
    ASSERT_TRUE(test::waitFor([&] { return app->log().contains(QStringLiteral("Whisper: model ready ✓")); }, 30000))
        << app->log().toStdString();
    const QStringList before = app->checkpoints();
    key->set(true);
    QString error;
    ASSERT_TRUE(pulse.play(wav, &error)) << error.toStdString();
    // Held until the capture, begun at the press, holds the whole sentence and the pause after it.
    QString id;
    ASSERT_TRUE(test::waitFor(
        [&] {
            for (const QString& name : app->checkpoints())
                if (!before.contains(name))
                    id = name.chopped(3);
            return !id.isEmpty();
        },
        10000))
        << app->log().toStdString();
    ASSERT_TRUE(waitUntilCaptured(id, sentenceSamples + kPauseAfterSpeech)) << app->log().toStdString();
    key->set(false);

    const QString text = editor.settledText(60000);
    EXPECT_LE(test::wordErrorRate(kSentence, text), kWordErrorBound) << "field: " << text.toStdString() << "\n"
                                                                     << app->log().toStdString();
    const QStringList first = text.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts).mid(0, 2);
    EXPECT_EQ(first, (QStringList {QStringLiteral("please"), QStringLiteral("send")})) << text.toStdString();
    // How late the first kept sample came is logged for the benchmark.
    EXPECT_TRUE(app->log().contains(QStringLiteral("ms since press"))) << app->log().toStdString();
}

// The AI model pane as a user meets it, then the dictation that follows it: Ollama chosen in settings at the fake
// server's address fills its model picker from the server, its Test turns green, and the next dictation pastes what
// the server made of it; an OpenRouter key pasted into its field is kept in the Secret Service and never in the
// preferences file, and its Test tells a refused key from a working one; with tidying switched off the next
// dictation pastes the raw words and no server is asked.
TEST_F(DictationRoad, TheAIModelPaneSendsTheNextDictationToTheChosenServerOrNowhereWhenSwitchedOff)
{
    // A keyring of its own needs a process that has not met a session bus yet: the case runs again in a child.
    if (!qEnvironmentVariableIsSet("TOLLVANE_AI_PANE_ROAD")) {
        const test::ChildTestRun run = test::runTestsInChild(
            QStringLiteral("DictationRoad.TheAIModelPaneSends*"), {QStringLiteral("TOLLVANE_AI_PANE_ROAD=1")});
        ASSERT_TRUE(run.notRun.isEmpty()) << run.notRun.toStdString();
        test::expectChildPassed(run, 1);
        return;
    }
    const test::PrivateSecretService& secrets = test::PrivateSecretService::start(true);
    TOLLVANE_REQUIRE_SECRET_SERVICE(secrets);
    test::FakeHttpServer ollama;
    const QByteArray cleaned = "Please send the quarterly report to the marketing team before Friday.";
    for (int i = 0; i < 8; ++i) {
        ollama.enqueue("GET", "/api/tags",
            test::FakeHttpResponse::json(200, R"({"models":[{"name":"qwen-fake"},{"name":"llama3.2"}]})"));
        ollama.enqueue("POST", "/api/chat",
            test::FakeHttpResponse::json(
                200, R"({"message":{"role":"assistant","content":")" + cleaned + R"("},"done":true})"));
    }
    // OpenRouter at a loopback address: it refuses the key once, then answers.
    test::FakeHttpServer openRouter;
    openRouter.enqueue("POST", "/api/v1/chat/completions",
        test::FakeHttpResponse::json(401, R"({"error":{"message":"No auth credentials found","code":401}})"));
    openRouter.enqueue("POST", "/api/v1/chat/completions",
        test::FakeHttpResponse::json(200, R"({"choices":[{"message":{"role":"assistant","content":"OK"}}]})"));
    const QString home = test::makeTempDir(QStringLiteral("home"));
    const QString mapPath = home + QStringLiteral("/widget-map.tsv");
    extraPrefs.insert(QStringLiteral("cleanupProvider"), QStringLiteral("claude"));
    extraPrefs.insert(QStringLiteral("settingsSelectedSection"), QStringLiteral("cleanup"));
    extraPrefs.insert(QStringLiteral("ollamaBaseURL"), ollama.baseUrl()); // the server the user runs
    extraPrefs.insert(
        QStringLiteral("openRouterURL"), openRouter.baseUrl() + QStringLiteral("/api/v1/chat/completions"));
    adjustEnvironment = [&](QProcessEnvironment& env) {
        env.insert(QStringLiteral("TOLLVANE_WIDGET_MAP"), mapPath);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), secrets.address());
    };
    ASSERT_NO_FATAL_FAILURE(launchIn(home, true));
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    const auto map = [&] { return road::ShownMap(road::readText(mapPath)); };
    const auto object = [](const QString& name) {
        return [name](const road::Shown& s) {
            return s.kind == QLatin1String("widget") && s.object == name && !s.rect.isEmpty();
        };
    };
    const auto waitFor = [&](const std::function<bool(const road::Shown&)>& match, int ms = 10000) {
        std::optional<road::Shown> found;
        test::waitFor([&] { return (found = map().first(match)).has_value(); }, ms);
        return found;
    };
    // The pane scrolls: the wheel over the settings column until what `match` finds lies inside its viewport.
    std::unique_ptr<X11Connection> wheel = X11Connection::open(x->display().toLatin1().constData(), nullptr);
    const auto bringIntoView = [&](const std::function<bool(const road::Shown&)>& match) {
        for (int turn = 0; turn < 40; ++turn) {
            const road::ShownMap m = map();
            const auto target = m.first(match);
            const auto viewport = m.first([](const road::Shown& s) {
                return s.object == QLatin1String("qt_scrollarea_viewport") && s.rect.width() > 400;
            });
            if (!target || !viewport)
                return false;
            if (viewport->rect.contains(target->rect.center()))
                return true;
            desk.moveTo(viewport->center());
            const uint8_t button = target->rect.center().y() > viewport->rect.bottom() ? 5 : 4;
            for (const uint8_t type : {uint8_t(XCB_BUTTON_PRESS), uint8_t(XCB_BUTTON_RELEASE)})
                xcb_test_fake_input(wheel->connection(), type, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_flush(wheel->connection());
            test::waitFor([] { return false; }, 250);
        }
        return false;
    };
    // Clicks what `match` finds until `done` holds (a click may land while the pane is drawn anew).
    const auto clickUntil
        = [&](const std::function<bool(const road::Shown&)>& match, const std::function<bool()>& done) {
              for (int attempt = 0; attempt < 5; ++attempt) {
                  bringIntoView(match);
                  if (const auto found = waitFor(match))
                      desk.click(found->center());
                  if (test::waitFor(done, 2500))
                      return true;
              }
              return false;
          };
    const auto prefs = [&] {
        return QJsonDocument::fromJson(road::readText(app->configDir() + QStringLiteral("/preferences.json")).toUtf8())
            .object();
    };

    ASSERT_TRUE(waitFor([](const road::Shown& s) { return s.kind == QLatin1String("window"); }, 20000))
        << app->log().toStdString();
    desk.chord(',', {road::Desk::kControl});
    ASSERT_TRUE(waitFor(object(QStringLiteral("engineButton.ollama")))) << road::readText(mapPath).toStdString();

    // Ollama, at the fake's address.
    ASSERT_TRUE(clickUntil(object(QStringLiteral("engineButton.ollama")), [&] {
        return prefs().value(QStringLiteral("cleanupProvider")).toString() == QLatin1String("ollama");
    })) << app->log().toStdString();
    EXPECT_TRUE(waitFor([&](const road::Shown& s) {
        return object(QStringLiteral("ollamaAddressField"))(s) && s.text == ollama.baseUrl();
    }));
    // Its models fill the picker: the server's first name is offered.
    EXPECT_TRUE(waitFor([](const road::Shown& s) {
        return s.kind == QLatin1String("widget") && s.text == QLatin1String("Ollama running");
    })) << road::readText(mapPath).toStdString();
    ASSERT_TRUE(clickUntil(object(QStringLiteral("ollamaTest")), [&] {
        return map()
            .first([](const road::Shown& s) { return s.text.startsWith(QLatin1String("Working (")); })
            .has_value();
    })) << app->log().toStdString();

    // The next dictation goes through the server.
    {
        test::PasteTargetProcess editor(x->display(), QStringLiteral("Editor"), QStringLiteral("draft.txt — Editor"));
        ASSERT_TRUE(editor.started()) << qPrintable(editor.error());
        const int asked = ollama.requestCount();
        dictate();
        const QString text = editor.settledText(60000);
        EXPECT_EQ(text, QString::fromUtf8(cleaned)) << app->log().toStdString();
        EXPECT_GT(ollama.requestCount(), asked);
        EXPECT_TRUE(fakeClaude.calls().isEmpty()) << "nothing went to the Claude Code tool";
    }

    // OpenRouter's key goes to the Secret Service only.
    desk.chord(',', {road::Desk::kControl});
    ASSERT_TRUE(clickUntil(object(QStringLiteral("engineButton.openrouter")),
        [&] { return waitFor(object(QStringLiteral("openRouterKeyField")), 500).has_value(); }));
    ASSERT_TRUE(clickUntil(object(QStringLiteral("openRouterKeyField")), [&] {
        return map()
            .first([&](const road::Shown& s) {
                return object(QStringLiteral("openRouterKeyField"))(s) && s.has(QStringLiteral("focus"));
            })
            .has_value();
    }));
    const QString key = QStringLiteral("sk-or-road-4711");
    desk.type(key);
    // Saved once the typing ends, not on every key.
    desk.chord(road::Desk::kReturn);
    SecretServiceKeychain keyring;
    EXPECT_TRUE(test::waitFor(
        [&] {
            const auto stored = keyring.loadData(
                QStringLiteral("com.omberlyn.tollvane.openrouter-key"), QStringLiteral("openRouterAPIKey"));
            return stored.isOk() && stored.value() == key.toUtf8();
        },
        5000));
    EXPECT_FALSE(road::readText(app->configDir() + QStringLiteral("/preferences.json")).contains(key));
    // Its Test reads the refusal of a 401, then that the connection works on a 200.
    const auto verdict = [&](const QString& text) {
        return map()
            .first([&](const road::Shown& s) {
                return s.object == QLatin1String("openRouterVerdict") && s.text.startsWith(text);
            })
            .has_value();
    };
    EXPECT_TRUE(clickUntil(object(QStringLiteral("openRouterTest")), [&] {
        return verdict(QStringLiteral("That API key was rejected"));
    })) << road::readText(mapPath).toStdString();
    EXPECT_TRUE(clickUntil(object(QStringLiteral("openRouterTest")), [&] {
        return verdict(QStringLiteral("Connection works"));
    })) << road::readText(mapPath).toStdString();
    EXPECT_EQ(openRouter.requestCount(), 2);

    // Switched off: the raw words, and no server hears of them.
    ASSERT_TRUE(clickUntil(object(QStringLiteral("useClaudeSwitch")),
        [&] { return prefs().value(QStringLiteral("useClaude")).toBool() == false; }));
    {
        test::PasteTargetProcess editor(x->display(), QStringLiteral("Editor"), QStringLiteral("notes.txt — Editor"));
        ASSERT_TRUE(editor.started()) << qPrintable(editor.error());
        const int asked = ollama.requestCount();
        dictate();
        const QString text = editor.settledText(60000);
        EXPECT_LE(test::wordErrorRate(kSentence, text), kWordErrorBound) << text.toStdString();
        EXPECT_NE(text, QString::fromUtf8(cleaned));
        EXPECT_EQ(ollama.requestCount(), asked);
    }
}

// The engines that need a step of the user's own, through the pane: ChatGPT's sign-in goes through the browser (a
// script on PATH that follows the sign-in address back to the application's callback) and the fake issuer, then
// Sign out leaves a test that reads "Not signed in"; the local model's Download shows its progress, then Ready, and
// the local model becomes the provider.
TEST_F(DictationRoad, TheAIModelPaneSignsInToChatGPTAndDownloadsTheLocalModel)
{
    // The sign-in's tokens go to a keyring of the session's own, unlocked (a fresh keyring would ask for a password
    // on a prompt nobody answers); that keyring needs a process that has not met a session bus yet.
    if (!qEnvironmentVariableIsSet("TOLLVANE_AI_PANE_ROAD")) {
        const test::ChildTestRun run = test::runTestsInChild(
            QStringLiteral("DictationRoad.TheAIModelPaneSignsIn*"), {QStringLiteral("TOLLVANE_AI_PANE_ROAD=1")});
        ASSERT_TRUE(run.notRun.isEmpty()) << run.notRun.toStdString();
        test::expectChildPassed(run, 1);
        return;
    }
    const test::PrivateSecretService& secrets = test::PrivateSecretService::start(true);
    TOLLVANE_REQUIRE_SECRET_SERVICE(secrets);
    test::FakeHttpServer issuer;
    const auto part = [](const QJsonObject& claims) {
        return QString::fromLatin1(QJsonDocument(claims)
                                       .toJson(QJsonDocument::Compact)
                                       .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    const QString idToken = QStringLiteral("eyJhbGciOiJSUzI1NiJ9.")
        + part({{QStringLiteral("https://api.openai.com/auth"), QJsonObject {{"chatgpt_account_id", "acct-road"}}}})
        + QStringLiteral(".c2ln");
    const QString accessToken = QStringLiteral("eyJhbGciOiJSUzI1NiJ9.")
        + part({{"exp", double(QDateTime::currentSecsSinceEpoch() + 3600)}}) + QStringLiteral(".c2ln");
    issuer.enqueue("POST", "/oauth/token",
        test::FakeHttpResponse::json(200,
            QJsonDocument(
                QJsonObject {{"id_token", idToken}, {"access_token", accessToken}, {"refresh_token", "rt-road"}})
                .toJson(QJsonDocument::Compact)));

    // The local model's files on the download host, the last one slow enough to be seen arriving.
    test::FakeHttpServer models;
    const QByteArray config = "{\"model_format\":\"gguf\"}";
    const QByteArray model = QByteArray(400000, 'm');
    const auto hex
        = [](const QByteArray& b) { return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex(); };
    models.enqueue("GET", "/m/manifest.json",
        test::FakeHttpResponse::json(200,
            R"({"schemaVersion":2,"config":{"digest":"sha256:)" + hex(config) + R"(","size":)"
                + QByteArray::number(config.size())
                + R"(},"layers":[{"mediaType":"application/vnd.ollama.image.model","digest":"sha256:)" + hex(model)
                + R"(","size":)" + QByteArray::number(model.size()) + "}]}"));
    models.enqueue("GET", "/m/sha256-" + hex(config), test::FakeHttpResponse::text(200, config));
    test::FakeHttpResponse slow = test::FakeHttpResponse::text(200, model);
    slow.delayMs = 1500;
    models.enqueue("GET", "/m/sha256-" + hex(model), slow);

    // The browser: takes the sign-in address and goes to its callback with a code and the state it was given.
    const QString bin = test::makeTempDir(QStringLiteral("bin"));
    const QString opened = bin + QStringLiteral("/opened.txt");
    ASSERT_TRUE(road::writeText(bin + QStringLiteral("/xdg-open"),
        QStringLiteral("#!/usr/bin/env python3\n"
                       "import sys, urllib.parse, urllib.request\n"
                       "open('%1', 'a').write(sys.argv[1] + '\\n')\n"
                       "q = urllib.parse.parse_qs(urllib.parse.urlparse(sys.argv[1]).query)\n"
                       "back = q['redirect_uri'][0] + '?code=road-code&state=' + urllib.parse.quote(q['state'][0])\n"
                       "urllib.request.urlopen(back, timeout=10).read()\n")
            .arg(opened)
            .toUtf8()));
    QFile::setPermissions(bin + QStringLiteral("/xdg-open"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    const QString home = test::makeTempDir(QStringLiteral("home"));
    const QString mapPath = home + QStringLiteral("/widget-map.tsv");
    extraPrefs.insert(QStringLiteral("cleanupProvider"), QStringLiteral("chatgpt"));
    extraPrefs.insert(QStringLiteral("settingsSelectedSection"), QStringLiteral("cleanup"));
    extraPrefs.insert(QStringLiteral("codexIssuerURL"), issuer.baseUrl());
    extraPrefs.insert(QStringLiteral("localModelDownloadURL"), models.baseUrl() + QStringLiteral("/m/"));
    adjustEnvironment = [&](QProcessEnvironment& env) {
        env.insert(QStringLiteral("TOLLVANE_WIDGET_MAP"), mapPath);
        env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("BROWSER"), bin + QStringLiteral("/xdg-open"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), secrets.address());
    };
    ASSERT_NO_FATAL_FAILURE(launchIn(home, true));
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    const auto map = [&] { return road::ShownMap(road::readText(mapPath)); };
    const auto object = [](const QString& name) {
        return [name](const road::Shown& s) {
            return s.kind == QLatin1String("widget") && s.object == name && !s.rect.isEmpty();
        };
    };
    const auto text = [](const QString& shown) {
        return [shown](const road::Shown& s) { return s.kind == QLatin1String("widget") && s.text == shown; };
    };
    const auto waitFor = [&](const std::function<bool(const road::Shown&)>& match, int ms = 10000) {
        std::optional<road::Shown> found;
        test::waitFor([&] { return (found = map().first(match)).has_value(); }, ms);
        return found;
    };
    std::unique_ptr<X11Connection> wheel = X11Connection::open(x->display().toLatin1().constData(), nullptr);
    const auto bringIntoView = [&](const std::function<bool(const road::Shown&)>& match) {
        for (int turn = 0; turn < 40; ++turn) {
            const road::ShownMap m = map();
            const auto target = m.first(match);
            const auto viewport = m.first([](const road::Shown& s) {
                return s.object == QLatin1String("qt_scrollarea_viewport") && s.rect.width() > 400;
            });
            if (!target || !viewport || viewport->rect.contains(target->rect.center()))
                return;
            desk.moveTo(viewport->center());
            const uint8_t button = target->rect.center().y() > viewport->rect.bottom() ? 5 : 4;
            for (const uint8_t type : {uint8_t(XCB_BUTTON_PRESS), uint8_t(XCB_BUTTON_RELEASE)})
                xcb_test_fake_input(wheel->connection(), type, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_flush(wheel->connection());
            test::waitFor([] { return false; }, 250);
        }
    };
    const auto clickUntil
        = [&](const std::function<bool(const road::Shown&)>& match, const std::function<bool()>& done) {
              for (int attempt = 0; attempt < 5; ++attempt) {
                  bringIntoView(match);
                  if (const auto found = waitFor(match))
                      desk.click(found->center());
                  if (test::waitFor(done, 3000))
                      return true;
              }
              return false;
          };
    const auto prefs = [&] {
        return QJsonDocument::fromJson(road::readText(app->configDir() + QStringLiteral("/preferences.json")).toUtf8())
            .object();
    };

    ASSERT_TRUE(waitFor([](const road::Shown& s) { return s.kind == QLatin1String("window"); }, 20000))
        << app->log().toStdString();
    desk.chord(',', {road::Desk::kControl});
    ASSERT_TRUE(waitFor(object(QStringLiteral("codexSignIn")))) << road::readText(mapPath).toStdString();

    // ChatGPT: signed in through the browser and the issuer.
    ASSERT_TRUE(clickUntil(object(QStringLiteral("codexSignIn")),
        [&] { return map().first(text(QStringLiteral("Connected to ChatGPT"))).has_value(); }))
        << app->log().toStdString() << road::readText(opened).toStdString();
    EXPECT_TRUE(road::readText(opened).startsWith(issuer.baseUrl() + QStringLiteral("/oauth/authorize?")));
    ASSERT_TRUE(clickUntil(object(QStringLiteral("codexSignOut")),
        [&] { return waitFor(object(QStringLiteral("codexSignIn")), 500).has_value(); }));
    EXPECT_TRUE(clickUntil(object(QStringLiteral("chatgptTest")), [&] {
        return map().first(text(QStringLiteral("Not signed in to ChatGPT."))).has_value();
    })) << road::readText(mapPath).toStdString();

    // The local model: Download, its progress, then Ready, and it is the provider.
    ASSERT_TRUE(clickUntil(object(QStringLiteral("engineButton.builtin")),
        [&] { return waitFor(object(QStringLiteral("localModelDownload")), 500).has_value(); }));
    ASSERT_TRUE(clickUntil(object(QStringLiteral("localModelDownload")), [&] {
        return waitFor(object(QStringLiteral("localModelPercent")), 500).has_value();
    })) << app->log().toStdString();
    EXPECT_TRUE(waitFor(object(QStringLiteral("localModelReady")), 20000)) << app->log().toStdString();
    EXPECT_TRUE(test::waitFor(
        [&] { return prefs().value(QStringLiteral("cleanupProvider")).toString() == QLatin1String("builtin"); }, 5000));
    EXPECT_EQ(models.requestCount(), 3);
}

TEST_F(DictationRoad, DictatingWithTheCaretInANoteWritesTheWordsIntoItAtTheCaret)
{
    // A note opened from outside takes the keyboard with the caret at its end; right Alt there puts the words into
    // the note after a space, and nowhere else.
    const QString note = vault + QStringLiteral("/Groceries.md");
    {
        QFile file(note);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Shopping list:");
    }
    launchArguments = {note};
    launch(false);
    ASSERT_TRUE(test::waitFor([&] { return app->log().contains(QStringLiteral("note opened: Groceries.md")); }, 20000))
        << app->log().toStdString();
    test::waitFor([] { return false; }, 1000); // the window manager gives the window the focus

    dictate();
    const auto body = [&] {
        QFile file(note);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    ASSERT_TRUE(test::waitFor([&] { return body().size() > 30; }, 60000)) << body().toStdString() << "\n"
                                                                          << app->log().toStdString();
    test::waitFor([] { return false; }, 1000); // a later save of the same edit
    const QString text = body();
    ASSERT_TRUE(text.startsWith(QStringLiteral("Shopping list: "))) << text.toStdString();
    EXPECT_LE(test::wordErrorRate(kSentence, text.mid(15).trimmed()), kWordErrorBound) << text.toStdString();
    EXPECT_TRUE(app->log().contains(QStringLiteral("textView=1"))) << app->log().toStdString();
}

// Right Alt pressed again at once and held while the last dictation is processed (X11): that press opens nothing,
// the paste waits for its release instead of reaching the field as Alt+Ctrl+V, and the bar says so; the next
// dictation still stops at its own release and, following the first into the same field, which nothing reads, is set
// off from it by a space; a first dictation into another window gets none.
TEST_F(DictationRoad, ARightAltHeldWhileTheLastDictationIsProcessedDelaysItsPasteAndTheNextOneIsSpacedFromIt)
{
    if (const QString appearance = qEnvironmentVariable("TOLLVANE_APPEARANCE"); !appearance.isEmpty())
        extraPrefs.insert(QStringLiteral("appearance"), appearance);
    launch(false);
    ASSERT_NO_FATAL_FAILURE(waitForOwnWindowInFront(x->display()));
    test::PasteTargetProcess editor(x->display(), QStringLiteral("Editor"), QStringLiteral("draft.txt — Editor"));
    ASSERT_TRUE(editor.started()) << qPrintable(editor.error());

    dictate();
    key->set(true);
    ASSERT_TRUE(test::waitFor(
        [&] { return app->log().contains(QStringLiteral("paste: a modifier key is held, the paste keys wait")); },
        60000))
        << app->log().toStdString();
    EXPECT_TRUE(test::waitFor(
        [&] {
            return app->log().contains(
                QStringLiteral("dictation bar: The last dictation pastes when you release the key"));
        },
        10000))
        << app->log().toStdString();
    test::waitFor([] { return false; }, 300); // the bar painted, for the picture
    keepScreen(x->display(), QStringLiteral("x11-bar-pastes-on-release"));
    EXPECT_TRUE(editor.text().isEmpty()) << "pasted while right Alt was held: " << editor.text().toStdString();
    key->set(false);
    const QString first = editor.settledText(30000);
    EXPECT_LE(test::wordErrorRate(kSentence, first), kWordErrorBound) << "field: " << first.toStdString() << "\n"
                                                                      << app->log().toStdString();

    dictate();
    ASSERT_TRUE(test::waitFor([&] { return editor.text().size() > first.size() + 20; }, 60000))
        << "the next dictation's release was not taken\n"
        << app->log().toStdString();
    const QString both = editor.settledText(30000);
    EXPECT_TRUE(both.startsWith(first + QLatin1Char(' ')) && !both.startsWith(first + QStringLiteral("  ")))
        << "field: " << both.toStdString();

    test::PasteTargetProcess mailer(x->display(), QStringLiteral("Mailer"));
    ASSERT_TRUE(mailer.started()) << qPrintable(mailer.error());
    dictate();
    const QString elsewhere = mailer.settledText(60000);
    EXPECT_LE(test::wordErrorRate(kSentence, elsewhere), kWordErrorBound) << elsewhere.toStdString() << "\n"
                                                                           << app->log().toStdString();
    EXPECT_FALSE(elsewhere.startsWith(QLatin1Char(' '))) << "field: " << elsewhere.toStdString();
    EXPECT_EQ(editor.text(), both);
    app.reset();
}

// The keyboard layout switched while the application runs, as the desktop's layout settings do it (setxkbmap on its
// display), from US and from German, and back. On US right Alt talks at once and the menu says nothing of AltGr. On
// German the key right Alt sits on is AltGr: a character typed with it starts no dictation, the menu says how the key
// talks there, and the shortcut follows its letter to the key German puts it on. TOLLVANE_SCREENSHOTS (a folder)
// keeps the menu on German in the run's appearance (TOLLVANE_APPEARANCE).
TEST_F(DictationRoad, AKeyboardLayoutSwitchedWhileRunningMovesHoldToTalkBetweenRightAltAndAltGr)
{
    REQUIRE_OR_SKIP(
        !QStandardPaths::findExecutable(QStringLiteral("setxkbmap")).isEmpty(), "setxkbmap is not installed");
    // The key right Alt sits on, which German makes AltGr.
    const unsigned char rightAlt = [&] {
        const std::unique_ptr<X11Connection> us = X11Connection::open(x->display().toLatin1().constData(), nullptr);
        return us ? us->keycodesFor(XK_Alt_R).value(0) : 0;
    }();
    ASSERT_NE(rightAlt, 0);
    const QString appearance = qEnvironmentVariable("TOLLVANE_APPEARANCE");
    if (!appearance.isEmpty())
        extraPrefs.insert(QStringLiteral("appearance"), appearance);
    extraPrefs.insert(QStringLiteral("dictateHoldToTalk"), true);
    QString mapPath;
    adjustEnvironment = [&](QProcessEnvironment& env) { env.insert(QStringLiteral("TOLLVANE_WIDGET_MAP"), mapPath); };

    const auto setLayout = [&](const QString& layout) {
        QProcess setxkbmap;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), x->display());
        setxkbmap.setProcessEnvironment(env);
        setxkbmap.setProcessChannelMode(QProcess::MergedChannels);
        setxkbmap.start(QStringLiteral("setxkbmap"), {layout});
        ASSERT_TRUE(setxkbmap.waitForFinished(test::scaledMs(20000)) && setxkbmap.exitCode() == 0)
            << setxkbmap.readAll().toStdString();
    };
    const auto german = [](const QString& layout) { return layout == QLatin1String("de"); };
    const auto switchTo = [&](const QString& layout) {
        const QString talk = german(layout) ? QStringLiteral("hold-to-talk is AltGr held alone")
                                            : QStringLiteral("hold-to-talk is right Alt");
        const qsizetype seen = app->log().count(talk);
        ASSERT_NO_FATAL_FAILURE(setLayout(layout));
        EXPECT_TRUE(test::waitFor([&] { return app->log().count(talk) > seen; }, 10000))
            << "the switch to " << layout.toStdString() << " never reached hold-to-talk";
    };
    // The rows of the tray's menu, which the window's menu bar carries where no tray host runs.
    const auto menuRows = [&](const QString& shot) {
        road::Desk desk(x->display());
        const auto entry = [&](const QString& text) {
            return road::ShownMap(road::readText(mapPath)).first([&](const road::Shown& s) {
                return s.kind == QLatin1String("action") && s.text.startsWith(text) && !s.rect.isEmpty();
            });
        };
        std::optional<road::Shown> title;
        EXPECT_TRUE(test::waitFor([&] { return (title = entry(QStringLiteral("Tollvane"))).has_value(); }, 10000))
            << road::readText(mapPath).toStdString();
        if (!title)
            return QStringList();
        // A click a loaded machine lost opens no menu; it is given again once the menu has had its time to show.
        bool opened = false;
        for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
            desk.click(title->center());
            opened = test::waitFor(
                [&] { return entry(QStringLiteral("Copy Last Dictation")).has_value(); }, road::uiBudget(5000));
        }
        EXPECT_TRUE(opened) << road::readText(mapPath).toStdString();
        test::waitFor([] { return false; }, 300); // the menu painted, for the picture
        if (!shot.isEmpty())
            keepScreen(x->display(), shot);
        QStringList rows;
        for (const road::Shown& s : road::ShownMap(road::readText(mapPath)).all([](const road::Shown& s) {
                 return s.kind == QLatin1String("action") && s.cls == QLatin1String("QAction") && !s.rect.isEmpty();
             }))
            rows << s.text;
        desk.chord(road::Desk::kEscape);
        test::waitFor([&] { return !entry(QStringLiteral("Copy Last Dictation")).has_value(); }, 5000);
        desk.chord(road::Desk::kEscape);
        return rows;
    };
    const auto untilIdle = [&](qsizetype ended) {
        return test::waitFor([&] { return app->log().count(QStringLiteral("dictation hud: idle at")) > ended; }, 60000);
    };

    // What the key does on the layout in use, as the user meets it.
    const auto keyFollows = [&](const QString& layout, const QString& trace) {
        SCOPED_TRACE(trace.toStdString());
        const QStringList rows = menuRows(german(layout) ? QStringLiteral("menu-altgr-layout") : QString());
        const QString shown = rows.join(u'\n');
        if (!german(layout)) {
            EXPECT_FALSE(shown.contains(QStringLiteral("AltGr"))) << shown.toStdString();
            const qsizetype ended = app->log().count(QStringLiteral("dictation hud: idle at"));
            EXPECT_FALSE(pressUntilRecording().isEmpty()) << "right Alt does not talk\n" << app->log().toStdString();
            key->set(false);
            EXPECT_TRUE(untilIdle(ended)) << app->log().toStdString();
            return;
        }
        EXPECT_EQ(rows.filter(QStringLiteral("Hold to talk: AltGr held alone")).size(), 1) << shown.toStdString();
        test::PasteTargetProcess editor(x->display(), QStringLiteral("Editor"), QStringLiteral("draft.txt — Editor"));
        ASSERT_TRUE(editor.started()) << qPrintable(editor.error());
        std::unique_ptr<X11Connection> typist = X11Connection::open(x->display().toLatin1().constData(), nullptr);
        ASSERT_TRUE(typist);
        // AltGr+Q types "@", the whole chord in one batch as a quick hand types it.
        const qsizetype starts = app->log().count(QStringLiteral("dictation start:"));
        const qsizetype dropped = app->log().count(QStringLiteral("capture dropped"));
        const unsigned char q = typist->keycodesFor('q').value(0);
        ASSERT_NE(q, 0);
        for (const auto& [code, press] :
            {std::pair {rightAlt, true}, std::pair {q, true}, std::pair {q, false}, std::pair {rightAlt, false}})
            xcb_test_fake_input(typist->connection(), press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME,
                XCB_NONE, 0, 0, 0);
        xcb_flush(typist->connection());
        ASSERT_TRUE(test::waitFor([&] { return editor.text().contains(QLatin1Char('@')); }, 10000))
            << "the field never got AltGr's character: " << editor.text().toStdString();
        // Past the moment a lone AltGr would have had to last.
        test::waitFor([] { return false; }, 1500);
        EXPECT_EQ(app->log().count(QStringLiteral("dictation start:")), starts) << app->log().toStdString();
        EXPECT_EQ(app->log().count(QStringLiteral("capture dropped")), dropped) << app->log().toStdString();

        // Ctrl+Alt+Y where German has its Y.
        const qsizetype shortcutStarts = app->log().count(QStringLiteral("dictation start: trigger=dictateShortcut"));
        const qsizetype ended = app->log().count(QStringLiteral("dictation hud: idle at"));
        const QList<unsigned char> chord = {typist->keycodesFor(0xffe3).value(0), typist->keycodesFor(0xffe9).value(0),
            typist->keycodesFor('y').value(0)};
        for (const unsigned char code : chord)
            test::postKey(typist->connection(), code, true);
        const bool started = test::waitFor(
            [&] {
                return app->log().count(QStringLiteral("dictation start: trigger=dictateShortcut")) > shortcutStarts;
            },
            10000);
        for (auto it = chord.rbegin(); it != chord.rend(); ++it)
            test::postKey(typist->connection(), *it, false);
        EXPECT_TRUE(started) << "Ctrl+Alt+Y on German's Y started nothing\n" << app->log().toStdString();
        if (started) {
            EXPECT_TRUE(untilIdle(ended)) << app->log().toStdString();
        }
    };

    for (const auto& [first, other] : {std::pair {QStringLiteral("us"), QStringLiteral("de")},
             std::pair {QStringLiteral("de"), QStringLiteral("us")}}) {
        SCOPED_TRACE("launched on " + first.toStdString());
        ASSERT_NO_FATAL_FAILURE(setLayout(first));
        const QString home = test::makeTempDir(QStringLiteral("home"));
        mapPath = home + QStringLiteral("/widget-map.tsv");
        ASSERT_NO_FATAL_FAILURE(launchIn(home, false));
        ASSERT_NO_FATAL_FAILURE(waitForOwnWindowInFront(x->display()));
        // A switch before the key is set up is no change to follow: the key reads the layout it finds.
        ASSERT_TRUE(test::waitFor([&] { return app->log().contains(QStringLiteral("on this layout")); }, 30000))
            << app->log().toStdString();
        ASSERT_NO_FATAL_FAILURE(switchTo(other));
        ASSERT_NO_FATAL_FAILURE(keyFollows(other, QStringLiteral("switched to ") + other));
        ASSERT_NO_FATAL_FAILURE(switchTo(first));
        ASSERT_NO_FATAL_FAILURE(keyFollows(first, QStringLiteral("switched back to ") + first));
        app.reset();
    }
}

// Two layouts in one keyboard map, switched with both Shift keys as the desktop's layout switcher does: on the German
// one a character typed with AltGr starts no dictation, and back on US right Alt talks again.
TEST_F(DictationRoad, ALayoutSwitchedWithinATwoLayoutMapMovesHoldToTalkToo)
{
    REQUIRE_OR_SKIP(
        !QStandardPaths::findExecutable(QStringLiteral("setxkbmap")).isEmpty(), "setxkbmap is not installed");
    {
        QProcess setxkbmap;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), x->display());
        setxkbmap.setProcessEnvironment(env);
        setxkbmap.setProcessChannelMode(QProcess::MergedChannels);
        setxkbmap.start(QStringLiteral("setxkbmap"),
            {QStringLiteral("-layout"), QStringLiteral("us,de"), QStringLiteral("-option"),
                QStringLiteral("grp:shifts_toggle")});
        ASSERT_TRUE(setxkbmap.waitForFinished(test::scaledMs(20000)) && setxkbmap.exitCode() == 0)
            << setxkbmap.readAll().toStdString();
    }
    extraPrefs.insert(QStringLiteral("dictateHoldToTalk"), true);
    launch(false);
    ASSERT_NO_FATAL_FAILURE(waitForOwnWindowInFront(x->display()));
    ASSERT_TRUE(test::waitFor([&] { return app->log().contains(QStringLiteral("on this layout")); }, 30000))
        << app->log().toStdString();
    std::unique_ptr<X11Connection> typist = X11Connection::open(x->display().toLatin1().constData(), nullptr);
    ASSERT_TRUE(typist);
    const unsigned char rightAlt = typist->keycodesFor(XK_Alt_R).value(0);
    const unsigned char q = typist->keycodesFor('q').value(0);
    const unsigned char shiftLeft = typist->keycodesFor(0xffe1).value(0);
    const unsigned char shiftRight = typist->keycodesFor(0xffe2).value(0);
    ASSERT_TRUE(rightAlt && q && shiftLeft && shiftRight);
    const auto nextLayout = [&](const QString& talk) {
        const qsizetype seen = app->log().count(talk);
        for (const auto& [code, press] : {std::pair {shiftLeft, true}, std::pair {shiftRight, true},
                 std::pair {shiftRight, false}, std::pair {shiftLeft, false}})
            test::postKey(typist->connection(), code, press);
        EXPECT_TRUE(test::waitFor([&] { return app->log().count(talk) > seen; }, 10000))
            << "the switch never reached hold-to-talk\n"
            << app->log().toStdString();
    };

    test::PasteTargetProcess editor(x->display(), QStringLiteral("Editor"), QStringLiteral("draft.txt — Editor"));
    ASSERT_TRUE(editor.started()) << qPrintable(editor.error());
    ASSERT_NO_FATAL_FAILURE(nextLayout(QStringLiteral("hold-to-talk is AltGr held alone")));
    const qsizetype starts = app->log().count(QStringLiteral("dictation start:"));
    for (const auto& [code, press] :
        {std::pair {rightAlt, true}, std::pair {q, true}, std::pair {q, false}, std::pair {rightAlt, false}})
        xcb_test_fake_input(
            typist->connection(), press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(typist->connection());
    ASSERT_TRUE(test::waitFor([&] { return editor.text().contains(QLatin1Char('@')); }, 10000))
        << "the field never got AltGr's character: " << editor.text().toStdString();
    test::waitFor([] { return false; }, 1500); // past the moment a lone AltGr would have had to last
    EXPECT_EQ(app->log().count(QStringLiteral("dictation start:")), starts) << app->log().toStdString();

    ASSERT_NO_FATAL_FAILURE(nextLayout(QStringLiteral("hold-to-talk is right Alt")));
    EXPECT_FALSE(pressUntilRecording().isEmpty()) << "right Alt does not talk on US\n" << app->log().toStdString();
    key->set(false);
}
