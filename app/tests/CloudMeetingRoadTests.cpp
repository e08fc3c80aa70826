// A meeting whose provider is the cloud service, with the application's own binary and a loopback server in the
// service's place (its address and a token given to the process at start): during the meeting the pad holds
// "Budget" and a line, and Enhance puts the server's point under it; at the stop the server gets the spoken turns
// and the pad, and the note's summary and "## Enhanced notes" come from its answers; the top row's Share as
// Markdown hands a file of the reader's layout to xdg-open, and a meeting note with nothing in it is refused with
// its notice. Again with the server answering 503: after the attempts, a note of the transcript with the failure
// notice under "## Enhanced notes" and "## My notes" kept.
#include "app/tests/AppRoadFixture.h"
#include "app/tests/CloudAccountRoad.h"
#include "app/tests/MeetingRoadFixture.h"
#include "app/tests/WindowRoadDriver.h"
#include "testing/FakeHttpServer.h"
#include "testing/PrivateSecretService.h"
#include "testing/SpeechFixtures.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace tollvane;
using namespace tollvane::approad;

namespace {

const QString kPadPoint = QStringLiteral("Budget approved at forty thousand");
const QString kNotesPoint = QStringLiteral("Approved at forty thousand dollars");
const QString kSummary = QStringLiteral("The team approved the quarterly budget.");
const QString kFailedNotice
    = QStringLiteral("Could not enhance your notes this time. Your notes are saved as you typed them.");

QByteArray output(const QJsonObject& answer, bool polishFallback = false)
{
    QJsonObject body {{"output", QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact))}};
    if (polishFallback)
        body.insert("polish_fallback", true);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// A notes answer: the user's "Budget" with one point from the call.
QByteArray budgetTopic(const QString& point)
{
    const QJsonObject bullet {{"text", point}, {"source", "call"}, {"evidence", QJsonArray {"t1"}}};
    const QJsonObject topic {{"heading", "Budget"}, {"source", "user"}, {"bullets", QJsonArray {bullet}}};
    return output({{"summary", QJsonArray {}}, {"topics", QJsonArray {topic}}, {"decisions", QJsonArray {}},
        {"action_items", QJsonArray {}}, {"open_questions", QJsonArray {}}, {"sections", QJsonArray {}}});
}

QByteArray meetingAnswer()
{
    const QJsonObject item {{"text", kSummary}, {"evidence", QJsonArray {"t1"}}};
    return output({{"summary", QJsonArray {item}}, {"decisions", QJsonArray {}}, {"action_items", QJsonArray {}},
        {"open_questions", QJsonArray {}}, {"sections", QJsonArray {}}});
}

