#include "editor/markdown/tests/demo/DemoNote.h"
#include "testing/PrivateXServer.h"
#include "testing/StoredImage.h"
#include "testing/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

} // namespace

// The demo note drawn by the shot tool on a private X display, the caret on a line with concealed syntax (its
// marks revealed) and on a plain line (everything concealed), against the stored images.
TEST(EditorScreenshots, DemoNoteMatchesTheStoredImages)
{
    test::PrivateXServer server;
    if (!server.started()) {
        if (test::PrivateXServer::mustRun())
            FAIL() << server.error().toStdString();
        GTEST_SKIP() << server.error().toStdString();
    }
    const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/editor_markdown_shot");
    const QString out = test::makeTempDir(QStringLiteral("shots"));
    struct Case {
        const char* name;
        int caretLine;
    };
    for (const Case c : {Case {"caret_on_concealed_line", 1}, Case {"caret_on_plain_line", demo::demoPlainLine}}) {
        SCOPED_TRACE(c.name);
        const QString shotPath = out + QStringLiteral("/%1.png").arg(QLatin1String(c.name));
        QProcess shot;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), server.display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        shot.setProcessEnvironment(env);
        shot.start(tool, {shotPath, QString::number(c.caretLine)});
        ASSERT_TRUE(shot.waitForFinished(60000));
        ASSERT_EQ(shot.exitCode(), 0) << shot.readAllStandardError().toStdString();
        const QImage image = QImage(shotPath).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(image.isNull());

        // Antialiasing may differ between FreeType builds; a concealment or chrome fault moves whole glyphs.
        EXPECT_TRUE(test::matchesStoredImage(
            image, QStringLiteral("editor/markdown/tests/data/%1.png").arg(QLatin1String(c.name)), 0.004));
    }
}
