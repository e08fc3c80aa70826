// The real program on a private X server with a window manager: a note opened from outside takes the keyboard,
// typing through XTest edits it, the pause after typing saves it without quitting, and quitting writes what was
// typed after that.
#include "platform/x11/X11Connection.h"
#include "testing/PrivateXServer.h"
#include "testing/TestEnv.h"
#include "testing/XTestKeys.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>


namespace {

QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void type(tollvane::X11Connection& x, const QString& text)
{
    for (const QChar c : text) {
        const unsigned keysym = c == QLatin1Char(' ') ? 0x20 : c.toLower().unicode();
        tollvane::test::tapKey(x.connection(), x.keycodesFor(keysym).value(0));
    }
}

} // namespace

TEST(MainWindowEndToEnd, ANoteOpenedFromOutsideIsAutosavedWhileOpenAndSavedAtQuit)
{
    tollvane::test::PrivateXServer x({.windowManager = true});
    TOLLVANE_START_PRIVATE_X(x);
    const QString home = tollvane::test::makeTempDir(QStringLiteral("home"));
    const QString vault = tollvane::test::makeTempDir(QStringLiteral("vault"));
    QDir().mkpath(vault + QStringLiteral("/Projects"));
    const QString note = vault + QStringLiteral("/Projects/Plan.md");
    {
        QFile f(note);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("---\ntitle: Plan\n---\nThe plan\n");
    }
    const QString prefs = home + QStringLiteral("/.config/Marrowbeck/preferences.json");
    QDir().mkpath(QFileInfo(prefs).absolutePath());
    {
        QFile f(prefs);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(QJsonObject{{"hasOnboarded", true}, {"vaultFolderPath", vault}}).toJson());
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    for (const auto& [name, sub] : {std::pair{"XDG_DATA_HOME", "/.local/share"}, std::pair{"XDG_CONFIG_HOME", "/.config"},
             std::pair{"XDG_STATE_HOME", "/.local/state"}, std::pair{"XDG_CACHE_HOME", "/.cache"}})
        env.insert(QString::fromLatin1(name), home + QString::fromLatin1(sub));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QStringLiteral(TOLLVANE_APP_EXECUTABLE), {note});
    const QString log = home + QStringLiteral("/.local/state/Marrowbeck/Marrowbeck.log");
    ASSERT_TRUE(tollvane::test::waitFor(
        [&] { return readText(log).contains(QStringLiteral("main window: showing browser")); }, 20000))
        << readText(log).toStdString() << app.readAll().toStdString();

    QString error;
    auto typist = tollvane::X11Connection::open(x.display().toLatin1().constData(), &error);
    ASSERT_TRUE(typist) << error.toStdString();
    // The note opens and takes the keyboard once the scan has found it; keep typing until a key lands.
    tollvane::test::waitFor([] { return false; }, 2500);
    type(*typist, QStringLiteral(" typed"));
    // The autosave writes it half a second after the last key, with the application still running.
    EXPECT_TRUE(tollvane::test::waitFor([&] { return readText(note).contains(QStringLiteral("The plan typed")); }, 1500))
        << readText(note).toStdString();
    EXPECT_EQ(app.state(), QProcess::Running);
    type(*typist, QStringLiteral(" more"));

    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(15000));
    EXPECT_EQ(app.exitCode(), 0) << app.readAll().toStdString();
    // Typed just before the quit, inside the pause: the termination flush writes it.
    EXPECT_TRUE(readText(note).contains(QStringLiteral("The plan typed more"))) << readText(note).toStdString();
    app.kill();
}
