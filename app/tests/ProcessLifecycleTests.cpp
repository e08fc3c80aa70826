#include "app/tests/WindowRoadDriver.h"
#include "graph/GraphExport.h"
#include "search/RetrievalIndex.h"
#include "testing/BuildTree.h"
#include "testing/PrivateSecretService.h"
#include "testing/PrivateSessionBus.h"
#include "testing/PrivateXServer.h"
#include "testing/SanitizerReport.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <algorithm>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <utility>

namespace {

// The real program in a child process, with its own home folder, on the offscreen platform. `beforeStart` is given
// the program's session bus before the program starts (a service the test serves there).
class ProgramRun {
public:
    explicit ProgramRun(const QString& home, const QStringList& arguments = {}, const QString& display = {},
        const std::function<void(const QString& bus)>& beforeStart = {})
        : m_home(home)
    {
        QProcessEnvironment env = tollvane::test::homeEnvironment(home);
        if (display.isEmpty()) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.insert(QStringLiteral("DISPLAY"), display);
        }
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_bus = tollvane::test::PrivateSessionBus::unlessNamed(env);
        if (m_bus && !m_bus->isUp())
            ADD_FAILURE() << "no session bus for the program: " << m_bus->error().toStdString();
        if (beforeStart)
            beforeStart(env.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(tollvane::test::buildPath(QStringLiteral(TOLLVANE_APP_EXECUTABLE)), arguments);
    }
    ~ProgramRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QString marker() const { return m_home + QStringLiteral("/.local/share/Marrowbeck/crash-sentinel"); }
    QString log() const { return logOf(m_home); }
    static QString logOf(const QString& home)
    {
        QFile f(home + QStringLiteral("/.local/state/Marrowbeck/Marrowbeck.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The launch has run once the marker is armed.
    bool waitUntilLaunched()
    {
        return tollvane::test::waitFor([&] { return QFile::exists(marker()); }, 15000);
    }
    void signal(int sig) { ::kill(pid_t(m_process.processId()), sig); }
    bool waitForExit(int ms = 15000) { return m_process.waitForFinished(tollvane::test::scaledMs(ms)); }
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    QString output() { return QString::fromUtf8(m_process.readAll()); }

private:
    QString m_home;
    std::unique_ptr<tollvane::test::PrivateSessionBus> m_bus; // outlives the process
    QProcess m_process;
};

} // namespace

TEST(ProcessLifecycle, ASignalledQuitRunsTerminationAndLeavesNoCrashMarker)
{
    const QString home = tollvane::test::makeTempDir(QStringLiteral("home"));
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        ProgramRun run(home);
        ASSERT_TRUE(run.waitUntilLaunched()) << run.output().toStdString();
        run.signal(sig);
        ASSERT_TRUE(run.waitForExit());
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.exitCode(), 0);
        EXPECT_FALSE(QFile::exists(run.marker()));
        // The last line reached the log, and nothing after it (static teardown included) failed the exit.
        const QString log = run.log();
        EXPECT_TRUE(log.trimmed().endsWith(
            QStringLiteral("applicationWillTerminate: write queues drained, leaving the event loop for a normal exit")))
            << log.right(600).toStdString();
    }
    EXPECT_FALSE(ProgramRun::logOf(home).contains(QStringLiteral("did not shut down cleanly")));
}

TEST(ProcessLifecycle, AQuitWhileTheSpeechModelLoadsAndWarmsUpEndsCleanly)
{
    // Onboarded with a vault, so the launch loads the speech model and warms it up; the quit lands in the middle.
    const QString home = tollvane::test::makeTempDir(QStringLiteral("home"));
    const QString vault = home + QStringLiteral("/Vault");
    QDir().mkpath(vault);
    QDir().mkpath(home + QStringLiteral("/.config/Marrowbeck"));
    QFile prefs(home + QStringLiteral("/.config/Marrowbeck/preferences.json"));
    ASSERT_TRUE(prefs.open(QIODevice::WriteOnly));
    prefs.write(QStringLiteral("{\"hasOnboarded\": true, \"vaultFolderPath\": \"%1\"}").arg(vault).toUtf8());
    prefs.close();
    ProgramRun run(home);
    ASSERT_TRUE(tollvane::test::waitFor([&] { return run.log().contains(QStringLiteral("Whisper: loading")); }, 20000))
        << run.log().toStdString();
    run.signal(SIGTERM);
    ASSERT_TRUE(run.waitForExit()) << run.log().toStdString();
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << run.output().toStdString();
    EXPECT_EQ(run.exitCode(), 0) << run.output().toStdString();
    EXPECT_FALSE(QFile::exists(run.marker()));
    const QString log = run.log();
    EXPECT_TRUE(log.trimmed().endsWith(
        QStringLiteral("applicationWillTerminate: write queues drained, leaving the event loop for a normal exit")))
        << log.right(600).toStdString();
}

// A keychain that never answers (a hung keyring daemon) while the launch's key read waits on it: the quit neither
// waits out the read nor tears Qt's D-Bus down under the call still stuck in the service. It ends at once with
// status 0 and no crash marker, its settings written, also in the sanitizer build, whose checks ran at that end.
TEST(ProcessLifecycle, AQuitWhileAKeychainReadWaitsOnASilentServiceEndsAtOnceWithStatusZero)
{
    const QString home = tollvane::test::makeTempDir(QStringLiteral("home"));
    std::unique_ptr<tollvane::test::SilentSecretService> keyring;
    ProgramRun run(home, {}, {},
        [&](const QString& bus) { keyring = std::make_unique<tollvane::test::SilentSecretService>(bus); });
    ASSERT_TRUE(keyring && keyring->isUp());
    ASSERT_TRUE(run.waitUntilLaunched()) << run.output().toStdString();
    // The cleanup health's key read has reached the service and waits there.
    ASSERT_TRUE(tollvane::test::waitFor([&] { return keyring->callsTaken() > 0; }, 15000)) << run.log().toStdString();
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    run.signal(SIGTERM);
    ASSERT_TRUE(run.waitForExit(30000)) << run.log().toStdString();
    const qint64 took = sinceSignal.elapsed();
    const QString printed = run.output();
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << printed.toStdString();
    EXPECT_EQ(run.exitCode(), 0) << printed.toStdString();
    tollvane::test::expectNoSanitizerReport(printed, "the program");
    EXPECT_LT(took, tollvane::test::scaledMs(4000)) << "the quit waited " << took << " ms on the keychain";
    EXPECT_FALSE(QFile::exists(run.marker()));
    // The termination ran to its last line, the notes and settings written before it, and nothing ran after the end's.
    const QString last = run.log().trimmed().section(QLatin1Char('\n'), -1).section(QLatin1Char(' '), 2);
    EXPECT_TRUE(
        last.startsWith(QStringLiteral("applicationWillTerminate: ")) || last.startsWith(QStringLiteral("quit: ")))
        << run.log().right(600).toStdString();
}

TEST(ProcessLifecycle, AKilledRunLeavesTheMarkerForTheNextLaunch)
{
    const QString home = tollvane::test::makeTempDir(QStringLiteral("home"));
    {
        ProgramRun run(home);
        ASSERT_TRUE(run.waitUntilLaunched()) << run.output().toStdString();
        run.signal(SIGKILL);
        ASSERT_TRUE(run.waitForExit());
        EXPECT_TRUE(QFile::exists(run.marker()));
    }
    // Mark the leftover so the next launch's re-arming can be told from it.
    {
        QFile leftover(home + QStringLiteral("/.local/share/Marrowbeck/crash-sentinel"));
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
        leftover.write("vault");
    }
    ProgramRun next(home);
    // Re-armed means the leftover is gone: empty, or already naming this run's own error area (a fresh home's
    // cleanup check can write one a moment after the re-arm).
    ASSERT_TRUE(tollvane::test::waitFor(
        [&] {
            QFile f(next.marker());
            return f.open(QIODevice::ReadOnly) && f.readAll() != "vault";
        },
        15000));
    next.signal(SIGTERM);
    ASSERT_TRUE(next.waitForExit());
    EXPECT_FALSE(QFile::exists(next.marker()));
    EXPECT_TRUE(next.log().contains(
        QStringLiteral("crash sentinel: previous run did not shut down cleanly (last error area: vault)")))
        << next.log().toStdString();
}

namespace {

// The title of the display's active window, through the window manager's EWMH properties.
QString activeWindowTitle(const QString& display)
{
    auto run = [&](const QStringList& args) {
        QProcess xprop;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        xprop.setProcessEnvironment(env);
        xprop.start(QStringLiteral("xprop"), args);
        xprop.waitForFinished(5000);
        return QString::fromUtf8(xprop.readAllStandardOutput());
    };
    const QString active = run({QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
    const qsizetype at = active.indexOf(QStringLiteral("0x"));
    if (at < 0)
        return {};
    const QString id = active.mid(at).section(QLatin1Char(','), 0, 0).trimmed();
    if (id == QLatin1String("0x0"))
        return {};
    const QString name = run({QStringLiteral("-id"), id, QStringLiteral("_NET_WM_NAME")});
    return name.section(QLatin1Char('"'), 1, 1);
}

} // namespace

// The real program on a display of its own: the window by the content rule, then a second start, a link and a
// Markdown file from the command line, each handed to the running copy.
TEST(ProcessLifecycle, ASecondStartHandsItsLinksAndFilesToTheRunningCopyAndLeaves)
{
    tollvane::test::PrivateXServer x({.windowManager = true});
    TOLLVANE_START_PRIVATE_X(x);
    const QString home = tollvane::test::makeTempDir(QStringLiteral("home"));
    ProgramRun first(home, {}, x.display());
    ASSERT_TRUE(first.waitUntilLaunched()) << first.output().toStdString();
    // Not onboarded yet: the window shows onboarding, and it is the active window.
    ASSERT_TRUE(tollvane::test::waitFor(
        [&] { return first.log().contains(QStringLiteral("main window: showing onboarding")); }, 15000))
        << first.log().toStdString();
    EXPECT_TRUE(
        tollvane::test::waitFor([&] { return activeWindowTitle(x.display()) == QLatin1String("Tollvane"); }, 15000))
        << activeWindowTitle(x.display()).toStdString();

    const QString notes = tollvane::test::makeTempDir(QStringLiteral("notes"));
    const QString note = notes + QStringLiteral("/Plan.md");
    {
        QFile f(note);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("# Plan\n");
    }
    const struct {
        QStringList arguments;
        const char* expected;
    } starts[] = {
        {{}, "single instance: another start asked for the main window"},
        {{QStringLiteral("tollvane://capture?text=hello")}, "second-brain: capture link refused, module is off"},
        {{note}, "open-file event: Plan.md"},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.expected);
        ProgramRun second(home, start.arguments, x.display());
        ASSERT_TRUE(second.waitForExit());
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0) << second.output().toStdString();
        EXPECT_TRUE(
            tollvane::test::waitFor([&] { return first.log().contains(QString::fromLatin1(start.expected)); }, 10000))
            << first.log().toStdString();
    }
    // One copy ran all along: it still holds the marker, and nobody found an unclean previous run.
    EXPECT_TRUE(QFile::exists(first.marker()));
    EXPECT_FALSE(first.log().contains(QStringLiteral("did not shut down cleanly")));
    EXPECT_EQ(first.log().count(QStringLiteral("main window: showing")), 1);
    EXPECT_FALSE(first.log().contains(QStringLiteral("/Plan.md"))); // the file's name only, never its folder

