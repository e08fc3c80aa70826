// Real key presses on an X server of the suite's own, sent with XTest from a second client. Not the shared display:
// a chord no grab takes there would type its letter into another test's focused window.
#include "platform/hotkeys/SessionMenu.h"
#include "platform/hotkeys/X11Hotkeys.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "testing/PrivateXServer.h"
#include "testing/TestEnv.h"
#include "testing/XTestKeys.h"

#include <QElapsedTimer>
#include <QThread>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

using namespace tollvane;

namespace {

// The other application: it types through XTest and may hold grabs of its own.
class Typist {
public:
    Typist() { m_connection = X11Connection::open(nullptr, &m_error); }
    bool ready() const { return m_connection != nullptr; }
    QString error() const { return m_error; }
    unsigned char code(unsigned keysym) const { return m_connection->keycodesFor(keysym).value(0); }
    void key(unsigned keysym, bool press) { test::postKey(m_connection->connection(), code(keysym), press); }
    void tap(unsigned keysym)
    {
        key(keysym, true);
        key(keysym, false);
    }
    X11Connection& x() { return *m_connection; }

private:
    std::unique_ptr<X11Connection> m_connection;
    QString m_error;
};

constexpr unsigned XK_y = 'y', XK_u = 'u', XK_Control_L = 0xffe3, XK_Alt_L = 0xffe9, XK_Alt_R = 0xffea,
                   XK_Caps_Lock = 0xffe5;

std::unique_ptr<X11Connection> ourConnection()
{
    return X11Connection::open(nullptr, nullptr);
}

// Holds for `ms` while events keep flowing, so the server's auto-repeat has time to fire.
void holdFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        test::waitFor([] { return false; }, 20);
}

} // namespace

class X11Keys : public ::testing::Test {
protected:
    // One server and one typist for the whole program; every connection the tests open reads DISPLAY.
    static void SetUpTestSuite()
    {
        s_server = new test::PrivateXServer;
        s_sharedDisplay = qgetenv("DISPLAY");
        if (s_server->started())
            qputenv("DISPLAY", s_server->display().toLocal8Bit());
        s_typist = new Typist;
    }
    static void TearDownTestSuite()
    {
        delete s_typist;
        qputenv("DISPLAY", s_sharedDisplay);
        delete s_server;
    }
    void SetUp() override
    {
        TOLLVANE_START_PRIVATE_X(*s_server);
        if (!typist.ready())
            GTEST_SKIP() << "no X11 display to type on: " << qPrintable(typist.error());
    }
    static test::PrivateXServer* s_server;
    static QByteArray s_sharedDisplay;
    static Typist* s_typist;
    MemoryUserDefaults defaults;
    Typist& typist = *s_typist;
};
test::PrivateXServer* X11Keys::s_server = nullptr;
QByteArray X11Keys::s_sharedDisplay;
Typist* X11Keys::s_typist = nullptr;

TEST_F(X11Keys, AHeldShortcutGivesOneDownAndOneUpWhateverTheLocks)
{
    X11GlobalHotkeys keys(ourConnection(), defaults);
    keys.declare(QStringLiteral("dictate"), KeyChord {Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier});
    ASSERT_EQ(keys.failure(QStringLiteral("dictate")), QString());
    int downs = 0, ups = 0;
    keys.onKeyDown(QStringLiteral("dictate"), [&] { ++downs; });
    keys.onKeyUp(QStringLiteral("dictate"), [&] { ++ups; });

    for (const bool capsLock : {false, true}) {
        SCOPED_TRACE(capsLock ? "Caps Lock on" : "Caps Lock off");
        if (capsLock)
            typist.tap(XK_Caps_Lock);
        const int before = downs;
        typist.key(XK_Control_L, true);
        typist.key(XK_Alt_L, true);
        typist.key(XK_y, true);
        ASSERT_TRUE(test::waitFor([&] { return downs == before + 1; }));
        holdFor(700);
        // Modifiers first: the release still belongs to the chord.
        typist.key(XK_Alt_L, false);
        typist.key(XK_Control_L, false);
        typist.key(XK_y, false);
        ASSERT_TRUE(test::waitFor([&] { return ups == before + 1; }));
        EXPECT_EQ(downs, before + 1);
        if (capsLock)
            typist.tap(XK_Caps_Lock);
    }

    // Y alone is not the chord.
    typist.tap(XK_y);
    holdFor(100);
    EXPECT_EQ(downs, 2);
}

TEST_F(X11Keys, AChordAnotherApplicationHoldsIsReportedTaken)
{
    const unsigned char u = typist.code(XK_u);
    ASSERT_NE(u, 0);
    xcb_connection_t* other = typist.x().connection();
    xcb_grab_key(other, 1, typist.x().root(), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, u, XCB_GRAB_MODE_ASYNC,
        XCB_GRAB_MODE_ASYNC);
    std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));

    X11GlobalHotkeys keys(ourConnection(), defaults);
    keys.declare(QStringLiteral("quickCapture"), KeyChord {Qt::Key_U, Qt::ControlModifier | Qt::AltModifier});
    EXPECT_EQ(
        keys.failure(QStringLiteral("quickCapture")), QStringLiteral("Ctrl+Alt+U is taken by another application"));

    // Once the other application lets go, rebinding takes it.
    xcb_ungrab_key(other, u, typist.x().root(), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
    std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
    keys.setBinding(QStringLiteral("quickCapture"), KeyChord {Qt::Key_U, Qt::ControlModifier | Qt::AltModifier});
    EXPECT_EQ(keys.failure(QStringLiteral("quickCapture")), QString());
}

