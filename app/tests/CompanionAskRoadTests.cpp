// Asking about a meeting while it runs, in the companion's Ask tab, with the application's own binary: the room
// says a sentence about the budget, the user types "What was said about the budget?" into the footer's field, and
// the Ollama server in the provider's place (a loopback server) gets the transcript fence and the question; its
// answer shows in the thread, and a refused request shows the failure line. With the cloud service as the provider
// (a loopback server in its place) the answer carries a citation of the moment it rests on.
#include "accounts/AuthSessionStore.h"
#include "app/tests/AppRoadFixture.h"
#include "app/tests/CloudAccountRoad.h"
#include "app/tests/MeetingRoadFixture.h"
#include "app/tests/WindowRoadDriver.h"
#include "platform/keychain/SecretServiceKeychain.h"
#include "testing/FakeHttpServer.h"
#include "testing/PrivateSecretService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace tollvane;
using namespace tollvane::approad;

namespace {

const QString kQuestion = QStringLiteral("What was said about the budget?");
const QString kAnswer = QStringLiteral("The budget for next quarter is forty thousand dollars.");
const QString kFailed = QStringLiteral("Tollvane could not answer that from this meeting.");

class CompanionAskRoad : public MeetingRoad {
protected:
    QString sentence() const override
    {
        return QStringLiteral("the budget for next quarter is forty thousand dollars");
    }
    static QString shots() { return qEnvironmentVariable("TOLLVANE_SCREENSHOTS"); }
    static QString appearance() { return qEnvironmentVariable("TOLLVANE_APPEARANCE", QStringLiteral("light")); }
    void shot(road::Desk& desk, const QString& name)
    {
        if (!shots().isEmpty() && companion)
            desk.shot(companion->window.toUInt(nullptr, 16))
                .save(shots() + QStringLiteral("/ask-") + appearance() + u'-' + name + QStringLiteral(".png"));
    }
    std::function<bool(const road::Shown&)> inCompanion(const QString& object, const QString& text = {}) const
    {
        return [object, text, id = companion->window](const road::Shown& s) {
            return s.window == id && (object.isEmpty() || s.object == object) && (text.isEmpty() || s.text == text)
                && !s.rect.isEmpty();
        };
    }
    // The footer's field once it no longer holds `question` (an empty field shows its placeholder).
    std::function<bool(const road::Shown&)> fieldWithout(const QString& question) const
    {
        return [question, field = inCompanion(QStringLiteral("companionAskText"))](
                   const road::Shown& s) { return field(s) && s.text != question; };
    }
    // A thread row whose question and spoken outcome are these.
    std::function<bool(const road::Shown&)> askRow(const QString& question, const QString& said) const
    {
        return [question, said](const road::Shown& s) {
            return s.kind == QLatin1String("item") && s.object == QLatin1String("askThread") && s.text == question
                && s.name.contains(said);
        };
    }
    // The meeting from the tray, the sentence said in the room, and the companion's Ask tab in front.
    void meetingOnTheAskTab(road::Desk& desk)
    {
        startFromTray(desk);
        QString error;
        ASSERT_TRUE(sayInRoom(wav, &error)) << error.toStdString();
        companion = waitShown([](const road::Shown& s) {
            return s.kind == QLatin1String("window") && s.object == QLatin1String("meetingCompanionWindow")
                && !s.rect.isEmpty();
        });
        ASSERT_TRUE(companion) << road::readText(mapPath()).toStdString();
        // It comes up above the main window without the keyboard; a click on the strip beside the panes gives it
        // the keyboard.
        desk.click(QPoint(companion->rect.right() - 8, companion->rect.center().y()));
        ASSERT_TRUE(clickUntil(desk, inCompanion(QString(), QStringLiteral("Ask")), [&] {
            const auto tab = map().first(inCompanion(QString(), QStringLiteral("Ask")));
            return tab && tab->has(QStringLiteral("checked"));
        })) << road::readText(mapPath()).toStdString();
    }
    void ask(road::Desk& desk, const QString& question)
    {
        // Typing waits for the field to hold the keyboard, or the first letters go elsewhere.
        ASSERT_TRUE(clickUntil(desk, inCompanion(QStringLiteral("companionAskText")), [&] {
            const auto field = map().first(inCompanion(QStringLiteral("companionAskText")));
            return field && field->has(QStringLiteral("focus"));
        })) << road::readText(mapPath()).toStdString();
        // The question mark is the shifted slash on the desk's keyboard. As a person would, it is sent once the
        // field shows it whole: a question sent short waits for a row that never comes.
        const QStringList parts = question.split(u'?');
        bool whole = false;
        for (int attempt = 0; attempt < 3 && !whole; ++attempt) {
            if (attempt > 0) {
                desk.chord('a', {road::Desk::kControl});
                desk.chord(road::Desk::kBackSpace);
            }
            for (qsizetype i = 0; i < parts.size(); ++i) {
                if (i > 0)
                    desk.chord('/', {road::Desk::kShift});
                desk.type(parts.at(i));
            }
            whole = waitShown(inCompanion(QStringLiteral("companionAskText"), question), 8000).has_value();
        }
        ASSERT_TRUE(whole) << road::readText(mapPath()).toStdString();
        desk.chord(road::Desk::kReturn);
        // The field empties once it has sent the question: a Return it never took leaves it there.
        ASSERT_TRUE(waitShown(fieldWithout(question), 10000))
            << "the field kept the question after Return; the keyboard is on window " << std::hex << desk.inputFocus()
            << ", the companion is " << companion->window.toStdString() << "\n"
            << road::readText(mapPath()).toStdString();
    }
    // What the provider was asked, for a failure's report.
    static std::string asked(const test::FakeHttpServer& server)
    {
        std::string out = std::to_string(server.requestCount()) + " requests:";
        for (const test::FakeHttpRequest& r : server.requests())
            out += " " + r.method.toStdString() + " " + r.path.toStdString();
        return out + "\n";
    }

