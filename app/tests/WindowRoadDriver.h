// The notes road driven from outside: the application's binary in a home of its own on a private X server, a
// pointer and a keyboard of the test's own through XTest, and what the application shows read from the map it keeps
// when TOLLVANE_WIDGET_MAP is set (where each window, widget, list item, menu entry and note-list row is).
#pragma once
#include "platform/x11/X11Connection.h"
#include "testing/BuildTree.h"
#include "testing/PrivateSessionBus.h"
#include "testing/PrivateXServer.h"
#include "testing/SanitizerReport.h"
#include "testing/TestEnv.h"
#include "testing/XTestKeys.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace tollvane::road {

// How long the application may take to show something: longer in a sanitizer build, whose binary runs many times
// slower (waitFor stretches it further on a busy machine).
inline int uiBudget(int ms)
{
    return int(ms * test::buildSlowdown());
}

inline QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

inline bool writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// Every file under `dir` whose name matches `pattern`, relative to `dir`.
inline QStringList filesUnder(const QString& dir, const QString& pattern = QStringLiteral("*"))
{
    QStringList out;
    QDirIterator it(dir, {pattern}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}

// One thing the application shows, as its map line says.
struct Shown {
    QString kind; // window, widget, item, part (of a copilot row), option, action, row, tab, chevron
    QString window; // the X id of its top-level window, in hex
    QString cls;
    QString object;
    QString name; // accessible name, else the tool tip; a row's note title
    QString text;
    QRect rect; // global
    QStringList state;

    QPoint center() const { return rect.center(); }
    bool has(const QString& flag) const { return state.contains(flag); }
};

class ShownMap {
public:
    explicit ShownMap(const QString& text)
    {
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList f = line.split(QLatin1Char('\t'));
            if (f.size() < 11)
                continue;
            // The application's own classes by their plain names.
            const QString cls = f[2].startsWith(QLatin1String("tollvane::")) ? f[2].mid(10) : f[2];
            m_all.append(
                {f[0], f[1], cls, f[3], f[4], f[5], QRect(f[6].toInt(), f[7].toInt(), f[8].toInt(), f[9].toInt()),
                    f[10].split(QLatin1Char(','), Qt::SkipEmptyParts)});
        }
    }
    QList<Shown> all(const std::function<bool(const Shown&)>& match) const
    {
        QList<Shown> out;
        for (const Shown& s : m_all)
            if (match(s))
                out.append(s);
        return out;
    }
    std::optional<Shown> first(const std::function<bool(const Shown&)>& match) const
    {
        for (const Shown& s : m_all)
            if (match(s))
                return s;
        return std::nullopt;
    }
    // The texts of every label, button and field shown.
    QStringList texts() const
    {
        QStringList out;
        for (const Shown& s : m_all)
            if (!s.text.isEmpty())
                out << s.text;
        return out;
    }

private:
    QList<Shown> m_all;
};

// Matchers for the usual questions.
inline std::function<bool(const Shown&)> widgetNamed(const QString& name)
{
    return [name](const Shown& s) { return s.kind == QLatin1String("widget") && s.name == name && !s.rect.isEmpty(); };
}
inline std::function<bool(const Shown&)> widgetOfClass(const QString& cls)
{
    return [cls](const Shown& s) { return s.kind == QLatin1String("widget") && s.cls == cls && !s.rect.isEmpty(); };
}
inline std::function<bool(const Shown&)> widgetWithText(const QString& text)
{
    return [text](const Shown& s) { return s.kind == QLatin1String("widget") && s.text == text && !s.rect.isEmpty(); };
}
inline std::function<bool(const Shown&)> noteRow(const QString& title)
{
    return [title](const Shown& s) { return s.kind == QLatin1String("row") && s.name == title; };
}
inline std::function<bool(const Shown&)> menuEntry(const QString& text)
{
    return [text](const Shown& s) { return s.kind == QLatin1String("action") && s.text == text; };
}

// A pointer and keyboard of the test's own, on the private display, and what the X server says of the windows.
class Desk {
public:
    explicit Desk(const QString& display) { m_x = X11Connection::open(display.toLatin1().constData(), &m_error); }
    bool ready() const { return m_x != nullptr; }
    unsigned root() const { return m_x->root(); } // the whole screen, for shots of pop-ups over their window
    QString error() const { return m_error; }

