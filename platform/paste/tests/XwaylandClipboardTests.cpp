// The clipboard held as an X11 selection owner, the way an application without the focus hands text to the front
// client on a Wayland desktop with no data-control (the compositor carries Xwayland's selection over). Xvfb stands
// for the session's Xwayland; xclip is another client that reads, lists and copies.
#include "platform/paste/ClipboardHandoff.h"
#include "platform/paste/X11ClipboardOwner.h"
#include "testing/PrivateXServer.h"
#include "testing/TestEnv.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

using namespace tollvane;

namespace {

class XwaylandClipboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        TOLLVANE_START_PRIVATE_X(x);
        if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) {
            if (test::PrivateXServer::mustRun())
                FAIL() << "xclip is not installed";
            GTEST_SKIP() << "xclip is not installed";
        }
    }

    // xclip's answer for `arguments`, our connection served meanwhile; none when it failed.
    std::optional<QString> xclip(const QStringList& arguments, const QByteArray& input = {})
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), x.display());
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral("xclip"), arguments);
        if (!tool.waitForStarted(5000))
            return std::nullopt;
        tool.write(input);
        tool.closeWriteChannel();
        if (!test::waitFor([&] { return tool.state() == QProcess::NotRunning; }, 10000) || tool.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(tool.readAllStandardOutput());
    }
    std::optional<QString> clipboard() { return xclip({QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")}); }
    void copy(const QString& text)
    {
        // xclip forks a child that keeps owning the clipboard until another owner takes it; it may take it only
        // after the parent has gone.
        ASSERT_TRUE(xclip({QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")},
            text.toUtf8()));
        ASSERT_TRUE(test::waitFor([&] { return clipboard() == text; }));
    }

    // The clipboard read by a connection of this very process, as Qt reads it when our own window pastes on
    // Xwayland; the owner is served meanwhile.
    std::optional<QString> readInThisProcess()
    {
        xcb_connection_t* c = xcb_connect(x.display().toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return std::nullopt;
        }
        const auto atom = [&](const char* name) {
            xcb_intern_atom_reply_t* reply
                = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
            const xcb_atom_t a = reply ? reply->atom : XCB_NONE;
            std::free(reply);
            return a;
        };
        const xcb_window_t window = xcb_generate_id(c);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
            XCB_COPY_FROM_PARENT, 0, nullptr);
        const xcb_atom_t into = atom("READ_HERE");
        xcb_convert_selection(c, window, atom("CLIPBOARD"), atom("UTF8_STRING"), into, XCB_CURRENT_TIME);
        xcb_flush(c);
        std::optional<QString> text;
        bool notified = false;
        test::waitFor([&] {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                notified = notified || (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
                std::free(event);
            }
            return notified;
        });
        if (notified) {
            xcb_get_property_reply_t* reply = xcb_get_property_reply(
                c, xcb_get_property(c, 1, window, into, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 20), nullptr);
            if (reply && reply->format == 8)
                text = QString::fromUtf8(
                    static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
            std::free(reply);
        }
        xcb_disconnect(c);
        return text;
    }

    test::PrivateXServer x;
};

} // namespace

TEST_F(XwaylandClipboard, TheOwnersTextIsReadByAnotherClientInEachFormAndEachReadIsSeen)
{
    QString error;
    std::unique_ptr<X11ClipboardOwner> owner = X11ClipboardOwner::open(&error, x.display().toLocal8Bit().constData());
    ASSERT_TRUE(owner) << error.toStdString();
    int reads = 0;
    QObject::connect(owner.get(), &X11ClipboardOwner::read, [&] { ++reads; });
    ASSERT_TRUE(owner->setText(QStringLiteral("Grüße um drei"), true));
    EXPECT_TRUE(owner->owned());
    EXPECT_EQ(clipboard(), QStringLiteral("Grüße um drei"));
    EXPECT_EQ(xclip({QStringLiteral("-o")}), QStringLiteral("Grüße um drei")) << "PRIMARY too";
    const std::optional<QString> targets
        = xclip({QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), QStringLiteral("TARGETS"), QStringLiteral("-o")});
    ASSERT_TRUE(targets);
    EXPECT_TRUE(targets->contains(QStringLiteral("UTF8_STRING"))) << targets->toStdString();
    EXPECT_EQ(reads, 2) << "the list of targets is no read of the text";
    EXPECT_FALSE(xclip({QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
        QStringLiteral("image/png"), QStringLiteral("-o")}))
        << "a form we do not hold is refused";
}

TEST_F(XwaylandClipboard, AnotherOwnerReplacesOursAndItsTextIsReadBackForTheRestore)
{
    QString error;
    std::unique_ptr<X11ClipboardOwner> owner = X11ClipboardOwner::open(&error, x.display().toLocal8Bit().constData());
    ASSERT_TRUE(owner) << error.toStdString();
    bool replaced = false;
    QObject::connect(owner.get(), &X11ClipboardOwner::replaced, [&] { replaced = true; });
    ASSERT_TRUE(owner->setText(QStringLiteral("dictated")));
    copy(QStringLiteral("copied by the user"));
    ASSERT_TRUE(test::waitFor([&] { return replaced; }));
    EXPECT_FALSE(owner->owned());
    EXPECT_EQ(owner->text(5000), QStringLiteral("copied by the user"));
    ASSERT_TRUE(owner->setText(QStringLiteral("dictated")));
    owner->clear();
    EXPECT_FALSE(owner->owned());
    EXPECT_FALSE(clipboard().value_or(QString()).contains(QStringLiteral("dictated")));
}

// A Wayland session whose compositor offers no data-control: the handoff holds the text through Xwayland, says the
// paste can be handed over, counts the target's read and then gives the previous contents back.
TEST_F(XwaylandClipboard, OnAWaylandDesktopWithoutDataControlTheHandoffHoldsTheTextThroughXwayland)
{
    copy(QStringLiteral("copied before"));
    const QByteArray display = qgetenv("DISPLAY"), wayland = qgetenv("WAYLAND_DISPLAY");
    qputenv("DISPLAY", x.display().toLocal8Bit());
    qputenv("WAYLAND_DISPLAY", "tollvane-no-compositor");
    auto handoff = std::make_unique<ClipboardHandoff>();
    qputenv("DISPLAY", display);
    if (wayland.isEmpty())
        qunsetenv("WAYLAND_DISPLAY");
    else
        qputenv("WAYLAND_DISPLAY", wayland);
    EXPECT_EQ(handoff->holderName(), QStringLiteral("the desktop clipboard, through Xwayland"));
    EXPECT_TRUE(handoff->setsFromBackground());
    ASSERT_TRUE(xclip({QStringLiteral("-selection"), QStringLiteral("primary"), QStringLiteral("-i")},
        QByteArrayLiteral("selected before")));
    ASSERT_TRUE(test::waitFor([&] { return xclip({QStringLiteral("-o")}) == QStringLiteral("selected before"); }));
    handoff->hold(QStringLiteral("dictated"));
    // For the xterm family, which pastes PRIMARY with Shift+Insert.
    handoff->holdOnSelectionToo();
    EXPECT_EQ(xclip({QStringLiteral("-o")}), QStringLiteral("dictated"));
    EXPECT_TRUE(handoff->confirmed()) << "no window of ours has the focus, and none needs it";
    EXPECT_EQ(clipboard(), QStringLiteral("dictated"));
    EXPECT_EQ(handoff->readCount(), 0) << "a read before the keys is nobody's paste";
    std::optional<bool> restored;
    handoff->restoreAfterRead(5000, [&](bool r) { restored = r; });
    // Our own process reading what it serves (our window pasting, a clipboard watcher of ours) is no paste by the
    // target: the text stays held and nothing is given back.
    EXPECT_EQ(readInThisProcess(), QStringLiteral("dictated"));
    test::waitFor([] { return false; }, 300); // a read seen would restore after its grace of 150 ms
    EXPECT_EQ(handoff->readCount(), 0);
    EXPECT_FALSE(restored.has_value());
    EXPECT_EQ(clipboard(), QStringLiteral("dictated")); // this read stands for the target's
    ASSERT_TRUE(test::waitFor([&] { return restored.has_value(); }));
    EXPECT_EQ(restored, true);
    EXPECT_EQ(handoff->readCount(), 1);
    EXPECT_EQ(clipboard(), QStringLiteral("copied before"));
    EXPECT_EQ(xclip({QStringLiteral("-o")}), QStringLiteral("selected before")) << "PRIMARY comes back too";

    // Nobody reads: the text stays for a paste by hand.
    handoff->hold(QStringLiteral("dictated again"));
    restored.reset();
    handoff->restoreAfterRead(300, [&](bool r) { restored = r; });
    ASSERT_TRUE(test::waitFor([&] { return restored.has_value(); }));
    EXPECT_EQ(restored, false);
    EXPECT_EQ(clipboard(), QStringLiteral("dictated again"));
}
