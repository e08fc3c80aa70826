// The dictation road on KDE Plasma's compositor (KWin headless, with Xwayland and Plasma's portals on a session
// bus of its own): a Qt field gets the words and the user's copy comes back after them; Konsole gets them through
// Ctrl+Shift+V, never the Ctrl+V a shell reads as a quoted insert; KWrite's editor, with the session's accessibility
// on, sets them off from its text by a space.
#include "app/tests/AppRoadFixture.h"
#include "app/tests/WindowRoadDriver.h"
#include "testing/HeadlessKWin.h"
#include "testing/WaylandTextClient.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <limits>

using namespace tollvane;
using namespace tollvane::approad;

namespace {

const QString fieldCaption = QStringLiteral("Wayland text client");

// A hand at the seat's keyboard: keys pressed through Plasma's remote-desktop portal, which hands them to KWin's
// input as the keyboard's own, so Plasma's global shortcuts see them.
class PlasmaSeat {
public:
    explicit PlasmaSeat(const QString& address)
        : m_bus(QDBusConnection::connectToBus(address, QStringLiteral("plasma-seat")))
    {
    }
    ~PlasmaSeat() { QDBusConnection::disconnectFromBus(QStringLiteral("plasma-seat")); }

    bool start(QString* error)
    {
        QString sender = m_bus.baseService().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        m_session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/seat").arg(sender);
        const QVariant session = QVariant::fromValue(QDBusObjectPath(m_session));
        if (!request(
                QStringLiteral("CreateSession"), {}, {{QStringLiteral("session_handle_token"), QStringLiteral("seat")}})
            || !request(QStringLiteral("SelectDevices"), {session}, {{QStringLiteral("types"), 3u}})
            || !request(QStringLiteral("Start"), {session, QString()}, {})) {
            *error = QStringLiteral("the remote-desktop portal did not answer");
            return false;
        }
        return true;
    }
    // Presses the keysyms in order and lets them go in reverse; false when the portal refused them.
    bool press(const QList<int>& keysyms)
    {
        auto send = [&](int keysym, uint state) {
            QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                QStringLiteral("/org/freedesktop/portal/desktop"), QStringLiteral("org.freedesktop.portal.RemoteDesktop"),
                QStringLiteral("NotifyKeyboardKeysym"));
            message << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap() << keysym << state;
            return m_bus.call(message, QDBus::Block, test::scaledMs(5000)).type() == QDBusMessage::ReplyMessage;
        };
        bool ok = true;
        for (const int keysym : keysyms)
            ok = send(keysym, 1) && ok;
        for (auto it = keysyms.crbegin(); it != keysyms.crend(); ++it)
            ok = send(*it, 0) && ok;
        return ok;
    }

    // A click of the left button at `at` on the screen: the pointer goes to the corner first (KWin holds it to the
    // screen), then moves by `at`.
    bool click(QPoint at)
    {
        const auto call = [&](const QString& method, const QList<QVariant>& arguments) {
            QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                QStringLiteral("/org/freedesktop/portal/desktop"),
                QStringLiteral("org.freedesktop.portal.RemoteDesktop"), method);
            message.setArguments(
                QList<QVariant> {QVariant::fromValue(QDBusObjectPath(m_session)), QVariantMap()} + arguments);
            return m_bus.call(message, QDBus::Block, test::scaledMs(5000)).type() == QDBusMessage::ReplyMessage;
        };
        constexpr int leftButton = 0x110; // BTN_LEFT
        return call(QStringLiteral("NotifyPointerMotion"), {-10000.0, -10000.0})
            && call(QStringLiteral("NotifyPointerMotion"), {double(at.x()), double(at.y())})
            && call(QStringLiteral("NotifyPointerButton"), {leftButton, 1u})
            && call(QStringLiteral("NotifyPointerButton"), {leftButton, 0u});
    }

private:
    // True once the portal answered the request (its Response: a D-Bus signal may call any slot, deleteLater too).
    bool request(const QString& method, QList<QVariant> arguments, QVariantMap options)
    {
        const QString token = QStringLiteral("seat%1").arg(++m_tokens);
        QString sender = m_bus.baseService().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        auto* answer = new QObject;
        QPointer<QObject> waiting(answer);
        m_bus.connect(QStringLiteral("org.freedesktop.portal.Desktop"),
            QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token),
            QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), answer, SLOT(deleteLater()));
        options.insert(QStringLiteral("handle_token"), token);
        QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
            QStringLiteral("/org/freedesktop/portal/desktop"), QStringLiteral("org.freedesktop.portal.RemoteDesktop"),
            method);
        arguments.append(options);
        message.setArguments(arguments);
        m_bus.asyncCall(message);
        return test::waitFor([&] { return !waiting; }, 30000);
    }

    QDBusConnection m_bus;
    QString m_session;
    int m_tokens = 0;
};

constexpr int keysymControl = 0xffe3;
constexpr int keysymAlt = 0xffe9;
constexpr int keysymReturn = 0xff0d;

// Another program's shortcut on Ctrl+Alt+`key`, registered with Plasma's shortcut daemon as a KDE program does.
// Empty when the key is held; else what the shortcut daemon answered.
QString anotherProgramHolds(const QString& address, char key)
{
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("another-program"));
    const QStringList action {QStringLiteral("another-program"), QStringLiteral("grab"),
        QStringLiteral("Another program"), QStringLiteral("Another program's shortcut")};
    const auto call = [&](const QString& method, const QList<QVariant>& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"),
            QStringLiteral("/kglobalaccel"), QStringLiteral("org.kde.KGlobalAccel"), method);
        message.setArguments(arguments);
        return bus.call(message, QDBus::Block, test::scaledMs(20000));
    };
    // The daemon is started by the bus at the first call; on a loaded machine with the desktop's own packages
    // beside it that start can outlast one call's wait, so the registration is asked again until it answers.
    QDBusMessage registered;
    const QDeadlineTimer deadline(test::scaledMs(60000));
    test::waitFor([&] {
        registered = call(QStringLiteral("doRegister"), {action});
        return registered.type() == QDBusMessage::ReplyMessage || deadline.hasExpired();
    }, test::scaledMs(60000) + 1000);
    if (registered.type() != QDBusMessage::ReplyMessage)
        return QStringLiteral("doRegister: ") + registered.errorName() + QLatin1Char(' ') + registered.errorMessage();
    const int combined = int(Qt::ControlModifier | Qt::AltModifier) | (QChar::toUpper(uint(key)));
    const QDBusMessage set
        = call(QStringLiteral("setShortcut"), {action, QVariant::fromValue(QList<int> {combined}), 2u | 4u});
    return set.type() == QDBusMessage::ReplyMessage
        ? QString()
        : QStringLiteral("setShortcut: ") + set.errorName() + QLatin1Char(' ') + set.errorMessage();
}