    void moveTo(QPoint at)
    {
        xcb_test_fake_input(
            m_x->connection(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_x->root(), qint16(at.x()), qint16(at.y()), 0);
        roundTrip();
    }
    void click(QPoint at)
    {
        xcb_connection_t* c = m_x->connection();
        moveTo(at);
        for (const uint8_t type : {uint8_t(XCB_BUTTON_PRESS), uint8_t(XCB_BUTTON_RELEASE)}) {
            xcb_test_fake_input(c, type, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            roundTrip();
        }
    }

    // One notch of the wheel over `at`, down (towards the end) or up.
    void scroll(QPoint at, bool down)
    {
        xcb_connection_t* c = m_x->connection();
        moveTo(at);
        for (const uint8_t type : {uint8_t(XCB_BUTTON_PRESS), uint8_t(XCB_BUTTON_RELEASE)}) {
            xcb_test_fake_input(c, type, down ? 5 : 4, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            roundTrip();
        }
    }

    // Press, a move in `steps` even strides, release: a drag as a hand makes it.
    void drag(QPoint from, QPoint to, int steps = 12)
    {
        xcb_connection_t* c = m_x->connection();
        moveTo(from);
        xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        roundTrip();
        for (int i = 1; i <= steps; ++i) {
            moveTo(from + (to - from) * i / steps);
            test::waitFor([] { return false; }, 20);
        }
        xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        roundTrip();
    }

    // A click with a modifier key held (Ctrl+click).
    void clickHolding(QPoint at, unsigned modifier)
    {
        test::postKey(m_x->connection(), code(modifier), true);
        roundTrip();
        click(at);
        test::postKey(m_x->connection(), code(modifier), false);
        roundTrip();
    }

    // The window the X server sends key presses to.
    unsigned inputFocus()
    {
        xcb_get_input_focus_reply_t* r
            = xcb_get_input_focus_reply(m_x->connection(), xcb_get_input_focus(m_x->connection()), nullptr);
        const unsigned window = r ? r->focus : 0;
        std::free(r);
        return window;
    }
    QPoint pointer()
    {
        xcb_query_pointer_reply_t* r
            = xcb_query_pointer_reply(m_x->connection(), xcb_query_pointer(m_x->connection(), m_x->root()), nullptr);
        const QPoint at = r ? QPoint(r->root_x, r->root_y) : QPoint();
        std::free(r);
        return at;
    }
    // A key with modifiers held (X key symbols: 0xffe3 Control, 0xffe1 Shift).
    void chord(unsigned keysym, std::initializer_list<unsigned> modifiers = {})
    {
        for (unsigned m : modifiers)
            test::postKey(m_x->connection(), code(m), true);
        test::tapKey(m_x->connection(), code(keysym));
        for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it)
            test::postKey(m_x->connection(), code(*it), false);
    }

    // Letters (capitals with Shift), digits, space and the unshifted punctuation.
    void type(const QString& text)
    {
        for (const QChar c : text) {
            if (c.isUpper())
                chord(c.toLower().unicode(), {kShift});
            else
                chord(c.unicode());
        }
    }

    // The top-level windows the window manager lists, and the one it says is active.
    QList<unsigned> clientWindows() { return windowsProperty(m_x->root(), "_NET_CLIENT_LIST"); }
    unsigned activeWindow() { return windowsProperty(m_x->root(), "_NET_ACTIVE_WINDOW").value(0); }
    QString windowTitle(unsigned window)
    {
        xcb_connection_t* c = m_x->connection();
        const auto cookie
            = xcb_get_property(c, 0, window, m_x->atom("_NET_WM_NAME"), m_x->atom("UTF8_STRING"), 0, 1024);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
        QString title;
        if (reply)
            title = QString::fromUtf8(
                static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
        std::free(reply);
        return title;
    }
    // Where the window's inside begins on the screen.
    QPoint origin(unsigned window)
    {
        xcb_connection_t* c = m_x->connection();
        xcb_translate_coordinates_reply_t* reply
            = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, m_x->root(), 0, 0), nullptr);
        const QPoint at = reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint(-1, -1);
        std::free(reply);
        return at;
    }
    // Whether the window is mapped and viewable.
    bool viewable(unsigned window)
    {
        xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
            m_x->connection(), xcb_get_window_attributes(m_x->connection(), window), nullptr);
        const bool shown = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return shown;
    }
    // As a person drags a window's corner: the window manager is asked for the new size.
    void resizeWindow(unsigned window, QSize size)
    {
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = m_x->atom("_NET_MOVERESIZE_WINDOW");
        // Gravity from the window, width and height given, source a person's direct action.
        event.data.data32[0] = (1u << 10) | (1u << 11) | (2u << 12);
        event.data.data32[3] = uint32_t(size.width());
        event.data.data32[4] = uint32_t(size.height());
        xcb_send_event(m_x->connection(), 0, m_x->root(),
            XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
            reinterpret_cast<const char*>(&event));
        roundTrip();
    }
    // As the window manager's close button asks a window to close.
    void closeWindow(unsigned window)
    {
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = m_x->atom("_NET_CLOSE_WINDOW");
        event.data.data32[0] = XCB_CURRENT_TIME;
        event.data.data32[1] = 2; // a pager or a person's direct action
        xcb_send_event(m_x->connection(), 0, m_x->root(),
            XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
            reinterpret_cast<const char*>(&event));
        roundTrip();
    }
    // What the screen shows of a window's inside, as the X server has it.
    QImage shot(unsigned window)
    {
        xcb_connection_t* c = m_x->connection();
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        if (!geometry)
            return {};
        const int w = geometry->width, h = geometry->height;
        std::free(geometry);
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, quint16(w), quint16(h), ~0u), nullptr);
        if (!image)
            return {};
        QImage out;
        if (xcb_get_image_data_length(image) >= w * h * 4)
            out = QImage(xcb_get_image_data(image), w, h, w * 4, QImage::Format_RGB32).copy();
        std::free(image);
        return out;
    }

    static constexpr unsigned kShift = 0xffe1, kControl = 0xffe3, kAltLeft = 0xffe9, kReturn = 0xff0d, kEscape = 0xff1b,
                              kEnd = 0xff57, kHome = 0xff50, kBackSpace = 0xff08, kTab = 0xff09;