TEST_F(X11Keys, RightAltIsSeenPressedAndReleasedWithCtrlReported)
{
    X11PushToTalkKey talk(ourConnection());
    ASSERT_TRUE(talk.isAvailable()) << qPrintable(talk.unavailableReason());
    QList<std::pair<bool, bool>> seen;
    talk.start([&](bool down, bool controlHeld) { seen.append({down, controlHeld}); });
    holdFor(50);

    typist.key(XK_Alt_R, true);
    holdFor(600); // repeats of the held key report nothing
    typist.key(XK_Alt_R, false);
    typist.key(XK_Alt_L, true); // the left Alt is not the talk key
    typist.key(XK_Alt_L, false);
    typist.key(XK_Control_L, true);
    typist.key(XK_Alt_R, true);
    typist.key(XK_Alt_R, false);
    typist.key(XK_Control_L, false);
    ASSERT_TRUE(test::waitFor([&] { return seen.size() >= 4; }));
    holdFor(50);
    const QList<std::pair<bool, bool>> expected {{true, false}, {false, false}, {true, true}, {false, true}};
    EXPECT_EQ(seen, expected);
}

// On layouts where right Alt is AltGr, every AltGr character would start the microphone.
TEST_F(X11Keys, RightAltWithAnotherKeyIsAChordAndNotATalk)
{
    X11PushToTalkKey talk(ourConnection());
    ASSERT_TRUE(talk.isAvailable()) << qPrintable(talk.unavailableReason());
    QList<std::pair<bool, bool>> seen;
    int chords = 0;
    talk.start([&](bool down, bool controlHeld) { seen.append({down, controlHeld}); });
    talk.onChord([&] { ++chords; });
    holdFor(50);

    typist.key(XK_Alt_R, true);
    ASSERT_TRUE(test::waitFor([&] { return seen.size() == 1; }));
    typist.tap(XK_y);
    ASSERT_TRUE(test::waitFor([&] { return chords == 1; }));
    typist.tap(XK_u); // one chord per hold
    typist.key(XK_Alt_R, false);
    // A hold alone afterwards is a talk again, with its release.
    typist.key(XK_Alt_R, true);
    typist.key(XK_Alt_R, false);
    ASSERT_TRUE(test::waitFor([&] { return seen.size() >= 3; }));
    holdFor(50);
    const QList<std::pair<bool, bool>> expected {{true, false}, {true, false}, {false, false}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(chords, 1);
}

// A German layout: the right Alt key is AltGr (no Alt_R anywhere in the map). An AltGr character opens nothing; the
// key held alone past a moment talks, and its release ends the talk.
TEST_F(X11Keys, OnAnAltGrLayoutOnlyTheKeyHeldAloneTalks)
{
    const auto layout = [&](const QString& name) {
        QProcess tool;
        tool.start(QStringLiteral("setxkbmap"), {QStringLiteral("-display"), s_server->display(), name});
        return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    };
    if (QStandardPaths::findExecutable(QStringLiteral("setxkbmap")).isEmpty())
        GTEST_SKIP() << "setxkbmap is not installed";
    ASSERT_TRUE(layout(QStringLiteral("de")));
    {
        Typist german; // reads the new map
        ASSERT_TRUE(german.ready());
        constexpr unsigned XK_ISO_Level3_Shift = 0xfe03, XK_q = 'q';
        X11PushToTalkKey talk(ourConnection());
        ASSERT_TRUE(talk.isAvailable()) << qPrintable(talk.unavailableReason());
        EXPECT_TRUE(talk.talksOnAltGr());
        QList<bool> seen;
        int chords = 0;
        talk.start([&](bool down, bool) { seen.append(down); });
        talk.onChord([&] { ++chords; });
        holdFor(50);

        // AltGr+Q is "@": typed at a typist's pace, well inside the moment.
        german.key(XK_ISO_Level3_Shift, true);
        german.tap(XK_q);
        german.key(XK_ISO_Level3_Shift, false);
        holdFor(X11PushToTalkKey::altGrAloneMs * 2);
        EXPECT_TRUE(seen.isEmpty()) << "an AltGr character opens no microphone";
        EXPECT_EQ(chords, 0);

        german.key(XK_ISO_Level3_Shift, true);
        ASSERT_TRUE(test::waitFor([&] { return seen.size() == 1; }));
        german.key(XK_ISO_Level3_Shift, false);
        ASSERT_TRUE(test::waitFor([&] { return seen.size() == 2; }));
        EXPECT_EQ(seen, (QList<bool> {true, false}));
    }
    ASSERT_TRUE(layout(QStringLiteral("us")));
}

TEST_F(X11Keys, TheMenuIsNamedWhereTheSessionShowsIt)
{
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS") && SessionMenu::trayAvailable()) {
        // Only where the bus brings a tray host; this display has none of its own.
        GTEST_SKIP() << "a tray host runs on this session bus";
    }
    // No tray on this display, as on GNOME: the window's menu.
    EXPECT_EQ(SessionMenu::place(), QStringLiteral("the window's Tollvane menu"));

    // A system tray takes its selection: the tray's menu.
    std::unique_ptr<X11Connection> x = ourConnection();
    ASSERT_TRUE(x);
    xcb_connection_t* c = x->connection();
    const xcb_window_t tray = xcb_generate_id(c);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, tray, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
        XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(c, tray, x->atom("_NET_SYSTEM_TRAY_S0"), XCB_CURRENT_TIME);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    EXPECT_EQ(SessionMenu::place(), QStringLiteral("the tray menu"));
}
