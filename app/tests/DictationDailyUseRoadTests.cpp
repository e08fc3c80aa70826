// Dictation in daily use with the application's own binary: a dictation cut off by a hard kill and filed at the next
// launch into a vault stored as "~/notes"; a press while the last dictation is still being tidied, refused on the
// bar while it is held, and the bar's Cancel on a cleanup that never answers; a Wayland terminal (foot on headless
// sway) that must get the text and never the control character Ctrl+V types.
#include "app/tests/AppRoadFixture.h"
#include "app/tests/WindowRoadDriver.h"
#include "dictation/bar/MarrowbeckBar.h"
#include "dictation/delivery/CaptureCompletion.h"
#include "dictation/delivery/tests/target/PasteTargetProcess.h"
#include "dictation/recovery/Recovery.h"
#include "testing/FakeHttpServer.h"
#include "testing/HeadlessSway.h"
#include "testing/WaylandTerminal.h"
#include "testing/WaylandTextClient.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

using namespace tollvane;
using namespace tollvane::approad;

namespace {

class DictationDailyUse : public DictationRoad {
protected:
    road::ShownMap map() const { return road::ShownMap(road::readText(mapPath)); }
    // The bar's title as the widget map shows it; empty while the bar is not shown.
    QString barTitle() const
    {
        const std::optional<road::Shown> bar
            = map().first([](const road::Shown& s) { return s.kind == QLatin1String("bar"); });
        return bar ? bar->text : QString();
    }
    std::optional<road::Shown> barButton() const
    {
        return map().first([](const road::Shown& s) { return s.kind == QLatin1String("barButton"); });
    }
    QString mapPath;
};

} // namespace

// An earlier first run stored the typed "~/notes" as it was. A kill mid-dictation is filed at the next launch in
// that folder of the home, and no folder named "~" appears anywhere.
TEST_F(DictationDailyUse, AKilledDictationIsFiledAtTheNextLaunchInTheHomesFolderNamedWithATilde)
{
    const QString home = test::makeTempDir(QStringLiteral("home"));
    const QString notes = home + QStringLiteral("/notes");
    ASSERT_TRUE(QDir().mkpath(notes));
    const QString tildeInWorkingFolder = QDir::current().filePath(QStringLiteral("~"));
    const bool tildeWasThere = QFileInfo::exists(tildeInWorkingFolder);
    extraPrefs.insert(QStringLiteral("vaultFolderPath"), QStringLiteral("~/notes"));
    launchIn(home, false);

    QString sessionID;
    dictate([&] {
        const QStringList ids = app->checkpoints();
        ASSERT_EQ(ids.size(), 1);
        sessionID = ids.first().chopped(3);
        app->killHard();
    });
    ASSERT_FALSE(sessionID.isEmpty());
    ASSERT_FALSE(app->running());

    launchIn(home, false, false);
    std::optional<DictationHistoryRecord> record;
    test::waitFor(
        [&] {
            for (const DictationHistoryRecord& r : app->history())
                if (r.sessionID == sessionID)
                    record = r;
            return record.has_value() && DictationRecoveryNote::savedNoteURL(notes, sessionID).has_value();
        },
        120000);
    ASSERT_TRUE(record.has_value()) << app->log().toStdString();
    EXPECT_EQ(record->recovered, std::optional<bool>(true));
    const std::optional<QString> note = DictationRecoveryNote::savedNoteURL(notes, sessionID);
    ASSERT_TRUE(note.has_value()) << "no note in " << notes.toStdString() << "/inbox\n" << app->log().toStdString();
    EXPECT_TRUE(note->startsWith(notes + QStringLiteral("/inbox/"))) << note->toStdString();
    EXPECT_LE(test::wordErrorRate(kSentence, record->rawTranscript), test::kCapturedSentenceBound)
        << record->rawTranscript.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/~")));
    EXPECT_EQ(QFileInfo::exists(tildeInWorkingFolder), tildeWasThere) << "a folder named ~ in the working folder";
}

