// The vault folder is made again by nothing but the user: folders inside it are made only while it is there, and
// its state follows it renamed away and back.
#include "platform/settings/MemoryUserDefaults.h"
#include "platform/settings/UserDefaults.h"
#include "testing/TestEnv.h"
#include "vault/VaultLocation.h"
#include "vault/VaultRootFolder.h"
#include "vault/VaultRootState.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace tollvane;

TEST(VaultRootFolder, MakesFoldersOnlyInsideAVaultFolderThatIsThere)
{
    const QString parent = test::makeTempDir(QStringLiteral("vaults"));
    const QString root = parent + QStringLiteral("/Notes");
    const struct {
        const char* what;
        bool rootThere;
        QString folder;
        bool made;
    } cases[] = {
        {"a folder of a gone vault", false, root + "/.tollvane", false},
        {"a deep folder of a gone vault", false, root + "/meetings/2026/11", false},
        {"the gone vault itself", false, root, false},
        {"a folder of a vault that is there", true, root + "/.tollvane", true},
        {"a deep folder, level by level", true, root + "/meetings/2026/11", true},
        {"a folder named relative to the vault", true, "inbox", true},
        {"the vault itself, already there", true, root, true},
        {"a folder beside the vault", true, parent + "/Notes2/inbox", false},
        {"a folder above it by dot-dot", true, root + "/../Elsewhere", false},
    };
    for (const auto& c : cases) {
        QDir(parent).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(c.rootThere ? root : parent));
        EXPECT_EQ(VaultRootFolder::make(root, c.folder), c.made) << c.what;
        EXPECT_EQ(QFileInfo(root).isDir(), c.rootThere) << c.what;
        if (c.made) {
            EXPECT_TRUE(QFileInfo(QDir(root).absoluteFilePath(c.folder)).isDir()) << c.what;
        }
        EXPECT_FALSE(QFileInfo::exists(parent + "/Notes2") || QFileInfo::exists(parent + "/Elsewhere")) << c.what;
    }
    EXPECT_TRUE(VaultRootFolder::makeFor(root, root + "/attachments/map.png"));
    EXPECT_TRUE(QFileInfo(root + "/attachments").isDir());
    // A link to a folder is a vault folder that is there.
    ASSERT_TRUE(QFile::link(root, parent + "/Linked"));
    EXPECT_TRUE(VaultRootFolder::isThere(parent + "/Linked"));
    EXPECT_FALSE(VaultRootFolder::isThere({}));
}

TEST(VaultRootState, FollowsTheFolderRenamedAwayAndBack)
{
    auto defaults = std::make_shared<MemoryUserDefaults>();
    UserDefaults::setStandard(defaults);
    const QString parent = test::makeTempDir(QStringLiteral("vaults"));
    const QString root = parent + QStringLiteral("/Notes");
    ASSERT_TRUE(QDir().mkpath(root));
    defaults->set(QString::fromLatin1(VaultLocation::preferenceKey), root);
    VaultRootState& state = VaultRootState::shared();
    state.probe();
    ASSERT_EQ(state.root(), root);
    EXPECT_FALSE(state.gone());

    // Renamed away: the folder that held it tells, with no look asked for.
    int changes = 0;
    const auto counting = QObject::connect(&state, &VaultRootState::changed, [&] { ++changes; });
    ASSERT_TRUE(QDir().rename(root, parent + "/Notes (old)"));
    ASSERT_TRUE(test::waitFor([&] { return state.gone(); }));
    // Back where it was: the same.
    ASSERT_TRUE(QDir().rename(parent + "/Notes (old)", root));
    ASSERT_TRUE(test::waitFor([&] { return !state.gone(); }));
    EXPECT_EQ(changes, 2);
    QObject::disconnect(counting);

    // Gone with the folder above it too (a drive's mount point): looked at again until it is back.
    const QString deep = parent + QStringLiteral("/Drive/Notes");
    defaults->set(QString::fromLatin1(VaultLocation::preferenceKey), deep);
    state.probe();
    EXPECT_TRUE(state.gone());
    ASSERT_TRUE(QDir().mkpath(deep));
    EXPECT_TRUE(test::waitFor([&] { return !state.gone(); }, 4 * VaultRootState::goneRecheckMs));

    defaults->set(QString::fromLatin1(VaultLocation::preferenceKey), QString());
    state.probe();
    EXPECT_EQ(state.root(), std::nullopt);
    EXPECT_FALSE(state.gone());
    UserDefaults::setStandard(nullptr);
}
