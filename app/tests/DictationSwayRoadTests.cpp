// Dictation on a wlroots desktop (headless sway), where the session names no front window and the compositor's list
// tells which window had the keyboard when: a dictation goes only into the window it was spoken in.
#include "app/tests/AppRoadFixture.h"
#include "testing/HeadlessSway.h"
#include "testing/WaylandTerminal.h"
#include "testing/WaylandTextClient.h"

#include <QProcess>
#include <QStandardPaths>

using namespace tollvane;
using namespace tollvane::approad;

namespace {

class DictationSwayRoad : public DictationRoad {
protected:
    // What the session's clipboard (or its primary selection) holds, as another program reads it.
    QString clipboardText(bool primary = false, const QStringList& more = {}) const
    {
        QStringList arguments = QStringList {QStringLiteral("--no-newline")} + more;
        if (primary)
            arguments << QStringLiteral("--primary");
        QProcess clipboard;
        clipboard.setProcessEnvironment(session());
        clipboard.start(QStringLiteral("wl-paste"), arguments);
        return clipboard.waitForFinished(test::scaledMs(10000)) ? QString::fromUtf8(clipboard.readAllStandardOutput())
                                                                : QString();
    }
    // The user's own copy, made as wl-copy makes it, into the clipboard or the primary selection.
    bool copy(const QString& text, bool primary) const
    {
        QStringList arguments;
        if (primary)
            arguments << QStringLiteral("--primary");
        QProcess wlCopy;
        wlCopy.setProcessEnvironment(session());
        wlCopy.start(QStringLiteral("wl-copy"), arguments << text);
        return wlCopy.waitForFinished(test::scaledMs(10000)) && wlCopy.exitCode() == 0
            && test::waitFor([&] { return clipboardText(primary) == text; });
    }
    QProcessEnvironment session() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        sway.into(env);
        return env;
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

// foot started under a name of its own ("foot --app-id=scratch"), which no table of programs knows: it gets what a
// window nothing names gets, Shift+Insert with the words on the primary selection too, and reads the words, never the
// 0x16 Ctrl+V types. The user's clipboard and primary selection come back after the paste.
TEST_F(DictationSwayRoad, ATerminalUnderANameOfItsOwnGetsTheWordsNeverCtrlV)
{
    TOLLVANE_START_HEADLESS_SWAY(sway);
    REQUIRE_OR_SKIP(test::WaylandTerminal::installed(), "foot is not installed");
    REQUIRE_OR_SKIP(!QStandardPaths::findExecutable(QStringLiteral("wl-copy")).isEmpty(), "wl-clipboard is not installed");
    const QString appearance = qEnvironmentVariable("TOLLVANE_APPEARANCE");
    if (!appearance.isEmpty())
        extraPrefs.insert(QStringLiteral("appearance"), appearance);
    launchOnSway(sway);
    test::WaylandTerminal terminal(sway, QStringLiteral("scratch"));
    ASSERT_TRUE(terminal.started()) << terminal.error().toStdString();
    ASSERT_TRUE(copy(QStringLiteral("the user's copy"), false));
    ASSERT_TRUE(copy(QStringLiteral("the user's selection"), true));
    dictateByToggle();
    ASSERT_TRUE(test::waitFor(
        [&] {
            return terminal.received().size() > 20 || terminal.received().contains('\x16')
                || app->log().contains(QStringLiteral("⏱ not pasted"));
        },
        60000))
        << terminal.received().toHex().toStdString() << "\n"
        << app->log().toStdString();
    ASSERT_TRUE(deliveryEnded()) << app->log().toStdString();
    const QByteArray received = terminal.received();
    EXPECT_FALSE(received.contains('\x16')) << received.toHex().toStdString();
    EXPECT_LE(test::wordErrorRate(kSentence, QString::fromUtf8(received)), test::kCapturedSentenceBound)
        << received.toStdString() << "\n"
        << app->log().toStdString();
    // Each read of the held text would count as the paste's: the types alone say when the dictated text went.
    for (const bool primary : {false, true}) {
        EXPECT_TRUE(test::waitFor([&] {
            return !clipboardText(primary, {QStringLiteral("--list-types")}).contains(QStringLiteral("passwordManagerHint"));
        })) << primary;
    }
    EXPECT_EQ(clipboardText(false), QStringLiteral("the user's copy"));
    EXPECT_EQ(clipboardText(true), QStringLiteral("the user's selection"));
    EXPECT_EQ(terminal.received(), received) << "more keys after the paste";
    if (!qEnvironmentVariableIsEmpty("TOLLVANE_SCREENSHOTS"))
        sway.screenshot(qEnvironmentVariable("TOLLVANE_SCREENSHOTS") + QStringLiteral("/sway-terminal-own-name")
            + (appearance.isEmpty() ? QString() : QLatin1Char('-') + appearance) + QStringLiteral(".png"));
    app.reset();
}
