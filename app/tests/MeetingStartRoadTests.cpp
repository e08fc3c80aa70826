// A meeting started from the tray menu with the application's own binary: the private X server and PulseAudio of
// the dictation roads, the menu and the consent alert clicked through XTest where the map says they are, flite
// speaking into the virtual microphone, right Alt refused while the meeting records, and the words read back from
// the crash checkpoint the recorder keeps.
#include "app/tests/AppRoadFixture.h"
#include "app/tests/MeetingRoadFixture.h"
#include "app/tests/WindowRoadDriver.h"
#include "meetings/recorder/MeetingCheckpoint.h"

#include <QJsonArray>
#include <QRegularExpression>

using namespace tollvane;
using namespace tollvane::approad;

namespace {

constexpr const char* kBlocked = "Meeting recording. Stop it to dictate.";

class MeetingStartRoad : public MeetingRoad {
protected:
    static std::function<bool(const road::Shown&)> buttonWithText(const QString& text)
    {
        return [text](const road::Shown& s) {
            return s.kind == QLatin1String("widget") && s.cls == QLatin1String("QPushButton") && s.text == text
                && !s.rect.isEmpty();
        };
    }
    // Where screenshots go when the run asks for them (TOLLVANE_SCREENSHOTS); empty otherwise.
    static QString shots() { return qEnvironmentVariable("TOLLVANE_SCREENSHOTS"); }
    void saveWindow(road::Desk& desk, const road::Shown& shown, const QString& name)
    {
        if (shots().isEmpty())
            return;
        desk.shot(shown.window.toUInt(nullptr, 16)).save(shots() + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    // How many pixels of a part of a window differ clearly between two shots: the record button's new look.
    static int changed(const QImage& before, const QImage& after, const QRect& area)
    {
        int count = 0;
        const QRect inside = area.intersected(before.rect()).intersected(after.rect());
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x) {
                const QColor a = before.pixelColor(x, y), b = after.pixelColor(x, y);
                count += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue())
                    > 60;
            }
        return count;
    }
};

} // namespace

