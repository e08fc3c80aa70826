// Capture completion, the telemetry and archive of a dictation, and the stop pipeline, over an in-memory
// desktop, real files in temporary folders and the fake Claude Code tool as a real child process.
#include "cleanup/EarlyCleanup.h"
#include "cleanup/claude/ClaudeWarmSession.h"
#include "cleanup/tests/CleanupTestSupport.h"
#include "cleanup/tests/FakeClaude.h"
#include "diagnostics/AnalyticsEvent.h"
#include "diagnostics/ErrorReporter.h"
#include "diagnostics/EvalCaptureLog.h"
#include "diagnostics/RunRecord.h"
#include "diagnostics/TraceRecord.h"
#include "dictation/EarlyCleanupSession.h"
#include "dictation/delivery/CaptureCompletion.h"
#include "dictation/delivery/DictationTelemetry.h"
#include "dictation/delivery/Paster.h"
#include "dictation/delivery/StopAndProcess.h"
#include "dictation/delivery/tests/DeliveryTestSupport.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/paste/ClipboardHandoff.h"
#include "platform/paste/SessionPasteKeys.h"
#include "platform/settings/UserDefaults.h"
#include "platform/windows/MemoryWorkspace.h"
#include "testing/QtPrinters.h"
#include "testing/TestEnv.h"

#include <QClipboard>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QThreadPool>
#include <QTimer>

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

using namespace tollvane;
using test::RecordingFeedback;
using test::RecordingKeys;
using test::ScriptedCapture;
using vaultcrypto::VaultLockState;

