// The dictation road on KDE Plasma's compositor (KWin headless, with Xwayland and Plasma's portals on a session
// bus of its own): a Qt field gets the words; Konsole gets them through Ctrl+Shift+V, never the Ctrl+V a shell reads
// as a quoted insert.
#include "app/tests/AppRoadFixture.h"
#include "testing/HeadlessKWin.h"
#include "testing/WaylandTextClient.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

using namespace tollvane;
using namespace tollvane::approad;

namespace {

class DictationPlasmaRoad : public DictationRoad {
protected:
    QProcessEnvironment session() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        kwin->into(env);
        return env;
    }
    std::unique_ptr<test::HeadlessKWin> kwin;
};

} // namespace

TEST_F(DictationPlasmaRoad, AQtFieldAndKonsoleGetTheWordsAndKonsoleNeverCtrlV)
{
    REQUIRE_OR_SKIP(!QStandardPaths::findExecutable(QStringLiteral("konsole")).isEmpty(), "konsole is not installed");
    kwin = std::make_unique<test::HeadlessKWin>();
    TOLLVANE_START_HEADLESS_KWIN(*kwin);
    adjustEnvironment = [this](QProcessEnvironment& env) { kwin->into(env); };
    launch(false);

    test::WaylandTextClient field(session(), {}, test::WaylandTextClient::Toolkit::qt);
    ASSERT_TRUE(field.started()) << field.error().toStdString();
    dictateByToggle();
    ASSERT_TRUE(test::waitFor([&] { return !field.text().isEmpty(); }, 60000)) << app->log().toStdString();
    EXPECT_LE(test::wordErrorRate(kSentence, field.text()), test::kCapturedSentenceBound) << field.text().toStdString();

    const QString out = test::makeTempDir(QStringLiteral("konsole")) + QStringLiteral("/typed");
    QProcess konsole;
    QProcessEnvironment env = session();
    env.insert(QStringLiteral("HOME"), test::makeTempDir(QStringLiteral("konsole-home")));
    konsole.setProcessEnvironment(env);
    konsole.start(QStringLiteral("konsole"),
        {QStringLiteral("--nofork"), QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("stty -icanon -echo; exec cat > '%1'").arg(out)});
    ASSERT_TRUE(konsole.waitForStarted());
    ASSERT_TRUE(test::waitFor([&] { return QFile::exists(out); }, 30000));
    test::waitFor([] { return false; }, 1000); // KWin gives the new window the keyboard
    dictateByToggle();
    const auto typed = [&] {
        QFile file(out);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    ASSERT_TRUE(test::waitFor([&] { return typed().size() > 20; }, 60000)) << typed().toHex().toStdString() << "\n"
                                                                           << app->log().toStdString();
    EXPECT_FALSE(typed().contains('\x16')) << typed().toHex().toStdString();
    EXPECT_LE(test::wordErrorRate(kSentence, QString::fromUtf8(typed())), test::kCapturedSentenceBound)
        << typed().toStdString();
    konsole.terminate();
    konsole.waitForFinished(10000);
    app.reset();
}
