// The meeting templates on the road, with the application's own binary: every start by hand (the tray's Start
// Meeting, the window's record button, the meeting hot key) asks with the template pop-up; a built-in picked in it
// seeds the pad with its headings, the save polishes the transcript through the meeting's provider (an Ollama server
// on loopback) and the note's enhanced notes follow the template's headings, read back from the file and on the
// note page.
#include "app/tests/AppRoadFixture.h"
#include "app/tests/MeetingRoadFixture.h"
#include "app/tests/WindowRoadDriver.h"
#include "testing/FakeHttpServer.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace tollvane;
using namespace tollvane::approad;

namespace {

const QByteArray kStructured
    = R"({"title": "Standup notes", "summary": "The user asks for the quarterly report to reach marketing before )"
      R"(Friday.", "attendees": [], "decisions": [], "action_items": [], "tags": [], "project": ""})";
const QString kStandupReply = QStringLiteral(
    "### Yesterday\n- The quarterly report draft is done\n### Today\n- Send the report to marketing\n### Blockers\n"
    "Not discussed");

class MeetingTemplateRoad : public MeetingRoad {
protected:
    static QString shots() { return qEnvironmentVariable("TOLLVANE_SCREENSHOTS"); }
    void launchWith(const QString& ollamaURL, const QString& appearance)
    {
        launchMapped(test::makeTempDir(QStringLiteral("home")),
            {.appearance = appearance, .ollama = ollamaURL, .cleanup = true});
    }
    static std::function<bool(const road::Shown&)> button(const QString& text)
    {
        return [text](const road::Shown& s) {
            return s.kind == QLatin1String("widget") && s.cls == QLatin1String("QPushButton") && s.text == text
                && !s.rect.isEmpty();
        };
    }
    static bool popUp(const road::Shown& s)
    {
        return s.kind == QLatin1String("widget") && s.object == QLatin1String("meetingTemplatePopUp")
            && !s.rect.isEmpty();
    }
    // The consent alert that a start by hand brings up, read while it shows: its pop-up's rows.
    QStringList alertRows()
    {
        if (!waitShown(&MeetingTemplateRoad::startRecordingButton) || !waitShown(&MeetingTemplateRoad::popUp))
            return {};
        QStringList rows;
        for (const road::Shown& s : map().all([](const road::Shown& s) {
                 return s.kind == QLatin1String("option") && s.object == QLatin1String("meetingTemplatePopUp");
             }))
            rows << s.text;
        return rows;
    }
    void cancelAlert(road::Desk& desk)
    {
        const qsizetype before = app->log().count(QStringLiteral("meeting: consent cancelled — capture not started"));
        ASSERT_TRUE(clickOn(desk, button(QStringLiteral("Cancel"))));
        EXPECT_TRUE(test::waitFor([&] {
            return app->log().count(QStringLiteral("meeting: consent cancelled — capture not started")) > before;
        }));
        // The alert is gone before the next start asks again.
        test::waitFor([&] { return !map().first(button(QStringLiteral("Cancel"))).has_value(); }, 5000);
    }
};

} // namespace

