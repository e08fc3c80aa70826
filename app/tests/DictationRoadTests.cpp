// Dictation from end to end with the application's own binary: a private X server with a window manager and a
// private PulseAudio server; the application in a child process with a home of its own; the paste target (or
// xterm) in front; right Alt held through XTest while flite speaks into the virtual microphone; the text read
// back from the field it was pasted into, and the history the application wrote.
#include "app/tests/AppRoadFixture.h"
#include "dictation/delivery/tests/target/PasteTargetProcess.h"

#include <QStandardPaths>

using namespace tollvane;
using namespace tollvane::approad;

namespace {

constexpr double kWordErrorBound = test::kCapturedSentenceBound;

// The field's text once it has settled after the paste.
QString settledText(test::PasteTargetProcess& field, int timeoutMs)
{
    if (!test::waitFor([&] { return !field.text().isEmpty(); }, timeoutMs))
        return {};
    // Settled once two reads half a second apart agree.
    QString last;
    for (int i = 0; i < 10; ++i) {
        test::waitFor([] { return false; }, 500);
        const QString now = field.text();
        if (now == last)
            break;
        last = now;
    }
    return field.text();
}

} // namespace

TEST_F(DictationRoad, TheSpokenSentenceLandsInTheFieldInFrontWithCleanupOffAndOn)
{
    for (const bool cleanup : {false, true}) {
        SCOPED_TRACE(cleanup ? "cleanup on" : "cleanup off");
        launch(cleanup);
        test::PasteTargetProcess editor(x->display(), QStringLiteral("Editor"), QStringLiteral("draft.txt — Editor"));
        ASSERT_TRUE(editor.started()) << qPrintable(editor.error());

        dictate();
        const QString text = settledText(editor, 60000);
        EXPECT_LE(test::wordErrorRate(kSentence, text), kWordErrorBound) << "field: " << text.toStdString() << "\n"
                                                              << app->log().toStdString();
        const std::optional<DictationHistoryRecord> record = recorded();
        ASSERT_TRUE(record.has_value()) << app->log().toStdString();
        EXPECT_LE(test::wordErrorRate(kSentence, record->rawTranscript), kWordErrorBound) << record->rawTranscript.toStdString();
        if (cleanup) {
            // The fake tool's cleaning: a capital first letter and a full stop.
            EXPECT_TRUE(text.endsWith(QLatin1Char('.'))) << text.toStdString();
            EXPECT_EQ(record->cleanedText, text);
            EXPECT_FALSE(fakeClaude.calls().isEmpty()) << "the cleanup went through the Claude Code tool";
        } else {
            EXPECT_TRUE(fakeClaude.calls().isEmpty()) << "nothing went to the tool with cleanup off";
        }
        EXPECT_TRUE(test::waitFor([&] { return vaultHolds(text); }, 30000)) << "the vault keeps the dictation";
        EXPECT_TRUE(app->checkpoints().isEmpty()) << "the recovery files go once the text is safe";
        app.reset();
    }
}

TEST_F(DictationRoad, AStockXtermInFrontGetsTheSentenceThroughShiftInsert)
{
    REQUIRE_OR_SKIP(!QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty(), "xterm is missing");
    launch(false);
    const QString out = test::makeTempDir(QStringLiteral("xterm")) + QStringLiteral("/typed");
    QProcess xterm;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x->display());
    xterm.setProcessEnvironment(env);
    // The terminal as it comes, with no paste binding of its own; the shell reads each byte as it comes.
    xterm.start(QStringLiteral("xterm"),
        {QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("stty -icanon -echo; exec cat > '%1'").arg(out)});
    ASSERT_TRUE(xterm.waitForStarted());
    ASSERT_TRUE(test::waitFor([&] { return QFile::exists(out); }, 10000));
    test::waitFor([] { return false; }, 500); // the window manager gives it the focus

    dictate();
    auto typed = [&] {
        QFile file(out);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    ASSERT_TRUE(test::waitFor([&] { return !typed().isEmpty(); }, 60000)) << app->log().toStdString();
    test::waitFor([] { return false; }, 500);
    EXPECT_LE(test::wordErrorRate(kSentence, typed()), kWordErrorBound) << "typed: " << typed().toStdString();
    EXPECT_FALSE(typed().contains(QChar(0x16))) << "no ^V reached the terminal";
    EXPECT_TRUE(app->log().contains(QStringLiteral("XTerm"))) << app->log().toStdString();
    ASSERT_TRUE(recorded().has_value());
    xterm.kill();
    xterm.waitForFinished();
}