// Turns the session's accessibility on, as an assistive tool does: Qt's applications then offer their widgets on the
// accessibility bus.
bool switchAccessibilityOn(const QString& address)
{
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("accessibility-switch"));
    QDBusMessage set = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
    const bool on = bus.call(set, QDBus::Block, test::scaledMs(20000)).type() == QDBusMessage::ReplyMessage;
    QDBusConnection::disconnectFromBus(QStringLiteral("accessibility-switch"));
    return on;
}

// A window of the desktop's shell on KWin's Xwayland (testing/kde/x11-shell-window.py): the desktop's background, or
// a panel along the top that keeps `height` pixels from other windows.
class ShellWindow {
public:
    ShellWindow(const QProcessEnvironment& session, const QString& display, const QString& kind, int width, int height)
    {
        QProcessEnvironment env = session;
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral("/usr/bin/python3"),
            {test::sourcePath(QStringLiteral("testing/kde/x11-shell-window.py")), kind, QString::number(width),
                QString::number(height)});
    }
    ~ShellWindow()
    {
        m_process.write("quit\n");
        if (!m_process.waitForFinished(test::scaledMs(5000))) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    bool mapped()
    {
        return test::waitFor(
                   [&] {
                       m_said += m_process.readAll();
                       return m_said.contains("mapped") || m_process.state() == QProcess::NotRunning;
                   },
                   30000)
            && m_said.contains("mapped");
    }
    QString said() const { return QString::fromUtf8(m_said); }

private:
    QProcess m_process;
    QByteArray m_said;
};

// Konsole running `cat` into a file with the terminal's echo off: what the file holds is what reached the terminal.
// `shown` stands on its screen before the caret, as a command typed at a prompt.
class KonsoleTyping {
public:
    explicit KonsoleTyping(QProcessEnvironment env, const QString& shown = {})
        : m_out(test::makeTempDir(QStringLiteral("konsole")) + QStringLiteral("/typed"))
    {
        env.insert(QStringLiteral("HOME"), test::makeTempDir(QStringLiteral("konsole-home")));
        m_konsole.setProcessEnvironment(env);
        m_konsole.start(QStringLiteral("konsole"),
            {QStringLiteral("--nofork"), QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                QStringLiteral("printf '%1'; stty -icanon -echo; exec cat > '%2'").arg(shown, m_out)});
    }
    ~KonsoleTyping()
    {
        m_konsole.terminate();
        m_konsole.waitForFinished(10000);
    }
    // Once its shell is reading.
    bool started() { return m_konsole.waitForStarted() && test::waitFor([&] { return QFile::exists(m_out); }, 30000); }
    QByteArray typed() const
    {
        QFile file(m_out);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QString m_out;
    QProcess m_konsole;
};

class DictationPlasmaRoad : public DictationRoad {
protected:
    QProcessEnvironment session() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        kwin->into(env);
        return env;
    }
    // Makes KWin activate the dictation bar, as a click on it does (the headless session has no pointer to click
    // with): a script of the test's own, run once.
    bool activateTheBar(QString* error)
    {
        return runScript(QStringLiteral("tollvane-road-activate-bar"),
            QStringLiteral("if (all[i].pid == %1 && !all[i].wantsInput)\n").arg(app->pid()), error);
    }
    // Makes KWin activate the field, as the user's click into it does: our own main window, mapped late on a busy
    // machine, may have taken the keyboard after the field showed.
    bool activateTheField(QString* error)
    {
        return runScript(QStringLiteral("tollvane-road-activate-field"),
            QStringLiteral("if (all[i].caption.indexOf('%1') == 0)\n").arg(fieldCaption), error);
    }
    // Gives the field the keyboard as the user's click into it does, then dictates there by the command.
    void dictateIntoTheField()
    {
        QString why;
        ASSERT_TRUE(activateTheField(&why)) << why.toStdString();
        ASSERT_TRUE(test::waitFor([&] { return kwin->activeIs(fieldCaption); }, 20000))
            << kwin->activations().join(QLatin1Char('\n')).toStdString();
        dictateByToggle();
    }
    // Whether KWin activated the bar since its activation numbered `since`: a window of ours that takes no
    // keyboard, which KWin names by no caption.
    bool barActivatedSince(qsizetype since) const
    {
        const QStringList all = kwin->activations();
        const QString ours = QString::number(app->pid()) + QLatin1Char('\t');
        for (qsizetype i = since; i < all.size(); ++i)
            if (all[i].startsWith(ours) && all[i].section(QLatin1Char('\t'), 1, 1).isEmpty())
                return true;
        return false;
    }
    bool konsoleActive() const
    {
        return kwin->activeIs({}, QStringLiteral("org.kde.konsole")) || kwin->activeIs({}, QStringLiteral("konsole"));
    }
    // What the session's clipboard holds, as another program reads it.
    QString clipboardText() const
    {
        QProcess clipboard;
        clipboard.setProcessEnvironment(session());
        clipboard.start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")});
        return clipboard.waitForFinished(test::scaledMs(10000)) ? QString::fromUtf8(clipboard.readAllStandardOutput())
                                                                : QString();
    }
    // Whether KWin activated our main window (a window of ours with a caption) since it started.
    bool mainWindowActivated() const
    {
        const QString ours = QString::number(app->pid()) + QLatin1Char('\t');
        for (const QString& each : kwin->activations())
            if (each.startsWith(ours) && !each.section(QLatin1Char('\t'), 1, 1).isEmpty())
                return true;
        return false;
    }
    bool runScript(const QString& name, const QString& condition, QString* error)
    {
        const QString path = test::makeTempDir(QStringLiteral("kwin-script")) + QLatin1Char('/') + name
            + QStringLiteral(".js");
        QFile script(path);
        if (!script.open(QIODevice::WriteOnly))
            return false;
        script.write((QStringLiteral("var all = workspace.clientList();\n"
                                     "for (var i = 0; i < all.length; ++i)\n    ")
            + condition + QStringLiteral("        workspace.activeClient = all[i];\n"))
                         .toUtf8());
        script.close();
        QDBusConnection bus = QDBusConnection::connectToBus(kwin->busAddress(), QStringLiteral("plasma-road"));
        QDBusMessage load = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
            QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("loadScript"));
        load << path << name;
        const QDBusMessage loaded = bus.call(load);
        const QDBusMessage started = bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"),
            QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("start")));
        *error = loaded.errorMessage() + started.errorMessage();
        QDBusConnection::disconnectFromBus(QStringLiteral("plasma-road")); // the next road's KWin has another bus
        return loaded.type() == QDBusMessage::ReplyMessage && started.type() == QDBusMessage::ReplyMessage;
    }
    // A picture of KWin's screen where the run keeps them (TOLLVANE_SCREENSHOTS), named for the appearance.
    void keepPicture(const QString& name) const
    {
        const QString dir = qEnvironmentVariable("TOLLVANE_SCREENSHOTS");
        const QString appearance = qEnvironmentVariable("TOLLVANE_APPEARANCE");
        if (!dir.isEmpty()) {
            EXPECT_TRUE(kwin->screenshot(dir + QLatin1Char('/') + name
                + (appearance.isEmpty() ? QString() : QLatin1Char('-') + appearance) + QStringLiteral(".png")));
        }
    }
    std::unique_ptr<test::HeadlessKWin> kwin;
};

} // namespace