// The cleanup server takes the request and never answers. A press meanwhile opens no microphone and the bar says
// why for as long as the key is held; the bar's Cancel then pastes the words as spoken at once.
TEST_F(DictationDailyUse, APressWhileTheLastDictationIsTidiedIsRefusedOnTheBarAndCancelPastesItAsSpoken)
{
    test::FakeHttpServer ollama;
    for (int i = 0; i < 8; ++i) {
        ollama.enqueue("GET", "/api/tags", test::FakeHttpResponse::json(200, R"({"models":[{"name":"llama3.2"}]})"));
        ollama.enqueue("POST", "/api/chat",
            test::FakeHttpResponse::json(200, R"({"message":{"role":"assistant","content":"late"},"done":true})")
                .after(600000));
    }
    const QString home = test::makeTempDir(QStringLiteral("home"));
    mapPath = home + QStringLiteral("/widget-map.tsv");
    extraPrefs.insert(QStringLiteral("cleanupProvider"), QStringLiteral("ollama"));
    extraPrefs.insert(QStringLiteral("ollamaBaseURL"), ollama.baseUrl());
    extraPrefs.insert(QStringLiteral("ollamaModel"), QStringLiteral("llama3.2"));
    extraPrefs.insert(QStringLiteral("hudCollapsed"), false);
    adjustEnvironment = [&](QProcessEnvironment& env) { env.insert(QStringLiteral("TOLLVANE_WIDGET_MAP"), mapPath); };
    ASSERT_NO_FATAL_FAILURE(launchIn(home, true));
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    test::PasteTargetProcess editor(x->display(), QStringLiteral("Editor"), QStringLiteral("draft.txt — Editor"));
    ASSERT_TRUE(editor.started()) << qPrintable(editor.error());

    dictate();
    ASSERT_TRUE(test::waitFor([&] { return ollama.requestCount() > 0 && barButton().has_value(); }, 60000))
        << "the cleanup never began\n"
        << app->log().toStdString() << road::readText(mapPath).toStdString();
    const QString tidying = barTitle();

    const QStringList before = app->checkpoints();
    key->set(true);
    EXPECT_TRUE(
        test::waitFor([&] { return barTitle() == QLatin1String("Still tidying the last dictation"); }, 10000))
        << barTitle().toStdString() << "\n"
        << app->log().toStdString();
    EXPECT_TRUE(app->log().contains(QStringLiteral("dictation: a press while the last dictation is processing")));
    EXPECT_EQ(app->checkpoints(), before) << "no capture began";
    key->set(false);
    EXPECT_TRUE(test::waitFor([&] { return barTitle() == tidying; }, 10000)) << barTitle().toStdString();
    EXPECT_EQ(app->checkpoints(), before) << "nor at the release";

    const std::optional<road::Shown> cancel = barButton();
    ASSERT_TRUE(cancel.has_value()) << road::readText(mapPath).toStdString();
    QElapsedTimer clock;
    clock.start();
    desk.click(cancel->rect.center());
    ASSERT_TRUE(test::waitFor([&] { return !editor.text().isEmpty(); }, 20000)) << app->log().toStdString();
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_LE(test::wordErrorRate(kSentence, editor.text()), test::kCapturedSentenceBound)
        << editor.text().toStdString();
    EXPECT_TRUE(app->log().contains(QStringLiteral("canceled by the user"))) << app->log().toStdString();
}

// foot on a wlroots compositor: the session names no front window, the compositor's list names the terminal, and
// the paste goes in as Ctrl+Shift+V; the terminal's program reads the words, never the 0x16 of Ctrl+V. Nothing reads
// what the terminal holds: the next dictation into it, following the first, is set off from it by a space; a first
// one into another window gets none.
TEST_F(DictationDailyUse, OnSwayATerminalInFrontGetsTheWordsNeverCtrlVAndTheNextDictationSpacedFromThem)
{
    REQUIRE_OR_SKIP(test::WaylandTerminal::installed(), "foot is not installed");
    test::HeadlessSway sway;
    TOLLVANE_START_HEADLESS_SWAY(sway);
    launchOnSway(sway);
    test::WaylandTerminal terminal(sway);
    ASSERT_TRUE(terminal.started()) << terminal.error().toStdString();
    dictateByToggle();
    ASSERT_TRUE(test::waitFor([&] { return terminal.received().size() > 20; }, 60000))
        << terminal.received().toHex().toStdString() << "\n"
        << app->log().toStdString();
    test::waitFor([] { return false; }, 500);
    const QByteArray received = terminal.received();
    EXPECT_FALSE(received.contains('\x16')) << received.toHex().toStdString();
    EXPECT_LE(test::wordErrorRate(kSentence, QString::fromUtf8(received)), test::kCapturedSentenceBound)
        << received.toStdString();
    EXPECT_FALSE(app->log().contains(QStringLiteral(" didn't take the text"))) << app->log().toStdString();
    if (!qEnvironmentVariableIsEmpty("TOLLVANE_SCREENSHOTS"))
        sway.screenshot(qEnvironmentVariable("TOLLVANE_SCREENSHOTS") + QStringLiteral("/wayland-terminal-road.png"));

    dictateByToggle();
    ASSERT_TRUE(test::waitFor([&] { return terminal.received().size() > received.size() + 20; }, 60000))
        << terminal.received().toStdString() << "\n"
        << app->log().toStdString();
    const QByteArray twice = terminal.received();
    EXPECT_TRUE(twice.startsWith(received + ' ') && !twice.startsWith(received + "  ")) << twice.toStdString();

    test::WaylandTextClient field(sway);
    ASSERT_TRUE(field.started()) << field.error().toStdString();
    dictateByToggle();
    ASSERT_TRUE(test::waitFor([&] { return field.text().size() > 20; }, 60000)) << app->log().toStdString();
    test::waitFor([] { return false; }, 500);
    EXPECT_FALSE(field.text().startsWith(QLatin1Char(' '))) << field.text().toStdString();
    EXPECT_LE(test::wordErrorRate(kSentence, field.text()), test::kCapturedSentenceBound) << field.text().toStdString();
    app.reset();
}