    first.signal(SIGTERM);
    ASSERT_TRUE(first.waitForExit());
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(first.marker()));
}

namespace {

// The files made from the notes (the graph and the copilot's digests) of a vault, as a test reads them.
struct DerivedFiles {
    QString graph, digests;
    explicit DerivedFiles(const QString& vault)
        : graph(vault + QStringLiteral("/.tollvane/graph.json"))
        , digests(vault + QStringLiteral("/.tollvane/retrieval.json"))
    {
    }
    bool links(const char* source) const
    {
        const auto read = tollvane::GraphExport::decode(tollvane::road::readText(graph).toUtf8());
        return read && std::any_of(read->edges.begin(), read->edges.end(), [&](const tollvane::GraphEdge& e) {
            return e.relation == "references" && e.sourceFile == source;
        });
    }
    bool digestHas(const QString& path, const QString& term) const
    {
        const auto index = tollvane::RetrievalIndex::decode(tollvane::road::readText(digests).toUtf8());
        return index && std::any_of(index->digests.begin(), index->digests.end(), [&](const tollvane::NoteDigest& d) {
            return d.path == path && d.terms.contains(term);
        });
    }
    std::pair<QDateTime, QDateTime> written() const
    {
        return {QFileInfo(graph).lastModified(), QFileInfo(digests).lastModified()};
    }
};

// A home and a vault of one note for the quit's roads, and the preferences that open the vault.
struct QuitRoadVault {
    QString home = tollvane::test::makeTempDir(QStringLiteral("home"));
    QString vault = tollvane::test::makeTempDir(QStringLiteral("vault"));
    QString plan = vault + QStringLiteral("/Plan.md");
    DerivedFiles files {vault};
    QJsonObject prefs {{"hasOnboarded", true}, {"vaultFolderPath", vault}, {"firstRunNoteWritten", true}};
    bool planted() const { return tollvane::road::writeText(plan, "---\ntitle: Plan\n---\nCall the team\n"); }
};

// The launch's rebuild has taken its course: its last step plans the semantic index, which says so.
qsizetype plansLogged(const tollvane::road::RoadApp& app)
{
    return app.log().count(QStringLiteral("semantic index: "));
}

// A launch after a quit that left the files current writes neither of them once its rebuild has run.
void expectTheNextLaunchWritesNeither(
    const QString& home, const QString& display, const QJsonObject& prefs, const DerivedFiles& files)
{
    using namespace tollvane::road;
    const auto before = files.written();
    tollvane::test::waitFor([] { return false; }, 20); // past the file system's time resolution
    RoadApp next(home, display, prefs);
    const qsizetype plans = plansLogged(next);
    next.start();
    ASSERT_TRUE(next.waitUntilShown()) << next.dump();
    ASSERT_TRUE(tollvane::test::waitFor([&] { return plansLogged(next) > plans; }, uiBudget(30000))) << next.dump();
    EXPECT_EQ(files.written(), before);
    EXPECT_TRUE(next.quit()) << next.output().toStdString();
}

} // namespace

