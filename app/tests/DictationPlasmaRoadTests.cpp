// The dictation road on KDE Plasma's compositor (KWin headless, with Xwayland and Plasma's portals on a session
// bus of its own): a Qt field gets the words; Konsole gets them through Ctrl+Shift+V, never the Ctrl+V a shell reads
// as a quoted insert.
#include "app/tests/AppRoadFixture.h"
#include "testing/HeadlessKWin.h"
#include "testing/WaylandTextClient.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

using namespace tollvane;
using namespace tollvane::approad;

namespace {

const QString fieldCaption = QStringLiteral("Wayland text client");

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
    std::unique_ptr<test::HeadlessKWin> kwin;
};

} // namespace

TEST_F(DictationPlasmaRoad, AQtFieldAndKonsoleGetTheWordsAndKonsoleNeverCtrlV)
{
    REQUIRE_OR_SKIP(!QStandardPaths::findExecutable(QStringLiteral("konsole")).isEmpty(), "konsole is not installed");
    kwin = std::make_unique<test::HeadlessKWin>();
    TOLLVANE_START_HEADLESS_KWIN(*kwin);
    QString why;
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
    ASSERT_TRUE(activateTheField(&why)) << why.toStdString();
    ASSERT_TRUE(test::waitFor([&] { return kwin->activeIs(fieldCaption); }, 20000))
        << kwin->activations().join(QLatin1Char('\n')).toStdString();
    dictateByToggle();
    QElapsedTimer released;
    released.start();
    ASSERT_TRUE(test::waitFor([&] { return !field.text().isEmpty(); }, 60000))
        << kwin->activations().join(QLatin1Char('\n')).toStdString() << "\n"
        << app->log().toStdString();
    // From the stop to the first words in the field, for the run's figures.
    RecordProperty("release_to_text_ms", int(released.elapsed()));
    EXPECT_LE(test::wordErrorRate(kSentence, field.text()), test::kCapturedSentenceBound) << field.text().toStdString();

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

    const QString out = test::makeTempDir(QStringLiteral("konsole")) + QStringLiteral("/typed");
    QProcess konsole;
    QProcessEnvironment env = session();
    env.insert(QStringLiteral("HOME"), test::makeTempDir(QStringLiteral("konsole-home")));
    konsole.setProcessEnvironment(env);
    konsole.start(QStringLiteral("konsole"),
        {QStringLiteral("--nofork"), QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("stty -icanon -echo; exec cat > '%1'").arg(out)});
    ASSERT_TRUE(konsole.waitForStarted());
    ASSERT_TRUE(test::waitFor([&] { return QFile::exists(out); }, 30000));
    ASSERT_TRUE(test::waitFor(
        [&] {
            return kwin->activeIs({}, QStringLiteral("org.kde.konsole"))
                || kwin->activeIs({}, QStringLiteral("konsole"));
        },
        20000))
        << "KWin did not give Konsole the keyboard\n"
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
    konsole.terminate();
    konsole.waitForFinished(10000);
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
