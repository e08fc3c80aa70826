#include "platform/paths/AppPaths.h"
#include "platform/paths/PrivateFiles.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tollvane;

namespace {

int modeOf(const QString& path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

// Under the usual umask 022 the program's folders came out 0755: other local users could read every dictation,
// log and setting in them.
TEST(PrivateFiles, TheApplicationFoldersAndEveryFolderBelowThemAreTheUsersAlone)
{
    const mode_t old = ::umask(022);
    for (const QString& root :
        {AppPaths::applicationSupportDir(), AppPaths::logDir(), AppPaths::preferencesDir(), AppPaths::cacheDir()}) {
        QDir().mkpath(root); // as an older version left it: 0755
        ASSERT_TRUE(PrivateFiles::ensureFolder(root + QStringLiteral("/a/b")));
        EXPECT_EQ(modeOf(root), 0700) << root.toStdString();
        EXPECT_EQ(modeOf(root + QStringLiteral("/a")), 0700);
        EXPECT_EQ(modeOf(root + QStringLiteral("/a/b")), 0700);
    }
    // A folder elsewhere (a test's own) is made private itself; its parents are not ours to change.
    const QString other = test::makeTempDir(QStringLiteral("other"));
    const int parentMode = modeOf(other);
    ASSERT_TRUE(PrivateFiles::ensureFolder(other + QStringLiteral("/leaf")));
    EXPECT_EQ(modeOf(other + QStringLiteral("/leaf")), 0700);
    EXPECT_EQ(modeOf(other), parentMode);

    QFile file(other + QStringLiteral("/f"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_TRUE(PrivateFiles::restrict(file));
    EXPECT_EQ(modeOf(file.fileName()), 0600);
    ::umask(old);
}