// An edit typed just before Ctrl+Q is saved first, and the graph and the copilot's digests are then made from the
// note as saved: the quit wrote the digests before the note's last save (or held the change back for good), and the
// next launch wrote them whole again. Now the files hold the edit after the quit, and the next launch writes neither.
TEST(ProcessLifecycle, AnEditTypedJustBeforeCtrlQReachesTheFilesBesideTheNotesAndTheNextLaunchWritesNeither)
{
    using namespace tollvane::road;
    tollvane::test::PrivateXServer x({.windowManager = true});
    TOLLVANE_START_PRIVATE_X(x);
    Desk desk(x.display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    const QuitRoadVault v;
    ASSERT_TRUE(v.planted());
    ASSERT_TRUE(writeText(v.vault + QStringLiteral("/Notes.md"), "---\ntitle: Notes\n---\nLoose notes\n"));
    {
        RoadApp app(v.home, x.display(), v.prefs);
        app.start({v.plan});
        ASSERT_TRUE(app.waitUntilShown()) << app.dump();
        ASSERT_TRUE(tollvane::test::waitFor(
            [&] { return v.files.digestHas(QStringLiteral("Plan.md"), QStringLiteral("team")); }, uiBudget(30000)))
            << app.dump();
        ASSERT_FALSE(v.files.links("Plan.md"));
        ASSERT_TRUE(app.waitShown(
            [](const Shown& s) {
                return s.kind == QLatin1String("widget")
                    && (s.cls == QLatin1String("DropAwareTextView")
                        || s.cls == QLatin1String("MarkdownTextView2HostTextView"))
                    && s.has("focus");
            },
            20000))
            << app.dump();
        desk.chord(Desk::kEnd, {Desk::kControl});
        desk.type(QStringLiteral(" zebra [[Notes]]"));
        desk.chord('q', {Desk::kControl});
        ASSERT_TRUE(app.waitLeft()) << app.dump();
    }
    EXPECT_TRUE(readText(v.plan).contains(QStringLiteral("Call the team zebra [[Notes]]")))
        << readText(v.plan).toStdString();
    EXPECT_TRUE(v.files.digestHas(QStringLiteral("Plan.md"), QStringLiteral("zebra")))
        << readText(v.files.digests).left(2000).toStdString();
    EXPECT_TRUE(v.files.links("Plan.md"));
    expectTheNextLaunchWritesNeither(v.home, x.display(), v.prefs, v.files);
}

// A note written from outside that the window has just shown, then Ctrl+Q: the files beside the notes hold it once
// the quit is done (a small vault's fit the quit's time), so the next launch writes neither.
TEST(ProcessLifecycle, AnOutsideNoteShownJustBeforeCtrlQReachesTheFilesBesideTheNotesAndTheNextLaunchWritesNeither)
{
    using namespace tollvane::road;
    tollvane::test::PrivateXServer x({.windowManager = true});
    TOLLVANE_START_PRIVATE_X(x);
    Desk desk(x.display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    const QuitRoadVault v;
    ASSERT_TRUE(v.planted());
    {
        RoadApp app(v.home, x.display(), v.prefs);
        const qsizetype plans = plansLogged(app);
        app.start();
        ASSERT_TRUE(app.waitUntilShown()) << app.dump();
        ASSERT_TRUE(tollvane::test::waitFor([&] { return plansLogged(app) > plans; }, uiBudget(30000))) << app.dump();
        const auto row = [](const char* title) {
            return [title](const Shown& s) { return s.kind == QLatin1String("row") && s.name == QLatin1String(title); };
        };
        const auto allNotes = app.waitShown([](const Shown& s) {
            return s.kind == QLatin1String("item") && s.object == QLatin1String("sidebarEntries")
                && s.name == QLatin1String("All Notes");
        });
        ASSERT_TRUE(allNotes) << app.dump();
        desk.click(allNotes->center());
        ASSERT_TRUE(app.waitShown(row("Plan"))) << app.dump();
        ASSERT_TRUE(
            writeText(v.vault + QStringLiteral("/Outside.md"), "---\ntitle: Outside\n---\nWalrus, see [[Plan]]\n"));
        ASSERT_TRUE(app.waitShown(row("Outside"), 20000)) << app.dump();
        desk.chord('q', {Desk::kControl});
        ASSERT_TRUE(app.waitLeft()) << app.dump();
    }
    EXPECT_TRUE(v.files.links("Outside.md")) << readText(v.files.graph).left(2000).toStdString();
    EXPECT_TRUE(v.files.digestHas(QStringLiteral("Outside.md"), QStringLiteral("walrus")))
        << readText(v.files.digests).left(2000).toStdString();
    expectTheNextLaunchWritesNeither(v.home, x.display(), v.prefs, v.files);
}