namespace {

const QString selfId = QStringLiteral("com.omberlyn.tollvane");

RunningApplication app(const QString& className, qint64 pid, quint32 window)
{
    return {className, className, pid, window};
}

QStringList notesUnder(const QString& dir)
{
    QStringList texts;
    QDirIterator it(dir, {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            texts << QString::fromUtf8(file.readAll());
    }
    return texts;
}

class DeliveryTest : public ::testing::Test {
protected:
    DeliveryTest()
        : prefs(fakeClaude.path())
    {
        workspace.front = app(QStringLiteral("kwrite"), 20, 2);
        workspace.running = {app(QStringLiteral("kwrite"), 20, 2), app(QStringLiteral("Tollvane"), 10, 1)};
        tracker.start();
        prefs.set("hasOnboarded", true); // the provider is "claude"
        prefs.set("vaultFolderPath", vault);

        CaptureCompletion::Services c;
        c.paster = &paster;
        c.workspace = &workspace;
        c.feedback = &feedback;
        c.pasteAccess = [] { return PasteAccess::probe(false, true, false); };
        c.history = DictationHistoryLog {historyDir};
        c.partials = PartialStore {partialsDir};
        c.spills = AudioSpillStore {partialsDir};
        c.lockState = [this] { return lockState; };
        c.replayLive = [this] { return replay; };
        c.analytics = [this](const AnalyticsEvent& event) { events << event.name(); };
        c.pasted = [this](const PasteOutcome& outcome) { outcomes.append(outcome); };
        c.cleanupShownOff = [this] { return cleanupShownOff; };
        completion = std::make_unique<CaptureCompletion>(c);

        DictationTelemetry::Services t;
        t.recordMetrics = [this](const RunRecord& r) {
            std::lock_guard l(lock);
            runs.append(r);
        };
        t.recordEvaluation = [this](const EvalCaptureRecord& r) {
            std::lock_guard l(lock);
            evaluations.append(r);
        };
        t.recordTrace = [this](const TraceRecord& r) {
            traces.append(r);
            return true;
        };
        t.replayLive = [this] { return replay; };
        t.disarmReplay = [this] { replay = false; };
        auto calledProvider = [this](const char* name) {
            return [this, name](const QString&, const QString&, VaultFiling::Answer done) {
                {
                    std::lock_guard l(lock);
                    filingCalls << QString::fromLatin1(name);
                }
                done(std::nullopt);
            };
        };
        t.filingProviders.ollama = calledProvider("ollama");
        t.filingProviders.builtin = calledProvider("builtin");
        t.filingProviders.openrouter = calledProvider("openrouter");
        t.filingProviders.chatgpt = calledProvider("chatgpt");
        t.filingProviders.claude = calledProvider("claude");
        t.filingProviders.tollvane
            = [this](const QString&, const QStringList&, const QString&, VaultFiling::Answer done) {
                  {
                      std::lock_guard l(lock);
                      filingCalls << QStringLiteral("tollvane");
                  }
                  done(std::nullopt);
              };
        t.archiveToConversation = [this](const QString& text, const QString& app, const std::optional<QString>& thread,
                                      const QStringList&) {
            std::lock_guard l(lock);
            conversations << app + QStringLiteral("|") + thread.value_or(QString()) + QStringLiteral("|") + text;
        };
        t.filed = [this](std::optional<QString>) {
            std::lock_guard l(lock);
            ++filings;
        };
        telemetry = std::make_unique<DictationTelemetry>(t);

        claude = StopAndProcess::claudeToolCleaner();
        StopAndProcess::Services s;
        s.cleanup.claude = claude.get();
        s.completion = completion.get();
        s.telemetry = telemetry.get();
        s.feedback = &feedback;
        s.replayLive = [this] { return replay; };
        s.analytics = [this](const AnalyticsEvent& event) { events << event.name(); };
        s.claudeToolFound = [] { return true; };
        s.completed = [this](const DictationCompletionContext& context) { contexts.append(context); };
        pipeline = std::make_unique<StopAndProcess>(s);

        capture.facts.dictationSessionID = QStringLiteral("081500-00c0ffee");
        capture.facts.captureStartBundleID = QStringLiteral("kwrite");
        capture.facts.recordingStartedAt = QDateTime::currentDateTime().addSecs(-3);
    }
    // Filing and the Claude Code runs go on pool threads and call back into this fixture: wait for them all.
    ~DeliveryTest() override
    {
        DictationTelemetry::waitForBackgroundWork();
        QThreadPool::globalInstance()->waitForDone();
        DictationTelemetry::waitForBackgroundWork();
    }

    QList<DictationHistoryRecord> history() const
    {
        return DictationHistoryLog {historyDir}.allRecords(VaultLockState::plaintext());
    }
    void writeRecoveryFiles()
    {
        for (const char* suffix : {".md", ".pcm"}) {
            QFile file(partialsDir + QStringLiteral("/081500-00c0ffee") + QString::fromLatin1(suffix));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
    }
    bool recoveryFilesThere() const
    {
        return QFile::exists(partialsDir + QStringLiteral("/081500-00c0ffee.md"))
            || QFile::exists(partialsDir + QStringLiteral("/081500-00c0ffee.pcm"));
    }
    // Releases the key over the scripted capture and waits for the whole dictation to be delivered and recorded.
    std::optional<DictationCompletionContext> dictate(const QString& raw, int chunks = 0)
    {
        capture.finalized = {raw, chunks};
        capture.recording = true;
        capture.facts.dictationSessionID = QStringLiteral("090000-%1").arg(++sessions, 8, 16, QLatin1Char('0'));
        const qsizetype before = contexts.size();
        pipeline->stopAndProcess(capture, capture.recording);
        if (!test::waitFor([&] { return contexts.size() > before; }, 20000))
            return std::nullopt;
        DictationTelemetry::waitForBackgroundWork();
        return contexts.last();
    }

    test::FakeClaude fakeClaude;
    test::TestPrefs prefs;
    const QString historyDir = test::makeTempDir(QStringLiteral("history"));
    const QString partialsDir = test::makeTempDir(QStringLiteral("partials"));
    const QString vault = test::makeTempDir(QStringLiteral("vault"));
    MemoryWorkspace workspace;
    PasteTargetTracker tracker {workspace, selfId};
    RecordingKeys keys;
    ClipboardHandoff clipboard;
    Paster paster {tracker, keys, clipboard, Paster::Timing {.clipboardReadLimitMs = 200, .focusBackLimitMs = 600}};
    RecordingFeedback feedback;
    VaultLockState lockState = VaultLockState::plaintext();
    bool replay = false;
    bool cleanupShownOff = false;
    QStringList events;
    QList<PasteOutcome> outcomes;
    std::unique_ptr<CaptureCompletion> completion;

    std::mutex lock;
    QList<RunRecord> runs;
    QList<EvalCaptureRecord> evaluations;
    QList<TraceRecord> traces;
    QStringList filingCalls;
    QStringList conversations;
    int filings = 0;
    std::unique_ptr<DictationTelemetry> telemetry;

    std::unique_ptr<ClaudeDictationCleaner> claude;
    std::unique_ptr<StopAndProcess> pipeline;
    QList<DictationCompletionContext> contexts;
    ScriptedCapture capture;
    int sessions = 0;
};

} // namespace

TEST_F(DeliveryTest, PastedIsShownOnlyWhenThePasteReachedTheIntendedApplication)
{
    test::LogCapture log;
    const QDateTime t0 = QDateTime::currentDateTime();
    completion->completeCapture(capture.facts, CaptureCompletionPlan::paste, QStringLiteral("Hello."), t0,
        QStringLiteral("hello"), false, false, QStringLiteral("none"));
    ASSERT_TRUE(test::waitFor([&] { return outcomes.size() == 1; }));
    EXPECT_TRUE(outcomes.last().pasted());
    EXPECT_EQ(feedback.status(), QString::fromUtf8(CaptureCompletion::pastedStatus));
    EXPECT_FALSE(log.lines().filter(QStringLiteral("⏱ paste (accessibility=YES, → kwrite) — TOTAL ")).isEmpty());
    EXPECT_EQ(events, (QStringList {"paste_completed", "dictation_completed"}));

    // The user clicked our window and the editor never comes back: the text waits on the clipboard.
    workspace.bringToFront(app(QStringLiteral("Tollvane"), 10, 1));
    workspace.activationWorks = false;
    completion->completeCapture(capture.facts, CaptureCompletionPlan::paste, QStringLiteral("Second."), t0,
        QStringLiteral("second"), false, false, QStringLiteral("none"));
    ASSERT_TRUE(test::waitFor([&] { return outcomes.size() == 2; }));
    EXPECT_FALSE(outcomes.last().pasted());
    EXPECT_EQ(feedback.status(), Paster::neverFrontMessage(QStringLiteral("kwrite")));
    EXPECT_NE(feedback.statuses.last(), QString::fromUtf8(CaptureCompletion::pastedStatus));
    // Said on the bar too, where the user looks, and not wiped by the end of the delivery.
    ASSERT_FALSE(feedback.bar.isEmpty());
    EXPECT_EQ(feedback.bar.last().first, DictationFeedback::BarState::attention);
    EXPECT_EQ(feedback.bar.last().second, Paster::neverFrontMessage(QStringLiteral("kwrite")));
    EXPECT_TRUE(keys.posted.size() == 1) << "nothing was posted the second time";
    EXPECT_EQ(log.lines().filter(QStringLiteral("⏱ paste (accessibility=")).size(), 1) << "no paste logged for it";
    EXPECT_FALSE(log.lines().filter(QStringLiteral("⏱ not pasted, the text is left on the clipboard")).isEmpty());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Second."));
}

// Where the desktop tells which window had the keyboard when (KWin, wlroots), the dictation is for the window that had
// it at the key press, not a moment later when the recording began: one given the keyboard in between gets no keys.
TEST_F(DeliveryTest, TheWindowADictationIsForIsTheOneWithTheKeyboardAtItsPress)
{
    workspace.front.reset();
    capture.facts.captureStartBundleID.reset();
    const QDateTime pressed = QDateTime::currentDateTime().addSecs(-3);
    capture.facts.pressedAt = pressed;
    capture.facts.recordingStartedAt = pressed.addMSecs(40);
    const qint64 moved = pressed.addMSecs(20).toMSecsSinceEpoch();
    paster.setFocusedWindowAt([moved](qint64 at) { return std::optional<QString>(at < moved ? "7" : "8"); });
    completion->completeCapture(capture.facts, CaptureCompletionPlan::paste, QStringLiteral("Hello."),
        QDateTime::currentDateTime(), QStringLiteral("hello"), false, false, QStringLiteral("none"));
    ASSERT_TRUE(test::waitFor([&] { return outcomes.size() == 1; }));
    EXPECT_FALSE(outcomes.last().pasted());
    EXPECT_EQ(outcomes.last().message, Paster::frontChangedMessage());
    EXPECT_TRUE(keys.posted.isEmpty()) << "keys into the window given the keyboard after the press";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Hello."));
}

// A capture cut short by a lost microphone is pasted and says so on the bar, over a cleanup notice; one that
// heard nothing says that instead of "Heard nothing".
TEST_F(DeliveryTest, AMicrophoneLostMidDictationIsSaidOnTheBar)
{
    const QDateTime t0 = QDateTime::currentDateTime();
    DictationSessionFacts cut = capture.facts;
    cut.microphoneLost = true;
    completion->completeCapture(cut, CaptureCompletionPlan::paste, QStringLiteral("Please send the"), t0,
        QStringLiteral("please send the"), true, true, QStringLiteral("claude"));
    ASSERT_TRUE(test::waitFor([&] { return outcomes.size() == 1; }));
    EXPECT_TRUE(outcomes.last().pasted());
    ASSERT_FALSE(feedback.bar.isEmpty());
    EXPECT_EQ(feedback.bar.last().first, DictationFeedback::BarState::attention);
    EXPECT_EQ(feedback.bar.last().second, QString::fromUtf8(CaptureCompletion::microphoneLostNotice));

    capture.facts.microphoneLost = true;
    capture.recording = true;
    capture.finalized = {QString(), 0};
    pipeline->stopAndProcess(capture, true);
    ASSERT_TRUE(test::waitFor([&] { return capture.finalizeCalls == 1 && !capture.processing; }));
    EXPECT_EQ(feedback.status(), QStringLiteral("The microphone went away before anything was heard."));
    EXPECT_EQ(feedback.bar.last().first, DictationFeedback::BarState::attention);
}

// The desktop asks before the first keys (GNOME): the bar says the pastes wait, as work under way, how many; then the
// first is held back, the field it was spoken in no longer in front, and the second goes where it was spoken. What
// the bar says of the first stays for as long as a notice does: the second's paste does not take it away.
TEST_F(DeliveryTest, WhileTheDesktopAsksTheBarSaysHowManyPastesWaitAndWhatDidNotGoStaysSaid)
{
    workspace.front.reset();
    capture.facts.captureStartBundleID.reset();
    capture.facts.captureStartWindow = 0;
    keys.asks = true;
    using Focus = AccessibleFocus::Focus;
    Focus focus {QStringLiteral("gtk-field"), 300, std::nullopt, QStringLiteral(":1.5/a")};
    paster.setAccessibleFocus([&](bool) { return std::optional(focus); });
    const QDateTime t0 = QDateTime::currentDateTime();
    completion->completeCapture(capture.facts, CaptureCompletionPlan::paste, QStringLiteral("First."), t0,
        QStringLiteral("first"), false, false, QStringLiteral("none"));
    ASSERT_TRUE(test::waitFor([&] { return !keys.waiting.empty(); }));
    const std::pair waitingOne {DictationFeedback::BarState::transcribing, Paster::waitingMessage()};
    EXPECT_EQ(feedback.bar.last(), waitingOne);
    focus = Focus {QStringLiteral("gtk-field"), 301, std::nullopt, QStringLiteral(":1.6/b")};
    completion->completeCapture(capture.facts, CaptureCompletionPlan::paste, QStringLiteral("Second."), t0,
        QStringLiteral("second"), false, false, QStringLiteral("none"));
    const std::pair waitingTwo {DictationFeedback::BarState::transcribing, Paster::waitingMessage(2)};
    EXPECT_EQ(feedback.bar.last(), waitingTwo);
    EXPECT_EQ(Paster::waitingMessage(2), QStringLiteral("Waiting for the desktop to allow 2 pastes…"));
    keys.answer();
    ASSERT_TRUE(test::waitFor([&] { return outcomes.size() == 2; }, 5000));
    EXPECT_FALSE(outcomes.at(0).pasted());
    EXPECT_TRUE(outcomes.at(1).pasted());
    test::waitFor([] { return false; }, 300);
    const std::pair notPasted {DictationFeedback::BarState::attention, Paster::frontChangedMessage()};
    EXPECT_EQ(feedback.bar.last(), notPasted);
}

// Plasma answers the desktop's question at once and asks the user nothing: a dictation whose window lost the keyboard
// while it was spoken is told so as soon as the desktop answered, not after a wait for that window to come back, and
// the bar says nothing of a wait past the answer. Where the keyboard moved while the desktop was asked (its question
// took it), the paste waits for it to come back, and the bar says that is what it waits for.
TEST_F(DeliveryTest, ThePasteWaitsPastTheDesktopsAnswerOnlyForAKeyboardTheQuestionTook)
{
    workspace.front.reset();
    capture.facts.captureStartBundleID.reset();
    capture.facts.captureStartWindow = 0;
    struct Case {
        const char* why;
        bool questionTookTheKeyboard;
        bool pasted;
    };
    for (const Case& c : {Case {"the window moved while speaking, nothing asked", false, false},
             Case {"the question took the keyboard and gave it back", true, true}}) {
        SCOPED_TRACE(c.why);
        feedback.bar.clear();
        outcomes.clear();
        keys.asks = true;
        keys.posted.clear();
        // Long enough that a paste that waits for the window is seen to wait, however loaded the machine.
        Paster plasma(tracker, keys, clipboard, Paster::Timing {.clipboardReadLimitMs = 300, .focusBackLimitMs = 60000});
        const qint64 pressMs = QDateTime::currentMSecsSinceEpoch() - 1000;
        QString focused = c.questionTookTheKeyboard ? QStringLiteral("kwrite") : QStringLiteral("konsole");
        quint64 moves = 3;
        plasma.setFocusedApplication([&] { return std::optional(focused); });
        plasma.setFocusMoves([&] { return moves; });
        plasma.setFocusedWindowAt(
            [&](qint64 atMs) { return std::optional(atMs <= pressMs ? QStringLiteral("kwrite") : focused); });
        CaptureCompletion::Services services;
        services.paster = &plasma;
        services.feedback = &feedback;
        services.history = DictationHistoryLog {historyDir};
        services.partials = PartialStore {partialsDir};
        services.spills = AudioSpillStore {partialsDir};
        services.lockState = [this] { return lockState; };
        services.replayLive = [] { return false; };
        services.analytics = [](const AnalyticsEvent&) {};
        services.pasted = [this](const PasteOutcome& outcome) { outcomes.append(outcome); };
        CaptureCompletion plasmaCompletion(services);
        DictationSessionFacts facts = capture.facts;
        facts.pressedAt = QDateTime::fromMSecsSinceEpoch(pressMs);
        plasmaCompletion.completeCapture(facts, CaptureCompletionPlan::paste, QStringLiteral("Spoken."),
            QDateTime::currentDateTime(), QStringLiteral("spoken"), false, false, QStringLiteral("none"));
        ASSERT_TRUE(test::waitFor([&] { return !keys.waiting.empty(); }));
        if (c.questionTookTheKeyboard) {
            focused = QStringLiteral("question");
            ++moves;
        }
        keys.answer();
        if (c.questionTookTheKeyboard) {
            ASSERT_TRUE(test::waitFor([&] {
                return !feedback.bar.isEmpty() && feedback.bar.last().second == Paster::keyboardBackMessage();
            }));
            EXPECT_TRUE(outcomes.isEmpty());
            focused = QStringLiteral("kwrite");
            ++moves;
        }
        ASSERT_TRUE(test::waitFor([&] { return !outcomes.isEmpty(); }, 10000)) << "the paste waited for the window";
        EXPECT_EQ(outcomes.first().pasted(), c.pasted);
        QStringList said; // what the bar showed in turn
        for (const auto& [state, text] : feedback.bar)
            if (said.isEmpty() || said.last() != text)
                said << text;
        const QStringList expected = c.pasted
            ? QStringList {Paster::waitingMessage(), Paster::keyboardBackMessage(), QString()}
            : QStringList {Paster::waitingMessage(), Paster::frontChangedMessage()};
        EXPECT_EQ(said.join(u'|').toStdString(), expected.join(u'|').toStdString());
    }
}

// Where the desktop asks nothing (sway's virtual keyboard), a paste behind another one waits for that one alone: the
// bar never says it waits for the desktop.
TEST_F(DeliveryTest, APasteBehindAnotherWhereTheDesktopAsksNothingNeverSaysItWaitsForTheDesktop)
{
    workspace.front.reset();
    capture.facts.captureStartBundleID.reset();
    paster.setFocusedApplication([] { return std::optional(QStringLiteral("foot")); });
    keys.targetReads = false; // the first paste waits for its read until the limit
    const QDateTime t0 = QDateTime::currentDateTime();
    completion->completeCapture(capture.facts, CaptureCompletionPlan::paste, QStringLiteral("First."), t0,
        QStringLiteral("first"), false, false, QStringLiteral("none"));
    ASSERT_TRUE(test::waitFor([&] { return keys.posted.size() == 1; }));
    completion->completeCapture(capture.facts, CaptureCompletionPlan::paste, QStringLiteral("Second."), t0,
        QStringLiteral("second"), false, false, QStringLiteral("none"));
    EXPECT_FALSE(paster.waiting());
    ASSERT_TRUE(test::waitFor([&] { return outcomes.size() == 2; }, 5000));
    for (const auto& [state, text] : feedback.bar)
        EXPECT_FALSE(text.startsWith(QStringLiteral("Waiting for the desktop"))) << text.toStdString();
}

// A Wayland session names no front window; its compositor may name the focused one's application. A terminal
// there never gets Ctrl+V, and where nothing is named the bar's sentence reads without a name.
TEST_F(DeliveryTest, WithNoFrontWindowTheCompositorsFocusedApplicationPicksTheChordAndNoNameIsLeftBlank)
{
    workspace.front.reset();
    capture.facts.captureStartBundleID.reset();
    std::optional<QString> focused = QStringLiteral("foot");
    paster.setFocusedApplication([&] { return focused; });
    const auto paste = [&](const QString& text) {
        const qsizetype before = outcomes.size();
        completion->completeCapture(capture.facts, CaptureCompletionPlan::paste, text, QDateTime::currentDateTime(),
            text, false, false, QStringLiteral("none"));
        return test::waitFor([&] { return outcomes.size() > before; }) ? std::optional(outcomes.last()) : std::nullopt;
    };
    ASSERT_TRUE(paste(QStringLiteral("ls -la")));
    ASSERT_EQ(keys.posted.size(), 1);
    EXPECT_EQ(keys.posted.last(), SyntheticKeys::PasteChord::controlShiftV);

    // The desktop that tells the focused window told nothing: no chord goes out blind (Ctrl+V into a terminal is
    // a quoted insert), and the bar says why the text waits on the clipboard.
    focused.reset();
    const std::optional<PasteOutcome> untold = paste(QStringLiteral("Hello."));
    ASSERT_TRUE(untold);
    EXPECT_FALSE(untold->pasted());
    EXPECT_EQ(keys.posted.size(), 1) << "a chord went out to a window nobody named";
    EXPECT_EQ(untold->message, Paster::unknownFocusMessage());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Hello."));

    focused = QStringLiteral("org.kde.kwrite");
    keys.targetReads = false;
    const std::optional<PasteOutcome> unread = paste(QStringLiteral("Hello."));
    ASSERT_TRUE(unread);
    EXPECT_FALSE(unread->pasted());
    EXPECT_EQ(keys.posted.last(), SyntheticKeys::PasteChord::controlV);
    EXPECT_EQ(unread->message, Paster::notReadMessage(QStringLiteral("org.kde.kwrite")));
}

TEST_F(DeliveryTest, TheHistoryRecordAndTheRecoveryFiles)
{
    struct Case {
        bool providerRan;
        bool fellBack;
        std::optional<QString> cleanedText;
        QString provider;
    };
    QDateTime t0 = QDateTime::currentDateTimeUtc();
    t0.setTime(QTime(t0.time().hour(), t0.time().minute(), t0.time().second(), 890));
    const QString stamp = t0.toString(Qt::ISODate);
    for (const Case& c : {Case {true, false, QStringLiteral("Clean."), QStringLiteral("claude")},
             Case {true, true, std::nullopt, QStringLiteral("claude")}, Case {false, false, std::nullopt, "none"}}) {
        const DictationHistoryRecord record = CaptureCompletion::historyRecord(capture.facts, t0,
            QStringLiteral("clean"), QStringLiteral("Clean."), c.providerRan, c.fellBack, QStringLiteral("claude"));
        EXPECT_EQ(record.timestamp, stamp);
        EXPECT_TRUE(stamp.endsWith(QLatin1Char('Z')));
        EXPECT_FALSE(stamp.contains(QStringLiteral(".890"))) << "whole seconds";
        EXPECT_EQ(record.cleanedText, c.cleanedText);
        EXPECT_EQ(record.provider, c.provider);
        EXPECT_EQ(record.recovered, std::nullopt);
    }

    test::LogCapture log; // the log's queue may still hold lines of earlier calls: it sees both of this test
    writeRecoveryFiles();
    lockState = VaultLockState::locked();
    completion->completeCapture(capture.facts, CaptureCompletionPlan::historyOnlyNoVault, QStringLiteral("Locked."), t0,
        QStringLiteral("locked"), false, false, QStringLiteral("none"));
    EXPECT_TRUE(history().isEmpty()) << "nothing is written while the vault is locked";
    EXPECT_TRUE(recoveryFilesThere()) << "the recovery files stay for the launch recovery";

    lockState = VaultLockState::plaintext();
    completion->completeCapture(capture.facts, CaptureCompletionPlan::historyOnlyNoVault, QStringLiteral("Kept."), t0,
        QStringLiteral("kept"), false, false, QStringLiteral("none"));
    ASSERT_EQ(history().size(), 1);
    EXPECT_EQ(history().first().rawTranscript, QStringLiteral("kept"));
    EXPECT_FALSE(recoveryFilesThere());
    EXPECT_TRUE(keys.posted.isEmpty()) << "a quick capture is never pasted";
    EXPECT_EQ(feedback.status(), QStringLiteral("Set a notes folder in Settings to save captures"));
    EXPECT_EQ(feedback.stages.last(), QStringLiteral("captured"));
    EXPECT_EQ(
        log.lines().filter(QStringLiteral("⏱ quick capture: no vault configured, saved to history only")).size(), 2);
}

TEST_F(DeliveryTest, AReplayPastesAndRecordsNothing)
{
    writeRecoveryFiles();
    replay = true;
    const CaptureCompletion::Result result = completion->completeCapture(capture.facts, CaptureCompletionPlan::paste,
        QStringLiteral("Replayed."), QDateTime::currentDateTime(), QStringLiteral("replayed"), false, false, "none");
    EXPECT_EQ(result.destination, std::nullopt);
    EXPECT_EQ(feedback.status(), QStringLiteral("Replay done"));
    EXPECT_TRUE(history().isEmpty());
    EXPECT_FALSE(recoveryFilesThere());
    test::waitFor([] { return false; }, 100);
    EXPECT_TRUE(keys.posted.isEmpty());
    EXPECT_TRUE(events.isEmpty());

    DictationCompletionContext context;
    EXPECT_EQ(telemetry->recordTelemetryAndArchive(context, capture.facts), std::nullopt);
    EXPECT_FALSE(replay) << "the replay is disarmed";
    DictationTelemetry::waitForBackgroundWork();
    EXPECT_TRUE(runs.isEmpty());
}

TEST_F(DeliveryTest, TheRecordsOfADictation)
{
    prefs.set("tracingEnabled", true);
    DictationCompletionContext context;
    context.t0 = QDateTime::currentDateTime();
    context.totalMs = 900;
    context.transcribeMs = 700;
    context.cleanMs = 400; // with a record stage of 3 s, more than the total
    context.cleanWindows = 3;
    context.providerRan = true;
    context.reportedProvider = QStringLiteral("claude");
    context.rawTranscript = QStringLiteral("um hello there");
    context.text = QStringLiteral("Hello there.");
    context.plan = CaptureCompletionPlan::historyOnlyNoVault;
    const std::optional<QString> id = telemetry->recordTelemetryAndArchive(context, capture.facts);
    ASSERT_TRUE(id);
    DictationTelemetry::waitForBackgroundWork();
    ASSERT_EQ(runs.size(), 1);
    ASSERT_EQ(evaluations.size(), 1);
    ASSERT_EQ(traces.size(), 1);
    EXPECT_EQ(runs.first().id, *id);
    EXPECT_EQ(evaluations.first().id, *id);
    EXPECT_EQ(runs.first().chunkCount, std::nullopt) << "no chunk: absent";
    const TraceRecord& trace = traces.first();
    EXPECT_TRUE(trace.promptIsApproximate);
    EXPECT_EQ(trace.stages.last().name, QStringLiteral("paste"));
    EXPECT_EQ(trace.stages.last().durationMs, 0) << "never negative";
    EXPECT_EQ(trace.systemPrompt, DictationCleanupAdapters::claudeSystemPrompt);
    EXPECT_TRUE(trace.userPrompt->endsWith(QStringLiteral("<<<TRANSCRIPT>>>\num hello there\n<<<END TRANSCRIPT>>>")));

    context.cleanWindows = 1;
    context.reportedProvider = QStringLiteral("openrouter");
    const TraceRecord single = DictationTelemetry::traceRecord(*id, context, capture.facts);
    EXPECT_FALSE(single.promptIsApproximate);
    EXPECT_EQ(single.userPrompt, QStringLiteral("um hello there"));
    context.providerRan = false;
    EXPECT_EQ(DictationTelemetry::traceRecord(*id, context, capture.facts).systemPrompt, std::nullopt);
}

TEST_F(DeliveryTest, PastedDictationsAreFiledWhereTheyBelong)
{
    DictationTelemetry& t = *telemetry;
    test::LogCapture log;
    t.archiveDictation(QStringLiteral("Inside."), DestinationRaw {selfId, QStringLiteral("Tollvane"), std::nullopt});
    EXPECT_TRUE(log.contains(QString::fromUtf8(DictationTelemetry::skipOwnLine)));
    t.archiveDictation(QStringLiteral("Ship it."),
        DestinationRaw {QStringLiteral("com.tinyspeck.slackmacgap"), QStringLiteral("Slack"),
            QStringLiteral("releases (Channel) - Acme - Slack")});
    DictationTelemetry::waitForBackgroundWork();
    ASSERT_EQ(conversations.size(), 1);
    EXPECT_TRUE(conversations.first().startsWith(QStringLiteral("slack|")));
    EXPECT_TRUE(conversations.first().endsWith(QStringLiteral("|Ship it.")));
    EXPECT_TRUE(notesUnder(vault).isEmpty());
}

TEST_F(DeliveryTest, NothingLeavesTheMachineWhenCleanupIsOffOrLocalOnly)
{
    // Cleanup off: the badge stays on, the text is pasted raw, and its filing asks no model.
    prefs.set("useClaude", false);
    const std::optional<DictationCompletionContext> off = dictate(QStringLiteral("private words about the merger"));
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->providerRan);
    EXPECT_TRUE(feedback.badge);
    ASSERT_TRUE(test::waitFor(
        [&] {
            std::lock_guard l(lock);
            return filings == 1;
        },
        20000));
    EXPECT_TRUE(filingCalls.isEmpty()) << qPrintable(filingCalls.join(','));
    EXPECT_TRUE(fakeClaude.calls().isEmpty());
    EXPECT_TRUE(notesUnder(vault).join(QString()).contains(QStringLiteral("private words about the merger")));

    // Local only: cleanup and filing go to the built-in model and nowhere else.
    prefs.set("useClaude", true);
    prefs.set("localOnlyAI", true);
    const std::optional<DictationCompletionContext> local = dictate(QStringLiteral("more private words"));
    ASSERT_TRUE(local);
    EXPECT_EQ(local->reportedProvider, QStringLiteral("builtin"));
    EXPECT_TRUE(feedback.badge);
    ASSERT_TRUE(test::waitFor(
        [&] {
            std::lock_guard l(lock);
            return filings == 2;
        },
        20000));
    for (const QString& call : filingCalls)
        EXPECT_EQ(call, QStringLiteral("builtin"));
    EXPECT_TRUE(fakeClaude.calls().isEmpty());

    // A cloud provider: the badge goes off, as the text does leave.
    prefs.set("localOnlyAI", false);
    ASSERT_TRUE(dictate(QStringLiteral("public words")));
    EXPECT_FALSE(feedback.badge);
}

TEST_F(DeliveryTest, ReleaseWithoutACaptureAndEmptyTranscripts)
{
    capture.recording = false;
    pipeline->stopAndProcess(capture, false);
    test::waitFor([] { return false; }, 50);
    EXPECT_EQ(capture.finalizeCalls, 0);
    EXPECT_TRUE(feedback.statuses.isEmpty());

    capture.recording = true;
    capture.noVoice = true;
    capture.finalized = {QString(), 0};
    std::vector<QString> reported;
    ErrorReporter::setCapture([&](const AnalyticsEvent& event) { reported.push_back(event.name()); });
    pipeline->stopAndProcess(capture, true);
    ASSERT_TRUE(test::waitFor([&] { return capture.finalizeCalls == 1 && !capture.processing; }));
    ErrorReporter::setCapture(nullptr);
    EXPECT_EQ(feedback.status(), QStringLiteral("No voice detected. Check your microphone."));
    EXPECT_EQ(capture.discarded, 1);
    EXPECT_EQ(capture.warmCancelled, 1);
    EXPECT_FALSE(capture.recording);
    EXPECT_EQ(feedback.stages, (QStringList {"transcribing", "idle"}));

    capture.recording = true;
    capture.noVoice = false;
    pipeline->stopAndProcess(capture, true);
    ASSERT_TRUE(test::waitFor([&] { return capture.finalizeCalls == 2 && !capture.processing; }));
    EXPECT_EQ(feedback.status(), QStringLiteral("Heard nothing"));
    test::waitFor([] { return false; }, 100);
    EXPECT_TRUE(keys.posted.isEmpty());
    EXPECT_TRUE(history().isEmpty());
    EXPECT_TRUE(contexts.isEmpty());
}

TEST_F(DeliveryTest, VerbatimAndCleanupOffSkipTheModel)
{
    prefs.set("cleanupIntensity", "verbatim");
    std::optional<DictationCompletionContext> verbatim = dictate(QStringLiteral("three little words"));
    ASSERT_TRUE(verbatim);
    EXPECT_EQ(verbatim->cleanupSkipReason, QStringLiteral("verbatim"));
    EXPECT_FALSE(verbatim->providerRan);
    EXPECT_EQ(verbatim->reportedProvider, QStringLiteral("claude"));
    EXPECT_EQ(verbatim->cleanupModel, QStringLiteral("small.en"));
    EXPECT_EQ(verbatim->authMode, QStringLiteral("claude-cli"));
    EXPECT_EQ(verbatim->text, QStringLiteral("three little words"));
    EXPECT_EQ(verbatim->cleanMs, std::nullopt);
    EXPECT_EQ(UserDefaults::standard().object(QStringLiteral("wordsDictatedTotal")).toLongLong(), 3);

    prefs.set("cleanupIntensity", "standard");
    prefs.set("useClaude", false);
    std::optional<DictationCompletionContext> off = dictate(QStringLiteral("   "));
    ASSERT_TRUE(off) << "white space only is not empty: it is delivered";
    EXPECT_EQ(off->cleanupSkipReason, std::nullopt);
    EXPECT_EQ(off->reportedProvider, QStringLiteral("claude"));
    EXPECT_EQ(UserDefaults::standard().object(QStringLiteral("wordsDictatedTotal")).toLongLong(), 3);
    EXPECT_TRUE(fakeClaude.calls().isEmpty());
    ASSERT_EQ(history().size(), 2);
    EXPECT_EQ(history().last().provider, QStringLiteral("none"));
}

TEST_F(DeliveryTest, CleanupThroughTheClaudeToolAndItsFailure)
{
    test::LogCapture log;
    std::optional<DictationCompletionContext> cleaned = dictate(QStringLiteral("um so the launch is on friday"), 2);
    ASSERT_TRUE(cleaned);
    EXPECT_TRUE(cleaned->providerRan);
    EXPECT_FALSE(cleaned->fellBack);
    EXPECT_EQ(cleaned->text, QStringLiteral("So the launch is on friday."));
    EXPECT_EQ(cleaned->cleanWindows, 1);
    EXPECT_EQ(cleaned->chunkCount, 2);
    EXPECT_TRUE(cleaned->cleanMs);
    EXPECT_FALSE(fakeClaude.calls().isEmpty()) << "the tool, a real child process, did the cleaning";
    EXPECT_EQ(feedback.stages.mid(0, 3), (QStringList {"transcribing", "cleaning", "idle"}));
    EXPECT_FALSE(log.lines()
                     .filter(QStringLiteral("⏱ cleanup (claude): "))
                     .filter(QStringLiteral("cleaned OK, cli 1.20s"))
                     .isEmpty())
        << qPrintable(log.lines().join('\n'));
    ASSERT_TRUE(test::waitFor([&] { return keys.posted.size() == 1; }));
    ASSERT_EQ(history().size(), 1);
    EXPECT_EQ(history().first().cleanedText, QStringLiteral("So the launch is on friday."));
    EXPECT_EQ(history().first().provider, QStringLiteral("claude"));
    EXPECT_TRUE(events.contains(QStringLiteral("cleanup_completed")));

    // The tool fails: the raw corrected text is delivered, nothing is lost.
    std::optional<DictationCompletionContext> failed = dictate(QStringLiteral("this one will exit2 badly"));
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->fellBack);
    EXPECT_EQ(failed->text, QStringLiteral("this one will exit2 badly"));
    EXPECT_FALSE(log.lines()
                     .filter(QStringLiteral("⏱ cleanup (claude)"))
                     .filter(QStringLiteral("FELL BACK to raw — cleanup call failed"))
                     .isEmpty());
    ASSERT_EQ(history().size(), 2);
    EXPECT_EQ(history().last().cleanedText, std::nullopt);
    // The bar says the text went in untidied, once the paste is done.
    ASSERT_TRUE(test::waitFor([&] {
        return !feedback.bar.isEmpty() && feedback.bar.last().first == DictationFeedback::BarState::attention;
    }));
    EXPECT_EQ(feedback.bar.last().second, CaptureCompletion::fellBackNotice(QStringLiteral("claude")));
}

