// Dictation on a wlroots desktop (headless sway), where the session names no front window and the compositor's list
// tells which window had the keyboard when: a dictation goes only into the window it was spoken in.
#include "app/tests/AppRoadFixture.h"
#include "testing/HeadlessSway.h"
#include "testing/WaylandTextClient.h"

#include <QProcess>
#include <QStandardPaths>

using namespace tollvane;
using namespace tollvane::approad;

namespace {

class DictationSwayRoad : public DictationRoad {
protected:
    // What the session's clipboard holds, as another program reads it.
    QString clipboardText() const
    {
        QProcess clipboard;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        sway.into(env);
        clipboard.setProcessEnvironment(env);
        clipboard.start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")});
        return clipboard.waitForFinished(test::scaledMs(10000)) ? QString::fromUtf8(clipboard.readAllStandardOutput())
                                                                : QString();
    }
    test::HeadlessSway sway;
};

} // namespace

// Spoken in one of two windows of the same program, the other brought to the front while the words are spoken and
// left there: neither gets the text, it stays on the clipboard, and the bar says the focus moved.
TEST_F(DictationSwayRoad, AnotherWindowOfTheSameProgramActivatedBeforeThePasteGetsNoKeysAndTheTextStaysOnTheClipboard)
{
    TOLLVANE_START_HEADLESS_SWAY(sway);
    REQUIRE_OR_SKIP(!QStandardPaths::findExecutable(QStringLiteral("wl-paste")).isEmpty(), "wl-clipboard is not installed");
    const QString appearance = qEnvironmentVariable("TOLLVANE_APPEARANCE");
    if (!appearance.isEmpty())
        extraPrefs.insert(QStringLiteral("appearance"), appearance);
    launchOnSway(sway);
    // Sway tiles each window it maps to the right of the last and gives it the keyboard.
    test::WaylandTextClient spokenIn(sway);
    ASSERT_TRUE(spokenIn.started()) << spokenIn.error().toStdString();
    test::WaylandTextClient broughtForward(sway);
    ASSERT_TRUE(broughtForward.started()) << broughtForward.error().toStdString();
    ASSERT_TRUE(sway.command(QStringLiteral("focus left")));
    dictateByToggle([&] { ASSERT_TRUE(sway.command(QStringLiteral("focus right"))); });
    ASSERT_TRUE(deliveryEnded()) << app->log().toStdString();
    EXPECT_FALSE(app->log().contains(QStringLiteral("⏱ paste ("))) << app->log().toStdString();
    EXPECT_TRUE(test::waitFor(
        [&] { return app->log().contains(QStringLiteral("dictation bar: Focus moved, not pasted.")); }, 10000))
        << app->log().toStdString();
    if (!qEnvironmentVariableIsEmpty("TOLLVANE_SCREENSHOTS"))
        sway.screenshot(qEnvironmentVariable("TOLLVANE_SCREENSHOTS") + QStringLiteral("/sway-bar-focus-moved")
            + (appearance.isEmpty() ? QString() : QLatin1Char('-') + appearance) + QStringLiteral(".png"));
    EXPECT_EQ(broughtForward.text(), QString()) << "keys went to the window brought to the front";
    EXPECT_EQ(spokenIn.text(), QString());
    EXPECT_LE(test::wordErrorRate(kSentence, clipboardText()), test::kCapturedSentenceBound)
        << "the text is left on the clipboard";
    app.reset();
}