private:
    unsigned char code(unsigned keysym) const { return m_x->keycodesFor(keysym).value(0); }
    void roundTrip()
    {
        xcb_flush(m_x->connection());
        std::free(xcb_get_input_focus_reply(m_x->connection(), xcb_get_input_focus(m_x->connection()), nullptr));
    }
    QList<unsigned> windowsProperty(unsigned window, const char* name)
    {
        xcb_connection_t* c = m_x->connection();
        const auto cookie = xcb_get_property(c, 0, window, m_x->atom(name), XCB_ATOM_WINDOW, 0, 1024);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
        QList<unsigned> out;
        if (reply) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
            for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
                out << ids[i];
        }
        std::free(reply);
        return out;
    }

    std::unique_ptr<X11Connection> m_x;
    QString m_error;
};

// The application's binary in a home of its own, its preferences written before it starts.
class RoadApp {
public:
    RoadApp(const QString& home, const QString& display, const QJsonObject& prefs)
        : m_home(home)
    {
        writeText(m_home + QStringLiteral("/.config/Marrowbeck/preferences.json"), QJsonDocument(prefs).toJson());
        QProcessEnvironment env = test::homeEnvironment(home);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
        env.insert(QStringLiteral("TOLLVANE_WIDGET_MAP"), mapPath());
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_process->setProcessEnvironment(env);
        m_process->setProcessChannelMode(QProcess::MergedChannels);
    }
    ~RoadApp()
    {
        if (m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            if (!m_process->waitForFinished(10000))
                m_process->kill();
            m_process->waitForFinished(5000);
        }
        checkOutput();
    }
    // The program on a session bus of the test's own (none otherwise).
    void setSessionBus(const QString& address)
    {
        QProcessEnvironment env = m_process->processEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        m_process->setProcessEnvironment(env);
    }
    void setEnvironmentValue(const QString& name, const QString& value)
    {
        QProcessEnvironment env = m_process->processEnvironment();
        env.insert(name, value);
        m_process->setProcessEnvironment(env);
    }
    void start(const QStringList& arguments = {})
    {
        QFile::remove(mapPath());
        // A bus of its own unless the test gave it one; kept for a later start, as a desktop session's bus is.
        if (!m_bus) {
            QProcessEnvironment env = m_process->processEnvironment();
            m_bus = test::PrivateSessionBus::unlessNamed(env);
            if (m_bus && !m_bus->isUp())
                ADD_FAILURE() << "no session bus for the application: " << m_bus->error().toStdString();
            m_process->setProcessEnvironment(env);
        }
        m_process->start(test::buildPath(QStringLiteral(TOLLVANE_APP_EXECUTABLE)), arguments);
    }
    // The main window's notes browser is up and its map written.
    bool waitUntilShown()
    {
        return test::waitFor(
                   [&] { return log().contains(QStringLiteral("main window: showing browser")); }, uiBudget(30000))
            && test::waitFor([&] { return mainWindow().has_value(); }, uiBudget(10000));
    }
    // As the system ends a process it must not outlive: no handler runs, nothing is flushed.
    void killHard()
    {
        m_process->kill();
        m_process->waitForFinished(10000);
        checkOutput();
    }
    // SIGTERM, as a logout ends it; true when it left with 0.
    bool quit()
    {
        ::kill(pid_t(m_process->processId()), SIGTERM);
        const bool left = m_process->waitForFinished(test::scaledMs(20000))
            && m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0;
        checkOutput();
        return left;
    }
    // Until it leaves of itself, as after a quit asked for in one of its windows; true when it left with 0.
    bool waitLeft()
    {
        const bool left = m_process->waitForFinished(test::scaledMs(20000))
            && m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0;
        checkOutput();
        return left;
    }
    // Starts the program again in this home at once, while the copy told to quit may still be on its way out, as
    // a user who quits and opens it again: true when that copy then left with 0.
    bool startAgainWhileLeaving()
    {
        auto leaving = std::exchange(m_process, std::make_unique<QProcess>());
        m_process->setProcessEnvironment(leaving->processEnvironment());
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        QFile::remove(mapPath());
        m_process->start(test::buildPath(QStringLiteral(TOLLVANE_APP_EXECUTABLE)));
        const bool left = leaving->waitForFinished(test::scaledMs(20000))
            && leaving->exitStatus() == QProcess::NormalExit && leaving->exitCode() == 0;
        m_output += leaving->readAll();
        return left;
    }
    bool running() const { return m_process->state() == QProcess::Running; }
    // What it printed since the last call.
    QString output()
    {
        const QByteArray fresh = m_process->readAll();
        m_output += fresh;
        return QString::fromUtf8(fresh);
    }
    // A second start in the same session, as a link opened from the browser starts it: it hands its arguments to
    // this copy and leaves. True when it left with 0.
    bool openInRunningCopy(const QStringList& arguments)
    {
        QProcess second;
        second.setProcessEnvironment(m_process->processEnvironment());
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(test::buildPath(QStringLiteral(TOLLVANE_APP_EXECUTABLE)), arguments);
        // Turned while it waits: the running copy may be talking to this process's servers meanwhile.
        const bool finished = test::waitFor([&] { return second.state() == QProcess::NotRunning; }, 20000);
        const bool clean = test::expectNoSanitizerReport(QString::fromUtf8(second.readAll()), "a second start");
        return finished && clean && second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0;
    }

