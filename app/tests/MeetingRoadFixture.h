#pragma once
#include "app/tests/AppRoadFixture.h"
#include "app/tests/WindowRoadDriver.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

namespace tollvane::approad {

// The meeting roads: a dictation road whose steps find the app's windows, menus and buttons in its widget map.
class MeetingRoad : public DictationRoad {
protected:
    // The room's microphone is the server's default input before the application starts, so a meeting hears what
    // sayInRoom plays and its system lane what plays on the speaker: as for a user, the two carry different audio.
    void SetUp() override
    {
        DictationRoad::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        QString why;
        ASSERT_TRUE(addRoomMicrophone(&why)) << why.toStdString();
        ASSERT_TRUE(
            pulse.pactl({QStringLiteral("set-default-source"), QString::fromLatin1(kRoomMicrophone)}, nullptr, &why))
            << why.toStdString();
    }
    // How a meeting road starts the application.
    struct Launch {
        QString appearance; // "light" or "dark"; empty keeps the stored one
        std::optional<QString> ollama; // the meeting's language model, an Ollama server at this address
        bool cleanup = false;
        std::function<void(QProcessEnvironment&)> environment; // more of the environment, set last
        // The wall seconds a Stop gives the decodes still running before their previews stand in. The roads read
        // the decoded words, so on a loaded machine a decode is waited for; nullopt keeps the program's own limit.
        std::optional<double> stopDecodeSeconds = 60;
    };
    // Launches in `home`, the widget map written there so the steps find what shows.
    void launchMapped(const QString& home, const Launch& launch)
    {
        const QString path = home + QStringLiteral("/widget-map.tsv");
        adjustEnvironment = [path, more = launch.environment, stop = launch.stopDecodeSeconds](QProcessEnvironment& env) {
            env.insert(QStringLiteral("TOLLVANE_WIDGET_MAP"), path);
            if (stop)
                env.insert(QStringLiteral("TOLLVANE_MEETING_STOP_DECODE_SECONDS"), QString::number(*stop));
            if (more)
                more(env);
        };
        if (!launch.appearance.isEmpty())
            extraPrefs.insert(QStringLiteral("appearance"), launch.appearance);
        if (launch.ollama) {
            extraPrefs.insert(QStringLiteral("cleanupProvider"), QStringLiteral("ollama"));
            extraPrefs.insert(QStringLiteral("ollamaBaseURL"), *launch.ollama);
        }
        launchIn(home, launch.cleanup);
    }
    static bool startRecordingButton(const road::Shown& s)
    {
        return s.kind == QLatin1String("widget") && s.cls == QLatin1String("QPushButton")
            && s.text == QLatin1String("Start Recording") && !s.rect.isEmpty();
    }
    // The consent alert's Start Recording, then the wait until the meeting records anew. False when the button never
    // showed or the recording never began. A click the alert never took (seen on a loaded machine, on an alert the
    // window manager was still placing) is given again on where the button stands now.
    bool clickStartRecording(road::Desk& desk)
    {
        const QString recording = QStringLiteral("meeting: recording…");
        const QString accepted = QStringLiteral("meeting: app context captured");
        const qsizetype before = app->log().count(recording);
        const qsizetype acceptedBefore = app->log().count(accepted);
        const auto taken = [&] { return app->log().count(accepted) > acceptedBefore; };
        for (int attempt = 0; attempt < 3 && clickOn(desk, &MeetingRoad::startRecordingButton); ++attempt) {
            if (test::waitFor(taken, road::uiBudget(8000)))
                break;
            std::cerr << "the alert did not take the click on Start Recording; clicking it again\n";
        }
        return taken() && test::waitFor([&] { return app->log().count(recording) > before; }, 60000);
    }
    // Start Meeting and Stop Meeting from the tray's menu, as a user does.
    void startFromTray(road::Desk& desk)
    {
        ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Tollvane")))) << road::readText(mapPath()).toStdString();
        ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Start Meeting"))));
        ASSERT_TRUE(clickStartRecording(desk)) << app->log().toStdString();
    }
    void stopFromTray(road::Desk& desk)
    {
        ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Tollvane"))));
        ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Stop Meeting"))));
    }
    QString mapPath() const { return app->home() + QStringLiteral("/widget-map.tsv"); }
    road::ShownMap map() const { return road::ShownMap(road::readText(mapPath())); }
    std::optional<road::Shown> waitShown(const std::function<bool(const road::Shown&)>& match, int timeoutMs = 20000)
    {
        std::optional<road::Shown> found;
        test::waitFor([&] { return (found = map().first(match)).has_value(); }, road::uiBudget(timeoutMs));
        return found;
    }
    // The companion closed with the window manager's close button, as a user does to reach what it stands over;
    // the indicator then takes its place.
    void closeCompanion(road::Desk& desk)
    {
        const auto isCompanion = [](const road::Shown& s) {
            return s.kind == QLatin1String("window") && s.object == QLatin1String("meetingCompanionWindow")
                && !s.rect.isEmpty();
        };
        const std::optional<road::Shown> companion = waitShown(isCompanion, 30000);
        ASSERT_TRUE(companion.has_value()) << road::readText(mapPath()).toStdString();
        desk.closeWindow(companion->window.toUInt(nullptr, 16));
        ASSERT_TRUE(test::waitFor([&] { return !map().first(isCompanion).has_value(); }, road::uiBudget(10000)))
            << road::readText(mapPath()).toStdString();
    }
    static bool isCompanionWindow(const road::Shown& s)
    {
        return s.kind == QLatin1String("window") && s.object == QLatin1String("meetingCompanionWindow")
            && !s.rect.isEmpty();
    }
    static bool isIndicatorWindow(const road::Shown& s)
    {
        return s.kind == QLatin1String("window") && s.object == QLatin1String("meetingIndicator");
    }
    // A meeting that goes on with the companion up: every step of it (a pause, a resume, the stop) brings the
    // companion back, and the indicator stands in for it only while it is away. The companion shows again, the
    // indicator goes, then the companion is closed so the indicator's controls can be reached again.
    void companionBackThenClosed(road::Desk& desk)
    {
        ASSERT_TRUE(waitShown(&MeetingRoad::isCompanionWindow, 30000)) << road::readText(mapPath()).toStdString();
        EXPECT_TRUE(test::waitFor([&] { return !map().first(&MeetingRoad::isIndicatorWindow); }, road::uiBudget(5000)))
            << "the indicator stands beside the companion\n"
            << road::readText(mapPath()).toStdString();
        ASSERT_NO_FATAL_FAILURE(closeCompanion(desk));
    }
    // A meeting stopped: the companion's summarizing bar follows the save until one of `endLines` is logged and the
    // window goes; the indicator, once the stop has put it away, stays away. The steps the bar showed, in turn.
    QStringList followTheSave(const QStringList& endLines
        = {QStringLiteral("meeting: structured + saved in"), QStringLiteral("meeting: nothing captured")},
        int timeoutMs = 120000)
    {
        QStringList steps;
        bool indicatorGone = false;
        bool indicatorBack = false;
        const bool ended = test::waitFor(
            [&] {
                const road::ShownMap shown = map();
                const std::optional<road::Shown> bar
                    = shown.first(widget(QStringLiteral("meetingCompanionSummarizingLabel")));
                if (bar && (steps.isEmpty() || steps.last() != bar->text))
                    steps << bar->text;
                const bool indicator = shown.first(&MeetingRoad::isIndicatorWindow).has_value();
                indicatorBack |= indicatorGone && indicator;
                indicatorGone |= !indicator;
                const QString log = app->log();
                return std::any_of(endLines.begin(), endLines.end(), [&](const QString& l) { return log.contains(l); })
                    && !shown.first(&MeetingRoad::isCompanionWindow);
            },
            timeoutMs);
        EXPECT_TRUE(ended) << "the save did not end with the companion gone\n" << app->log().toStdString();
        EXPECT_FALSE(indicatorBack) << "the indicator came back during the save";
        return steps;
    }
    // The same, once it has stood in one place for a quarter of a second: a window the window manager is still
    // placing, or a face still changing its width, moves what it shows after it first shows.
    std::optional<road::Shown> waitSettled(const std::function<bool(const road::Shown&)>& match, int timeoutMs = 20000)
    {
        std::optional<road::Shown> found;
        std::optional<road::Shown> before;
        test::waitFor(
            [&] {
                found = map().first(match);
                const bool still = found && before && before->rect == found->rect;
                before = found;
                if (!still)
                    test::waitFor([] { return false; }, 250);
                return still;
            },
            road::uiBudget(timeoutMs));
        return found;
    }
    bool clickOn(road::Desk& desk, const std::function<bool(const road::Shown&)>& match)
    {
        const std::optional<road::Shown> found = waitSettled(match);
        if (!found)
            return false;
        desk.click(found->rect.center());
        return true;
    }
    // Clicks what `match` finds until `taken` holds, each time where it stands then: false when it never showed or
    // three clicks came to nothing.
    bool clickUntil(road::Desk& desk, const std::function<bool(const road::Shown&)>& match,
        const std::function<bool()>& taken, int timeoutMs = 8000)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!clickOn(desk, match))
                return taken();
            if (test::waitFor(taken, road::uiBudget(timeoutMs)))
                return true;
            std::cerr << "a click was not taken; clicking again where the control stands now\n";
        }
        return false;
    }
    // The meeting notes in the vault's "meetings" folder.
    QStringList meetingNotes() const
    {
        QStringList notes;
        for (QDirIterator it(vault + QStringLiteral("/meetings"), {QStringLiteral("*.md")}, QDir::Files); it.hasNext();)
            notes << it.next();
        return notes;
    }
    // The text under a note's heading up to the next "## " heading, trimmed; empty without the heading.
    static QString section(const QString& note, const QString& heading)
    {
        const qsizetype at = note.indexOf(u'\n' + heading + u'\n');
        if (at < 0)
            return {};
        const qsizetype start = at + heading.size() + 2;
        const qsizetype end = note.indexOf(QStringLiteral("\n## "), start);
        return note.mid(start, end < 0 ? -1 : end - start).trimmed();
    }
    // A microphone of the room's own, apart from the speaker: what sayInRoom plays is what it hears.
    static constexpr const char* kRoomFeed = "tollvane_room_feed";
    static constexpr const char* kRoomMicrophone = "tollvane_room";
    bool addRoomMicrophone(QString* error = nullptr)
    {
        return pulse.addMicrophone(kRoomFeed, kRoomMicrophone, QStringLiteral("Room"), error);
    }
    bool sayInRoom(const QString& wavPath, QString* error = nullptr)
    {
        return pulse.playInto(kRoomFeed, wavPath, error);
    }
    // Waits until the meeting's microphone, lost, records again: moved to the default input or rebuilt.
    bool waitMicrophoneBack()
    {
        return test::waitFor(
            [&] {
                return app->log().contains(QStringLiteral("mic: following the default input to"))
                    || app->log().contains(QStringLiteral("mic: engine rebuild retry succeeded"));
            },
            30000);
    }
    // The meeting pad: its drafts on disk, its window and its editor.
    QString draftsDir() const { return app->dataDir() + QStringLiteral("/meeting-scratch"); }
    QStringList drafts() const { return QDir(draftsDir()).entryList({QStringLiteral("*.json")}, QDir::Files); }
    // The pad's text as its draft on disk holds it, "" when there is none.
    QString draftText() const
    {
        for (const QString& name : drafts())
            return QJsonDocument::fromJson(road::readText(draftsDir() + u'/' + name).toUtf8())
                .object()
                .value(QStringLiteral("text"))
                .toString();
        return {};
    }
    static std::function<bool(const road::Shown&)> widget(const QString& object)
    {
        return [object](const road::Shown& s) {
            return s.kind == QLatin1String("widget") && s.object == object && !s.rect.isEmpty();
        };
    }
    std::optional<road::Shown> padWindow()
    {
        return map().first([](const road::Shown& s) {
            return s.kind == QLatin1String("window") && s.object == QLatin1String("meetingScratchPadWindow");
        });
    }
    // A widget of the pad's own window: the companion's Notes tab shows the same pad, with the same names.
    std::function<bool(const road::Shown&)> padWidget(const QString& object)
    {
        // The pad's window is looked up once per map read, not once per entry a search tries.
        auto pad = std::make_shared<std::pair<QElapsedTimer, QString>>();
        return [this, object, pad](const road::Shown& s) {
            if (s.kind != QLatin1String("widget") || s.object != object || s.rect.isEmpty())
                return false;
            if (!pad->first.isValid() || pad->first.hasExpired(50)) {
                const std::optional<road::Shown> window = padWindow();
                pad->second = window ? window->window : QString();
                pad->first.start();
            }
            return !pad->second.isEmpty() && s.window == pad->second;
        };
    }
    // The indicator's Notes, until the pad's window shows.
    void openThePad(road::Desk& desk)
    {
        ASSERT_TRUE(clickOn(desk, [](const road::Shown& s) {
            return s.kind == QLatin1String("pill") && s.text == QLatin1String("Notes") && !s.rect.isEmpty();
        })) << road::readText(mapPath()).toStdString();
        ASSERT_TRUE(waitShown(padWidget(QStringLiteral("scratchPadEditor")))) << road::readText(mapPath()).toStdString();
        const std::optional<road::Shown> window = padWindow();
        ASSERT_TRUE(window);
        EXPECT_EQ(window->name, QStringLiteral("My meeting notes"));
    }
    // Clicks into the open pad's editor until it has the keyboard: the pad's window may still be taking the focus
    // when the click comes.
    void focusThePad(road::Desk& desk)
    {
        const std::optional<road::Shown> editor = waitShown(padWidget(QStringLiteral("scratchPadEditor")));
        ASSERT_TRUE(editor) << road::readText(mapPath()).toStdString();
        const auto hasKeyboard = [&] {
            const road::ShownMap shown = map();
            const std::optional<road::Shown> pad = shown.first([](const road::Shown& s) {
                return s.kind == QLatin1String("window") && s.object == QLatin1String("meetingScratchPadWindow");
            });
            const std::optional<road::Shown> field = shown.first([&](const road::Shown& s) {
                return pad && s.window == pad->window && s.kind == QLatin1String("widget")
                    && s.object == QLatin1String("scratchPadEditor") && !s.rect.isEmpty();
            });
            return field && desk.inputFocus() == field->window.toUInt(nullptr, 16)
                && shown.first([&](const road::Shown& s) { return s.has("focus") && field->rect.contains(s.rect); });
        };
        for (int attempt = 0; attempt < 4 && !hasKeyboard(); ++attempt) {
            desk.click(editor->rect.topLeft() + QPoint(editor->rect.width() / 2, 30));
            test::waitFor(hasKeyboard, road::uiBudget(2500));
        }
        ASSERT_TRUE(hasKeyboard()) << "the pad's editor never took the keyboard\n"
                                   << road::readText(mapPath()).toStdString();
    }
    static std::function<bool(const road::Shown&)> entryStarting(const QString& text)
    {
        return [text](const road::Shown& s) {
            return s.kind == QLatin1String("action") && s.text.startsWith(text) && !s.rect.isEmpty();
        };
    }
};

} // namespace tollvane::approad