QJsonObject bodyOf(const test::FakeHttpRequest& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

class CloudMeetingRoad : public MeetingRoad {
protected:
    static QString shots() { return qEnvironmentVariable("TOLLVANE_SCREENSHOTS"); }
    void shot(road::Desk& desk, const QString& name)
    {
        if (!shots().isEmpty())
            desk.shot(desk.root()).save(shots() + QStringLiteral("/cloud-") + name + QStringLiteral(".png"));
    }
    // Onboarded, cleanup on, the cloud service as the provider; xdg-open copies what it is handed into `shared`.
    void launchWith(const QString& cloudURL, const QString& appearance)
    {
        bin = test::makeTempDir(QStringLiteral("bin"));
        shared = bin + QStringLiteral("/shared");
        QDir().mkpath(shared);
        ASSERT_TRUE(road::writeText(bin + QStringLiteral("/xdg-open"),
            ("#!/bin/sh\ncp \"$1\" '" + shared + "/'\n").toUtf8()));
        QFile::setPermissions(bin + QStringLiteral("/xdg-open"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        extraPrefs.insert(QStringLiteral("cleanupProvider"), QStringLiteral("tollvane"));
        extraPrefs.insert(QStringLiteral("firstRunNoteWritten"), true);
        account.addPrefs(extraPrefs, cloudURL);
        // The session in an unlocked keyring of this launch's own: a session an earlier one stored would sign it in.
        app.reset();
        keyring = test::PrivateSecretService::forPrograms();
        TOLLVANE_REQUIRE_SECRET_SERVICE(*keyring);
        const QString bus = keyring->address();
        launchMapped(test::makeTempDir(QStringLiteral("home")),
            {.appearance = appearance, .cleanup = true, .environment = [this, bus](QProcessEnvironment& env) {
                 env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
                 env.insert(QStringLiteral("PATH"), bin + u':' + env.value(QStringLiteral("PATH")));
             }});
        road::Desk desk(x->display());
        ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
        QString why;
        ASSERT_TRUE(account.signIn(desk, [this](const auto& match, int timeoutMs) { return waitShown(match, timeoutMs); },
            [this](const QStringList& arguments) { return app->openInRunningCopy(arguments); }, &why))
            << why.toStdString() << "\n" << road::readText(mapPath()).toStdString();
    }
    // The program goes before its bus and keyring.
    void TearDown() override
    {
        MeetingRoad::TearDown();
        app.reset();
        keyring.reset();
    }
    road::LoopbackAccount account;
    std::unique_ptr<test::PrivateSecretService> keyring;
    static std::function<bool(const road::Shown&)> action(const QString& text)
    {
        return [text](const road::Shown& s) {
            return s.kind == QLatin1String("action") && s.text == text && !s.rect.isEmpty();
        };
    }
    // Tray Start Meeting, the consent alert, the words said in the room, the indicator's Notes, and "Budget" with a
    // line under it typed into the pad.
    void meetingWithPad(road::Desk& desk)
    {
        startFromTray(desk);
        QString error;
        ASSERT_TRUE(sayInRoom(wav, &error)) << error.toStdString();
        // The indicator's Notes is reached with the companion closed: the indicator stands in for it.
        ASSERT_NO_FATAL_FAILURE(closeCompanion(desk));
        ASSERT_NO_FATAL_FAILURE(openThePad(desk));
        ASSERT_NO_FATAL_FAILURE(focusThePad(desk));
        desk.chord(road::Desk::kEnd, {road::Desk::kControl});
        desk.type(QStringLiteral("Budget"));
        desk.chord(road::Desk::kReturn);
        desk.type(QStringLiteral("- forty k"));
        ASSERT_TRUE(test::waitFor([&] { return draftText().contains(QStringLiteral("Budget\n- forty k")); }, 20000))
            << draftText().toStdString() << app->log().toStdString();
    }
    // Stop from the tray and the note it writes.
    QString stopAndRead(road::Desk& desk)
    {
        test::waitFor([] { return false; }, 1500); // the last words reach the capture
        stopFromTray(desk);
        EXPECT_TRUE(test::waitFor(
            [&] { return app->log().contains(QStringLiteral("meeting: structured + saved in")); }, 120000))
            << app->log().toStdString();
        for (const QString& path : meetingNotes())
            if (!path.endsWith(QStringLiteral("Empty meeting.md")))
                return road::readText(path);
        return {};
    }
    QList<QJsonObject> sent(const test::FakeHttpServer& cloud, bool notes)
    {
        QList<QJsonObject> bodies;
        for (const test::FakeHttpRequest& request : cloud.requests()) {
            EXPECT_EQ(request.header("Authorization"), road::LoopbackAccount::bearer()) << request.target.toStdString();
            const QJsonObject body = bodyOf(request);
            if (body.value("task") == QLatin1String("meeting")
                && (body.value("format") == QLatin1String("notes-v3")) == notes)
                bodies.append(body);
        }
        return bodies;
    }
    // The top row's Share, a format, then Open With Default App.
    void shareAs(road::Desk& desk, const QString& format)
    {
        ASSERT_TRUE(clickOn(desk, widget(QStringLiteral("shareMenu")))) << road::readText(mapPath()).toStdString();
        ASSERT_TRUE(clickOn(desk, action(format))) << road::readText(mapPath()).toStdString();
        ASSERT_TRUE(clickOn(desk, action(QStringLiteral("Open With Default App"))))
            << road::readText(mapPath()).toStdString();
    }
    void openFromList(road::Desk& desk, const QString& title)
    {
        ASSERT_TRUE(clickOn(desk, [](const road::Shown& s) {
            return (s.kind == QLatin1String("item") || s.kind == QLatin1String("widget"))
                && s.name == QLatin1String("All Notes") && !s.rect.isEmpty();
        })) << road::readText(mapPath()).toStdString();
        ASSERT_TRUE(clickUntil(desk, road::noteRow(title), [&] {
            return map().first([&](const road::Shown& s) {
                return s.kind == QLatin1String("tab") && s.name == title && s.has("selected");
            }).has_value();
        })) << road::readText(mapPath()).toStdString();
    }

    QString bin;
    QString shared;
};

} // namespace

TEST_F(CloudMeetingRoad, TheCloudEnhancesThePadWritesTheNoteAndTheNoteIsShared)
{
    const QStringList appearances = shots().isEmpty() ? QStringList {QStringLiteral("light")}
                                                      : QStringList {QStringLiteral("light"), QStringLiteral("dark")};
    for (const QString& appearance : appearances) {
        SCOPED_TRACE(appearance.toStdString());
        test::FakeHttpServer cloud;
        // The pad's Enhance (late enough to be seen running), then at the stop the note, the polish kept raw by the
        // server, and the fill of the user's notes.
        cloud.enqueue("POST", "/v1/process", test::FakeHttpResponse::json(200, budgetTopic(kPadPoint)).after(1500));
        cloud.enqueue("POST", "/v1/process", test::FakeHttpResponse::json(200, meetingAnswer()));
        cloud.enqueue("POST", "/v1/process", test::FakeHttpResponse::json(200, output({}, true)));
        cloud.enqueue("POST", "/v1/process", test::FakeHttpResponse::json(200, budgetTopic(kNotesPoint)));
        vault = test::makeTempDir(QStringLiteral("vault"));
        ASSERT_TRUE(road::writeText(vault + QStringLiteral("/meetings/Empty meeting.md"),
            "---\ntitle: Empty meeting\ntype: meeting\nattendees: [Ana]\n---\n\n## Transcript\n\n"));
        launchWith(cloud.baseUrl(), appearance);
        road::Desk desk(x->display());
        ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
        ASSERT_NO_FATAL_FAILURE(meetingWithPad(desk));
        shot(desk, appearance + QStringLiteral("-pad"));

        // Enhance once the transcript has words: before, the pad says there is none and nothing is sent.
        const QString noTranscript = QStringLiteral("meeting: scratch enhance on Tollvane Cloud ended noTranscript");
        const QString merged = QStringLiteral("Budget\n- forty k\n- ") + kPadPoint;
        bool enhanced = false;
        for (int attempt = 0; attempt < 20 && !enhanced; ++attempt) {
            const qsizetype before = app->log().count(noTranscript);
            ASSERT_TRUE(clickOn(desk, [pad = padWidget(QStringLiteral("scratchPadEnhance"))](const road::Shown& s) {
                return pad(s) && !s.has(QStringLiteral("disabled"));
            })) << road::readText(mapPath()).toStdString();
            if (attempt == 0 && waitShown(padWidget(QStringLiteral("scratchPadStatus")), 1000))
                shot(desk, appearance + QStringLiteral("-status"));
            test::waitFor(
                [&] { return draftText().contains(merged) || app->log().count(noTranscript) > before; }, 30000);
            enhanced = draftText().contains(merged);
            if (!enhanced && cloud.requestCount() == 0 && waitShown(padWidget(QStringLiteral("scratchPadStatus")), 500))
                shot(desk, appearance + QStringLiteral("-no-transcript"));
            if (!enhanced)
                test::waitFor([] { return false; }, 2000);
        }
        ASSERT_TRUE(enhanced) << draftText().toStdString() << app->log().toStdString();
        EXPECT_TRUE(waitShown(padWidget(QStringLiteral("scratchPadUndo"))));
        desk.moveTo(QPoint(5, 5));
        test::waitFor([] { return false; }, 500); // the pad's window repaints
        shot(desk, appearance + QStringLiteral("-enhanced"));
        ASSERT_EQ(cloud.requestCount(), 1);
        EXPECT_EQ(bodyOf(cloud.requests().first()).value("user_notes").toString(), QStringLiteral("Budget\n- forty k"));

        const QString note = stopAndRead(desk);
        ASSERT_FALSE(note.isEmpty()) << app->log().toStdString();
        // The turns that went up carry the spoken words; the fill took the pad as the user's notes.
        const QList<QJsonObject> notes = sent(cloud, true);
        ASSERT_EQ(notes.size(), 2) << app->log().toStdString();
        EXPECT_EQ(notes.last().value("user_notes").toString().trimmed(), merged);
        QStringList spoken;
        for (const QJsonValue& turn : notes.last().value("turns").toArray())
            spoken << turn.toObject().value("text").toString();
        EXPECT_LE(test::wordErrorRate(kSentence, spoken.join(u' ')), test::kCapturedSentenceBound)
            << spoken.join(u' ').toStdString();
        EXPECT_EQ(sent(cloud, false).size(), 1);
        EXPECT_EQ(section(note, QStringLiteral("## Summary")), kSummary) << note.toStdString();
        EXPECT_EQ(section(note, QStringLiteral("## Enhanced notes")), QStringLiteral("### Budget\n- ") + kNotesPoint)
            << note.toStdString();
        EXPECT_FALSE(note.contains(QStringLiteral("\n## My notes\n"))) << note.toStdString();

        // Share as Markdown from the top row: the file the desktop gets reads as the meeting.
        QString title;
        for (const QString& line : note.split(u'\n'))
            if (line.startsWith(QStringLiteral("title: ")) && title.isEmpty())
                title = line.mid(7).remove(u'"');
        ASSERT_NO_FATAL_FAILURE(openFromList(desk, title));
        ASSERT_NO_FATAL_FAILURE(shareAs(desk, QStringLiteral("Share as Markdown…")));
        QString sharedText;
        ASSERT_TRUE(test::waitFor(
            [&] {
                const QStringList files = QDir(shared).entryList({QStringLiteral("*.md")}, QDir::Files);
                if (!files.isEmpty())
                    sharedText = road::readText(shared + u'/' + files.first());
                return !sharedText.isEmpty();
            },
            20000))
            << app->log().toStdString();
        EXPECT_TRUE(sharedText.startsWith(QStringLiteral("# ") + title + QStringLiteral("\n\n"))) << sharedText.toStdString();
        EXPECT_TRUE(sharedText.contains(QStringLiteral("\n## Summary\n\n") + kSummary)) << sharedText.toStdString();
        EXPECT_TRUE(sharedText.contains(QStringLiteral("\n## Notes\n\n### Enhanced notes\n\n##### Budget\n- ") + kNotesPoint))
            << sharedText.toStdString();

        // A meeting note with nothing in it is not shared: its notice says so.
        ASSERT_NO_FATAL_FAILURE(openFromList(desk, QStringLiteral("Empty meeting")));
        ASSERT_NO_FATAL_FAILURE(shareAs(desk, QStringLiteral("Share as Markdown…")));
        const std::optional<road::Shown> notice = waitShown([](const road::Shown& s) {
            return s.kind == QLatin1String("widget")
                && s.text.contains(QStringLiteral("There is nothing in this meeting note to share"));
        });
        EXPECT_TRUE(notice) << road::readText(mapPath()).toStdString();
        shot(desk, appearance + QStringLiteral("-share-blocked"));
        EXPECT_EQ(QDir(shared).entryList({QStringLiteral("*.md")}, QDir::Files).size(), 1);
        app.reset();
    }
}

TEST_F(CloudMeetingRoad, AServiceThatKeepsFailingLeavesALocalNoteWithTheNoticeAndMyNotes)
{
    test::FakeHttpServer cloud;
    for (int i = 0; i < 8; ++i)
        cloud.enqueue("POST", "/v1/process", test::FakeHttpResponse::json(503, "{}"));
    launchWith(cloud.baseUrl(), QStringLiteral("light"));
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    ASSERT_NO_FATAL_FAILURE(meetingWithPad(desk));
    const QString note = stopAndRead(desk);
    ASSERT_FALSE(note.isEmpty()) << app->log().toStdString();
    EXPECT_EQ(sent(cloud, true).size(), 3) << app->log().toStdString();
    EXPECT_FALSE(note.contains(QStringLiteral("\n## Summary\n"))) << note.toStdString();
    EXPECT_EQ(section(note, QStringLiteral("## Enhanced notes")), kFailedNotice) << note.toStdString();
    EXPECT_EQ(section(note, QStringLiteral("## My notes")), QStringLiteral("Budget\n- forty k")) << note.toStdString();
    EXPECT_FALSE(section(note, QStringLiteral("## Transcript")).isEmpty()) << note.toStdString();
}
