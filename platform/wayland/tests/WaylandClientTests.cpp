// Our Wayland client against a real compositor: sway on its headless backend, with a Qt text client in front.
#include "platform/wayland/DataControlClipboard.h"
#include "platform/wayland/VirtualKeyboardKeys.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandKeymap.h"
#include "protocols/virtual-keyboard-unstable-v1-client.h"
#include "testing/HeadlessSway.h"
#include "testing/TestEnv.h"
#include "testing/WaylandTextClient.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

using namespace tollvane;

#define REQUIRE_OR_SKIP_TOOL(tool)                                                                                     \
    do {                                                                                                               \
        if (QStandardPaths::findExecutable(QStringLiteral(tool)).isEmpty()) {                                          \
            if (test::HeadlessSway::mustRun())                                                                         \
                FAIL() << tool " is not installed (wl-clipboard)";                                                     \
            GTEST_SKIP() << tool " is not installed (wl-clipboard)";                                                   \
        }                                                                                                              \
    } while (0)

class WaylandClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        TOLLVANE_START_HEADLESS_SWAY(sway);
        on = std::make_unique<test::HeadlessSway::InSession>(sway);
    }
    test::HeadlessSway sway;
    std::unique_ptr<test::HeadlessSway::InSession> on;
};

// wl-clipboard's tools, another program on the same compositor, run while our connection keeps being served.
static std::optional<QString> runClipboardTool(
    const QString& socket, const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
    tool.setProcessEnvironment(env);
    tool.start(program, arguments);
    if (!tool.waitForStarted(5000))
        return std::nullopt;
    tool.write(input);
    tool.closeWriteChannel();
    if (!test::waitFor([&] { return tool.state() == QProcess::NotRunning; }, 10000) || tool.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput());
}

TEST_F(WaylandClient, TheClipboardSetWithoutAWindowIsWhatAnotherClientReadsUntilItIsReplaced)
{
    REQUIRE_OR_SKIP_TOOL("wl-paste");
    QString error;
    std::unique_ptr<DataControlClipboard> ours = DataControlClipboard::open(&error);
    ASSERT_TRUE(ours) << error.toStdString();

    const QString text = QStringLiteral("Grüße — the dictated line");
    int reads = 0;
    QObject::connect(ours.get(), &DataControlClipboard::read, [&] { ++reads; });
    ASSERT_TRUE(ours->setText(text)) << "the text reads back as set";
    EXPECT_TRUE(ours->owned());
    const int ownReads = reads;
    EXPECT_EQ(runClipboardTool(sway.socket(), QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}), text);
    EXPECT_GT(reads, ownReads) << "another program's read is seen";

    bool replaced = false;
    QObject::connect(ours.get(), &DataControlClipboard::replaced, [&] { replaced = true; });
    ASSERT_TRUE(runClipboardTool(sway.socket(), QStringLiteral("wl-copy"), {}, "copied by the user"));
    EXPECT_TRUE(test::waitFor([&] { return replaced; }));
    EXPECT_FALSE(ours->owned());
}

TEST_F(WaylandClient, TheVirtualKeyboardPastesTheClipboardIntoTheFocusedClient)
{
    QString error;
    std::unique_ptr<VirtualKeyboardKeys> keys = VirtualKeyboardKeys::open(&error);
    ASSERT_TRUE(keys) << error.toStdString();
    ASSERT_TRUE(keys->isAvailable());
    std::unique_ptr<DataControlClipboard> clipboard = DataControlClipboard::open(&error);
    ASSERT_TRUE(clipboard) << error.toStdString();
    test::WaylandTextClient client(sway);
    ASSERT_TRUE(client.started()) << client.error().toStdString();

    const QString text = QStringLiteral("please send the report");
    ASSERT_TRUE(clipboard->setText(text));
    EXPECT_EQ(keys->postPaste(SyntheticKeys::PasteChord::controlV), std::nullopt);
    EXPECT_TRUE(test::waitFor([&] { return client.text() == text; }, 5000)) << "field: " << client.text().toStdString();
}

