// The companion's panes through one meeting: a test call app plays two remote voices, the user answers in the room;
// the Live tab grows rows "Me", "Speaker 1" and "Speaker 2" with the tail's provisional words, the Notes chip swaps
// the template to "Standup", the pill pauses and resumes, Stop shows the summarizing bar until the note is saved,
// and the note page's transcript panel lists the three speakers and steps through a search.
#include "app/tests/AppRoadFixture.h"
#include "app/tests/MeetingRoadFixture.h"
#include "app/tests/WindowRoadDriver.h"
#include "meetings/attribution/MeetingTranscriptSplit.h"
#include "testing/FakeHttpServer.h"
#include "window/notetools/views/MeetingTranscriptPanel.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <iostream>

using namespace tollvane;
using namespace tollvane::approad;

namespace {

constexpr const char* kPanesSink = "tollvane_panes_sink";
// Four sentences a voice, as the speakers road has them: the first chunk comes before speaker identification is
// ready, the later ones carry the numbers.
const QStringList kFirst {QStringLiteral("please send the quarterly report to the marketing team before friday"),
    QStringLiteral("i would like to book a table for four people at seven"),
    QStringLiteral("my computer keeps shutting down when i open large files"),
    QStringLiteral("she left her keys on the kitchen table this morning")};
const QStringList kSecond {QStringLiteral("the doctor said i should drink more water every day"),
    QStringLiteral("the children played in the garden until it got dark"),
    QStringLiteral("the new software update fixes several problems with our network"),
    QStringLiteral("thank you for sending those documents so quickly")};
const QString kUserSays = QStringLiteral("let us review the budget before we talk to the board");

class CompanionPanesRoad : public MeetingRoad {
protected:
    void SetUp() override
    {
        MeetingRoad::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        QString why;
        ASSERT_TRUE(pulse.addMicrophone(
            kPanesSink, QStringLiteral("tollvane_panes_sink_mic"), QStringLiteral("Speakers"), &why))
            << why.toStdString();
        const QString dir = test::makeTempDir(QStringLiteral("voices"));
        const QString pause = dir + QStringLiteral("/pause.wav");
        ASSERT_TRUE(test::sox({QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"),
                                  QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"),
                                  pause, QStringLiteral("trim"), QStringLiteral("0"), QStringLiteral("0.9")},
            &why))
            << why.toStdString();
        QStringList parts;
        for (qsizetype i = 0; i < kFirst.size(); ++i)
            for (const auto& [voice, text] :
                {std::pair {QStringLiteral("slt"), kFirst[i]}, std::pair {QStringLiteral("awb"), kSecond[i]}}) {
                const QString wav = dir + QStringLiteral("/%1-%2.wav").arg(voice).arg(i);
                ASSERT_TRUE(test::speak(text, voice, wav, &why)) << why.toStdString();
                parts << wav << pause;
            }
        callWav = dir + QStringLiteral("/call.wav");
        // Twice through: the first chunk comes before speaker identification is ready, and the Live tab should show
        // the numbers while the call still runs.
        ASSERT_TRUE(test::sox(parts + parts + QStringList {callWav}, &why)) << why.toStdString();
        userWav = dir + QStringLiteral("/user.wav");
        ASSERT_TRUE(test::speak(kUserSays, QStringLiteral("rms"), userWav, &why)) << why.toStdString();
    }
    void TearDown() override
    {
        if (callApp.state() != QProcess::NotRunning) {
            callApp.kill();
            callApp.waitForFinished(5000);
        }
        MeetingRoad::TearDown();
    }
    void startCallApp()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SINK"), QString::fromLatin1(kPanesSink));
        callApp.setProcessEnvironment(env);
        callApp.start(test::buildPath(QStringLiteral(TOLLVANE_TEST_CALLAPP)),
            {pulse.serverAddress(), callWav, QStringLiteral("wait"), QString::fromLatin1(kRoomMicrophone),
                QStringLiteral("wait")});
        ASSERT_TRUE(callApp.waitForStarted()) << callApp.errorString().toStdString();
        ASSERT_TRUE(test::waitFor([&] { return callApp.canReadLine(); }, 10000))
            << callApp.readAllStandardError().toStdString();
        ASSERT_EQ(callApp.readLine().trimmed(), QByteArray("recording"));
    }
    void shot(road::Desk& desk, const QString& window, const QString& name)
    {
        if (const QString shots = qEnvironmentVariable("TOLLVANE_SCREENSHOTS"); !shots.isEmpty())
            desk.shot(window.toUInt(nullptr, 16))
                .save(shots + u'/' + name + u'-' + appearance + QStringLiteral(".png"));
    }
    QString callWav;
    QString userWav;
    QProcess callApp;
    QString appearance;
};

} // namespace