    std::optional<road::Shown> companion;
};

QByteArray ollamaReply(const QString& text)
{
    const QJsonObject message {{"role", "assistant"}, {"content", text}};
    return QJsonDocument(QJsonObject {{"message", message}, {"done", true}}).toJson(QJsonDocument::Compact);
}

} // namespace

TEST_F(CompanionAskRoad, TheProviderGetsTheTranscriptAndTheQuestionAndTheAnswerOrFailureShows)
{
    test::FakeHttpServer ollama;
    ollama.enqueue("POST", "/api/chat", test::FakeHttpResponse::json(200, ollamaReply(kAnswer)).after(1500));
    launchMapped(test::makeTempDir(QStringLiteral("home")),
        {.appearance = appearance(), .ollama = ollama.baseUrl(), .cleanup = true});
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    ASSERT_NO_FATAL_FAILURE(meetingOnTheAskTab(desk));
    EXPECT_TRUE(waitShown(inCompanion(QStringLiteral("askEmptyHeadline"))));
    shot(desk, QStringLiteral("empty"));

    ASSERT_NO_FATAL_FAILURE(ask(desk, kQuestion));
    if (waitShown(inCompanion(QStringLiteral("askThinkingDots")), 1500))
        shot(desk, QStringLiteral("pending"));
    ASSERT_TRUE(waitShown(askRow(kQuestion, kAnswer), 60000))
        << asked(ollama) << road::readText(mapPath()).toStdString() << app->log().toStdString();
    ASSERT_GE(ollama.requestCount(), 1);
    const QJsonArray messages
        = QJsonDocument::fromJson(ollama.requests().first().body).object().value("messages").toArray();
    QString system, user;
    for (const QJsonValue& m : messages) {
        if (m.toObject().value("role") == QLatin1String("system"))
            system = m.toObject().value("content").toString();
        if (m.toObject().value("role") == QLatin1String("user"))
            user = m.toObject().value("content").toString();
    }
    EXPECT_TRUE(system.contains(QStringLiteral("<meeting_transcript>\n"))) << system.toStdString();
    EXPECT_TRUE(system.endsWith(QStringLiteral("\n</meeting_transcript>"))) << system.toStdString();
    EXPECT_TRUE(user.endsWith(QStringLiteral("Question: ") + kQuestion)) << user.toStdString();
    // The field empties for the next question.
    EXPECT_TRUE(waitShown(fieldWithout(kQuestion)));
    test::waitFor([] { return false; }, 300); // the pane repaints
    shot(desk, QStringLiteral("answered"));

    // The server refuses the next one: the failure line shows under it.
    for (int i = 0; i < 4; ++i)
        ollama.enqueue("POST", "/api/chat", test::FakeHttpResponse::json(500, R"({"error":"down"})"));
    const QString again = QStringLiteral("Who owns the budget?");
    ASSERT_NO_FATAL_FAILURE(ask(desk, again));
    ASSERT_TRUE(waitShown(askRow(again, kFailed), 150000))
        << asked(ollama) << road::readText(mapPath()).toStdString() << app->log().toStdString();
    test::waitFor([] { return false; }, 300);
    shot(desk, QStringLiteral("failed"));
    app.reset();
}