TEST_F(DictationPlasmaRoad, AQtFieldAndKonsoleGetTheWordsAndKonsoleNeverCtrlV)
{
    REQUIRE_OR_SKIP(!QStandardPaths::findExecutable(QStringLiteral("konsole")).isEmpty(), "konsole is not installed");
    kwin = std::make_unique<test::HeadlessKWin>();
    TOLLVANE_START_HEADLESS_KWIN(*kwin);
    QString why;
    // Plasma's clipboard manager runs in the desktop before anything is copied or dictated.
    if (test::HeadlessKWin::clipboardManagerInstalled()) {
        ASSERT_TRUE(kwin->startClipboardManager(&why)) << why.toStdString();
    }
    ASSERT_TRUE(kwin->watchActivations(&why)) << why.toStdString();
    adjustEnvironment = [this](QProcessEnvironment& env) { kwin->into(env); };
    launch(false);
    // The field opens once KWin has mapped and activated our main window: mapped after the field, it would take
    // the field's focus.
    ASSERT_TRUE(test::waitFor(
        [&] { return mainWindowActivated() && app->log().contains(QStringLiteral("dictation bar: shown")); }, 30000))
        << kwin->activations().join(QLatin1Char('\n')).toStdString() << "\n"
        << app->log().toStdString();
    test::WaylandTextClient field(session(), {}, test::WaylandTextClient::Toolkit::qt);
    ASSERT_TRUE(field.started()) << field.error().toStdString();
    // What the user copied before, piped into wl-copy (which names its type from the desktop's type finder).
    const QByteArray copied("  the user's own copy\n");
    QProcess copy;
    copy.setProcessEnvironment(session());
    copy.start(QStringLiteral("wl-copy"));
    copy.write(copied);
    copy.closeWriteChannel();
    ASSERT_TRUE(copy.waitForFinished(test::scaledMs(10000)));
    ASSERT_EQ(clipboardText(), QString::fromUtf8(copied));
    dictateIntoTheField();
    QElapsedTimer released;
    released.start();
    ASSERT_TRUE(test::waitFor([&] { return !field.text().isEmpty(); }, 60000))
        << kwin->activations().join(QLatin1Char('\n')).toStdString() << "\n"
        << app->log().toStdString();
    // From the stop to the first words in the field, for the run's figures.
    RecordProperty("release_to_text_ms", int(released.elapsed()));
    EXPECT_LE(test::wordErrorRate(kSentence, field.text()), test::kCapturedSentenceBound) << field.text().toStdString();
    // The paste gives the user's copy back once the field is done reading: each selection as it comes, read once (a
    // read of the held text counts as the field's, and a read again and again would keep the paste waiting).
    QProcess selections;
    selections.setProcessEnvironment(session());
    selections.start(QStringLiteral("wl-paste"), {QStringLiteral("--watch"), QStringLiteral("cat")});
    QByteArray seen;
    EXPECT_TRUE(test::waitFor(
        [&] {
            seen += selections.readAllStandardOutput();
            return seen.endsWith(copied);
        },
        20000))
        << seen.toStdString() << "\n"
        << app->log().toStdString();
    selections.kill();
    selections.waitForFinished(2000);

    // A click on the bar makes KWin activate it; the next dictation still goes to the field the user typed in.
    const QString first = field.text();
    QString error;
    const qsizetype before = kwin->activations().size();
    ASSERT_TRUE(activateTheBar(&error)) << error.toStdString();
    ASSERT_TRUE(test::waitFor([&] { return barActivatedSince(before) && kwin->activeIs(fieldCaption); }, 20000))
        << "KWin did not activate the bar, or the field did not get the keyboard back\n"
        << kwin->activations().join(QLatin1Char('\n')).toStdString();
    dictateByToggle();
    ASSERT_TRUE(test::waitFor([&] { return field.text().size() > first.size() + 20; }, 60000))
        << "the words did not reach the field after the bar was activated\n"
        << app->log().toStdString();

    KonsoleTyping konsole(session());
    ASSERT_TRUE(konsole.started());
    ASSERT_TRUE(test::waitFor([&] { return konsoleActive(); }, 20000))
        << "KWin did not give Konsole the keyboard\n"
        << kwin->activations().join(QLatin1Char('\n')).toStdString();
    dictateByToggle();
    const auto typed = [&] { return konsole.typed(); };
    ASSERT_TRUE(test::waitFor([&] { return typed().size() > 20; }, 60000)) << typed().toHex().toStdString() << "\n"
                                                                           << app->log().toStdString();
    EXPECT_FALSE(typed().contains('\x16')) << typed().toHex().toStdString();
    EXPECT_LE(test::wordErrorRate(kSentence, QString::fromUtf8(typed())), test::kCapturedSentenceBound)
        << typed().toStdString();
    app.reset();
}

