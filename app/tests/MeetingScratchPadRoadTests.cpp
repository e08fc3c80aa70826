// The meeting pad with the application's own binary: a Standup meeting started from the tray under the private X
// server and PulseAudio, the indicator's Notes opening "My meeting notes" with the template's three headings, a
// line typed under "### Today" through XTest, Enhance answered by an Ollama server on loopback and undone, and the
// stop: the meeting note holds the typed line under "## My notes", the pad's window is gone and so is its draft.
// Then a hard kill while the pad holds typed notes: the next launch files them in the inbox and removes the draft.
#include "app/tests/AppRoadFixture.h"
#include "app/tests/MeetingRoadFixture.h"
#include "app/tests/WindowRoadDriver.h"
#include "testing/FakeHttpServer.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>

using namespace tollvane;
using namespace tollvane::approad;

namespace {

const QString kTyped = QStringLiteral("ship the pad friday");
constexpr unsigned kDown = 0xff54; // the Down arrow's key symbol
const QString kEnhanced = QStringLiteral("Ship the scratch pad on Friday.");
const QByteArray kPadNote = R"({"title": "Pad review", "summary": "The pad ships on Friday.", "attendees": [], )"
                            R"("decisions": [], "action_items": [], "tags": [], "project": ""})";

QByteArray chatReply(const QString& content)
{
    const QJsonObject message {{"role", "assistant"}, {"content", content}};
    return QJsonDocument(QJsonObject {{"message", message}, {"done", true}}).toJson(QJsonDocument::Compact);
}

class MeetingPadRoad : public MeetingRoad {
protected:
    static QString shots() { return qEnvironmentVariable("TOLLVANE_SCREENSHOTS"); }
    void shot(road::Desk& desk, const QString& name)
    {
        if (!shots().isEmpty())
            desk.shot(desk.root()).save(shots() + QStringLiteral("/pad-") + name + QStringLiteral(".png"));
    }
    void launchWith(const QString& home, const QString& ollamaURL, const QString& appearance = "light")
    {
        launchMapped(home, {.appearance = appearance, .ollama = ollamaURL, .cleanup = true});
    }
    // Tray Start Meeting and the consent alert's Start Recording, until the capture records; with `standup` the
    // alert's template pop-up is set to the built-in Standup, its last row, first.
    void startMeeting(road::Desk& desk, bool standup = false)
    {
        ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Tollvane"))))
            << road::readText(mapPath()).toStdString();
        ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Start Meeting"))));
        if (standup) {
            const auto popUp = [](const road::Shown& s) {
                return s.kind == QLatin1String("widget") && s.object == QLatin1String("meetingTemplatePopUp")
                    && !s.rect.isEmpty();
            };
            ASSERT_TRUE(clickOn(desk, popUp)) << road::readText(mapPath()).toStdString();
            test::waitFor([] { return false; }, 600); // the list opens
            desk.chord(road::Desk::kEnd);
            desk.chord(road::Desk::kReturn);
            ASSERT_TRUE(test::waitFor(
                [&] { return map().first(popUp).value_or(road::Shown {}).text == "Standup (built in)"; }, 5000))
                << road::readText(mapPath()).toStdString();
        }
        ASSERT_TRUE(clickStartRecording(desk)) << app->log().toStdString();
    }
    // The line typed into the open pad's editor, until its draft holds it.
    void typeIntoThePad(road::Desk& desk, const QString& text)
    {
        ASSERT_NO_FATAL_FAILURE(focusThePad(desk));
        desk.type(text);
        ASSERT_TRUE(test::waitFor([&] { return draftText().contains(text); }, 20000))
            << draftText().toStdString() << app->log().toStdString();
    }
};

} // namespace