// "Pasted as spoken: tidying up with Claude Code failed" in red on every dictation, while the application said
// tidying was off: where it already says so, or where no provider of the chosen name exists and nothing was sent,
// there is no failure to report. The words still go in as spoken.
TEST_F(DeliveryTest, WithTidyingOffNoCleanupFailureIsReported)
{
    // What the bar said of the cleanup (a paste's own outcome is another matter).
    const auto attention = [&] {
        for (const auto& [state, text] : feedback.bar)
            if (state == DictationFeedback::BarState::attention && text.contains(QStringLiteral("tidying")))
                return text;
        return QString();
    };
    cleanupShownOff = true;
    std::optional<DictationCompletionContext> failed = dictate(QStringLiteral("this one will exit2 badly"));
    ASSERT_TRUE(failed);
    ASSERT_TRUE(test::waitFor([&] { return outcomes.size() == 1; })) << "the paste's outcome, told with the bar's";
    EXPECT_EQ(failed->text, QStringLiteral("this one will exit2 badly"));
    EXPECT_EQ(attention(), QString());

    // After the failed message the warm session starts the next tool process ahead, on its own thread: the fake
    // hears of it once that process is up, which on a busy machine comes after the paste. Counted once it did.
    const qint64 ahead = ClaudeWarmSession::shared().processId(); // asked behind the queued start
    ASSERT_TRUE(test::waitFor(
        [&] {
            if (ahead == 0)
                return true;
            for (const QJsonObject& call : fakeClaude.callsOfKind(QStringLiteral("spawn")))
                if (call.value(QStringLiteral("pid")).toInteger() == ahead)
                    return true;
            return false;
        },
        20000))
        << "the process started ahead never came up";

    cleanupShownOff = false;
    prefs.set("cleanupProvider", "none");
    const qsizetype calls = fakeClaude.calls().size();
    std::optional<DictationCompletionContext> unknown = dictate(QStringLiteral("nobody of that name"));
    ASSERT_TRUE(unknown);
    ASSERT_TRUE(test::waitFor([&] { return outcomes.size() == 2; }));
    EXPECT_EQ(unknown->text, QStringLiteral("nobody of that name"));
    EXPECT_FALSE(unknown->providerRan);
    EXPECT_FALSE(unknown->fellBack);
    EXPECT_EQ(fakeClaude.calls().size(), calls) << "nothing went anywhere";
    EXPECT_EQ(attention(), QString());
    ASSERT_EQ(history().size(), 2);
    EXPECT_EQ(history().last().provider, QStringLiteral("none"));
}