// xterm on Plasma's Xwayland pastes the PRIMARY selection with Shift+Insert and reads Ctrl+V as a quoted insert: it
// gets the words through Shift+Insert, PRIMARY held on Xwayland beside the data-control clipboard.
TEST_F(DictationPlasmaRoad, XtermGetsTheWordsThroughShiftInsertNeverCtrlV)
{
    REQUIRE_OR_SKIP(!QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty(), "xterm is not installed");
    kwin = std::make_unique<test::HeadlessKWin>();
    TOLLVANE_START_HEADLESS_KWIN(*kwin);
    QString why;
    ASSERT_TRUE(kwin->watchActivations(&why)) << why.toStdString();
    QString display;
    ASSERT_TRUE(test::waitFor([&] { return !(display = kwin->xwaylandDisplay()).isEmpty(); }, 30000))
        << "KWin started no Xwayland";
    // As in a Plasma session, every application has KWin's Xwayland as its display.
    adjustEnvironment = [this, display](QProcessEnvironment& env) {
        kwin->into(env);
        env.insert(QStringLiteral("DISPLAY"), display);
    };
    launch(false);
    ASSERT_TRUE(test::waitFor(
        [&] { return mainWindowActivated() && app->log().contains(QStringLiteral("dictation bar: shown")); }, 30000))
        << app->log().toStdString();

    const QString out = test::makeTempDir(QStringLiteral("xterm")) + QStringLiteral("/typed");
    QProcess xterm;
    QProcessEnvironment env = session();
    env.insert(QStringLiteral("DISPLAY"), display);
    xterm.setProcessEnvironment(env);
    xterm.start(QStringLiteral("xterm"),
        {QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("stty -icanon -echo; exec cat > '%1'").arg(out)});
    ASSERT_TRUE(xterm.waitForStarted());
    ASSERT_TRUE(test::waitFor([&] { return QFile::exists(out); }, 30000));
    ASSERT_TRUE(test::waitFor([&] { return kwin->activeIs({}, QStringLiteral("xterm")); }, 20000))
        << "KWin did not give xterm the keyboard\n"
        << kwin->activations().join(QLatin1Char('\n')).toStdString();
    dictateByToggle();
    const auto typed = [&] {
        QFile file(out);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    ASSERT_TRUE(test::waitFor([&] { return typed().size() > 20; }, 60000)) << typed().toHex().toStdString() << "\n"
                                                                           << app->log().toStdString();
    EXPECT_FALSE(typed().contains('\x16')) << typed().toHex().toStdString();
    EXPECT_LE(test::wordErrorRate(kSentence, QString::fromUtf8(typed())), test::kCapturedSentenceBound)
        << typed().toStdString();
    xterm.terminate();
    xterm.waitForFinished(10000);
    app.reset();
}

// The shortcuts as Plasma keeps them: pressed at the seat, Plasma's key starts and stops a dictation; a key another
// program holds is none of ours; and a shortcut changed in Settings after Plasma took one keeps Plasma's key, which
// still works, while the new one starts nothing.
TEST_F(DictationPlasmaRoad, AShortcutPressedAtTheSeatWorksWithThePlasmaKeyAfterAChangeAndNotWithAKeyHeldElsewhere)
{
    kwin = std::make_unique<test::HeadlessKWin>();
    TOLLVANE_START_HEADLESS_KWIN(*kwin);
    QString why;
    ASSERT_TRUE(kwin->watchActivations(&why)) << why.toStdString();
    // Ctrl+Alt+M, the meeting's key, belongs to another program.
    const QString held = anotherProgramHolds(kwin->busAddress(), 'm');
    ASSERT_TRUE(held.isEmpty()) << "another program could not take Ctrl+Alt+M: " << held.toStdString();
    adjustEnvironment = [this](QProcessEnvironment& env) { kwin->into(env); };
    const QString home = test::makeTempDir(QStringLiteral("home"));
    launchIn(home, false);
    ASSERT_TRUE(test::waitFor(
        [&] { return mainWindowActivated() && app->log().contains(QStringLiteral("dictation bar: shown")); }, 30000))
        << app->log().toStdString();
    PlasmaSeat seat(kwin->busAddress());
    ASSERT_TRUE(seat.start(&why)) << why.toStdString();
    const auto startsByShortcut = [&] { return app->log().count(QStringLiteral("dictation start: trigger=dictateShortcut")); };
    const auto meetings = [&] { return app->log().count(QStringLiteral("meeting indicator: shown")); };
    // Plasma's key starts a dictation, the second press stops it. A press before the model is loaded loads it and
    // records nothing; only once a capture has begun is the next press its stop.
    const qsizetype before = startsByShortcut();
    const QStringList checkpointsBefore = app->checkpoints();
    const auto captureBegan = [&] {
        for (const QString& each : app->checkpoints())
            if (!checkpointsBefore.contains(each))
                return true;
        return false;
    };
    ASSERT_TRUE(test::waitFor(
        [&] {
            seat.press({keysymControl, keysymAlt, 'y'});
            return test::waitFor(captureBegan, 5000);
        },
        60000))
        << app->log().toStdString();
    EXPECT_GT(startsByShortcut(), before);
    EXPECT_FALSE(app->log().contains(QStringLiteral("toggle from the command line")));
    ASSERT_TRUE(seat.press({keysymControl, keysymAlt, 'y'}));
    ASSERT_TRUE(test::waitFor([&] { return app->log().contains(QStringLiteral("dictation stop")); }, 30000))
        << app->log().toStdString();
    // The key another program holds starts no meeting of ours.
    const qsizetype meetingLines = meetings();
    ASSERT_TRUE(seat.press({keysymControl, keysymAlt, 'm'}));
    test::waitFor([] { return false; }, 1500);
    EXPECT_EQ(meetings(), meetingLines) << app->log().toStdString();
    app.reset();

    // Changed in Settings to Ctrl+Alt+D: Plasma keeps Ctrl+Alt+Y for it at the next launch, which still starts a
    // dictation; Ctrl+Alt+D starts none.
    extraPrefs.insert(QStringLiteral("hotkey.dictate"), QStringLiteral("Ctrl+Alt+D"));
    launchIn(home, false);
    ASSERT_TRUE(test::waitFor([&] { return app->log().contains(QStringLiteral("dictation bar: shown")); }, 30000))
        << app->log().toStdString();
    const qsizetype relaunched = startsByShortcut();
    ASSERT_TRUE(seat.press({keysymControl, keysymAlt, 'd'}));
    test::waitFor([] { return false; }, 1500);
    EXPECT_EQ(startsByShortcut(), relaunched) << "a key Plasma never gave us started a dictation";
    ASSERT_TRUE(test::waitFor(
        [&] {
            seat.press({keysymControl, keysymAlt, 'y'});
            return test::waitFor([&] { return startsByShortcut() > relaunched; }, 3000);
        },
        60000))
        << app->log().toStdString();
    ASSERT_TRUE(seat.press({keysymControl, keysymAlt, 'y'}));
    app.reset();
}

// With the session's accessibility on, Qt's fields tell the text before their caret on the accessibility bus: a
// dictation after a word there is set off from it by a space, as on GNOME. KDE's own applications tell it too,
// under focused fillers and panes: KWrite's editor, its caret after a sentence, gets the space as well.
TEST_F(DictationPlasmaRoad, ADictationAfterAWordInAQtFieldOrInKWriteIsSetOffByASpace)
{
    kwin = std::make_unique<test::HeadlessKWin>();
    TOLLVANE_START_HEADLESS_KWIN(*kwin);
    QString why;
    ASSERT_TRUE(kwin->watchActivations(&why)) << why.toStdString();
    ASSERT_TRUE(switchAccessibilityOn(kwin->busAddress())) << "no accessibility bus in the session";
    adjustEnvironment = [this](QProcessEnvironment& env) { kwin->into(env); };
    launch(false);
    ASSERT_TRUE(test::waitFor(
        [&] { return mainWindowActivated() && app->log().contains(QStringLiteral("dictation bar: shown")); }, 30000))
        << app->log().toStdString();
    // One space after what was there, the words after it.
    const auto spacedAfter = [](const QString& typed, const QString& text) {
        EXPECT_TRUE(text.startsWith(typed + QLatin1Char(' ')) && !text.startsWith(typed + QStringLiteral("  ")))
            << text.toStdString();
        EXPECT_LE(test::wordErrorRate(kSentence, text.mid(typed.size())), test::kCapturedSentenceBound)
            << text.toStdString();
    };
    {
        const QString typed = QStringLiteral("We meet tonight.");
        test::WaylandTextClient field(
            session(), {QStringLiteral("--text"), typed}, test::WaylandTextClient::Toolkit::qt);
        ASSERT_TRUE(field.started()) << field.error().toStdString();
        dictateIntoTheField();
        QElapsedTimer released;
        released.start();
        ASSERT_TRUE(test::waitFor([&] { return field.text().size() > typed.size(); }, 60000))
            << app->log().toStdString();
        RecordProperty("release_to_text_ms", int(released.elapsed()));
        ASSERT_TRUE(test::waitFor([&] { return field.text().size() > typed.size() + 20; }, 60000))
            << app->log().toStdString();
        spacedAfter(typed, field.text());
    }
    if (QStandardPaths::findExecutable(QStringLiteral("kwrite")).isEmpty()) {
        if (test::HeadlessKWin::mustRun())
            FAIL() << "kwrite is not installed";
        GTEST_SKIP() << "kwrite is not installed";
    }
    // A file of one sentence with no line after it, opened with the caret after the full stop (KWrite counts lines
    // and columns from 1).
    const QString typed = QStringLiteral("Call Bob.");
    const QString file = test::makeTempDir(QStringLiteral("kwrite")) + QStringLiteral("/note.txt");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(typed.toUtf8());
    }
    QProcess kwrite;
    QProcessEnvironment env = session();
    env.insert(QStringLiteral("HOME"), test::makeTempDir(QStringLiteral("kwrite-home")));
    kwrite.setProcessEnvironment(env);
    kwrite.start(QStringLiteral("kwrite"),
        {QStringLiteral("--line"), QStringLiteral("1"), QStringLiteral("--column"), QString::number(typed.size() + 1),
            file});
    ASSERT_TRUE(kwrite.waitForStarted());
    const auto kwriteWindow = [](const test::HeadlessKWin::Window& w) {
        return w.resourceClass.contains(QStringLiteral("kwrite"), Qt::CaseInsensitive);
    };
    ASSERT_TRUE(test::waitFor(
        [&] {
            return kwin->activeIs({}, QStringLiteral("org.kde.kwrite")) || kwin->activeIs({}, QStringLiteral("kwrite"));
        },
        30000))
        << "KWin did not give KWrite the keyboard\n"
        << kwin->activations().join(QLatin1Char('\n')).toStdString();
    dictateByToggle();
    // Once the paste changed the document (KWrite marks its title), it is saved as the user saves it, then read.
    const auto modified = [&] {
        QList<test::HeadlessKWin::Window> all;
        QRect area;
        QString error;
        if (!kwin->windows(&all, &area, &error))
            return false;
        for (const auto& w : all)
            if (kwriteWindow(w) && w.caption.contains(u'*'))
                return true;
        return false;
    };
    ASSERT_TRUE(test::waitFor(modified, 60000)) << app->log().toStdString();
    const auto saved = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    PlasmaSeat seat(kwin->busAddress());
    ASSERT_TRUE(seat.start(&why)) << why.toStdString();
    ASSERT_TRUE(seat.press({keysymControl, 's'}));
    ASSERT_TRUE(test::waitFor([&] { return saved().size() > typed.size() + 20; }, 30000))
        << saved().toStdString() << "\n"
        << app->log().toStdString();
    spacedAfter(typed, saved().trimmed());
    kwrite.terminate();
    kwrite.waitForFinished(10000);
    app.reset();
}