TEST(WaylandClientWithoutCompositor, SaysWhyInPlainWords)
{
    const QByteArray before = qgetenv("WAYLAND_DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    QString clipboardError;
    QString keysError;
    EXPECT_FALSE(DataControlClipboard::open(&clipboardError));
    EXPECT_FALSE(VirtualKeyboardKeys::open(&keysError));
    EXPECT_EQ(clipboardError, QStringLiteral("no Wayland display is set (WAYLAND_DISPLAY)"));
    EXPECT_EQ(keysError, clipboardError);
    qputenv("WAYLAND_DISPLAY", "/nonexistent/wayland-9");
    EXPECT_FALSE(DataControlClipboard::open(&clipboardError));
    EXPECT_TRUE(clipboardError.startsWith(QStringLiteral("the Wayland compositor does not answer")));
    if (before.isEmpty())
        qunsetenv("WAYLAND_DISPLAY");
    else
        qputenv("WAYLAND_DISPLAY", before);
}

TEST(WaylandClientAfterTheCompositor, WhenTheCompositorGoesAwayTheWaysSayTheyAreGone)
{
    auto sway = std::make_unique<test::HeadlessSway>();
    TOLLVANE_START_HEADLESS_SWAY(*sway);
    test::HeadlessSway::InSession on(*sway);
    QString error;
    std::unique_ptr<VirtualKeyboardKeys> keys = VirtualKeyboardKeys::open(&error);
    ASSERT_TRUE(keys) << error.toStdString();
    std::unique_ptr<DataControlClipboard> clipboard = DataControlClipboard::open(&error);
    ASSERT_TRUE(clipboard) << error.toStdString();
    sway.reset();
    EXPECT_TRUE(test::waitFor([&] { return !keys->isAvailable() && !clipboard->usable(); }));
    EXPECT_EQ(keys->postPaste(SyntheticKeys::PasteChord::controlV), keys->unavailableReason());
    EXPECT_FALSE(clipboard->setText(QStringLiteral("nowhere")));
}

// Asking for the keyboard map never costs the connection: a seat without a keyboard (sway's headless one) is
// answered from its capabilities, not by a request the compositor would end the connection for.
TEST_F(WaylandClient, TheKeyboardMapIsAskedOnlyOfASeatWithAKeyboard)
{
    QString error;
    std::unique_ptr<WaylandConnection> connection = WaylandConnection::open(&error);
    ASSERT_TRUE(connection) << error.toStdString();
    const std::optional<bool> altGr = WaylandKeymap::rightAltIsAltGr(*connection, &error);
    if (!(connection->seatCapabilities() & 1u /* keyboard */)) {
        EXPECT_EQ(altGr, std::nullopt);
    }
    EXPECT_TRUE(altGr.has_value() || !error.isEmpty());
    EXPECT_TRUE(connection->roundtrip()) << "the compositor ended the connection";
}

namespace {

// A keyboard of another layout on the seat, as a second keyboard plugged in or the desktop's layout switch makes the
// compositor send every client a new map once a key is typed on it.
class LayoutKeyboard {
public:
    LayoutKeyboard(const char* layout, QString* error)
    {
        m_connection = WaylandConnection::open(error);
        if (!m_connection || !m_connection->virtualKeyboard())
            return;
        m_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(
            m_connection->virtualKeyboard(), m_connection->seat());
        xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
        const xkb_rule_names names {"evdev", "pc105", layout, "", ""};
        xkb_keymap* map = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        char* text = map ? xkb_keymap_get_as_string(map, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
        if (text) {
            const size_t size = std::strlen(text) + 1;
            const int fd = memfd_create("layout-keyboard", MFD_CLOEXEC);
            if (fd >= 0 && ::write(fd, text, size) == ssize_t(size))
                zwp_virtual_keyboard_v1_keymap(m_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, quint32(size));
            if (fd >= 0)
                ::close(fd);
            free(text);
        }
        if (map)
            xkb_keymap_unref(map);
        xkb_context_unref(context);
        m_connection->roundtrip();
    }
    ~LayoutKeyboard()
    {
        if (m_keyboard)
            zwp_virtual_keyboard_v1_destroy(m_keyboard);
        if (m_connection)
            m_connection->flush();
    }
    bool ready() const { return m_keyboard != nullptr && !m_connection->broken(); }
    // Shift pressed and let go: the compositor takes this keyboard's map for the seat.
    void type()
    {
        constexpr quint32 leftShift = 42;
        for (const quint32 state : {1u, 0u})
            zwp_virtual_keyboard_v1_key(m_keyboard, WaylandConnection::timestamp(), leftShift, state);
        m_connection->roundtrip();
    }

private:
    std::unique_ptr<WaylandConnection> m_connection;
    zwp_virtual_keyboard_v1* m_keyboard = nullptr;
};

} // namespace

// The map is followed after the start: each keyboard map the compositor sends says again whether right Alt is AltGr,
// a German keyboard's after a US one's and back.
TEST_F(WaylandClient, TheKeyboardMapIsFollowedWhenAnotherLayoutTakesOver)
{
    QString error;
    LayoutKeyboard us("us", &error);
    ASSERT_TRUE(us.ready()) << error.toStdString();
    LayoutKeyboard german("de", &error);
    ASSERT_TRUE(german.ready()) << error.toStdString();
    us.type();

    QList<bool> seen;
    std::unique_ptr<WaylandKeymapWatch> watch
        = WaylandKeymapWatch::open([&](bool altGr) { seen.append(altGr); }, &error);
    ASSERT_TRUE(watch) << error.toStdString();
    ASSERT_TRUE(test::waitFor([&] { return !seen.isEmpty(); }, 5000)) << "no map came with the seat's keyboard";
    EXPECT_FALSE(seen.last()) << "US has right Alt";

    german.type();
    EXPECT_TRUE(test::waitFor([&] { return seen.last(); }, 5000)) << "the German keyboard's map never came";
    us.type();
    EXPECT_TRUE(test::waitFor([&] { return !seen.last(); }, 5000)) << "the US keyboard's map never came back";
}