TEST_F(MeetingStartRoad, TheTrayStartsAMeetingAfterConsentDictationIsRefusedAndTheCheckpointHoldsTheWords)
{
    const QStringList appearances = shots().isEmpty() ? QStringList {QStringLiteral("light")}
                                                      : QStringList {QStringLiteral("light"), QStringLiteral("dark")};
    for (const QString& appearance : appearances) {
        SCOPED_TRACE(appearance.toStdString());
        // The user's calendar holds a busy event going on now, which the meeting's start attaches.
        const QString home = test::makeTempDir(QStringLiteral("home"));
        const QString calendar = home + QStringLiteral("/work.ics");
        const auto stamp = [](qint64 seconds) {
            return QDateTime::currentDateTimeUtc().addSecs(seconds).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        };
        ASSERT_TRUE(road::writeText(calendar,
            QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:standup-%1@example.org\r\n"
                           "SUMMARY:Standup\r\nDTSTART:%2\r\nDTEND:%3\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
                .arg(appearance, stamp(-120), stamp(1800))
                .toUtf8()));
        extraPrefs.insert(QStringLiteral("calendarConnectionEnabled"), true);
        extraPrefs.insert(QStringLiteral("calendarSources"), QJsonArray {calendar});
        launchMapped(home, {.appearance = appearance});
        road::Desk desk(x->display());
        ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
        const std::optional<road::Shown> main = waitShown([](const road::Shown& s) {
            return s.kind == QLatin1String("window") && s.object == QLatin1String("main");
        });
        ASSERT_TRUE(main.has_value()) << app->log().toStdString();
        const auto recordButton = [](const road::Shown& s) {
            return s.kind == QLatin1String("widget") && s.object == QLatin1String("recordMeetingButton")
                && !s.rect.isEmpty();
        };
        const std::optional<road::Shown> button = waitShown(recordButton);
        ASSERT_TRUE(button.has_value());
        const QRect buttonArea = button->rect.translated(-main->rect.topLeft());
        test::waitFor([] { return false; }, 500);
        const QImage idleWindow = desk.shot(main->window.toUInt(nullptr, 16));

        // The tray menu (in the window's menu bar where no tray host runs), then its Start Meeting row.
        ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Tollvane"))))
            << road::readText(mapPath()).toStdString();
        ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Start Meeting"))))
            << road::readText(mapPath()).toStdString();

        // The consent alert: the first notice.
        const std::optional<road::Shown> start = waitShown(&MeetingStartRoad::startRecordingButton);
        ASSERT_TRUE(start.has_value()) << app->log().toStdString();
        EXPECT_TRUE(map().first([](const road::Shown& s) {
            return s.kind == QLatin1String("widget")
                && s.text.startsWith(QLatin1String("Let the other participants know. Recording without consent"));
        }));
        test::waitFor([] { return false; }, 500);
        saveWindow(desk, *start, QStringLiteral("meeting-consent-first-") + appearance);
        ASSERT_TRUE(clickStartRecording(desk)) << app->log().toStdString();
        EXPECT_TRUE(app->log().contains(
            QStringLiteral("calendar: match id=standup-") + appearance + QStringLiteral("@example.org")))
            << app->log().toStdString();

        // The floating indicator: the recording face at the top centre of the screen, its clock advancing. It stands
        // in for the companion window, which came up with the meeting and stands over the record button: the user
        // closes it.
        ASSERT_NO_FATAL_FAILURE(closeCompanion(desk));
        const auto indicatorFace = [](const road::Shown& s) {
            return s.kind == QLatin1String("face") && s.object == QLatin1String("Recording meeting");
        };
        const std::optional<road::Shown> face = waitShown(indicatorFace);
        ASSERT_TRUE(face.has_value()) << road::readText(mapPath()).toStdString();
        const std::optional<road::Shown> indicator = map().first([](const road::Shown& s) {
            return s.kind == QLatin1String("window") && s.object == QLatin1String("meetingIndicator");
        });
        ASSERT_TRUE(indicator.has_value());
        EXPECT_LE(indicator->rect.top(), 40);
        EXPECT_LE(std::abs(indicator->rect.center().x() - main->rect.center().x()), 400);

        QString error;
        ASSERT_TRUE(sayInRoom(wav, &error)) << error.toStdString();
        // The streaming preview hears the words while the chunk still grows.
        EXPECT_TRUE(test::waitFor(
            [&] {
                static const QRegularExpression partial(
                    QStringLiteral("speech-preview: partial epoch=\\d+ final=\\w+ chars=[1-9]"));
                return partial.match(app->log()).hasMatch();
            },
            30000))
            << app->log().toStdString();

        // Right Alt while the meeting records: no dictation, the refusal shown where dictation's state shows.
        key->set(true);
        EXPECT_TRUE(test::waitFor(
            [&] { return app->log().contains(QStringLiteral("dictation: blocked, meeting capture is active")); },
            10000));
        key->set(false);

        // The record button shows the recording.
        ASSERT_TRUE(test::waitFor(
            [&] { return changed(idleWindow, desk.shot(main->window.toUInt(nullptr, 16)), buttonArea) > 60; }, 10000))
            << "the record button never took its recording look"
            << (saveWindow(desk, *main, QStringLiteral("meeting-button-unchanged-") + appearance), "");
        saveWindow(desk, *main, QStringLiteral("meeting-recording-window-") + appearance);

        // The tray menu while recording: Stop Meeting and the refusal in its status row.
        ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Tollvane"))));
        const std::optional<road::Shown> stopRow = waitShown(entryStarting(QStringLiteral("Stop Meeting")));
        ASSERT_TRUE(stopRow.has_value()) << road::readText(mapPath()).toStdString();
        EXPECT_TRUE(waitShown(
            [](const road::Shown& s) {
                return s.kind == QLatin1String("action") && s.text.contains(QLatin1String(kBlocked));
            },
            5000))
            << road::readText(mapPath()).toStdString();
        test::waitFor([] { return false; }, 300);
        saveWindow(desk, *stopRow, QStringLiteral("meeting-tray-recording-") + appearance);
        // The menu closes, and the menu bar lets go of the keyboard.
        desk.chord(road::Desk::kEscape);
        EXPECT_TRUE(test::waitFor([&] { return !map().first(entryStarting(QStringLiteral("Stop Meeting"))); }, 5000));
        desk.chord(road::Desk::kEscape);

        // After 20 s the recorder's checkpoint, readable by the owner only, holds what was said.
        const QString checkpointPath = app->dataDir() + QStringLiteral("/meeting-checkpoint.json");
        std::optional<MeetingCheckpoint> checkpoint;
        test::waitFor(
            [&] {
                checkpoint = MeetingCheckpointStore::read(checkpointPath, vaultcrypto::VaultLockState::plaintext());
                return checkpoint && !checkpoint->transcript.isEmpty();
            },
            60000);
        ASSERT_TRUE(checkpoint.has_value()) << app->log().toStdString();
        const QString spoken = checkpoint->transcript.startsWith(QLatin1String("Me: ")) ? checkpoint->transcript.mid(4)
                                                                                        : checkpoint->transcript;
        EXPECT_LE(test::wordErrorRate(kSentence, spoken), test::kCapturedSentenceBound)
            << checkpoint->transcript.toStdString();
        const QFileDevice::Permissions others
            = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
        EXPECT_EQ(QFile::permissions(checkpointPath) & others, QFileDevice::Permissions()) << "owner-only";

        // The record button stops the meeting; its look goes back to rest once the save is over. The pointer comes
        // in first, as a hand's does.
        desk.moveTo(button->rect.center());
        test::waitFor([] { return false; }, 300);
        desk.click(button->rect.center());
        test::waitFor([] { return false; }, 300);
        desk.moveTo(main->rect.center());
        EXPECT_TRUE(test::waitFor(
            [&] { return changed(idleWindow, desk.shot(main->window.toUInt(nullptr, 16)), buttonArea) < 20; }, 20000))
            << app->log().toStdString();

        // The meeting hot key asks again, now with the per-meeting line; cancelled, nothing starts.
        desk.chord('m', {road::Desk::kControl, road::Desk::kAltLeft});
        const std::optional<road::Shown> again = waitShown(&MeetingStartRoad::startRecordingButton);
        ASSERT_TRUE(again.has_value()) << app->log().toStdString();
        EXPECT_TRUE(map().first([](const road::Shown& s) {
            return s.kind == QLatin1String("widget") && s.text == QLatin1String("Let the other participants know.");
        }));
        test::waitFor([] { return false; }, 500);
        saveWindow(desk, *again, QStringLiteral("meeting-consent-per-meeting-") + appearance);
        ASSERT_TRUE(clickOn(desk, buttonWithText(QStringLiteral("Cancel"))));
        EXPECT_TRUE(test::waitFor(
            [&] { return app->log().contains(QStringLiteral("meeting: consent cancelled — capture not started")); },
            10000));
        app.reset();
    }
}

