// Hold-to-talk through the kernel's input devices: which events count, what an account without access is told, and
// a virtual keyboard of the test's own (uinput, as root) whose right Alt is seen and whose other keys are not.
#include "platform/hotkeys/EvdevPushToTalkKey.h"
#include "testing/TestEnv.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>

#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace tollvane;

TEST(PushToTalkEventFilter, TheRightAltKeysPressAndReleaseCountAndOtherKeysOnlyAsGoingDown)
{
    using Outcome = PushToTalkEventFilter::Outcome;
    struct Case {
        unsigned type, code;
        int value;
        Outcome outcome;
    };
    const Case cases[] = {
        {EV_KEY, KEY_RIGHTALT, 1, Outcome::pressed},
        {EV_KEY, KEY_RIGHTALT, 0, Outcome::released},
        {EV_KEY, KEY_RIGHTALT, 2, Outcome::none}, // auto-repeat
        {EV_KEY, KEY_LEFTALT, 1, Outcome::otherKeyPressed},
        {EV_KEY, KEY_A, 1, Outcome::otherKeyPressed}, // with right Alt held: an AltGr character, not push-to-talk
        {EV_KEY, KEY_A, 0, Outcome::none},
        {EV_KEY, KEY_A, 2, Outcome::none},
        {EV_KEY, KEY_LEFTCTRL, 1, Outcome::otherKeyPressed},
        {EV_KEY, BTN_LEFT, 1, Outcome::none}, // a pointer's button is no key
        {EV_MSC, MSC_SCAN, KEY_RIGHTALT, Outcome::none},
        {EV_SYN, SYN_REPORT, 0, Outcome::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << "/" << c.code << "/" << c.value);
        EXPECT_EQ(PushToTalkEventFilter::of(c.type, c.code, c.value), c.outcome);
    }
}