TEST_F(DictationRoad, ATargetClosedBeforeReleaseGetsNothingAndNeitherDoesTheWindowThatTookTheFocus)
{
    // The capture begins in the editor; before the release another window comes to the front and the editor goes
    // away. Whatever has the focus then (a window of ours, which the window manager names by our class, or
    // another application) is not where the dictation began: nothing is pasted, the text waits on the clipboard
    // and the bar says so.
    for (const QString& className : {QStringLiteral("Tollvane"), QStringLiteral("Mailer")}) {
        SCOPED_TRACE(className.toStdString());
        launch(false);
        auto editor = std::make_unique<test::PasteTargetProcess>(x->display(), QStringLiteral("Editor"));
        ASSERT_TRUE(editor->started()) << qPrintable(editor->error());
        std::unique_ptr<test::PasteTargetProcess> other;
        dictate([&] {
            other = std::make_unique<test::PasteTargetProcess>(x->display(), className);
            editor->close();
        });
        ASSERT_TRUE(other && other->started()) << (other ? qPrintable(other->error()) : "");
        const std::optional<DictationHistoryRecord> record = recorded();
        ASSERT_TRUE(record.has_value()) << app->log().toStdString();
        EXPECT_LE(test::wordErrorRate(kSentence, record->rawTranscript), kWordErrorBound)
            << record->rawTranscript.toStdString();
        ASSERT_TRUE(test::waitFor(
            [&] { return app->log().contains(QStringLiteral("nothing posted, text is on the clipboard")); }, 10000))
            << app->log().toStdString();
        test::waitFor([] { return false; }, 1000); // time for any stray keys to arrive
        EXPECT_EQ(other->text(), QString()) << "nothing was pasted into the window in front";
        const std::optional<QString> clipboard = other->clipboard();
        ASSERT_TRUE(clipboard.has_value());
        EXPECT_LE(test::wordErrorRate(kSentence, *clipboard), kWordErrorBound)
            << "clipboard: " << clipboard->toStdString();
        EXPECT_TRUE(app->log().contains(QStringLiteral("dictation bar: Window closed, not pasted."))) << app->log().toStdString();
        other.reset();
        app.reset();
    }
}

TEST_F(DictationRoad, WordsSpokenRightAtThePressAreKept)
{
    // The user starts speaking as the key goes down, without waiting for the bar: the microphone starts at the
    // press, not after the worker's queue, so the first words are in the text.
    launch(false);
    test::PasteTargetProcess editor(x->display(), QStringLiteral("Editor"));
    ASSERT_TRUE(editor.started()) << qPrintable(editor.error());
    ASSERT_TRUE(test::waitFor([&] { return app->log().contains(QStringLiteral("Whisper: model ready ✓")); }, 30000))
        << app->log().toStdString();
    key->set(true);
    QString error;
    ASSERT_TRUE(pulse.play(wav, &error)) << error.toStdString();
    test::waitFor([] { return false; }, 600); // the last words reach the capture
    key->set(false);

    const QString text = settledText(editor, 60000);
    EXPECT_LE(test::wordErrorRate(kSentence, text), kWordErrorBound) << "field: " << text.toStdString() << "\n"
                                                                     << app->log().toStdString();
    const QStringList first = text.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts).mid(0, 2);
    EXPECT_EQ(first, (QStringList {QStringLiteral("please"), QStringLiteral("send")})) << text.toStdString();
    // How late the first kept sample came is logged for the benchmark; the private server's null sink delivers
    // its first audio up to two seconds late, so it is no figure to hold a test to.
    EXPECT_TRUE(app->log().contains(QStringLiteral("ms since press"))) << app->log().toStdString();
}
