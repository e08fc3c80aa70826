// A meeting from the tray to its note, with the application's own binary: the private X server and PulseAudio of
// the dictation roads, the tray's Start Meeting and the consent alert clicked through XTest, flite saying two
// sentences into the virtual microphone, the tray's Stop Meeting, and an Ollama server on loopback answering the
// structuring request with a fixed note. Read back where the user finds it: the note in the vault's "meetings"
// folder, the journal line that links it, and the note page a click on its row opens. Then the same meeting with the
// provider unreachable: the note keeps the transcript without a summary, and the user is told.
#include "app/tests/AppRoadFixture.h"
#include "app/tests/MeetingRoadFixture.h"
#include "app/tests/WindowRoadDriver.h"
#include "testing/FakeHttpServer.h"
#include "testing/FakeNoticeService.h"

#include <QDBusConnection>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using namespace tollvane;
using namespace tollvane::approad;

namespace {

const QString kSecond = QStringLiteral("we will review the budget numbers with the finance team next monday");
const QByteArray kMeetingNote
    = R"({"title": "Quarterly report plans", "summary": "The user asks for the quarterly report )"
      R"(to reach marketing before Friday and plans a budget review on Monday.", )"
      R"("attendees": [], "decisions": ["Review the budget on Monday"], "action_items": )"
      R"([{"text": "Send the quarterly report to marketing", "owner": "me"}], "tags": ["planning"], )"
      R"("project": ""})";

class MeetingNoteRoad : public MeetingRoad {
protected:
    void SetUp() override
    {
        MeetingRoad::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        // A session bus of this test's own, where the notices go.
        ASSERT_TRUE(notices.isUp()) << "dbus-daemon is not installed";
        busAddress = notices.address();
    }
    test::FakeNoticeService notices;
    QString busAddress;

    QString sentence() const override { return kSentence + QStringLiteral(". ") + kSecond; }