// A cleanup that does not answer is not waited out: the bar's Cancel pastes the text as spoken at once, and the
// answer that comes later is dropped.
TEST_F(DeliveryTest, ACanceledCleanupPastesTheRawTextAtOnceAndDropsTheLateAnswer)
{
    EXPECT_FALSE(pipeline->skipCleanup()) << "nothing to cancel";
    capture.finalized = {QStringLiteral("this slow one takes its time"), 0};
    capture.recording = true;
    pipeline->stopAndProcess(capture, capture.recording);
    ASSERT_TRUE(test::waitFor([&] { return feedback.stages.contains(QStringLiteral("cleaning")); }, 20000));
    ASSERT_TRUE(pipeline->cleanupRunning());
    EXPECT_TRUE(pipeline->skipCleanup());
    ASSERT_EQ(contexts.size(), 1) << "delivered at once";
    EXPECT_EQ(contexts[0].text, QStringLiteral("this slow one takes its time"));
    EXPECT_EQ(contexts[0].cleanupSkipReason, QStringLiteral("canceled"));
    EXPECT_FALSE(pipeline->cleanupRunning());
    ASSERT_TRUE(test::waitFor([&] { return keys.posted.size() == 1; }));

    QThreadPool::globalInstance()->waitForDone();
    test::waitFor([] { return false; }, 100);
    EXPECT_EQ(contexts.size(), 1) << "the late answer delivers nothing";
    EXPECT_EQ(keys.posted.size(), 1);
}

