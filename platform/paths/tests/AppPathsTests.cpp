#include "platform/paths/AppPaths.h"
#include "testing/TestEnv.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {
struct EnvGuard {
    QByteArray name, old;
    bool had;
    explicit EnvGuard(const char* n) : name(n), old(qgetenv(n)), had(qEnvironmentVariableIsSet(n)) {}
    ~EnvGuard() { had ? qputenv(name.constData(), old) : qunsetenv(name.constData()); }
};
} // namespace

TEST(AppPaths, FollowsTheXdgVariablesUnderTheTestHome)
{
    const QString home = test::testHome();
    EXPECT_EQ(AppPaths::applicationSupportDir(), home + QStringLiteral("/.local/share/Marrowbeck"));
    EXPECT_EQ(AppPaths::logDir(), home + QStringLiteral("/.local/state/Marrowbeck"));
    EXPECT_EQ(AppPaths::preferencesDir(), home + QStringLiteral("/.config/Marrowbeck"));
}

TEST(AppPaths, FallsBackToTheHomeDefaultsWhenAVariableIsUnsetOrRelative)
{
    EnvGuard data("XDG_DATA_HOME"), state("XDG_STATE_HOME");
    qunsetenv("XDG_DATA_HOME");
    qputenv("XDG_STATE_HOME", "relative/path");
    const QString home = test::testHome();
    EXPECT_EQ(AppPaths::applicationSupportDir(), home + QStringLiteral("/.local/share/Marrowbeck"));
    EXPECT_EQ(AppPaths::logDir(), home + QStringLiteral("/.local/state/Marrowbeck"));
}