TEST_F(CompanionPanesRoad, LiveNotesPillSummarizingBarAndTheNotesTranscriptPanel)
{
    // The meeting's model answers nothing useful, and slowly: the summarizing bar stays long enough to be seen
    // before the note falls back to its transcript. Cleanup is on, or the note asks no model at all.
    test::FakeHttpServer slow;
    for (int i = 0; i < 12; ++i)
        slow.enqueue("POST", "/api/chat", test::FakeHttpResponse::json(500, "{}").after(1500));
    const QString url = slow.baseUrl();
    appearance = qEnvironmentVariable("TOLLVANE_APPEARANCE", QStringLiteral("light"));
    launchMapped(test::makeTempDir(QStringLiteral("home")), {.appearance = appearance, .ollama = url, .cleanup = true});
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    startCallApp();
    const QStringList before = meetingNotes();
    startFromTray(desk);

    const auto companion = waitShown([](const road::Shown& s) {
        return s.kind == QLatin1String("window") && s.object == QLatin1String("meetingCompanionWindow")
            && !s.rect.isEmpty();
    });
    ASSERT_TRUE(companion.has_value()) << road::readText(mapPath()).toStdString();
    // Its whole frame, the window manager's title bar included, stands inside the work area.
    const auto xInfo = [&](const QString& program, const QStringList& arguments) {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), x->display());
        tool.setProcessEnvironment(env);
        tool.start(program, arguments);
        tool.waitForFinished(test::scaledMs(10000));
        return QString::fromUtf8(tool.readAllStandardOutput());
    };
    const auto numbers = [](const QString& text) {
        QList<int> all;
        for (const QString& each : text.section(QLatin1Char('='), 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
            all << each.trimmed().toInt();
        return all;
    };
    QRect frame;
    ASSERT_TRUE(test::waitFor(
        [&] {
            const QList<int> extents = numbers(xInfo(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QStringLiteral("0x") + companion->window,
                    QStringLiteral("_NET_FRAME_EXTENTS")}));
            const std::optional<road::Shown> now = map().first([&](const road::Shown& s) {
                return s.kind == QLatin1String("window") && s.window == companion->window;
            });
            if (extents.size() != 4 || extents[2] == 0 || !now)
                return false;
            // Where it stands once the window manager framed it, twice the same.
            const QRect last = frame;
            frame = now->rect.adjusted(-extents[0], -extents[2], extents[1], extents[3]);
            return frame == last;
        },
        10000))
        << "the window manager framed no title bar";
    const QList<int> area
        = numbers(xInfo(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")}));
    ASSERT_GE(area.size(), 4);
    EXPECT_TRUE(QRect(area[0], area[1], area[2], area[3]).contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    desk.click(QPoint(companion->rect.right() - 8, companion->rect.center().y()));
    const QString cw = companion->window;
    const auto inCompanion = [cw](const QString& object, const QString& text) {
        return [=](const road::Shown& s) {
            return s.window == cw && s.kind == QLatin1String("widget") && (object.isEmpty() || s.object == object)
                && (text.isEmpty() || s.text == text) && !s.rect.isEmpty();
        };
    };
    const auto tab = [&](const QString& title) { return map().first(inCompanion(QString(), title)); };
    ASSERT_TRUE(clickUntil(desk, inCompanion(QString(), QStringLiteral("Live")),
        [&] { return tab(QStringLiteral("Live")) && tab(QStringLiteral("Live"))->has(QStringLiteral("checked")); }));
    // Nothing said yet: "Listening…".
    EXPECT_TRUE(waitShown(inCompanion(QStringLiteral("companionTranscriptEmpty"), QStringLiteral("Listening…"))));
    shot(desk, cw, QStringLiteral("companion-live-listening"));

    // The rows of the Live tab: eyebrows by speaker, and a row whose words are still provisional.
    const auto rows = [&] {
        return map().all([cw](const road::Shown& s) {
            return s.window == cw && s.kind == QLatin1String("item")
                && s.object == QLatin1String("companionTranscriptRows");
        });
    };
    const auto eyebrows = [&] {
        QSet<QString> names;
        for (const road::Shown& s : rows())
            if (s.name == QLatin1String("Me") || s.name.startsWith(QLatin1String("Speaker ")))
                names.insert(s.name);
        return names;
    };
    bool sawProvisional = false;
    const auto watchTail = [&] {
        for (const road::Shown& s : rows())
            sawProvisional = sawProvisional || s.name.endsWith(QStringLiteral(" …"));
    };
    callApp.write("\n");
    ASSERT_TRUE(test::waitFor(
        [&] {
            watchTail();
            return callApp.canReadLine();
        },
        120000))
        << callApp.readAllStandardError().toStdString();
    EXPECT_EQ(callApp.readLine().trimmed(), QByteArray("played"));
    // The user answers once the call's words are all decoded: the far lane has passed on to a chunk of silence after
    // the call ended. The Live tab puts lines decoded late after the ones it shows, and on a loaded machine the far
    // side's last chunk is decoded well after it played: spoken at once, the user's line would be followed by the
    // call's last rows, which push it out of view. A pace, not a check.
    const qsizetype playedAt = app->log().size();
    test::waitFor(
        [&] {
            watchTail();
            return app->log().indexOf(QStringLiteral("transcribe(chunk-sys): no speech"), playedAt) >= 0;
        },
        road::uiBudget(60000));
    QString error;
    ASSERT_TRUE(sayInRoom(userWav, &error)) << error.toStdString();
    EXPECT_TRUE(test::waitFor(
        [&] {
            watchTail();
            const QSet<QString> names = eyebrows();
            return names.contains(QStringLiteral("Me")) && names.size() >= 3;
        },
        road::uiBudget(60000)))
        << road::readText(mapPath()).toStdString() << app->log().toStdString();
    EXPECT_TRUE(sawProvisional) << "no live row ever showed provisional words";
    // Two remote voices get two numbers. On a loaded machine the chunks are cut elsewhere and a voice's print may
    // match no earlier one, so which two numbers is not fixed ("Speaker 1" and "Speaker 3" was seen).
    const QSet<QString> speakers = eyebrows();
    EXPECT_TRUE(speakers.contains(QStringLiteral("Speaker 1")) && speakers.size() >= 3)
        << QStringList(speakers.begin(), speakers.end()).join(u',').toStdString() << "\n"
        << road::readText(mapPath()).toStdString();
    // The newest row is kept in view. The user spoke after the call had played, so the rows on screen (the map lists
    // no other) end with the user's run: the last eyebrow shown is "Me", with its words below it. Where the rows stand
    // in their area tells nothing: a list stuck on older rows fills it to the bottom as well, and a short one ends
    // above it.
    const auto isEyebrow = [](const QString& name) {
        return name == QLatin1String("Me") || name == QLatin1String("Them")
            || name.startsWith(QLatin1String("Speaker "));
    };
    const auto endsWithTheUsersRun = [&] {
        const QList<road::Shown> shown = rows();
        for (qsizetype i = shown.size() - 1; i >= 0; --i)
            if (isEyebrow(shown.at(i).name))
                return shown.at(i).name == QLatin1String("Me") && i + 1 < shown.size();
        return false;
    };
    EXPECT_TRUE(test::waitFor(endsWithTheUsersRun, road::uiBudget(5000))) << road::readText(mapPath()).toStdString();
    shot(desk, cw, QStringLiteral("companion-live"));

    // Notes: the chip swaps the template to "Standup"; the pad shows its headings.
    ASSERT_TRUE(clickUntil(desk, inCompanion(QString(), QStringLiteral("Notes")),
        [&] { return tab(QStringLiteral("Notes")) && tab(QStringLiteral("Notes"))->has(QStringLiteral("checked")); }));
    // On a loaded machine a click on the chip while the tab still lays out opens no menu: click until the menu
    // shows its entry, then the entry until the template is taken.
    ASSERT_TRUE(clickUntil(desk, inCompanion(QStringLiteral("companionTemplateChip"), QString()),
        [&] { return map().first(entryStarting(QStringLiteral("Standup"))).has_value(); }))
        << road::readText(mapPath()).toStdString();
    const auto standupTaken
        = [&] { return app->log().contains(QStringLiteral("meeting: template -> builtin.standup")); };
    EXPECT_TRUE(clickUntil(desk, entryStarting(QStringLiteral("Standup")), standupTaken))
        << road::readText(mapPath()).toStdString() << app->log().toStdString();
    EXPECT_TRUE(waitShown([cw](const road::Shown& s) {
        return s.window == cw && s.object == QLatin1String("companionTemplateChip")
            && s.text.startsWith(QLatin1String("Standup"));
    })) << road::readText(mapPath()).toStdString();
    EXPECT_TRUE(waitShown([cw](const road::Shown& s) {
        return s.window == cw && s.object == QLatin1String("scratchPadEditor")
            && s.text.contains(QLatin1String("Yesterday")) && s.text.contains(QLatin1String("Blockers"));
    })) << road::readText(mapPath()).toStdString();
    shot(desk, cw, QStringLiteral("companion-notes"));

    // The pill: Pause, then Resume.
    const auto pauseResume = [&](const QString& name) {
        return [cw, name](const road::Shown& s) {
            return s.window == cw && s.object == QLatin1String("companionPauseResume") && s.name == name
                && !s.rect.isEmpty();
        };
    };
    const qsizetype pausedBefore = app->log().count(QStringLiteral("meeting: paused"));
    // The pill turns at the click; the recorder takes the pause (and the resume) once a drain that holds its queue has
    // decoded, which on a loaded machine may take as long as the chunk lasted.
    const auto pill = [&](const QString& name) { return map().first(pauseResume(name)).has_value(); };
    ASSERT_TRUE(clickUntil(desk, pauseResume(QStringLiteral("Pause")), [&] { return pill(QStringLiteral("Resume")); }))
        << road::readText(mapPath()).toStdString();
    ASSERT_TRUE(test::waitFor(
        [&] { return app->log().count(QStringLiteral("meeting: paused")) > pausedBefore; }, road::uiBudget(120000)))
        << app->log().toStdString();
    shot(desk, cw, QStringLiteral("companion-paused"));
    ASSERT_TRUE(clickUntil(desk, pauseResume(QStringLiteral("Resume")), [&] { return pill(QStringLiteral("Pause")); }))
        << road::readText(mapPath()).toStdString();
    EXPECT_TRUE(
        test::waitFor([&] { return app->log().contains(QStringLiteral("meeting: resumed")); }, road::uiBudget(120000)))
        << app->log().toStdString();

    // Stop: the summarizing bar shows until the note is saved. The live notes may have taken every slow answer of a
    // long meeting on a loaded machine; the note's own requests get theirs.
    for (int i = 0; i < 12; ++i)
        slow.enqueue("POST", "/api/chat", test::FakeHttpResponse::json(500, "{}").after(1500));
    ASSERT_TRUE(clickOn(desk, inCompanion(QStringLiteral("companionStop"), QString())));
    bool sawBar = false;
    QString path;
    ASSERT_TRUE(test::waitFor(
        [&] {
            if (!sawBar && map().first(inCompanion(QStringLiteral("meetingCompanionSummarizingLabel"), QString()))) {
                sawBar = true;
                shot(desk, cw, QStringLiteral("companion-summarizing"));
            }
            for (const QString& p : meetingNotes())
                if (!before.contains(p))
                    path = p;
            return !path.isEmpty() && app->log().contains(QStringLiteral("meeting: structured + saved in"));
        },
        road::uiBudget(180000)))
        << app->log().toStdString();
    EXPECT_TRUE(sawBar) << "the model was asked " << slow.requestCount() << " times\n" << app->log().toStdString();

    // The note page: its transcript button opens the panel with three speakers.
    const QString transcript = section(road::readText(path), QStringLiteral("## Transcript"));
    const QString fileName = QFileInfo(path).fileName();
    ASSERT_TRUE(clickOn(desk, [](const road::Shown& s) {
        return s.kind == QLatin1String("item") && s.object == QLatin1String("sidebarEntries")
            && s.name == QLatin1String("All Notes") && !s.rect.isEmpty();
    })) << road::readText(mapPath()).toStdString();
    ASSERT_TRUE(clickOn(desk, [&](const road::Shown& s) {
        return s.kind == QLatin1String("row") && s.object.endsWith(fileName) && !s.rect.isEmpty();
    })) << road::readText(mapPath()).toStdString();
    ASSERT_TRUE(clickOn(desk, [cw](const road::Shown& s) {
        return s.window != cw && s.kind == QLatin1String("widget") && s.name.contains(QLatin1String("ranscript"))
            && s.cls.contains(QLatin1String("Button")) && !s.rect.isEmpty();
    })) << road::readText(mapPath()).toStdString();
    const auto turnRows = [&] {
        return map().all([](const road::Shown& s) {
            return s.kind == QLatin1String("item") && s.object == QLatin1String("noteTranscript");
        });
    };
    ASSERT_TRUE(test::waitFor([&] { return !turnRows().isEmpty(); }, road::uiBudget(10000)))
        << road::readText(mapPath()).toStdString();
    QSet<QString> labels;
    for (const MeetingTranscriptSplit::Turn& t : MeetingTranscriptPanelPlan::turns(transcript))
        if (t.speaker)
            labels.insert(*t.speaker);
    EXPECT_TRUE(labels.contains(QStringLiteral("Me")) && labels.contains(QStringLiteral("Speaker 1"))
        && labels.contains(QStringLiteral("Speaker 2")))
        << transcript.toStdString();
    QSet<QString> shownLabels;
    for (const road::Shown& s : turnRows())
        shownLabels.insert(s.name.section(QStringLiteral(": "), 0, 0));
    EXPECT_TRUE(shownLabels.contains(QStringLiteral("Speaker 1")) || shownLabels.contains(QStringLiteral("Speaker 2")))
        << road::readText(mapPath()).toStdString();

    // A word the transcript holds exactly twice: "1 of 2", then Next "2 of 2".
    const QList<MeetingTranscriptSplit::Turn> turns = MeetingTranscriptPanelPlan::turns(transcript);
    QString query;
    static const QRegularExpression word(QStringLiteral("[a-z]{5,}"));
    for (auto it = word.globalMatch(transcript.toLower()); it.hasNext() && query.isEmpty();) {
        const QString w = it.next().captured(0);
        if (MeetingTranscriptSplit::matches(turns, w).size() == 2)
            query = w;
    }
    ASSERT_FALSE(query.isEmpty()) << transcript.toStdString();
    // Typed until the field holds the query: the first keys may come before the field has the keyboard.
    const auto fieldHolds = [&] {
        const auto field = map().first(widget(QStringLiteral("transcriptFind")));
        return field && field->text == query;
    };
    for (int attempt = 0; attempt < 3 && !fieldHolds(); ++attempt) {
        ASSERT_TRUE(clickOn(desk, widget(QStringLiteral("transcriptFind")))) << road::readText(mapPath()).toStdString();
        desk.chord('a', {road::Desk::kControl});
        desk.type(query);
        test::waitFor(fieldHolds, road::uiBudget(3000));
    }
    ASSERT_TRUE(fieldHolds()) << query.toStdString() << "\n" << road::readText(mapPath()).toStdString();
    const auto count = [&](const QString& text) {
        return waitShown([text](const road::Shown& s) {
            return s.object == QLatin1String("transcriptMatchCount") && s.text == text && !s.rect.isEmpty();
        });
    };
    EXPECT_TRUE(count(QStringLiteral("1 of 2"))) << query.toStdString() << "\n"
                                                 << road::readText(mapPath()).toStdString();
    const auto panel = map().first(widget(QStringLiteral("meetingTranscriptPanel")));
    if (panel)
        shot(desk, panel->window, QStringLiteral("note-transcript-panel"));
    ASSERT_TRUE(clickOn(desk, widget(QStringLiteral("transcriptNextMatch"))));
    EXPECT_TRUE(count(QStringLiteral("2 of 2"))) << road::readText(mapPath()).toStdString();
    callApp.write("\n");
}
