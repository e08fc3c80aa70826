#include "testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// The real program in a child process, with its own home folder, on the offscreen platform.
class ProgramRun {
public:
    explicit ProgramRun(const QString& home)
        : m_home(home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(TOLLVANE_APP_EXECUTABLE), {});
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
    bool waitForExit() { return m_process.waitForFinished(15000); }
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    QString output() { return QString::fromUtf8(m_process.readAll()); }

private:
    QString m_home;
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
        // The last line reached the log before the hard exit.
        EXPECT_TRUE(run.log().trimmed().endsWith(
            QStringLiteral("applicationWillTerminate: hard-exiting via _exit(0) to skip the static-destructor teardown")))
            << run.log().toStdString();
    }
    EXPECT_FALSE(ProgramRun::logOf(home).contains(QStringLiteral("did not shut down cleanly")));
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
    // Mark the leftover so the next launch's re-arming (an empty marker) can be told from it.
    {
        QFile leftover(home + QStringLiteral("/.local/share/Marrowbeck/crash-sentinel"));
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
        leftover.write("vault");
    }
    ProgramRun next(home);
    ASSERT_TRUE(tollvane::test::waitFor(
        [&] {
            QFile f(next.marker());
            return f.open(QIODevice::ReadOnly) && f.readAll().isEmpty();
        },
        15000));
    next.signal(SIGTERM);
    ASSERT_TRUE(next.waitForExit());
    EXPECT_FALSE(QFile::exists(next.marker()));
    EXPECT_TRUE(next.log().contains(
        QStringLiteral("crash sentinel: previous run did not shut down cleanly (last error area: vault)")))
        << next.log().toStdString();
}
