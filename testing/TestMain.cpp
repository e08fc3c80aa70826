// Shared main for every test executable: the run never sees the real home folder, and widgets render
// on the offscreen platform.
#include "testing/BuildTree.h"
#include "testing/TestEnv.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <utility>

namespace {
QTemporaryDir* g_home = nullptr;

// The generic families the stored pictures were drawn with, first whatever else the machine has: a desktop's own
// packages (Plasma's bring Noto) move fontconfig's choice for "sans-serif", and with it every picture and width.
void pinFonts(const QString& configHome)
{
    QDir().mkpath(configHome + QStringLiteral("/fontconfig"));
    QFile file(configHome + QStringLiteral("/fontconfig/fonts.conf"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QByteArray conf = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n";
    for (const auto& [generic, face] : {std::pair {"sans-serif", "DejaVu Sans"}, {"Sans Serif", "DejaVu Sans"},
             {"serif", "DejaVu Serif"}, {"monospace", "DejaVu Sans Mono"}})
        conf += QByteArray("  <match target=\"pattern\"><test name=\"family\"><string>") + generic
            + "</string></test><edit name=\"family\" mode=\"prepend_first\" binding=\"strong\"><string>" + face
            + "</string></edit></match>\n";
    file.write(conf + "</fontconfig>\n");
}
}

namespace tollvane::test {

QString testHome()
{
    return g_home ? g_home->path() : QString();
}

QString makeTempDir(const QString& prefix)
{
    static int counter = 0;
    QDir root(testHome());
    QString name;
    do {
        name = QStringLiteral("%1-%2").arg(prefix).arg(++counter);
    } while (root.exists(name));
    root.mkpath(name);
    return root.filePath(name);
}

QProcessEnvironment homeEnvironment(const QString& home)
{
    const QString runtime = home + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    pinFonts(home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    return env;
}

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    const qint64 deadline = qint64(timeoutMs * timeScale());
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > deadline)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

QString sourcePath(const QString& relative)
{
    return QDir(sourceRoot()).filePath(relative);
}

namespace {

// Whether an ordinary user may run `path`: every folder above it searchable by others, the file readable and
// runnable by them (a checkout under root's home is not).
bool othersMayRun(const QString& path)
{
    const QFileInfo file(path);
    if (!file.permissions().testFlags(QFileDevice::ReadOther | QFileDevice::ExeOther))
        return false;
    for (QDir dir = file.absoluteDir();;) {
        if (!QFileInfo(dir.absolutePath()).permissions().testFlag(QFileDevice::ExeOther))
            return false;
        if (!dir.cdUp())
            return true;
    }
}

} // namespace

ChildTestRun runTestsInChild(const QString& filter, const QStringList& env, bool asOrdinaryUser)
{
    ChildTestRun run;
    QString program = QCoreApplication::applicationFilePath();
    QStringList arguments {QStringLiteral("--gtest_filter=") + filter};
    if (asOrdinaryUser) {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        arguments.prepend(program);
        if (!setpriv.isEmpty() && othersMayRun(program)) {
            arguments = QStringList {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                            QStringLiteral("--clear-groups")}
                + arguments;
            program = setpriv;
        } else if (!unshare.isEmpty()) {
            arguments = QStringList {QStringLiteral("--user"), QStringLiteral("--map-user=65534"),
                            QStringLiteral("--map-group=65534")}
                + arguments;
            program = unshare;
        } else {
            run.notRun = setpriv.isEmpty() ? QStringLiteral("neither setpriv nor unshare is installed")
                                           : QStringLiteral("nobody may not run ") + arguments.first()
                    + QStringLiteral(" and unshare is not installed");
            return run;
        }
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A sharded run's child runs the tests it is named, not its shard of them.
    environment.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
    environment.remove(QStringLiteral("GTEST_SHARD_INDEX"));
    for (const QString& variable : env)
        environment.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(program, arguments);
    // The child runs whole tests, as much slower as the build runs.
    if (!child.waitForFinished(int(120000 * timingScale()))) {
        run.output = QStringLiteral("the child did not finish: ") + child.errorString();
        return run;
    }
    run.exitCode = child.exitCode();
    run.output = QString::fromUtf8(child.readAll());
    // Only a child that never reached its tests is "not run": one that crashed in them is a failure.
    const bool started = run.output.contains(QLatin1String("[==========] Running"));
    if (!started
        && (run.output.contains(QLatin1String("cannot create a temporary home folder")) || run.exitCode == 126
            || run.exitCode == 127 || run.output.startsWith(QLatin1String("setpriv:"))
            || run.output.startsWith(QLatin1String("unshare:"))))
        run.notRun = QStringLiteral("an ordinary user cannot run the suite here: ")
            + run.output.section(QLatin1Char('\n'), 0, 0).trimmed();
    return run;
}

void runThisTestAsOrdinaryUser()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const ChildTestRun run = runTestsInChild(
        QString::fromLatin1(info->test_suite_name()) + QLatin1Char('.') + QString::fromLatin1(info->name()), {}, true);
    if (!run.notRun.isEmpty())
        GTEST_SKIP() << qPrintable(run.notRun);
    expectChildPassed(run, 1);
}

void expectChildPassed(const ChildTestRun& run, int count)
{
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.output);
    EXPECT_TRUE(run.output.contains(QStringLiteral("[  PASSED  ] %1 test").arg(count))) << qPrintable(run.output);
    EXPECT_FALSE(run.output.contains(QLatin1String("SKIPPED"))) << qPrintable(run.output);
}

} // namespace tollvane::test

int main(int argc, char** argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/tollvane-test-XXXXXX"));
    if (!home.isValid()) {
        fprintf(stderr, "cannot create a temporary home folder\n");
        return 2;
    }
    g_home = &home;
    const QByteArray h = home.path().toUtf8();
    qputenv("HOME", h);
    qputenv("XDG_DATA_HOME", h + "/.local/share");
    qputenv("XDG_CONFIG_HOME", h + "/.config");
    qputenv("XDG_STATE_HOME", h + "/.local/state");
    qputenv("XDG_CACHE_HOME", h + "/.cache");
    qputenv("XDG_RUNTIME_DIR", h + "/runtime");
    pinFonts(home.path() + QStringLiteral("/.config"));
    QDir().mkpath(home.path() + QStringLiteral("/runtime"));
    QFile::setPermissions(home.path() + QStringLiteral("/runtime"),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Marrowbeck"));
    QCoreApplication::setApplicationName(QStringLiteral("Marrowbeck"));
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    g_home = nullptr;
    return rc;
}