// With the desktop's background active (no window has the focus), the dictation sends no keys there, which would
// have the desktop offer to save the clipboard as a file: the text stays on the clipboard and the bar says why.
TEST_F(DictationPlasmaRoad, WithTheDesktopActiveNothingIsPastedAndTheTextStaysOnTheClipboard)
{
    kwin = std::make_unique<test::HeadlessKWin>();
    TOLLVANE_START_HEADLESS_KWIN(*kwin);
    QString why;
    ASSERT_TRUE(kwin->watchActivations(&why)) << why.toStdString();
    QString display;
    ASSERT_TRUE(test::waitFor([&] { return !(display = kwin->xwaylandDisplay()).isEmpty(); }, 30000))
        << "KWin started no Xwayland";
    adjustEnvironment = [this, display](QProcessEnvironment& env) {
        kwin->into(env);
        env.insert(QStringLiteral("DISPLAY"), display);
    };
    launch(false);
    ASSERT_TRUE(test::waitFor(
        [&] { return mainWindowActivated() && app->log().contains(QStringLiteral("dictation bar: shown")); }, 30000))
        << app->log().toStdString();
    ShellWindow desktop(session(), display, QStringLiteral("desktop"), 1280, 800);
    ASSERT_TRUE(desktop.mapped()) << desktop.said().toStdString();
    // GTK says it mapped the window once it asked to; KWin manages it later, on a loaded machine after a script run
    // at once had found no desktop to activate.
    QList<test::HeadlessKWin::Window> all;
    ASSERT_TRUE(test::waitFor(
        [&] {
            QRect area;
            return kwin->windows(&all, &area, &why) && std::any_of(all.cbegin(), all.cend(), [](const auto& w) {
                return w.caption.startsWith(QLatin1String("Test desktop"));
            });
        },
        20000))
        << "KWin never managed the desktop: " << why.toStdString();
    ASSERT_TRUE(runScript(
        QStringLiteral("tollvane-road-activate-desktop"), QStringLiteral("if (all[i].desktopWindow)\n"), &why))
        << why.toStdString();
    ASSERT_TRUE(test::waitFor([&] { return kwin->activeIs(QStringLiteral("Test desktop")); }, 20000))
        << "KWin did not activate the desktop\n"
        << kwin->activations().join(QLatin1Char('\n')).toStdString();
    dictateByToggle();
    ASSERT_TRUE(test::waitFor(
        [&] { return app->log().contains(QStringLiteral("the desktop or a panel has the focus, nothing posted")); },
        60000))
        << app->log().toStdString();
    QProcess clipboard;
    clipboard.setProcessEnvironment(session());
    clipboard.start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")});
    ASSERT_TRUE(clipboard.waitForFinished(test::scaledMs(10000)));
    EXPECT_LE(test::wordErrorRate(kSentence, QString::fromUtf8(clipboard.readAllStandardOutput())),
        test::kCapturedSentenceBound)
        << "the text is left on the clipboard";
    app.reset();
}

