// Shared main for every test executable: the run never sees the real home folder, and widgets render
// on the offscreen platform.
#include "testing/TestEnv.h"
#include "testing/BuildTree.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {
QTemporaryDir* g_home = nullptr;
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

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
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

ChildTestRun runTestsInChild(const QString& filter, const QStringList& env, bool asOrdinaryUser)
{
    ChildTestRun run;
    QString program = QCoreApplication::applicationFilePath();
    QStringList arguments{QStringLiteral("--gtest_filter=") + filter};
    if (asOrdinaryUser) {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty()) {
            run.notRun = QStringLiteral("setpriv is missing");
            return run;
        }
        arguments.prepend(program);
        arguments = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                        QStringLiteral("--clear-groups")}
            + arguments;
        program = setpriv;
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& variable : env)
        environment.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(program, arguments);
    if (!child.waitForFinished(120000)) {
        run.output = QStringLiteral("the child did not finish: ") + child.errorString();
        return run;
    }
    run.exitCode = child.exitCode();
    run.output = QString::fromUtf8(child.readAll());
    if (run.output.contains(QLatin1String("cannot create a temporary home folder")) || run.exitCode == 127)
        run.notRun = QStringLiteral("an ordinary user cannot run the suite here");
    return run;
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
    QDir().mkpath(home.path() + QStringLiteral("/runtime"));
    QFile::setPermissions(home.path() + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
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