    QString home() const { return m_home; }
    QString dataDir() const { return m_home + QStringLiteral("/.local/share/Marrowbeck"); }
    QString trashDir() const { return m_home + QStringLiteral("/.local/share/Trash"); }
    QString mapPath() const { return m_home + QStringLiteral("/widget-map.tsv"); }
    QString log() const { return readText(m_home + QStringLiteral("/.local/state/Marrowbeck/Marrowbeck.log")); }
    ShownMap map() const { return ShownMap(readText(mapPath())); }

    std::optional<Shown> mainWindow() const
    {
        return map().first(
            [](const Shown& s) { return s.kind == QLatin1String("window") && s.object == QLatin1String("main"); });
    }
    // Waits until `match` is shown; the last map read is kept for the message.
    std::optional<Shown> waitShown(const std::function<bool(const Shown&)>& match, int timeoutMs = 10000)
    {
        std::optional<Shown> found;
        test::waitFor([&] { return (found = map().first(match)).has_value(); }, uiBudget(timeoutMs));
        return found;
    }
    // The same, once it has stayed in one place for a quarter of a second: layouts settle after they show.
    std::optional<Shown> waitSettled(const std::function<bool(const Shown&)>& match, int timeoutMs = 10000)
    {
        std::optional<Shown> found;
        std::optional<Shown> before;
        test::waitFor(
            [&] {
                found = map().first(match);
                if (!found || !before || before->rect != found->rect) {
                    before = found;
                    test::waitFor([] { return false; }, 250);
                    return false;
                }
                return true;
            },
            uiBudget(timeoutMs));
        return found;
    }
    bool waitGone(const std::function<bool(const Shown&)>& match, int timeoutMs = 10000)
    {
        return test::waitFor([&] { return !map().first(match).has_value(); }, uiBudget(timeoutMs));
    }
    // For failure messages: what the application showed and logged.
    std::string dump() const
    {
        return ("log:\n" + log() + "\nmap (" + QString::number(QFileInfo(mapPath()).size()) + " bytes, "
            + (m_process->state() == QProcess::Running ? "running" : "not running") + "):\n" + readText(mapPath()))
            .toStdString();
    }

private:
    // Once the program ended: a sanitizer's report in all it printed fails the road (once).
    void checkOutput()
    {
        if (m_process->state() != QProcess::NotRunning || m_reported)
            return;
        output();
        m_reported = !test::expectNoSanitizerReport(QString::fromUtf8(m_output), "the application");
    }

    QString m_home;
    std::unique_ptr<test::PrivateSessionBus> m_bus; // outlives the process
    std::unique_ptr<QProcess> m_process = std::make_unique<QProcess>();
    QByteArray m_output; // all it printed that was read
    bool m_reported = false;
};

} // namespace tollvane::road