TEST_F(DeliveryTest, WindowsCleanedWhileSpeakingAreReusedOnlyWhileTheTextStillBeginsWithThem)
{
    prefs.set("cleanupProvider", "openrouter");
    test::ScriptedProviders providers;
    providers.immediate
        = [](const test::ScriptedProviders::Call& call) { return test::ScriptedProviders::userTextOf(call).trimmed(); };
    QStringList chunks;
    for (int i = 0; i < 100; ++i) // well past the 1,800 characters a cloud provider takes in one call
        chunks << QStringLiteral("Sentence %1 ").arg(i % 10) + QStringLiteral("word ").repeated(6) + "finished.";
    auto speak = [&](EarlyCleanupSession& session) {
        bool badge = true;
        QStringList settled;
        for (const QString& chunk : chunks) {
            settled << chunk;
            session.spawnIfEligible(settled, {}, std::nullopt, badge);
        }
        return session.earlyCleanup().frozenWindows.size();
    };

    EarlyCleanupSession session(providers.completions());
    const qsizetype frozen = speak(session);
    ASSERT_GE(frozen, 1);
    capture.early = &session;
    test::LogCapture log;
    const std::optional<DictationCompletionContext> reused = dictate(EarlyCleanup::joinCollapsingWhitespace(chunks));
    ASSERT_TRUE(reused);
    EXPECT_EQ(reused->earlyWindows, frozen);
    EXPECT_GT(reused->cleanWindows.value_or(0), frozen) << "frozen and suffix windows";
    EXPECT_EQ(reused->authMode, QStringLiteral("openrouter"));
    EXPECT_EQ(reused->cleanupModel, QStringLiteral("anthropic/claude-3.5-haiku"));
    EXPECT_FALSE(reused->fellBack);
    EXPECT_EQ(reused->text, EarlyCleanup::joinCollapsingWhitespace(chunks));
    EXPECT_FALSE(log.lines()
                     .filter(QStringLiteral("⏱ cleanup (openrouter)"))
                     .filter(QStringLiteral(", %1 window(s) early-cleaned").arg(frozen))
                     .isEmpty());

    // The tail decode changed the start: nothing of the early cleanup is used; the whole text is cleaned.
    EarlyCleanupSession changed(providers.completions());
    speak(changed);
    capture.early = &changed;
    const std::optional<DictationCompletionContext> whole
        = dictate(QStringLiteral("A different start. ") + EarlyCleanup::joinCollapsingWhitespace(chunks));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->earlyWindows, std::nullopt);
    EXPECT_TRUE(whole->fellBack) << "no OpenRouter here: the raw text is delivered";
    EXPECT_TRUE(whole->text.startsWith(QStringLiteral("A different start.")));
    capture.early = nullptr;
}