    static QString shots() { return qEnvironmentVariable("TOLLVANE_SCREENSHOTS"); }
    void saveWindow(road::Desk& desk, const road::Shown& shown, const QString& name)
    {
        if (!shots().isEmpty())
            desk.shot(shown.window.toUInt(nullptr, 16))
                .save(shots() + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    void launchWith(const QString& ollamaURL, const QString& appearance, bool cleanup = true)
    {
        launchMapped(test::makeTempDir(QStringLiteral("home")),
            {.appearance = appearance,
                .ollama = ollamaURL,
                .cleanup = cleanup,
                .environment = [this](QProcessEnvironment& env) {
                    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
                }});
    }
    // Tray Start Meeting, consent, the two sentences, tray Stop Meeting; the note's path once it is on disk.
    QString recordAMeeting(road::Desk& desk, const std::function<void()>& inConsentAlert = {})
    {
        const QStringList before = meetingNotes();
        EXPECT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Tollvane"))))
            << road::readText(mapPath()).toStdString();
        EXPECT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Start Meeting"))));
        if (inConsentAlert)
            inConsentAlert();
        EXPECT_TRUE(clickStartRecording(desk)) << app->log().toStdString();
        QString error;
        EXPECT_TRUE(sayInRoom(wav, &error)) << error.toStdString();
        test::waitFor([] { return false; }, 1500); // the last words reach the capture
        EXPECT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Tollvane"))));
        EXPECT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Stop Meeting"))))
            << road::readText(mapPath()).toStdString();
        QString note;
        test::waitFor(
            [&] {
                const QStringList now = meetingNotes();
                for (const QString& path : now)
                    if (!before.contains(path))
                        note = path;
                return !note.isEmpty() && app->log().contains(QStringLiteral("meeting: structured + saved in"));
            },
            120000);
        return note;
    }
};

} // namespace

TEST_F(MeetingNoteRoad, TheTrayMeetingBecomesANoteWithItsSummaryTranscriptAndJournalLinkAndOpensOnTheNotePage)
{
    const QStringList appearances = shots().isEmpty() ? QStringList {QStringLiteral("light")}
                                                      : QStringList {QStringLiteral("light"), QStringLiteral("dark")};
    for (const QString& appearance : appearances) {
        SCOPED_TRACE(appearance.toStdString());
        test::FakeHttpServer ollama;
        const QJsonObject message {{"role", "assistant"}, {"content", QString::fromUtf8(kMeetingNote)}};
        const QByteArray answer = QJsonDocument(QJsonObject {{"message", message}, {"done", true}}).toJson();
        for (int i = 0; i < 3; ++i)
            ollama.enqueue("POST", "/api/chat", test::FakeHttpResponse::json(200, answer));
        launchWith(ollama.baseUrl(), appearance);
        road::Desk desk(x->display());
        ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
        const QString path = recordAMeeting(desk);
        ASSERT_FALSE(path.isEmpty()) << app->log().toStdString();
        ASSERT_EQ(meetingNotes().size(), 1);

        const QString note = road::readText(path);
        EXPECT_TRUE(note.contains(QStringLiteral("\ntype: meeting\n"))) << note.toStdString();
        static const QRegularExpression stamp(QStringLiteral("\nsession: [0-9]{6}-[0-9A-Fa-f]{8}\n"));
        EXPECT_TRUE(stamp.match(note).hasMatch()) << note.toStdString();
        EXPECT_EQ(section(note, QStringLiteral("## Summary")),
            QStringLiteral("The user asks for the quarterly report to reach marketing before Friday and plans a budget "
                           "review on Monday."));
        const QString transcript = section(note, QStringLiteral("## Transcript"));
        QString spoken = transcript;
        spoken.remove(QStringLiteral("Me: "));
        spoken.replace(u'\n', u' ');
        EXPECT_LE(test::wordErrorRate(sentence().remove(u'.'), spoken), test::kCapturedSentenceBound)
            << transcript.toStdString();
        // The structuring request carried those words.
        ASSERT_GE(ollama.requestCount(), 1);
        const QString asked = QString::fromUtf8(ollama.requests().front().body);
        for (const QString& word : spoken.split(u' ', Qt::SkipEmptyParts).mid(0, 5))
            EXPECT_TRUE(asked.contains(word)) << word.toStdString();

        // The day's journal links it.
        const QString stem = QFileInfo(path).completeBaseName();
        const QString day = stem.left(10);
        EXPECT_TRUE(road::readText(vault + QStringLiteral("/journal/") + day + QStringLiteral(".md"))
                        .contains(QStringLiteral("[[") + stem + QStringLiteral("]]")));

        // A click on its row opens it on the note page.
        ASSERT_TRUE(clickOn(desk, [](const road::Shown& s) {
            return s.kind == QLatin1String("item") && s.object == QLatin1String("sidebarEntries")
                && s.name == QLatin1String("All Notes");
        })) << road::readText(mapPath()).toStdString();
        ASSERT_TRUE(clickOn(desk, road::noteRow(QStringLiteral("Quarterly report plans"))))
            << road::readText(mapPath()).toStdString();
        EXPECT_TRUE(notices.notices().isEmpty()) << notices.notices().join('\n').toStdString();
        const QString opened = QStringLiteral("note opened: meetings/") + QFileInfo(path).fileName();
        EXPECT_TRUE(test::waitFor([&] { return app->log().contains(opened); }, 20000)) << app->log().toStdString();
        test::waitFor([] { return false; }, 800);
        if (const auto window = waitShown([](const road::Shown& s) {
                return s.kind == QLatin1String("window") && s.object == QLatin1String("main");
            }))
            saveWindow(desk, *window, QStringLiteral("meeting-note-opened-") + appearance);
        app.reset();
        QDir(vault).removeRecursively();
        QDir().mkpath(vault);
    }
}

TEST_F(MeetingNoteRoad, WithTheProviderUnreachableTheNoteKeepsTheTranscriptWithoutASummaryAndTheUserIsTold)
{
    test::FakeHttpServer gone;
    const QString url = gone.baseUrl();
    gone.close();
    launchWith(url, QStringLiteral("light"));
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    const QString path = recordAMeeting(desk);
    ASSERT_FALSE(path.isEmpty()) << app->log().toStdString();
    const QString note = road::readText(path);
    EXPECT_FALSE(note.contains(QStringLiteral("## Summary"))) << note.toStdString();
    EXPECT_FALSE(section(note, QStringLiteral("## Transcript")).isEmpty());
    EXPECT_TRUE(QFileInfo(path).completeBaseName().endsWith(QStringLiteral(" Meeting")));
    EXPECT_TRUE(app->log().contains(QStringLiteral("meeting: saved RAW (no summary) — auth expired=false provider=ollama")))
        << app->log().toStdString();
    // The provider chosen is the one named: it used to say Claude whatever was chosen.
    EXPECT_TRUE(test::waitFor([&] {
        return notices.notices().contains(
            QStringLiteral("Meeting saved without a summary: Tollvane couldn't reach Ollama to summarize this meeting. "
                           "Check that Ollama is running and has its model. The full transcript was saved."));
    })) << notices.notices().join('\n').toStdString();
}

// Cleanup switched off, the meeting's provider up: no model is asked, and the note says why it has no summary in the
// words the notice uses.
TEST_F(MeetingNoteRoad, WithCleanupOffNoModelIsAskedAndTheNoteSaysWhyAsTheNoticeDoes)
{
    test::FakeHttpServer ollama;
    const QJsonObject message {{"role", "assistant"}, {"content", QString::fromUtf8(kMeetingNote)}};
    ollama.enqueue("POST", "/api/chat",
        test::FakeHttpResponse::json(200, QJsonDocument(QJsonObject {{"message", message}, {"done", true}}).toJson()));
    launchWith(ollama.baseUrl(), QStringLiteral("light"), false);
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    const QString path = recordAMeeting(desk);
    ASSERT_FALSE(path.isEmpty()) << app->log().toStdString();
    const QString note = road::readText(path);
    EXPECT_FALSE(note.contains(QStringLiteral("## Summary"))) << note.toStdString();
    EXPECT_TRUE(note.contains(QStringLiteral("> **No summary:** cleanup is switched off in Settings, so Tollvane didn't "
                                             "summarize this meeting.")))
        << note.toStdString();
    EXPECT_FALSE(section(note, QStringLiteral("## Transcript")).isEmpty());
    EXPECT_EQ(ollama.requestCount(), 0) << "a model saw the transcript with cleanup off";
    EXPECT_TRUE(test::waitFor([&] {
        return notices.notices().contains(QStringLiteral("Meeting saved without a summary: Cleanup is switched off in "
                                                         "Settings, so Tollvane didn't summarize this meeting. The "
                                                         "full transcript was saved."));
    })) << notices.notices().join('\n').toStdString();
}

TEST_F(MeetingNoteRoad, APickedTemplateOfTheUsersOwnShapesTheEnhancedNotes)
{
    const QStringList appearances = shots().isEmpty() ? QStringList {QStringLiteral("light")}
                                                      : QStringList {QStringLiteral("light"), QStringLiteral("dark")};
    for (const QString& appearance : appearances) {
        SCOPED_TRACE(appearance.toStdString());
        ASSERT_TRUE(road::writeText(vault + QStringLiteral("/Templates/sales-sync.md"),
            "---\nid: 7E57C0DE-0000-4000-8000-000000000001\ntitle: Sales sync\ntype: meeting-template\n---\n"
            "## Budget\nWhat budget did they name?\n\n## Risks\n"));
        ASSERT_TRUE(road::writeText(vault + QStringLiteral("/Templates/ideas.md"),
            "---\nid: 7E57C0DE-0000-4000-8000-000000000002\ntitle: Not a template\n---\n## Budget\n"));
        test::FakeHttpServer ollama;
        auto chat = [](const QString& content) {
            const QJsonObject message {{"role", "assistant"}, {"content", content}};
            return test::FakeHttpResponse::json(
                200, QJsonDocument(QJsonObject {{"message", message}, {"done", true}}).toJson());
        };
        ollama.enqueue("POST", "/api/chat", chat(QString::fromUtf8(kMeetingNote)));
        for (int i = 0; i < 3; ++i)
            ollama.enqueue("POST", "/api/chat",
                chat(QStringLiteral("### Budget\n- Finance reviews the budget numbers on Monday\n- The quarterly "
                                    "report goes to marketing first\n### Risks\nNot discussed")));
        launchWith(ollama.baseUrl(), appearance);
        road::Desk desk(x->display());
        ASSERT_TRUE(desk.ready()) << desk.error().toStdString();

        QStringList rows;
        const QString path = recordAMeeting(desk, [&] {
            auto popUp = [](const road::Shown& s) {
                return s.kind == QLatin1String("widget") && s.cls == QLatin1String("QComboBox")
                    && s.object == QLatin1String("meetingTemplatePopUp") && !s.rect.isEmpty();
            };
            ASSERT_TRUE(clickOn(desk, popUp)) << road::readText(mapPath()).toStdString();
            test::waitFor([] { return false; }, 600); // the list opens
            if (!shots().isEmpty())
                desk.shot(desk.root())
                    .save(
                        shots() + QStringLiteral("/meeting-consent-templates-") + appearance + QStringLiteral(".png"));
            for (const road::Shown& s : map().all([](const road::Shown& s) {
                     return s.kind == QLatin1String("option") && s.object == QLatin1String("meetingTemplatePopUp");
                 }))
                rows << s.text;
            // The user's own template is the last row: pick it from the open list.
            desk.chord(road::Desk::kEnd);
            desk.chord(road::Desk::kReturn);
            EXPECT_TRUE(test::waitFor(
                [&] { return map().first(popUp).value_or(road::Shown {}).text == QLatin1String("Sales sync"); }, 5000))
                << road::readText(mapPath()).toStdString();
        });
        EXPECT_EQ(rows,
            QStringList({"No template", "1:1 (built in)", "Interview (built in)", "Sales call (built in)",
                "Standup (built in)", "Sales sync"}));
        ASSERT_FALSE(path.isEmpty()) << app->log().toStdString();

        // The templated request carried the contract and the user's headers.
        const auto requests = ollama.requests();
        const auto templated = std::find_if(requests.begin(), requests.end(), [](const auto& r) {
            return QString::fromUtf8(r.body).contains(
                QStringLiteral("8. Your reply must consist of exactly these headers"));
        });
        ASSERT_NE(templated, requests.end()) << ollama.requestCount();
        EXPECT_TRUE(QString::fromUtf8(templated->body)
                        .contains(QStringLiteral("### Budget\\nQuestion: What budget did they name?")))
            << templated->body.toStdString();

        const QString note = road::readText(path);
        EXPECT_TRUE(note.contains(QStringLiteral("\ntemplate: ")) && note.contains(QStringLiteral("Sales sync")))
            << note.toStdString();
        EXPECT_EQ(section(note, QStringLiteral("## Enhanced notes")),
            QStringLiteral(
                "### Budget\n\n- Finance reviews the budget numbers on Monday\n- The quarterly report goes to "
                "marketing first\n\n### Risks\n\nNot discussed"))
            << note.toStdString();
        EXPECT_LT(
            note.indexOf(QStringLiteral("\n## Enhanced notes\n")), note.indexOf(QStringLiteral("\n## Transcript\n")));

        ASSERT_TRUE(clickOn(desk, [](const road::Shown& s) {
            return s.kind == QLatin1String("item") && s.object == QLatin1String("sidebarEntries")
                && s.name == QLatin1String("All Notes");
        })) << road::readText(mapPath()).toStdString();
        ASSERT_TRUE(clickOn(desk, road::noteRow(QStringLiteral("Quarterly report plans"))));
        EXPECT_TRUE(
            test::waitFor([&] { return app->log().contains(QStringLiteral("note opened: meetings/")); }, 20000));
        test::waitFor([] { return false; }, 800);
        if (const auto window = waitShown([](const road::Shown& s) {
                return s.kind == QLatin1String("window") && s.object == QLatin1String("main");
            }))
            saveWindow(desk, *window, QStringLiteral("meeting-templated-note-") + appearance);
        app.reset();
        QDir(vault).removeRecursively();
        QDir().mkpath(vault);
    }
}

