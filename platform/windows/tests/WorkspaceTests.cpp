// The window and paste facilities against a real X server and window manager of the test's own.
#include "platform/windows/X11SyntheticKeys.h"
#include "platform/windows/X11Workspace.h"
#include "testing/PrivateXServer.h"
#include "testing/TestEnv.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <unistd.h>

using namespace tollvane;

namespace {

// A client of the test with top-level windows that say who they are, as an application's would.
class Client {
public:
    explicit Client(const QString& display)
    {
        m_c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    ~Client() { xcb_disconnect(m_c); }

    xcb_window_t window(const QByteArray& className, const QByteArray& title, uint32_t eventMask = 0)
    {
        const xcb_window_t w = xcb_generate_id(m_c);
        const uint32_t values[] = {eventMask};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, w, m_root, 10, 10, 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
            XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, values);
        const QByteArray wmClass = className.toLower() + '\0' + className + '\0';
        xcb_change_property(
            m_c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, wmClass.size(), wmClass.constData());
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, title.size(),
            title.constData());
        const uint32_t pid = uint32_t(getpid());
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_map_window(m_c, w);
        sync();
        return w;
    }
    void focus(xcb_window_t w)
    {
        xcb_set_input_focus(m_c, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
        sync();
    }
    // The key presses that reached our windows, as (key code, modifier state).
    QList<std::pair<int, int>> keyPresses()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_c)) {
            if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
                const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
                m_presses.append({key->detail, key->state});
            }
            std::free(event);
        }
        return m_presses;
    }
    void sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

private:
    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply
            = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, strlen(name), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : 0;
        std::free(reply);
        return value;
    }
    xcb_connection_t* m_c;
    xcb_window_t m_root;
    QList<std::pair<int, int>> m_presses;
};

bool skipUnlessStarted(const test::PrivateXServer& server)
{
    if (server.started())
        return false;
    if (test::PrivateXServer::mustRun())
        ADD_FAILURE() << qPrintable(server.error());
    return true;
}

} // namespace

TEST(X11Workspace, FollowsTheFrontApplicationAndBringsOneBack)
{
    test::PrivateXServer server({.windowManager = true});
    if (skipUnlessStarted(server))
        GTEST_SKIP() << qPrintable(server.error());
    X11Workspace workspace(X11Connection::open(server.display().toLocal8Bit().constData(), nullptr));
    QList<RunningApplication> activated;
    QObject::connect(&workspace, &Workspace::applicationActivated,
        [&](const RunningApplication& application) { activated.append(application); });
    auto frontIs = [&](const QString& bundleId) {
        return test::waitFor([&] {
            const std::optional<RunningApplication> front = workspace.frontmostApplication();
            return front && front->bundleId == bundleId;
        });
    };

    // Each activation is waited for before the next window comes: on a busy machine the two changes of the front
    // window can reach the workspace together, and it tells only the last.
    const auto lastActivated = [&](const QString& bundleId) {
        return test::waitFor([&] { return !activated.isEmpty() && activated.last().bundleId == bundleId; });
    };
    Client client(server.display());
    client.window("Editor", "notes.txt — Editor");
    ASSERT_TRUE(frontIs(QStringLiteral("Editor")));
    ASSERT_TRUE(lastActivated(QStringLiteral("Editor")));
    client.window("Browser", "");
    ASSERT_TRUE(frontIs(QStringLiteral("Browser")));
    ASSERT_TRUE(lastActivated(QStringLiteral("Browser")));

    const RunningApplication front = *workspace.frontmostApplication();
    EXPECT_EQ(front.pid, getpid());
    EXPECT_EQ(front.localizedName, QStringLiteral("Browser"));
    // The front window's title is empty: nothing, not an empty text.
    EXPECT_EQ(workspace.focusedWindowTitle(getpid()), std::nullopt);
    EXPECT_EQ(workspace.focusedWindowTitle(0), std::nullopt);

    const QList<RunningApplication> editors = workspace.runningApplications(QStringLiteral("Editor"));
    ASSERT_EQ(editors.size(), 1);
    EXPECT_TRUE(workspace.runningApplications(QStringLiteral("Nowhere")).isEmpty());
    EXPECT_TRUE(workspace.runningApplications(QString()).isEmpty());

    ASSERT_TRUE(workspace.activate(editors.first()));
    ASSERT_TRUE(frontIs(QStringLiteral("Editor")));
    EXPECT_EQ(workspace.focusedWindowTitle(getpid()), QStringLiteral("notes.txt — Editor"));
    EXPECT_EQ(workspace.windowTitles(getpid()), QStringList {QStringLiteral("notes.txt — Editor")})
        << "a window without a title is left out";
    ASSERT_TRUE(test::waitFor([&] { return activated.last().bundleId == QStringLiteral("Editor"); }));
}

TEST(X11Workspace, WithoutAWindowManagerTheFrontIsUnknown)
{
    test::PrivateXServer server;
    if (skipUnlessStarted(server))
        GTEST_SKIP() << qPrintable(server.error());
    X11Workspace workspace(X11Connection::open(server.display().toLocal8Bit().constData(), nullptr));
    Client client(server.display());
    client.window("Editor", "notes");
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
    EXPECT_FALSE(workspace.activate(RunningApplication {}));
}

TEST(X11SyntheticKeys, PostsThePasteChordIntoTheFocusedWindow)
{
    test::PrivateXServer server;
    if (skipUnlessStarted(server))
        GTEST_SKIP() << qPrintable(server.error());
    Client client(server.display());
    const xcb_window_t target = client.window("Target", "target", XCB_EVENT_MASK_KEY_PRESS);
    client.focus(target);
    auto x = X11Connection::open(server.display().toLocal8Bit().constData(), nullptr);
    const int v = x->keycodesFor('v').value(0);
    X11SyntheticKeys keys(std::move(x));
    ASSERT_TRUE(keys.isAvailable()) << qPrintable(keys.unavailableReason());

    EXPECT_EQ(keys.postPaste(SyntheticKeys::PasteChord::controlV), std::nullopt);
    EXPECT_EQ(keys.postPaste(SyntheticKeys::PasteChord::controlShiftV), std::nullopt);
    ASSERT_TRUE(test::waitFor([&] {
        int count = 0;
        for (const auto& [code, state] : client.keyPresses())
            count += code == v;
        return count == 2;
    }));
    QList<int> vStates;
    for (const auto& [code, state] : client.keyPresses()) {
        if (code == v)
            vStates.append(state & (XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));
    }
    EXPECT_EQ(vStates, (QList<int> {XCB_MOD_MASK_CONTROL, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT}));
}

TEST(SessionFacilities, AWaylandSessionReportsWindowsAndPasteUnavailable)
{
    qputenv("XDG_SESSION_TYPE", "wayland");
    const std::unique_ptr<Workspace> workspace = Workspace::createForSession();
    const std::unique_ptr<SyntheticKeys> keys = SyntheticKeys::createForSession();
    qunsetenv("XDG_SESSION_TYPE");
    EXPECT_FALSE(workspace->isAvailable());
    EXPECT_EQ(workspace->frontmostApplication(), std::nullopt);
    EXPECT_FALSE(keys->isAvailable());
    EXPECT_EQ(keys->postPaste(SyntheticKeys::PasteChord::controlV), keys->unavailableReason());
    EXPECT_TRUE(keys->unavailableReason().contains(QStringLiteral("clipboard")));
}