// The microphone unplugged while right Alt is still held: the dictation ends there, the bar says the microphone went
// away while the key is still down (not the offer of a better model, which waits for the bar to be free), what was
// heard lands in the field once the key is let go, and the bar says so. TOLLVANE_SCREENSHOTS (a folder) keeps
// pictures of the bar in the run's appearance (TOLLVANE_APPEARANCE, "light" or "dark").
TEST_F(DictationDailyUse, AMicrophoneUnpluggedMidDictationPastesWhatWasHeardAndTheBarSaysSo)
{
    const QString home = test::makeTempDir(QStringLiteral("home"));
    mapPath = home + QStringLiteral("/widget-map.tsv");
    extraPrefs.insert(QStringLiteral("hudCollapsed"), false);
    const QString appearance = qEnvironmentVariable("TOLLVANE_APPEARANCE");
    if (!appearance.isEmpty())
        extraPrefs.insert(QStringLiteral("appearance"), appearance);
    adjustEnvironment = [&](QProcessEnvironment& env) { env.insert(QStringLiteral("TOLLVANE_WIDGET_MAP"), mapPath); };
    ASSERT_NO_FATAL_FAILURE(launchIn(home, false));
    test::PasteTargetProcess editor(x->display(), QStringLiteral("Editor"), QStringLiteral("draft.txt — Editor"));
    ASSERT_TRUE(editor.started()) << qPrintable(editor.error());

    const QString lost = QString::fromUtf8(CaptureCompletion::microphoneLostNotice);
    const QString shots = qEnvironmentVariable("TOLLVANE_SCREENSHOTS");
    const auto screenshot = [&](const QString& name) {
        if (shots.isEmpty())
            return;
        QProcess shot;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), x->display());
        shot.setProcessEnvironment(env);
        shot.start(QStringLiteral("import"),
            {QStringLiteral("-window"), QStringLiteral("root"),
                shots
                    + QStringLiteral("/%1-%2.png")
                          .arg(name, appearance.isEmpty() ? QStringLiteral("light") : appearance)});
        shot.waitForFinished(test::scaledMs(20000));
    };
    dictate([&] {
        QString error;
        ASSERT_TRUE(pulse.unplugMicrophone(&error)) << error.toStdString();
        // Still held: the loss alone ends the dictation (its paste then waits for the key to be let go).
        ASSERT_TRUE(test::waitFor(
            [&] { return app->log().contains(QStringLiteral("dictation: the microphone went away during")); }, 30000))
            << app->log().toStdString();
        const QString pending = QString::fromUtf8(CaptureCompletion::microphoneLostPendingNotice);
        EXPECT_TRUE(test::waitFor([&] { return barTitle() == pending; }, 30000)) << barTitle().toStdString();
        QElapsedTimer held;
        held.start();
        // Held on past the moment the dictation's processing ended: the bar still tells of the loss, for as long as a
        // notice stays (a slow machine may end the processing later than that).
        ASSERT_TRUE(test::waitFor([&] { return app->log().contains(QStringLiteral("⏱ transcribe:")); }, 30000))
            << app->log().toStdString();
        test::waitFor([] { return false; }, 2000);
        if (held.elapsed() < qint64(MarrowbeckBar::attentionSeconds * 1000) - 1000) {
            EXPECT_EQ(barTitle().toStdString(), pending.toStdString());
        }
        screenshot(QStringLiteral("microphone-lost-held"));
        // Held on past the time a notice stays (the paste gives up on a key held much longer): the bar may go quiet,
        // but the offer waits for the paste.
        bool offered = false;
        while (held.elapsed() < 9000 && !offered) {
            test::waitFor([] { return false; }, 200);
            offered = barTitle().startsWith(QStringLiteral("Punctuation with"));
        }
        EXPECT_FALSE(offered) << "the offer took the bar while the paste still waited";
    });
    ASSERT_TRUE(test::waitFor([&] { return !editor.text().isEmpty(); }, 60000))
        << "nothing was pasted after the microphone went away\n"
        << app->log().toStdString();
    EXPECT_TRUE(test::waitFor([&] { return barTitle() == lost; }, 10000)) << barTitle().toStdString();
    screenshot(QStringLiteral("microphone-lost"));
    EXPECT_LE(test::wordErrorRate(kSentence, editor.text()), test::kCapturedSentenceBound)
        << editor.text().toStdString();
    EXPECT_TRUE(app->log().contains(QStringLiteral("dictation: the microphone went away during the capture")))
        << app->log().toStdString();
}
