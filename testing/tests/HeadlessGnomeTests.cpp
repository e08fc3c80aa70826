#include "testing/BuildTree.h"
#include "testing/HeadlessGnome.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

using namespace tollvane::test;

namespace {

struct SpawnCase {
    const char* setup;
    bool hangs;
};

void PrintTo(const SpawnCase& spawn, std::ostream* out)
{
    *out << spawn.setup;
}

// Whether process `pid` runs: there, and not a zombie its parent did not collect.
bool running(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
}

class StuckChildReaperTest : public ::testing::TestWithParam<SpawnCase> { };

// A spawner whose child deadlocked before its exec waits for ever: the reaper ends that child and the spawner goes
// on. A child that ran its program is no longer the spawner's program and is left alone.
TEST_P(StuckChildReaperTest, EndsOnlyAChildThatHangsBeforeItsExec)
{
    const SpawnCase spawn = GetParam();
    QProcess spawner;
    spawner.start(QStringLiteral("/usr/bin/python3"),
        {QDir(sourceRoot()).filePath(QStringLiteral("testing/gnome/spawn-with-child-setup.py")),
            QString::fromLatin1(spawn.setup)});
    QByteArray said;
    ASSERT_TRUE(waitFor(
        [&] {
            said += spawner.readAllStandardOutput();
            return said.contains('\n');
        },
        scaledMs(10000)))
        << said.toStdString() << spawner.readAllStandardError().toStdString();
    const qint64 child = said.mid(said.indexOf(' ') + 1, said.indexOf('\n') - said.indexOf(' ') - 1).toLongLong();
    ASSERT_GT(child, 0) << said.toStdString();

    const int hungMs = scaledMs(500);
    bool spawned = false;
    {
        StuckChildReaper reaper(spawner.processId(), hungMs);
        spawned = waitFor(
            [&] {
                said += spawner.readAllStandardOutput();
                return said.contains("spawned");
            },
            scaledMs(10000));
        // Long enough for a child that ran its program to have been ended, were the reaper to take it for hung.
        QThread::msleep(uint(hungMs + 2 * StuckChildReaper::lookMs));
        EXPECT_EQ(reaper.ended(), spawn.hangs ? 1 : 0);
    }
    EXPECT_TRUE(spawned) << said.toStdString();
    EXPECT_EQ(running(child), !spawn.hangs);
    ::kill(pid_t(child), SIGKILL);
    spawner.kill();
    spawner.waitForFinished(5000);
}

INSTANTIATE_TEST_SUITE_P(Spawns, StuckChildReaperTest,
    ::testing::Values(SpawnCase {"deadlock", true}, SpawnCase {"exec", false}),
    [](const auto& info) { return std::string(info.param.hangs ? "HungBeforeExec" : "RanItsProgram"); });

} // namespace

// Headless GNOME started again and again, for a hunt on a starved core: TOLLVANE_GNOME_STARTS starts (5 unless
// set). Not a case of the suite: run it with --gtest_also_run_disabled_tests.
TEST(HeadlessGnomeStarts, DISABLED_EveryTime)
{
    const int asked = qEnvironmentVariableIntValue("TOLLVANE_GNOME_STARTS");
    const int starts = asked > 0 ? asked : 5;
    int failed = 0;
    for (int i = 0; i < starts; ++i) {
        QElapsedTimer took;
        took.start();
        HeadlessGnome gnome;
        std::fprintf(stderr, "start %d: %s in %lld ms %s\n", i + 1, gnome.started() ? "up" : "FAILED",
            static_cast<long long>(took.elapsed()), gnome.error().toLocal8Bit().constData());
        failed += gnome.started() ? 0 : 1;
    }
    EXPECT_EQ(failed, 0) << "of " << starts << " starts";
}
