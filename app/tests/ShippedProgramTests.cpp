#include "testing/BuildTree.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

QByteArray programBytes(const char* relative)
{
    QFile file(test::buildPath(QString::fromLatin1(relative)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether the program holds the variable's name, as the bytes a lookup of it passes (Latin-1) or as a QString
// literal (UTF-16): a name it does not hold, it cannot read.
bool holdsName(const QByteArray& program, const QByteArray& name)
{
    QByteArray wide;
    for (const char c : name)
        wide.append(c).append('\0');
    return program.contains(name + '\0') || program.contains(wide);
}

struct Seam {
    const char* variable;
    // Read by the test build; the cloud's old address and token variables are read by no program (the account's
    // sign-in gives the token, a user default the address).
    bool inTestBuild = true;
};

constexpr Seam seams[] = {
    {"TOLLVANE_TEST_RECOVERY_SEED"},
    {"TOLLVANE_MIGRATION_HOLD_AFTER"},
    {"TOLLVANE_MIGRATION_STEP_DELAY_MS"},
    {"TOLLVANE_MEETING_CLOCK_RATE"},
    {"TOLLVANE_TEST_TIME_SCALE"},
    {"TOLLVANE_MEETING_STOP_DECODE_SECONDS"},
    {"TOLLVANE_CLOUD_TEST_TOKEN", false},
    {"TOLLVANE_CLOUD_TEST_BASE_URL", false},
};

} // namespace

// The program scripts/run.sh starts and `cmake --install` installs reads none of the variables the roads set for the
// test build: a user's environment cannot give a vault a known key, hold an encryption run or speed a meeting's clock.
TEST(ShippedProgram, ReadsNoVariableOfTheTestBuild)
{
    const QByteArray shipped = programBytes(TOLLVANE_SHIPPED_EXECUTABLE);
    const QByteArray testBuild = programBytes(TOLLVANE_APP_EXECUTABLE);
    ASSERT_FALSE(shipped.isEmpty()) << TOLLVANE_SHIPPED_EXECUTABLE;
    ASSERT_FALSE(testBuild.isEmpty()) << TOLLVANE_APP_EXECUTABLE;
    for (const Seam& seam : seams) {
        // The scan finds a name where it is read: the test build holds every one the shipped program must not.
        if (seam.inTestBuild) {
            EXPECT_TRUE(holdsName(testBuild, seam.variable)) << seam.variable;
        }
        EXPECT_FALSE(holdsName(shipped, seam.variable)) << seam.variable << " is read by the shipped program";
    }
}
