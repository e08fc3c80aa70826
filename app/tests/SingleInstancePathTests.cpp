#include "app/SingleInstance.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
