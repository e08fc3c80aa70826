#include "connect/SchemeHandlerOpener.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

void writeOpenerFile(const QString& path, const QByteArray& text, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    if (executable)
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QByteArray readOpenerFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A desktop of the test's own: its config and data folders, none of the system's.
struct OpenerDesk : ::testing::Test {
    QString root = test::makeTempDir("desk");
    QMap<QByteArray, QByteArray> kept;
    void SetUp() override
    {
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS"})
            kept.insert(name, qgetenv(name));
        qputenv("XDG_CONFIG_HOME", (root + "/config").toUtf8());
        qputenv("XDG_DATA_HOME", (root + "/data").toUtf8());
        qputenv("XDG_CONFIG_DIRS", (root + "/etc").toUtf8());
        qputenv("XDG_DATA_DIRS", (root + "/share").toUtf8());
    }
    void TearDown() override
    {
        for (auto it = kept.cbegin(); it != kept.cend(); ++it)
            qputenv(it.key().constData(), it.value());
    }
    QString recorder(const QString& name)
    {
        const QString script = root + "/bin/" + name;
        writeOpenerFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n", true);
        return script;
    }
};

} // namespace

TEST_F(OpenerDesk, ALinkWithoutARegisteredHandlerOpensNothing)
{
    writeOpenerFile(root + "/config/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=missing.desktop\n");
    EXPECT_FALSE(SchemeHandlerOpener::handler("cursor"));
    EXPECT_FALSE(SchemeHandlerOpener::handler("https")) << "its desktop entry does not exist";
    EXPECT_FALSE(SchemeHandlerOpener::open(QUrl("cursor://anysphere.cursor-deeplink/mcp/install?config=S3Y")));
}

TEST_F(OpenerDesk, TheRegisteredHandlerGetsTheLinkWhole)
{
    const QString script = recorder("cursor-recorder");
    writeOpenerFile(root + "/data/applications/cursor.desktop",
        "[Desktop Entry]\nType=Application\nName=Cursor\nExec=\"" + script.toUtf8() + "\" --open-url %U\n");
    writeOpenerFile(root + "/share/applications/defaults.list",
        "[Default Applications]\nx-scheme-handler/cursor=gone.desktop;cursor.desktop;\n");
    const auto found = SchemeHandlerOpener::handler("Cursor");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->desktopID, "cursor.desktop");

    const QUrl link("cursor://anysphere.cursor-deeplink/mcp/install?name=tollvane-cloud&config=eyJ%2B%3D");
    ASSERT_TRUE(SchemeHandlerOpener::open(link));
    ASSERT_TRUE(test::waitFor([&] { return QFile::exists(script + ".args"); }, test::scaledMs(10000)));
    ASSERT_TRUE(test::waitFor([&] { return readOpenerFile(script + ".args").endsWith("\n"); }, test::scaledMs(10000)));
    EXPECT_EQ(readOpenerFile(script + ".args"), "--open-url\n" + link.toString(QUrl::FullyEncoded).toUtf8() + "\n");
}

TEST(SchemeHandlerOpener, ExecLinesByTheDesktopEntryRules)
{
    const QString root = test::makeTempDir("exec");
    const QUrl link("vscode:mcp/install?%7B%7D");
    const struct {
        QByteArray exec;
        std::optional<QStringList> command;
    } cases[] = {
        {"code --open-url %U", QStringList {"code", "--open-url", "vscode:mcp/install?%7B%7D"}},
        {"\"/opt/My App/app\" %i %c %k %u", QStringList {"/opt/My App/app", "vscode:mcp/install?%7B%7D"}},
        {"app --flag", QStringList {"app", "--flag", "vscode:mcp/install?%7B%7D"}},
        {"app \"a \\\"quoted\\\" word\" 100%% %f", QStringList {"app", "a \"quoted\" word", "100%", "vscode:mcp/install?%7B%7D"}},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const QString file = root + "/app.desktop";
        writeOpenerFile(file, "[Desktop Entry]\nName=App\nExec=" + c.exec + "\n[Desktop Action new]\nExec=other\n");
        EXPECT_EQ(SchemeHandlerOpener::command(file, link), c.command) << c.exec.constData();
    }
}