// The window the dictation began in is the only one its keys may go to: another brought to the front before the
// paste (the first paste of a launch waits for the desktop's answer) gets nothing, and the text stays on the
// clipboard.
TEST_F(DictationPlasmaRoad, AWindowBroughtToTheFrontBeforeThePasteGetsNoKeysAndTheTextStaysOnTheClipboard)
{
    REQUIRE_OR_SKIP(!QStandardPaths::findExecutable(QStringLiteral("konsole")).isEmpty(), "konsole is not installed");
    kwin = std::make_unique<test::HeadlessKWin>();
    TOLLVANE_START_HEADLESS_KWIN(*kwin);
    QString why;
    ASSERT_TRUE(kwin->watchActivations(&why)) << why.toStdString();
    adjustEnvironment = [this](QProcessEnvironment& env) { kwin->into(env); };
    if (const QString appearance = qEnvironmentVariable("TOLLVANE_APPEARANCE"); !appearance.isEmpty())
        extraPrefs.insert(QStringLiteral("appearance"), appearance);
    launch(false);
    ASSERT_TRUE(test::waitFor(
        [&] { return mainWindowActivated() && app->log().contains(QStringLiteral("dictation bar: shown")); }, 30000))
        << kwin->activations().join(QLatin1Char('\n')).toStdString() << "\n"
        << app->log().toStdString();
    KonsoleTyping konsole(session());
    ASSERT_TRUE(konsole.started());
    ASSERT_TRUE(test::waitFor([&] { return konsoleActive(); }, 20000))
        << kwin->activations().join(QLatin1Char('\n')).toStdString();
    test::WaylandTextClient field(session(), {}, test::WaylandTextClient::Toolkit::qt);
    ASSERT_TRUE(field.started()) << field.error().toStdString();
    ASSERT_TRUE(activateTheField(&why)) << why.toStdString();
    ASSERT_TRUE(test::waitFor([&] { return kwin->activeIs(fieldCaption); }, 20000))
        << kwin->activations().join(QLatin1Char('\n')).toStdString();
    // Spoken in the field; Konsole comes to the front while the words are spoken, and stays there.
    dictateByToggle([&] {
        QString error;
        ASSERT_TRUE(runScript(QStringLiteral("tollvane-road-activate-konsole"),
            QStringLiteral("if (String(all[i].resourceClass).indexOf('konsole') >= 0)\n"), &error))
            << error.toStdString();
        ASSERT_TRUE(test::waitFor([&] { return konsoleActive(); }, 20000))
            << kwin->activations().join(QLatin1Char('\n')).toStdString();
    });
    ASSERT_TRUE(deliveryEnded()) << app->log().toStdString();
    EXPECT_FALSE(app->log().contains(QStringLiteral("⏱ paste ("))) << app->log().toStdString();
    // The bar says so as soon as Plasma answered, which it does without asking anything: the paste does not wait
    // for the window to come back, under words that say it waits for the desktop.
    ASSERT_TRUE(test::waitFor(
        [&] { return app->log().contains(QStringLiteral("dictation bar: Focus moved, not pasted.")); }, 10000))
        << app->log().toStdString();
    const QString log = app->log();
    const auto loggedAt = [&](const QString& text) {
        const qsizetype at = log.indexOf(text);
        const qsizetype start = at < 0 ? -1 : log.lastIndexOf(QLatin1Char('\n'), at) + 1;
        return at < 0 ? QDateTime()
                      : QDateTime::fromString(log.mid(start, 23), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    };
    const QDateTime asked = loggedAt(QStringLiteral("paste: waits for the desktop's answer"));
    const QDateTime told = loggedAt(QStringLiteral("dictation bar: Focus moved, not pasted."));
    ASSERT_TRUE(asked.isValid() && told.isValid()) << log.toStdString();
    const qint64 waitedMs = asked.msecsTo(told);
    RecordProperty("asked_to_focus_moved_ms", int(waitedMs));
    // Well below the three seconds a wait for the window would add to Plasma's answer, however loaded the machine.
    EXPECT_LT(waitedMs, 2000) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("dictation bar: Waiting for the window"))) << log.toStdString();
    const qsizetype answered = log.indexOf(QStringLiteral("paste: the desktop answered"));
    ASSERT_GE(answered, 0) << log.toStdString();
    EXPECT_LT(log.lastIndexOf(QStringLiteral("dictation bar: Waiting for the desktop")), answered)
        << "the bar still said the paste waits for the desktop after it answered";
    keepPicture(QStringLiteral("plasma-bar-focus-moved"));
    EXPECT_EQ(konsole.typed(), QByteArray()) << "keys went to the window brought to the front";
    EXPECT_EQ(field.text(), QString());
    EXPECT_LE(test::wordErrorRate(kSentence, clipboardText()), test::kCapturedSentenceBound)
        << "the text is left on the clipboard";
    app.reset();
}

// With the session's accessibility on, our own application stands on the accessibility bus beside the others, and its
// objects answer on the very thread that reads the bus before each paste: the read leaves it out, so a dictation's
// words reach the field as soon as with accessibility off.
TEST_F(DictationPlasmaRoad, WithAccessibilityOnTheWordsReachTheFieldAsSoonAsWithItOff)
{
    kwin = std::make_unique<test::HeadlessKWin>();
    TOLLVANE_START_HEADLESS_KWIN(*kwin);
    QString why;
    ASSERT_TRUE(kwin->watchActivations(&why)) << why.toStdString();
    adjustEnvironment = [this](QProcessEnvironment& env) { kwin->into(env); };
    // The fastest of a few dictations into a Qt field, from the stop to the first words there, after one that waits for
    // the desktop's answer to the first paste of a launch.
    const auto fastestReleaseToText = [&]() -> qint64 {
        launch(false);
        EXPECT_TRUE(test::waitFor(
            [&] { return mainWindowActivated() && app->log().contains(QStringLiteral("dictation bar: shown")); },
            30000))
            << app->log().toStdString();
        test::WaylandTextClient field(session(), {}, test::WaylandTextClient::Toolkit::qt);
        EXPECT_TRUE(field.started()) << field.error().toStdString();
        qint64 fastest = std::numeric_limits<qint64>::max();
        for (int i = 0; i < 4 && !HasFailure(); ++i) {
            const qsizetype before = field.text().size();
            dictateIntoTheField();
            QElapsedTimer released;
            released.start();
            EXPECT_TRUE(test::waitFor([&] { return field.text().size() > before; }, 60000)) << app->log().toStdString();
            if (i > 0)
                fastest = std::min(fastest, released.elapsed());
            // Whole before the next dictation, so it follows this one.
            test::waitFor([&] { return field.text().size() > before + 20; }, 60000);
        }
        app.reset();
        return fastest;
    };
    const qint64 off = fastestReleaseToText();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(switchAccessibilityOn(kwin->busAddress())) << "no accessibility bus in the session";
    const qint64 on = fastestReleaseToText();
    ASSERT_FALSE(HasFailure());
    RecordProperty("release_to_text_ms_accessibility_off", int(off));
    RecordProperty("release_to_text_ms_accessibility_on", int(on));
    // Within a fifth, or a tenth of a second where a loaded machine's own spread is more than that: a read that waits
    // on us costs a quarter of a second. On a machine busier still every other application's answer on the
    // accessibility bus slows too, and the tenth grows with the deadlines.
    const qint64 spread = qint64(100 * test::timingScale());
    EXPECT_LE(on, std::max(off * 12 / 10, off + spread)) << "accessibility on " << on << " ms, off " << off << " ms";
}