TEST(FilingReprimeGate, OneReprimeAtATimeAndANewCaptureCancelsIt)
{
    FilingReprimeGate gate;
    std::mutex lock;
    std::condition_variable wake;
    bool release = false;
    std::atomic<bool> sawCancel = false;
    std::function<void()> finishFirst;
    ASSERT_TRUE(gate.startIfIdle([&](std::function<bool()> isCancelled, std::function<void()> finished) {
        std::unique_lock held(lock);
        wake.wait(held, [&] { return release; });
        sawCancel = isCancelled();
        finished();
    }));
    EXPECT_TRUE(gate.running());
    EXPECT_FALSE(gate.startIfIdle([](auto, auto finished) { finished(); })) << "a second re-prime is refused";

    gate.cancel(); // a capture began
    EXPECT_FALSE(gate.running());
    std::atomic<bool> secondRan = false;
    ASSERT_TRUE(gate.startIfIdle([&](std::function<bool()> isCancelled, std::function<void()> finished) {
        secondRan = !isCancelled();
        finished();
    }));
    {
        std::lock_guard held(lock);
        release = true;
    }
    wake.notify_all();
    DictationTelemetry::waitForBackgroundWork();
    EXPECT_TRUE(sawCancel) << "the cancelled re-prime stays cancelled after the next began";
    EXPECT_TRUE(secondRan);
    EXPECT_FALSE(gate.running()) << "the first one ending late does not clear or keep the second's place";

    // Only the local providers are re-primed.
    FilingReprimeGate::scheduleCacheReprimeAfterFiling(QStringLiteral("claude"), {});
    EXPECT_FALSE(FilingReprimeGate::shared().running());
}