TEST(PushToTalkHold, AnotherKeyDuringTheHoldIsAChordOnceAndItsReleaseIsNotReported)
{
    using O = PushToTalkEventFilter::Outcome;
    using R = PushToTalkHold::Report;
    struct Case {
        const char* what;
        std::vector<O> events;
        std::vector<R> reports;
    };
    const Case cases[] = {
        {"alone", {O::pressed, O::released}, {R::pressed, R::released}},
        {"AltGr character", {O::pressed, O::otherKeyPressed, O::otherKeyPressed, O::released},
            {R::pressed, R::chorded, R::none, R::none}},
        {"a key before the press", {O::otherKeyPressed, O::pressed, O::released}, {R::none, R::pressed, R::released}},
        {"second keyboard's press while held", {O::pressed, O::pressed, O::released},
            {R::pressed, R::none, R::released}},
        {"a chord ends with its hold", {O::pressed, O::otherKeyPressed, O::released, O::pressed, O::released},
            {R::pressed, R::chorded, R::none, R::pressed, R::released}},
        {"a release with no press", {O::released}, {R::none}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PushToTalkHold hold;
        std::vector<R> reports;
        for (const O event : c.events)
            reports.push_back(hold.apply(event));
        EXPECT_EQ(reports, c.reports);
    }
}

// Where the key is AltGr: a press counts only once held alone its moment ('t'); a character typed before then
// (an @ on a German layout) starts nothing and reports nothing.
TEST(PushToTalkHold, OnAltGrOnlyAHoldAlonePastItsMomentTalks)
{
    using O = PushToTalkEventFilter::Outcome;
    using R = PushToTalkHold::Report;
    struct Case {
        const char* what;
        const char* steps; // p press, o another key, r release, t the moment passed
        std::vector<R> reports;
    };
    const Case cases[] = {
        {"held alone", "ptr", {R::none, R::pressed, R::released}},
        {"AltGr character", "porr", {R::none, R::none, R::none, R::none}},
        {"AltGr character, then the moment", "potr", {R::none, R::none, R::none, R::none}},
        {"a tap", "prt", {R::none, R::none, R::none}},
        {"a key after it talks", "ptor", {R::none, R::pressed, R::chorded, R::none}},
        {"the next hold after a character", "porptr",
            {R::none, R::none, R::none, R::none, R::pressed, R::released}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PushToTalkHold hold;
        hold.altGr = true;
        std::vector<R> reports;
        for (const char* step = c.steps; *step; ++step) {
            switch (*step) {
            case 'p': reports.push_back(hold.apply(O::pressed)); break;
            case 'o': reports.push_back(hold.apply(O::otherKeyPressed)); break;
            case 'r': reports.push_back(hold.apply(O::released)); break;
            case 't': reports.push_back(hold.heldAlone()); break;
            }
        }
        EXPECT_EQ(reports, c.reports);
    }
}

TEST(EvdevPushToTalkKey, WithoutAReadableKeyboardItSaysWhatToDo)
{
    QTemporaryDir none;
    QString reason;
    EXPECT_FALSE(EvdevPushToTalkKey::open(&reason, none.path()));
    EXPECT_TRUE(reason.contains(QStringLiteral("none was found"))) << reason.toStdString();
}

TEST(EvdevPushToTalkKey, AnAccountThatMayNotReadTheDeviceIsToldToJoinTheInputGroup)
{
    const QString childFolder = qEnvironmentVariable("TOLLVANE_EVDEV_FOLDER");
    if (!childFolder.isEmpty()) {
        // In the child, as nobody.
        QString reason;
        EXPECT_FALSE(EvdevPushToTalkKey::open(&reason, childFolder));
        EXPECT_TRUE(reason.contains(QStringLiteral("\"input\" group"))) << reason.toStdString();
        return;
    }
    if (!test::runningAsRoot())
        GTEST_SKIP() << "needs root to make a device file an ordinary user may not read";
    QTemporaryDir folder(QStringLiteral("/tmp/tollvane-evdev-XXXXXX"));
    QFile::setPermissions(
        folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    QFile device(folder.path() + QStringLiteral("/event0"));
    ASSERT_TRUE(device.open(QIODevice::WriteOnly));
    device.close();
    device.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const test::ChildTestRun run = test::runTestsInChild(
        QStringLiteral("EvdevPushToTalkKey.AnAccountThatMayNotReadTheDeviceIsToldToJoinTheInputGroup"),
        {QStringLiteral("TOLLVANE_EVDEV_FOLDER=") + folder.path()}, true);
    if (!run.notRun.isEmpty())
        GTEST_SKIP() << run.notRun.toStdString();
    test::expectChildPassed(run, 1);
}

TEST(EvdevPushToTalkKey, AVirtualKeyboardsRightAltIsSeenAndItsOtherKeysAreNot)
{
    const int uinput = ::open("/dev/uinput", O_RDWR | O_CLOEXEC);
    if (uinput < 0)
        GTEST_SKIP() << "this machine offers no /dev/uinput (root and the uinput module are needed for a virtual "
                        "keyboard), so the device path is tested only where it does";
    libevdev* model = libevdev_new();
    libevdev_set_name(model, "tollvane test keyboard");
    for (const unsigned code : {KEY_RIGHTALT, KEY_LEFTCTRL, KEY_A})
        libevdev_enable_event_code(model, EV_KEY, code, nullptr);
    libevdev_uinput* keyboard = nullptr;
    ASSERT_EQ(libevdev_uinput_create_from_device(model, uinput, &keyboard), 0);
    const QString path = QString::fromLocal8Bit(libevdev_uinput_get_devnode(keyboard));

    QString reason;
    std::unique_ptr<EvdevPushToTalkKey> key = EvdevPushToTalkKey::open(&reason);
    ASSERT_TRUE(key) << reason.toStdString();
    EXPECT_TRUE(key->devicePaths().contains(path));
    QList<std::pair<bool, bool>> seen;
    key->start([&](bool down, bool control) { seen.append({down, control}); });
    const auto press = [&](unsigned code, int value) {
        libevdev_uinput_write_event(keyboard, EV_KEY, code, value);
        libevdev_uinput_write_event(keyboard, EV_SYN, SYN_REPORT, 0);
    };
    press(KEY_A, 1);
    press(KEY_A, 0);
    press(KEY_RIGHTALT, 1);
    press(KEY_RIGHTALT, 0);
    press(KEY_LEFTCTRL, 1);
    press(KEY_RIGHTALT, 1);
    press(KEY_RIGHTALT, 0);
    press(KEY_LEFTCTRL, 0);
    int chords = 0;
    key->onChord([&] { ++chords; });
    // Right Alt with A: an AltGr character. The hold is reported as a chord, and its release not at all.
    press(KEY_RIGHTALT, 1);
    press(KEY_A, 1);
    press(KEY_A, 0);
    press(KEY_RIGHTALT, 0);
    EXPECT_TRUE(test::waitFor([&] { return seen.size() >= 5 && chords == 1; }));
    const QList<std::pair<bool, bool>> expected {
        {true, false}, {false, false}, {true, true}, {false, false}, {true, false}};
    EXPECT_EQ(seen, expected) << "A and Ctrl alone report nothing";
    EXPECT_EQ(chords, 1);
    key.reset();
    libevdev_uinput_destroy(keyboard);
    libevdev_free(model);
    ::close(uinput);
}