TEST_F(MeetingTemplateRoad, EveryStartByHandOffersTheTemplatesAndAPickedBuiltInShapesThePadAndTheNote)
{
    const QStringList appearances = shots().isEmpty() ? QStringList {QStringLiteral("light")}
                                                      : QStringList {QStringLiteral("light"), QStringLiteral("dark")};
    const QStringList builtIns {
        "No template", "1:1 (built in)", "Interview (built in)", "Sales call (built in)", "Standup (built in)"};
    for (const QString& appearance : appearances) {
        SCOPED_TRACE(appearance.toStdString());
        test::FakeHttpServer ollama;
        const auto chat = [](const QString& content) {
            const QJsonObject message {{"role", "assistant"}, {"content", content}};
            return test::FakeHttpResponse::json(
                200, QJsonDocument(QJsonObject {{"message", message}, {"done", true}}).toJson());
        };
        // The structuring, then the polish (whose reply keeps no speaker and so leaves the transcript raw), then
        // the template's fill.
        ollama.enqueue("POST", "/api/chat", chat(QString::fromUtf8(kStructured)));
        for (int i = 0; i < 3; ++i)
            ollama.enqueue("POST", "/api/chat", chat(kStandupReply));
        launchWith(ollama.baseUrl(), appearance);
        road::Desk desk(x->display());
        ASSERT_TRUE(desk.ready()) << desk.error().toStdString();

        // The tray's Start Meeting.
        ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Tollvane"))))
            << road::readText(mapPath()).toStdString();
        ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Start Meeting"))));
        EXPECT_EQ(alertRows(), builtIns) << road::readText(mapPath()).toStdString();
        cancelAlert(desk);

        // The window's record button.
        ASSERT_TRUE(clickOn(desk, [](const road::Shown& s) {
            return s.kind == QLatin1String("widget") && s.object == QLatin1String("recordMeetingButton")
                && !s.rect.isEmpty();
        }));
        EXPECT_EQ(alertRows(), builtIns) << road::readText(mapPath()).toStdString();
        cancelAlert(desk);

        // The meeting hot key; "Standup" picked from the open list.
        desk.chord('m', {road::Desk::kControl, road::Desk::kAltLeft});
        EXPECT_EQ(alertRows(), builtIns) << app->log().toStdString();
        ASSERT_TRUE(clickOn(desk, &MeetingTemplateRoad::popUp));
        test::waitFor([] { return false; }, 600); // the list opens
        if (!shots().isEmpty())
            desk.shot(desk.root())
                .save(shots() + QStringLiteral("/meeting-consent-standup-") + appearance + QStringLiteral(".png"));
        desk.chord(road::Desk::kEnd);
        desk.chord(road::Desk::kReturn);
        EXPECT_TRUE(test::waitFor(
            [&] {
                return map().first(&MeetingTemplateRoad::popUp).value_or(road::Shown {}).text == "Standup (built in)";
            },
            5000))
            << road::readText(mapPath()).toStdString();
        ASSERT_TRUE(clickStartRecording(desk)) << app->log().toStdString();
        // The pad holds the template's headings from the start.
        EXPECT_TRUE(app->log().contains(QStringLiteral("meeting: template skeleton seeded (3 sections)")))
            << app->log().toStdString();

        QString error;
        ASSERT_TRUE(sayInRoom(wav, &error)) << error.toStdString();
        test::waitFor([] { return false; }, 1500); // the last words reach the capture
        desk.chord('m', {road::Desk::kControl, road::Desk::kAltLeft}); // the hot key stops a recording meeting
        QString path;
        ASSERT_TRUE(test::waitFor(
            [&] {
                const QStringList notes = meetingNotes();
                path = notes.value(0);
                return !path.isEmpty() && app->log().contains(QStringLiteral("meeting: structured + saved in"));
            },
            120000))
            << app->log().toStdString();

        // The save polished the transcript through the meeting's provider.
        EXPECT_TRUE(app->log().contains(QStringLiteral("meeting: polish start chars="))) << app->log().toStdString();
        const auto requests = ollama.requests();
        EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const auto& r) {
            return QString::fromUtf8(r.body).contains(QStringLiteral(
                "You clean up a meeting transcript for a reader, without changing what was actually said."));
        })) << ollama.requestCount();

        const QString note = road::readText(path);
        EXPECT_TRUE(note.contains(QStringLiteral("\ntemplate: ")) && note.contains(QStringLiteral("Standup")))
            << note.toStdString();
        EXPECT_EQ(section(note, QStringLiteral("## Enhanced notes")),
            QStringLiteral("### Yesterday\n\n- The quarterly report draft is done\n\n### Today\n\n- Send the report to "
                           "marketing\n\n### Blockers\n\nNot discussed"))
            << note.toStdString();
        EXPECT_LT(
            note.indexOf(QStringLiteral("\n## Enhanced notes\n")), note.indexOf(QStringLiteral("\n## Transcript\n")))
            << note.toStdString();

        // On the note page, scrolled to its end where the enhanced notes stand above the transcript.
        ASSERT_TRUE(clickOn(desk, [](const road::Shown& s) {
            return s.kind == QLatin1String("item") && s.object == QLatin1String("sidebarEntries")
                && s.name == QLatin1String("All Notes");
        })) << road::readText(mapPath()).toStdString();
        ASSERT_TRUE(clickOn(desk, road::noteRow(QStringLiteral("Standup notes"))));
        EXPECT_TRUE(
            test::waitFor([&] { return app->log().contains(QStringLiteral("note opened: meetings/")); }, 20000));
        if (!shots().isEmpty()) {
            test::waitFor([] { return false; }, 800);
            EXPECT_TRUE(clickOn(desk,
                [](const road::Shown& s) { return s.cls == QLatin1String("MarkdownTextView") && !s.rect.isEmpty(); }));
            test::waitFor([] { return false; }, 500);
            desk.chord(road::Desk::kEnd, {road::Desk::kControl});
            test::waitFor([] { return false; }, 800);
            desk.shot(desk.root())
                .save(shots() + QStringLiteral("/meeting-standup-note-") + appearance + QStringLiteral(".png"));
        }
        app.reset();
        QDir(vault).removeRecursively();
        QDir().mkpath(vault);
    }
}
