// The one vault root: what is stored for a typed folder, what readers get back, and a check over the source tree
// that no code reads the preference except through `VaultLocation`.
#include "platform/settings/MemoryUserDefaults.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"
#include "testing/BuildTree.h"
#include "vault/VaultLocation.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace tollvane;

TEST(VaultLocation, StoresAnAbsoluteFolderForWhatIsTyped)
{
    const QString home = QDir::homePath();
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("~/Notes"), home + QStringLiteral("/Notes")},
        {QStringLiteral(" ~ "), home},
        {QStringLiteral("Notes/work/"), home + QStringLiteral("/Notes/work")},
        {QStringLiteral("/srv/My Vault/"), QStringLiteral("/srv/My Vault")},
        {QStringLiteral("  "), QString()},
    };
    for (const auto& [typed, stored] : cases)
        EXPECT_EQ(VaultLocation::storedForm(typed), stored) << typed.toStdString();
}

TEST(VaultLocation, ReadersGetTheExpandedRootAndNoneWhileOnboardingDefersIt)
{
    auto defaults = std::make_shared<MemoryUserDefaults>();
    UserDefaults::setStandard(defaults);
    // A value stored raw by an earlier version still names the folder in the home, not one called "~".
    defaults->set(QString::fromLatin1(VaultLocation::preferenceKey), QStringLiteral("~/Notes"));
    EXPECT_EQ(VaultLocation::root(), QDir::homePath() + QStringLiteral("/Notes"));
    Prefs::setVaultFolderDeferred(true);
    EXPECT_EQ(VaultLocation::root(), std::nullopt);
    EXPECT_EQ(VaultLocation::storedRoot(), QDir::homePath() + QStringLiteral("/Notes"));
    Prefs::setVaultFolderDeferred(false);
    defaults->set(QString::fromLatin1(VaultLocation::preferenceKey), QStringLiteral(" "));
    EXPECT_EQ(VaultLocation::root(), std::nullopt);
    UserDefaults::setStandard(nullptr);
}

// A reader that takes the stored text itself expands it its own way, or not at all: that wrote a recovered
// dictation into a folder named "~" below the working folder. Writers and change notices may name the key.
TEST(VaultLocation, NoCodeReadsThePreferenceButTheVaultLocation)
{
    const QString root = test::sourceRoot();
    ASSERT_FALSE(root.isEmpty());
    const QRegularExpression reader(QStringLiteral(
        R"(Prefs::vaultFolderPath\s*\(|\.(string|value|contains)\s*\([^;{}]*(PrefsKey::vaultFolderPath|VaultLocation::preferenceKey|"vaultFolderPath"))"));
    const QStringList allowed {QStringLiteral("vault/VaultLocation.cpp"), QStringLiteral("services/Prefs.cpp")};
    QStringList offenders;
    int scanned = 0;
    QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        if (relative.startsWith(QLatin1String("build")) || relative.contains(QLatin1String("/tests/"))
            || relative.startsWith(QLatin1String("bench/")) || allowed.contains(relative))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        ++scanned;
        const QString text = QString::fromUtf8(file.readAll());
        if (reader.match(text).hasMatch())
            offenders << relative;
    }
    EXPECT_GT(scanned, 500);
    EXPECT_TRUE(offenders.isEmpty()) << offenders.join(QLatin1Char(' ')).toStdString();
}