// With the session's accessibility on, Konsole's terminal tells its screen's text with the caret after the line's end:
// what the caret follows is the line it stands in, so a dictation after a word there is set off by a space.
TEST_F(DictationPlasmaRoad, WithAccessibilityOnADictationAfterAWordAtKonsolesPromptIsSetOffByASpace)
{
    REQUIRE_OR_SKIP(!QStandardPaths::findExecutable(QStringLiteral("konsole")).isEmpty(), "konsole is not installed");
    kwin = std::make_unique<test::HeadlessKWin>();
    TOLLVANE_START_HEADLESS_KWIN(*kwin);
    QString why;
    ASSERT_TRUE(kwin->watchActivations(&why)) << why.toStdString();
    ASSERT_TRUE(switchAccessibilityOn(kwin->busAddress())) << "no accessibility bus in the session";
    adjustEnvironment = [this](QProcessEnvironment& env) { kwin->into(env); };
    launch(false);
    ASSERT_TRUE(test::waitFor(
        [&] { return mainWindowActivated() && app->log().contains(QStringLiteral("dictation bar: shown")); }, 30000))
        << app->log().toStdString();
    KonsoleTyping konsole(session(), QStringLiteral("$ echo hello"));
    ASSERT_TRUE(konsole.started());
    ASSERT_TRUE(test::waitFor([&] { return konsoleActive(); }, 20000))
        << kwin->activations().join(QLatin1Char('\n')).toStdString();
    dictateByToggle();
    ASSERT_TRUE(test::waitFor([&] { return konsole.typed().size() > 20; }, 60000)) << app->log().toStdString();
    const QString typed = QString::fromUtf8(konsole.typed());
    EXPECT_TRUE(typed.startsWith(QLatin1Char(' ')) && !typed.startsWith(QStringLiteral("  "))) << typed.toStdString();
    EXPECT_LE(test::wordErrorRate(kSentence, typed), test::kCapturedSentenceBound) << typed.toStdString();
    app.reset();
}

namespace {

// Our window with a caption starting with `caption`, as KWin shows it, once two looks in a row agree.
std::optional<test::HeadlessKWin::Window> settledWindow(
    test::HeadlessKWin& kwin, qint64 pid, const QString& caption, QRect* workArea)
{
    std::optional<test::HeadlessKWin::Window> last;
    std::optional<test::HeadlessKWin::Window> found;
    test::waitFor(
        [&] {
            QList<test::HeadlessKWin::Window> all;
            QString error;
            if (!kwin.windows(&all, workArea, &error))
                return false;
            std::optional<test::HeadlessKWin::Window> now;
            for (const auto& w : all)
                if (w.pid == pid && w.caption.startsWith(caption))
                    now = w;
            const bool settled = now && last && now->frame == last->frame && now->client == last->client;
            last = now;
            if (settled)
                found = now;
            return settled;
        },
        30000);
    return found;
}

// The frame alone, title bar included: what must stand within the work area.
std::optional<QRect> settledFrame(test::HeadlessKWin& kwin, qint64 pid, const QString& caption, QRect* workArea)
{
    const std::optional<test::HeadlessKWin::Window> window = settledWindow(kwin, pid, caption, workArea);
    return window ? std::optional(window->frame) : std::nullopt;
}

} // namespace

// Below a panel along the top (Qt on Wayland takes the whole screen as available), the meeting's companion and the
// main window after the first run's onboarding stand inside the work area KWin reports, title bars included.
TEST_F(DictationPlasmaRoad, TheCompanionAndTheMainWindowStandInsideTheWorkAreaBelowAPanel)
{
    kwin = std::make_unique<test::HeadlessKWin>();
    TOLLVANE_START_HEADLESS_KWIN(*kwin);
    QString why;
    ASSERT_TRUE(kwin->watchActivations(&why)) << why.toStdString();
    QString display;
    ASSERT_TRUE(test::waitFor([&] { return !(display = kwin->xwaylandDisplay()).isEmpty(); }, 30000))
        << "KWin started no Xwayland";
    if (const QString appearance = qEnvironmentVariable("TOLLVANE_APPEARANCE"); !appearance.isEmpty())
        extraPrefs.insert(QStringLiteral("appearance"), appearance);
    ShellWindow panel(session(), display, QStringLiteral("panel"), 1280, 48);
    ASSERT_TRUE(panel.mapped()) << panel.said().toStdString();
    QRect area;
    QList<test::HeadlessKWin::Window> all;
    ASSERT_TRUE(test::waitFor([&] { return kwin->windows(&all, &area, &why) && area.top() == 48; }, 20000))
        << "KWin keeps no room for the panel: " << why.toStdString() << " " << area.y();
    adjustEnvironment = [this, display](QProcessEnvironment& env) {
        kwin->into(env);
        env.insert(QStringLiteral("DISPLAY"), display);
    };
    launch(false);
    ASSERT_TRUE(test::waitFor(
        [&] { return mainWindowActivated() && app->log().contains(QStringLiteral("dictation bar: shown")); }, 30000))
        << app->log().toStdString();
    const std::optional<QRect> main = settledFrame(*kwin, app->pid(), QStringLiteral("Tollvane"), &area);
    ASSERT_TRUE(main.has_value());
    keepPicture(QStringLiteral("plasma-main-window"));
    EXPECT_TRUE(area.contains(*main)) << "main window " << main->x() << "," << main->y() << " " << main->width() << "x"
                                      << main->height();
    // The meeting's key asks for the participants' consent first: Start Recording is the alert's default button.
    PlasmaSeat seat(kwin->busAddress());
    ASSERT_TRUE(seat.start(&why)) << why.toStdString();
    const auto [exitCode, said] = app->runInSession({QStringLiteral("--meeting"), QStringLiteral("toggle")});
    ASSERT_EQ(exitCode, 0) << said.toStdString();
    ASSERT_TRUE(test::waitFor(
        [&] {
            seat.press({keysymReturn});
            return test::waitFor([&] { return app->log().contains(QStringLiteral("meeting: recording")); }, 3000);
        },
        60000))
        << kwin->activations().join(QLatin1Char('\n')).toStdString() << "\n"
        << app->log().toStdString();
    std::optional<QRect> companion;
    ASSERT_TRUE(test::waitFor(
        [&] { return (companion = settledFrame(*kwin, app->pid(), QStringLiteral("Meeting"), &area)).has_value(); },
        60000))
        << app->log().toStdString();
    keepPicture(QStringLiteral("plasma-companion"));
    EXPECT_TRUE(area.contains(*companion))
        << "companion " << companion->x() << "," << companion->y() << " " << companion->width() << "x"
        << companion->height() << " in " << area.x() << "," << area.y() << " " << area.width() << "x" << area.height();
    app->runInSession({QStringLiteral("--meeting"), QStringLiteral("toggle")});
    app.reset();
}