TEST_F(CompanionAskRoad, TheCloudsAnswerCitesTheMomentItRestsOn)
{
    test::FakeHttpServer cloud;
    const QJsonObject answer {{"answer", kAnswer}, {"not_in_transcript", false}, {"evidence", QJsonArray {"t1"}}};
    const QByteArray body = QJsonDocument(
        QJsonObject {{"output", QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact))}})
                                .toJson(QJsonDocument::Compact);
    for (int i = 0; i < 4; ++i)
        cloud.enqueue("POST", "/v1/process", test::FakeHttpResponse::json(200, body));
    extraPrefs.insert(QStringLiteral("cleanupProvider"), QStringLiteral("tollvane"));
    road::LoopbackAccount account;
    account.addPrefs(extraPrefs, cloud.baseUrl());
    const test::PrivateSecretService& keyring = test::PrivateSecretService::start();
    ASSERT_TRUE(keyring.hasBus()) << keyring.keyringFailure().toStdString();
    (void)SecretServiceKeychain().deleteItem(
        QString::fromLatin1(AuthSessionStore::service), QString::fromLatin1(AuthSessionStore::account));
    launchMapped(test::makeTempDir(QStringLiteral("home")),
        {.appearance = appearance(), .cleanup = true, .environment = [&](QProcessEnvironment& env) {
             env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring.address());
         }});
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    QString why;
    ASSERT_TRUE(account.signIn(
        desk, [this](const auto& match, int timeoutMs) { return waitShown(match, timeoutMs); },
        [this](const QStringList& arguments) { return app->openInRunningCopy(arguments); }, &why))
        << why.toStdString() << "\n"
        << road::readText(mapPath()).toStdString();
    ASSERT_NO_FATAL_FAILURE(meetingOnTheAskTab(desk));

    // Until the first words are transcribed the cloud is not asked: the turn says there is no transcript yet. The
    // answer cites the moment the sentence was said: seconds into the meeting, more of them on a loaded machine.
    bool answered = false;
    for (int attempt = 0; attempt < 20 && !answered; ++attempt) {
        const int before = cloud.requestCount();
        ASSERT_NO_FATAL_FAILURE(ask(desk, kQuestion));
        answered = waitShown(askRow(kQuestion, QStringLiteral("Show 00:")), 8000).has_value();
        if (!answered && cloud.requestCount() == before)
            test::waitFor([] { return false; }, 2000);
    }
    ASSERT_TRUE(answered) << road::readText(mapPath()).toStdString() << app->log().toStdString();
    const QJsonObject sent = QJsonDocument::fromJson(cloud.requests().last().body).object();
    EXPECT_EQ(cloud.requests().last().header("Authorization"), road::LoopbackAccount::bearer());
    EXPECT_EQ(sent.value("task").toString(), QStringLiteral("ask"));
    EXPECT_EQ(sent.value("question").toString(), kQuestion);
    EXPECT_TRUE(waitShown(askRow(kQuestion, kAnswer)));
    test::waitFor([] { return false; }, 300);
    shot(desk, QStringLiteral("cited"));

    // The citation positions the Live pane behind the Ask tab on the line of that moment; the Live tab then shows
    // it with following stopped, so "Scroll to latest" stands over the rows.
    const auto citation = waitShown([&](const road::Shown& s) {
        return inCompanion(QStringLiteral("companionAskCitation"))(s) && s.text.startsWith(QStringLiteral("00:"));
    });
    ASSERT_TRUE(citation) << road::readText(mapPath()).toStdString();
    desk.click(citation->center());
    ASSERT_TRUE(clickUntil(desk, inCompanion(QString(), QStringLiteral("Live")), [&] {
        const auto tab = map().first(inCompanion(QString(), QStringLiteral("Live")));
        return tab && tab->has(QStringLiteral("checked"));
    })) << road::readText(mapPath()).toStdString();
    const auto latest = waitShown(inCompanion(QStringLiteral("companionScrollToLatest")));
    EXPECT_TRUE(latest) << road::readText(mapPath()).toStdString();
    // The run of the cited moment stands at the list's top edge: its stamp first.
    const auto rows = map().first([&](const road::Shown& s) {
        return inCompanion(QStringLiteral("companionTranscriptRows"))(s) && s.kind == QLatin1String("widget");
    });
    ASSERT_TRUE(rows) << road::readText(mapPath()).toStdString();
    const auto stamp = map().first([&](const road::Shown& s) {
        return inCompanion(QStringLiteral("companionTranscriptRows"))(s) && s.kind == QLatin1String("item")
            && s.name.startsWith(QStringLiteral("At 00:"));
    });
    ASSERT_TRUE(stamp) << citation->text.toStdString() << road::readText(mapPath()).toStdString();
    EXPECT_EQ(stamp->rect.top(), rows->rect.top());
    EXPECT_TRUE(waitShown([&](const road::Shown& s) {
        return inCompanion(QStringLiteral("companionTranscriptRows"))(s) && s.text.contains(QStringLiteral("budget"));
    }));
    shot(desk, QStringLiteral("jumped"));
    if (latest) {
        // The companion shows without taking the keyboard: a first click may only bring it forward, and the user
        // clicks again.
        const auto gone = [&] { return !map().first(inCompanion(QStringLiteral("companionScrollToLatest"))); };
        for (int attempt = 0; attempt < 3 && !gone(); ++attempt) {
            if (const auto button = map().first(inCompanion(QStringLiteral("companionScrollToLatest"))))
                desk.click(button->center());
            test::waitFor(gone, road::uiBudget(3000));
        }
        EXPECT_TRUE(gone()) << road::readText(mapPath()).toStdString();
    }
    if (!shots().isEmpty()) {
        // The main window's status bar clicked, the companion still stands above it.
        desk.click(QPoint(400, 724));
        test::waitFor([] { return false; }, 500);
        desk.shot(desk.root()).save(shots() + QStringLiteral("/ask-") + appearance() + QStringLiteral("-ontop.png"));
    }
    app.reset();
}
