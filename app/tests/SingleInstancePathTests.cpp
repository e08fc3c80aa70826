#include "app/SingleInstance.h"
#include "testing/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tollvane;

// Without a usable runtime folder the socket went straight into the shared temp folder under a name anyone can
// work out, where another local user could sit on it first. It goes into a 0700 folder of this user's instead.
TEST(SingleInstancePath, WithoutARuntimeFolderTheSocketLivesInAPrivateFolderOfOurs)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "only root can hand the runtime folder to another user, which makes it unusable";
    // A runtime folder of another user, and the temporary one Qt falls back to taken by another user too.
    const QString foreign = test::makeTempDir(QStringLiteral("foreign-runtime"));
    ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    const QString temp = test::makeTempDir(QStringLiteral("shared-tmp"));
    const QString taken = temp + QStringLiteral("/runtime-") + qEnvironmentVariable("USER", QStringLiteral("root"));
    ASSERT_TRUE(QDir().mkpath(taken));
    ASSERT_EQ(::chown(QFile::encodeName(taken).constData(), 65534, 65534), 0);
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(foreign));
    qputenv("TMPDIR", QFile::encodeName(temp));
    const QString name = SingleInstance::serverName(test::makeTempDir(QStringLiteral("support")));
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
    oldTemp.isEmpty() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", oldTemp);

    const QString folder = QFileInfo(name).absolutePath();
    EXPECT_NE(QDir(folder).canonicalPath(), QDir(temp).canonicalPath()) << name.toStdString();
    EXPECT_FALSE(folder.startsWith(taken)) << name.toStdString();
    EXPECT_FALSE(folder.startsWith(foreign)) << name.toStdString();
    struct stat st { };
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0) << folder.toStdString();
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The lock was left with the umask's rights (0644) where every other file of the program is 0600.
TEST(SingleInstancePath, TheInstanceLockIsTheUsersAlone)
{
    const QString support = test::makeTempDir(QStringLiteral("support"));
    const mode_t old = ::umask(022);
    SingleInstance instance(support);
    const auto role = instance.claim({});
    ::umask(old);
    ASSERT_EQ(role, SingleInstance::Role::primary) << instance.error().toStdString();
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(support + QStringLiteral("/instance.lock")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    instance.stopListening();
}

// A copy quitting keeps the lock while it gives its memory back (seconds with a large vault), past the moment its
// window went away. A start then failed with "does not answer" after five seconds; it waits and becomes the running
// copy. The quitting copy is this test run again in a child, holding on for longer than that.
TEST(SingleInstanceQuit, AStartWhileTheRunningCopyQuitsBecomesTheRunningCopy)
{
    const QString childDir = qEnvironmentVariable("TOLLVANE_INSTANCE_QUITTING");
    if (!childDir.isEmpty()) {
        SingleInstance quitting(childDir);
        ASSERT_EQ(quitting.claim({}), SingleInstance::Role::primary);
        quitting.stopListening();
        std::printf("quitting\n");
        std::fflush(stdout);
        QThread::msleep(6500);
        return;
    }
    const QString support = test::makeTempDir(QStringLiteral("support"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TOLLVANE_INSTANCE_QUITTING"), support);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=SingleInstanceQuit.AStartWhileTheRunningCopyQuitsBecomesTheRunningCopy")});
    QByteArray said;
    while (!said.contains("quitting\n") && child.waitForReadyRead(test::scaledMs(60000)))
        said += child.readAllStandardOutput();
    ASSERT_TRUE(said.contains("quitting\n")) << said.toStdString();

    SingleInstance next(support);
    EXPECT_EQ(next.claim({QStringLiteral("tollvane://open")}), SingleInstance::Role::primary)
        << next.error().toStdString();
    EXPECT_TRUE(child.waitForFinished(test::scaledMs(60000)));
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
}