// The first run on Plasma, walked with the seat's pointer and keyboard: KWin places the onboarding's narrow window in
// the screen's middle, and the library's wider window it grows into at the end still stands within the screen.
TEST_F(DictationPlasmaRoad, AfterTheFirstRunsOnboardingTheMainWindowStandsWithinTheScreen)
{
    kwin = std::make_unique<test::HeadlessKWin>();
    TOLLVANE_START_HEADLESS_KWIN(*kwin);
    QString why;
    ASSERT_TRUE(kwin->watchActivations(&why)) << why.toStdString();
    const QString home = test::makeTempDir(QStringLiteral("first-run-home"));
    vault = home + QStringLiteral("/notes");
    QDir().mkpath(vault);
    // Claude Code is where the onboarding looks for it.
    QDir().mkpath(home + QStringLiteral("/.local/bin"));
    ASSERT_TRUE(QFile::link(fakeClaude.path(), home + QStringLiteral("/.local/bin/claude")));
    const QString mapPath = home + QStringLiteral("/widget-map.txt");
    adjustEnvironment = [this, mapPath](QProcessEnvironment& env) {
        kwin->into(env);
        env.insert(QStringLiteral("TOLLVANE_WIDGET_MAP"), mapPath);
    };
    // Nothing but the appearance the run asks for.
    QJsonObject prefs;
    if (const QString appearance = qEnvironmentVariable("TOLLVANE_APPEARANCE"); !appearance.isEmpty())
        prefs.insert(QStringLiteral("appearance"), appearance);
    app = std::make_unique<Application>(home, x->display(), pulse.serverAddress(), prefs, adjustEnvironment);
    ASSERT_TRUE(app->waitUntilLaunched()) << app->log().toStdString();
    PlasmaSeat seat(kwin->busAddress());
    ASSERT_TRUE(seat.start(&why)) << why.toStdString();
    const auto shown = [&] { return road::ShownMap(road::readText(mapPath)); };
    const auto object = [](const QString& name) {
        return [name](const road::Shown& s) {
            return s.kind == QLatin1String("widget") && s.object == name && !s.rect.isEmpty();
        };
    };
    QRect area;
    // Clicks the middle of the widget where KWin shows our window now: Qt on Wayland knows no window's place. The
    // widget's place is within Qt's window, which is KWin's client rectangle, below the title bar of the frame.
    const auto click = [&](const QString& name) {
        std::optional<road::Shown> widget;
        if (!test::waitFor([&] { return (widget = shown().first(object(name))).has_value(); }, 20000))
            return false;
        test::waitFor([] { return false; }, 400);
        widget = shown().first(object(name));
        const std::optional<road::Shown> window = shown().first([&](const road::Shown& s) {
            return widget && s.kind == QLatin1String("window") && s.window == widget->window;
        });
        const std::optional<test::HeadlessKWin::Window> shownByKWin
            = settledWindow(*kwin, app->pid(), QStringLiteral("Tollvane"), &area);
        if (!widget || !window || !shownByKWin)
            return false;
        const bool clicked = seat.click(shownByKWin->client.topLeft() + (widget->center() - window->rect.topLeft()));
        test::waitFor([] { return false; }, 300);
        return clicked;
    };
    const auto page = [&](const QString& name) {
        return test::waitFor([&] { return shown().first(object(name)).has_value(); }, 20000);
    };
    ASSERT_TRUE(page(QStringLiteral("onboarding.welcome"))) << app->log().toStdString();
    const std::optional<QRect> onboarding = settledFrame(*kwin, app->pid(), QStringLiteral("Tollvane"), &area);
    ASSERT_TRUE(onboarding.has_value());
    ASSERT_TRUE(click(QStringLiteral("onboardingPrimary")));
    ASSERT_TRUE(page(QStringLiteral("onboarding.provision_ai"))) << road::readText(mapPath).toStdString();
    ASSERT_TRUE(click(QStringLiteral("providerCard.claude")));
    ASSERT_TRUE(test::waitFor(
        [&] {
            const auto next = shown().first(object(QStringLiteral("onboardingPrimary")));
            return next && !next->has(QStringLiteral("disabled"));
        },
        20000))
        << road::readText(mapPath).toStdString();
    ASSERT_TRUE(click(QStringLiteral("onboardingPrimary")));
    ASSERT_TRUE(page(QStringLiteral("onboarding.vault")));
    ASSERT_TRUE(click(QStringLiteral("vaultFolderField")));
    ASSERT_TRUE(seat.press({0xffe1, 0x60})); // "~" is Shift and the grave key
    for (const char c : QByteArray("/notes"))
        ASSERT_TRUE(seat.press({int(c)}));
    ASSERT_TRUE(test::waitFor(
        [&] {
            const auto next = shown().first(object(QStringLiteral("onboardingPrimary")));
            return next && !next->has(QStringLiteral("disabled"));
        },
        20000))
        << road::readText(mapPath).toStdString();
    ASSERT_TRUE(click(QStringLiteral("onboardingPrimary")));
    ASSERT_TRUE(page(QStringLiteral("onboarding.permissions")));
    // What the step says Plasma does with the paste keys, once its rows are read.
    if (!qEnvironmentVariableIsEmpty("TOLLVANE_SCREENSHOTS")) {
        test::waitFor(
            [&] {
                return shown()
                    .first([](const road::Shown& s) {
                        return s.object == QLatin1String("permissionState") && s.text != QStringLiteral("Checking…");
                    })
                    .has_value();
            },
            20000);
        keepPicture(QStringLiteral("plasma-permissions"));
    }
    ASSERT_TRUE(click(QStringLiteral("onboardingPrimary")));
    ASSERT_TRUE(page(QStringLiteral("onboarding.account")));
    ASSERT_TRUE(click(QStringLiteral("continueWithoutAccount")));
    ASSERT_TRUE(page(QStringLiteral("onboarding.done")));
    ASSERT_TRUE(click(QStringLiteral("onboardingPrimary")));
    ASSERT_TRUE(
        test::waitFor([&] { return app->log().contains(QStringLiteral("main window: showing browser")); }, 20000))
        << app->log().toStdString();
    // Once it has taken the library's size.
    std::optional<QRect> main;
    ASSERT_TRUE(test::waitFor(
        [&] {
            main = settledFrame(*kwin, app->pid(), QStringLiteral("Tollvane"), &area);
            return main && main->width() > onboarding->width();
        },
        30000));
    keepPicture(QStringLiteral("plasma-after-onboarding"));
    EXPECT_TRUE(area.contains(*main)) << "grown from " << onboarding->x() << "," << onboarding->y() << " "
                                      << onboarding->width() << "x" << onboarding->height() << " to " << main->x()
                                      << "," << main->y() << " " << main->width() << "x" << main->height() << " in "
                                      << area.width() << "x" << area.height();
    app.reset();
}
