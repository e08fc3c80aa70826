#include "editor/markdown/tests/demo/DemoNote.h"
#include "testing/PrivateXServer.h"
#include "testing/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

// Share of pixels that differ by more than `threshold` in any channel.
double differingShare(const QImage& a, const QImage& b, int threshold)
{
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb pa = a.pixel(x, y);
            const QRgb pb = b.pixel(x, y);
            const int d = std::max(
                {std::abs(qRed(pa) - qRed(pb)), std::abs(qGreen(pa) - qGreen(pb)), std::abs(qBlue(pa) - qBlue(pb))});
            if (d > threshold)
                ++differing;
        }
    return double(differing) / (a.width() * a.height());
}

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

        const QString reference
            = test::sourcePath(QStringLiteral("editor/markdown/tests/data/%1.png").arg(QLatin1String(c.name)));
        if (qEnvironmentVariableIsSet("TOLLVANE_UPDATE_SCREENSHOTS")) {
            QDir().mkpath(QFileInfo(reference).path());
            ASSERT_TRUE(image.save(reference));
            continue;
        }
        const QImage expected = QImage(reference).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(expected.isNull()) << "missing " << reference.toStdString()
                                        << " (run with TOLLVANE_UPDATE_SCREENSHOTS=1 to store it)";
        ASSERT_EQ(image.size(), expected.size());
        // Antialiasing may differ between FreeType builds; a concealment or chrome fault moves whole glyphs.
        const double share = differingShare(image, expected, 64);
        EXPECT_LE(share, 0.004) << "differs in " << share * 100 << "% of pixels; actual at " << shotPath.toStdString();
    }
}