// 2,000 copies of a rule stepping every minute since 1970 (281 KB): the launch read them on the main thread and
// never showed a window. The window shows at once, and a meeting's start still reads the calendar.
TEST_F(MeetingStartRoad, ACalendarOfThousandsOfRecurringEventsDoesNotHoldTheLaunch)
{
    const QString home = test::makeTempDir(QStringLiteral("home"));
    const QString calendar = home + QStringLiteral("/work.ics");
    const auto stamp = [](qint64 seconds) {
        return QDateTime::currentDateTimeUtc().addSecs(seconds).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    };
    QString text = QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:standup@example.org\r\n"
                                  "SUMMARY:Standup\r\nDTSTART:%1\r\nDTEND:%2\r\nEND:VEVENT\r\n")
                       .arg(stamp(-120), stamp(1800));
    for (int i = 0; i < 2000; ++i)
        text += QStringLiteral("BEGIN:VEVENT\r\nUID:flood-%1@example.org\r\nSUMMARY:Sync\r\nDTSTART:19700101T000000Z\r\n"
                               "DTEND:19700101T000100Z\r\nRRULE:FREQ=MINUTELY;COUNT=100000000\r\nEND:VEVENT\r\n")
                    .arg(i);
    ASSERT_TRUE(road::writeText(calendar, (text + QStringLiteral("END:VCALENDAR\r\n")).toUtf8()));
    extraPrefs.insert(QStringLiteral("calendarConnectionEnabled"), true);
    extraPrefs.insert(QStringLiteral("calendarSources"), QJsonArray {calendar});
    launchMapped(home, {});
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    const std::optional<road::Shown> main = waitShown(
        [](const road::Shown& s) { return s.kind == QLatin1String("window") && s.object == QLatin1String("main"); });
    ASSERT_TRUE(main.has_value()) << app->log().toStdString();
    ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Tollvane")))) << road::readText(mapPath()).toStdString();
    ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Start Meeting"))));
    ASSERT_TRUE(clickStartRecording(desk)) << app->log().toStdString();
    // The calendar is read off the main thread: the match is logged once that read is done.
    EXPECT_TRUE(test::waitFor([&] { return app->log().contains(QStringLiteral("calendar: match id=")); }, 30000))
        << app->log().toStdString();
}
