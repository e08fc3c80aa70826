#include "testing/BuildTree.h"
#include "testing/TestEnv.h"

#include <QFile>
#include <QSet>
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
    // Every widget's text and place, note text and answers included, written to a file ten times a second.
    {"TOLLVANE_WIDGET_MAP"},
    // The tests' reduced embedding model, which no size check would let through.
    {"TOLLVANE_EMBEDDING_MODEL"},
    {"TOLLVANE_CLOUD_TEST_TOKEN", false},
    {"TOLLVANE_CLOUD_TEST_BASE_URL", false},
};

// The names of our own that the shipped program holds: the settings a user gives through the environment, each of
// which the README names, and the names it holds without reading them from its environment.
struct OwnName {
    const char* name;
    bool readmeSetting;
};

constexpr OwnName ownNames[] = {
    {"TOLLVANE_UPDATE_FEED_URL", true}, // the update feed Check for Updates asks
    {"ARRAYKIT_ISA", true}, // caps the array library's processor level
    {"TOLLVANE_API_KEY", false}, // in the snippets Connect AI hands outside tools, which read it
    {"TOLLVANE_CLIPBOARD", false}, // the X property a clipboard read lands in
};

// The rest the program reads are the session's own, set by the desktop or the system, not by us: HOME, the XDG
// folders (XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME, XDG_CACHE_HOME, XDG_DATA_DIRS, XDG_RUNTIME_DIR),
// XDG_SESSION_TYPE, XDG_CURRENT_DESKTOP, DISPLAY, WAYLAND_DISPLAY, XCURSOR_SIZE, XCURSOR_THEME,
// DBUS_SESSION_BUS_ADDRESS, AT_SPI_BUS_ADDRESS, PULSE_SERVER, SHELL, PATH and the allocator's MALLOC_CONF.

// Every name of the form PREFIX followed by capitals, digits and "_" that the program holds, in either encoding.
QSet<QString> namesWithPrefix(const QByteArray& program, const QByteArray& prefix)
{
    QSet<QString> out;
    const auto isNameChar = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; };
    for (qsizetype at = program.indexOf(prefix); at >= 0; at = program.indexOf(prefix, at + 1)) {
        qsizetype end = at;
        while (end < program.size() && isNameChar(program[end]))
            ++end;
        out.insert(QString::fromLatin1(program.mid(at, end - at)));
    }
    QByteArray wide;
    for (const char c : prefix)
        wide.append(c).append('\0');
    for (qsizetype at = program.indexOf(wide); at >= 0; at = program.indexOf(wide, at + 1)) {
        QString name;
        for (qsizetype i = at; i + 1 < program.size() && program[i + 1] == '\0' && isNameChar(program[i]); i += 2)
            name += QLatin1Char(program[i]);
        out.insert(name);
    }
    return out;
}

} // namespace

// The program scripts/run.sh starts and `cmake --install` installs reads none of the variables the roads set for the
// test build: a user's environment cannot give a vault a known key, hold an encryption run, speed a meeting's clock
// or have every widget's text written to a file.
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

// Each name of ours the shipped program holds is known: a setting the README names, or one it does not read from
// its environment. A new variable is either a setting the README tells of or a seam of the test build.
TEST(ShippedProgram, ReadsOnlyTheVariablesTheReadmeNames)
{
    const QByteArray shipped = programBytes(TOLLVANE_SHIPPED_EXECUTABLE);
    ASSERT_FALSE(shipped.isEmpty()) << TOLLVANE_SHIPPED_EXECUTABLE;
    QFile readme(test::sourcePath(QStringLiteral("README.md")));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QByteArray readmeText = readme.readAll();
    QSet<QString> known;
    for (const OwnName& own : ownNames) {
        known.insert(QString::fromLatin1(own.name));
        if (own.readmeSetting) {
            EXPECT_TRUE(readmeText.contains(QByteArray("`") + own.name)) << own.name << " is not named in the README";
        }
    }
    for (const QByteArray& prefix : {QByteArray("TOLLVANE_"), QByteArray("ARRAYKIT_")})
        for (const QString& name : namesWithPrefix(shipped, prefix))
            EXPECT_TRUE(known.contains(name)) << name.toStdString() << " is held by the shipped program and is neither a "
                                                 "setting the README names nor known to be no variable it reads";
}