TEST_F(MeetingPadRoad, NotesTypedInThePadDuringAMeetingAreEnhancedUndoneAndLandUnderMyNotes)
{
    const QStringList appearances = shots().isEmpty() ? QStringList {QStringLiteral("light")}
                                                      : QStringList {QStringLiteral("light"), QStringLiteral("dark")};
    for (const QString& appearance : appearances) {
        SCOPED_TRACE(appearance.toStdString());
        test::FakeHttpServer ollama;
        // The enhance (answered late enough to be seen running), then the note's structuring; nothing more.
        ollama.enqueue("POST", "/api/chat", test::FakeHttpResponse::json(200, chatReply(kEnhanced)).after(1500));
        ollama.enqueue("POST", "/api/chat", test::FakeHttpResponse::json(200, chatReply(QString::fromUtf8(kPadNote))));
        vault = test::makeTempDir(QStringLiteral("vault"));
        launchWith(test::makeTempDir(QStringLiteral("home")), ollama.baseUrl(), appearance);
        road::Desk desk(x->display());
        ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
        startMeeting(desk, true);
        QString error;
        ASSERT_TRUE(sayInRoom(wav, &error)) << error.toStdString();

        // The indicator's Notes is reached with the companion closed: the indicator stands in for it.
        ASSERT_NO_FATAL_FAILURE(closeCompanion(desk));
        openThePad(desk);
        EXPECT_TRUE(app->log().contains(QStringLiteral("meeting: template skeleton seeded (3 sections)")))
            << app->log().toStdString();
        const std::optional<road::Shown> blocked = waitShown(padWidget(QStringLiteral("scratchPadEnhance")));
        ASSERT_TRUE(blocked);
        EXPECT_TRUE(blocked->has(QStringLiteral("disabled")));
        EXPECT_EQ(blocked->name, QStringLiteral("Type a few notes first, then press Enhance."));
        desk.moveTo(blocked->center());
        test::waitFor([] { return false; }, 1500); // the tooltip's delay
        shot(desk, appearance + QStringLiteral("-blocked"));

        // Under "### Today", the skeleton's third line: the pad's editor has the keyboard once its window is active.
        ASSERT_TRUE(test::waitFor([&] { return padWindow() && padWindow()->has(QStringLiteral("active")); }, 10000));
        desk.chord(road::Desk::kHome, {road::Desk::kControl});
        for (int i = 0; i < 3; ++i)
            desk.chord(kDown);
        shot(desk, appearance + QStringLiteral("-skeleton"));
        desk.type(kTyped);
        const QString underToday = QStringLiteral("### Today\n") + kTyped + u'\n';
        ASSERT_TRUE(test::waitFor([&] { return draftText().contains(underToday); }, 20000))
            << draftText().toStdString() << app->log().toStdString();
        EXPECT_TRUE(draftText().startsWith(QStringLiteral("### Yesterday\n"))) << draftText().toStdString();
        shot(desk, appearance + QStringLiteral("-typed"));
        ASSERT_TRUE(clickOn(desk, [pad = padWidget(QStringLiteral("scratchPadEnhance"))](const road::Shown& s) {
            return pad(s) && !s.has(QStringLiteral("disabled"));
        }));
        if (waitShown(padWidget(QStringLiteral("scratchPadStatus")), 3000))
            shot(desk, appearance + QStringLiteral("-enhancing"));
        ASSERT_TRUE(test::waitFor([&] { return draftText() == kEnhanced; }, 30000)) << draftText().toStdString();
        ASSERT_TRUE(waitShown(padWidget(QStringLiteral("scratchPadUndo"))));
        desk.moveTo(QPoint(5, 5));
        shot(desk, appearance + QStringLiteral("-enhanced"));
        EXPECT_TRUE(QString::fromUtf8(ollama.requests().front().body).contains(kTyped));
        ASSERT_TRUE(clickOn(desk, padWidget(QStringLiteral("scratchPadUndo"))));
        ASSERT_TRUE(test::waitFor([&] { return draftText().contains(underToday); }, 20000))
            << draftText().toStdString();
        shot(desk, appearance + QStringLiteral("-undone"));

        test::waitFor([] { return false; }, 1500); // the last words reach the capture
        ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Tollvane"))));
        ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Stop Meeting"))));
        ASSERT_TRUE(test::waitFor(
            [&] { return app->log().contains(QStringLiteral("meeting: structured + saved in")); }, 120000))
            << app->log().toStdString();
        QStringList notes;
        for (QDirIterator it(vault + QStringLiteral("/meetings"), {QStringLiteral("*.md")}, QDir::Files); it.hasNext();)
            notes << it.next();
        ASSERT_EQ(notes.size(), 1);
        const QString note = road::readText(notes.front());
        const qsizetype mine = note.indexOf(QStringLiteral("\n## My notes\n\n### Yesterday\n"));
        EXPECT_GE(mine, 0) << note.toStdString();
        const qsizetype typed = note.indexOf(underToday, mine);
        EXPECT_GT(typed, mine) << note.toStdString();
        EXPECT_GT(note.indexOf(QStringLiteral("\n## Transcript\n")), typed) << note.toStdString();
        EXPECT_TRUE(test::waitFor([&] { return !padWindow(); }, 10000)) << "the pad's window goes with the meeting";
        EXPECT_TRUE(drafts().isEmpty()) << draftText().toStdString();
        app.reset();
    }
}

TEST_F(MeetingPadRoad, NotesTypedBeforeAHardKillAreFiledInTheInboxAtTheNextLaunch)
{
    test::FakeHttpServer ollama;
    const QString home = test::makeTempDir(QStringLiteral("home"));
    launchWith(home, ollama.baseUrl());
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    startMeeting(desk);
    ASSERT_NO_FATAL_FAILURE(closeCompanion(desk));
    openThePad(desk);
    typeIntoThePad(desk, kTyped);
    const QString sessionID = drafts().value(0).chopped(5);
    app->killHard();

    launchWith(home, ollama.baseUrl());
    QString recovered;
    ASSERT_TRUE(test::waitFor(
        [&] {
            for (QDirIterator it(
                     vault + QStringLiteral("/inbox"), {QStringLiteral("Recovered meeting notes *.md")}, QDir::Files);
                 it.hasNext();)
                recovered = road::readText(it.next());
            return !recovered.isEmpty();
        },
        30000))
        << app->log().toStdString();
    EXPECT_TRUE(recovered.contains(kTyped)) << recovered.toStdString();
    EXPECT_TRUE(recovered.contains(sessionID)) << recovered.toStdString();
    EXPECT_TRUE(test::waitFor([&] { return drafts().isEmpty(); }, 10000));
}
