#include "dictation/controller/DictationController.h"

#include "foundation/AppOwned.h"
#include "vault/GlossaryVocabulary.h"

#include "cleanup/claude/ClaudeToolPresence.h"
#include "design/L10n.h"
#include "diagnostics/Analytics.h"
#include "diagnostics/AnalyticsEvent.h"
#include "diagnostics/ErrorReporter.h"
#include "diagnostics/MarrowbeckDateFormat.h"
#include "diagnostics/MarrowbeckLog.h"
#include "diagnostics/TimingLogLines.h"
#include "dictation/CleanupProviderResolution.h"
#include "dictation/controller/TranscriptionRace.h"
#include "dictation/delivery/DictationTelemetry.h"
#include "dictation/recovery/DictationReplay.h"
#include "foundation/OffMainThread.h"
#include "foundation/SerialQueue.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/hotkeys/GlobalHotkeys.h"
#include "platform/hotkeys/PushToTalkKey.h"
#include "platform/hotkeys/SessionMenu.h"
#include "platform/settings/UserDefaults.h"
#include "services/Notifier.h"
#include "services/Prefs.h"
#include "services/SharedData.h"
#include "speech/CustomWordMatcher.h"
#include "speech/DictationChunking.h"
#include "speech/Glossary.h"
#include "speech/KlavonRuntime.h"
#include "speech/LiveDecode.h"
#include "speech/Transcriber.h"
#include "speech/TranscriptSanitizer.h"
#include "vault/VaultLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QRegularExpression>
#include <QThreadPool>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>

namespace tollvane {

using vaultcrypto::VaultCryptoSession;
using vaultcrypto::VaultLockState;

namespace {

const QString kListening = QStringLiteral("Listening…");
const QString kNoVoice = QStringLiteral("No voice detected. Check your microphone.");

int wholeMs(const QDateTime& from, const QDateTime& to)
{
    return int(from.msecsTo(to));
}

double secondsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

QString modelPreference()
{
    return Prefs::model();
}

QString coverageLine(qsizetype sample)
{
    return QStringLiteral("<!-- covered-samples: %1 -->").arg(std::max<qsizetype>(0, sample));
}

QString newSessionID(const QDateTime& now)
{
    return MarrowbeckDateFormat::compact(now) + QLatin1Char('-')
        + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper();
}

} // namespace

QString toRaw(CaptureTrigger trigger)
{
    switch (trigger) {
    case CaptureTrigger::rightOption:
        return QStringLiteral("rightOption");
    case CaptureTrigger::dictateShortcut:
        return QStringLiteral("dictateShortcut");
    case CaptureTrigger::quickCaptureShortcut:
        return QStringLiteral("quickCaptureShortcut");
    }
    return {};
}

QString toRaw(DictationStartSurface surface)
{
    switch (surface) {
    case DictationStartSurface::hotkey:
        return QStringLiteral("hotkey");
    case DictationStartSurface::menubar:
        return QStringLiteral("menubar");
    case DictationStartSurface::windowButton:
        return QStringLiteral("window-button");
    }
    return {};
}

QString MeetingBlockedDictationStatus::next(const QString& current, bool meetingRecording)
{
    return current == QLatin1String(blockedText) && !meetingRecording ? QStringLiteral("Ready") : current;
}

QString DictationStartTiming::line(int scheduleMs, int readyWaitMs)
{
    return QStringLiteral("dictation start timing: schedule=%1ms ready_wait=%2ms").arg(scheduleMs).arg(readyWaitMs);
}

QString DictationStopTiming::hudStageLine(const QString& stage, int msSinceRelease)
{
    return QStringLiteral("dictation hud: %1 at %2ms since release").arg(stage).arg(msSinceRelease);
}

// One step of the chunk loop as the worker runs it: the marks going in, the marks and what happened coming out.
struct DictationController::ChunkStep {
    // In.
    QString sessionID;
    qsizetype noVoiceScanSample = 0;
    qsizetype chunkStartSample = 0;
    qsizetype settledSample = 0;
    int chunkIndex = 0;
    QString lastChunkText;
    // Out.
    bool heard = false;
    bool scanned = false;
    std::optional<QString> chunkText; // a new non-empty chunk text
    bool decodeFailedTwice = false;
    QStringList logLines;
};

// The tail of a released dictation as the worker found it.
struct DictationController::TailResult {
    QString text;
    bool klavonWon = false;
    bool decodeFailedTwice = false;
    double captureStopSeconds = 0;
    double tailDecodeSeconds = 0;
    qsizetype tailSamples = 0;
    QDateTime stoppedAt; // when the microphone had stopped, its last audio kept
    qsizetype recordedSamples = 0; // all the capture kept
};

namespace {
AppOwned<DictationController> g_shared;
}

DictationController& DictationController::shared()
{
    // Without the application's, one for the process: its worker may still be busy when the process exits.
    return g_shared.get([] { return new DictationController(Transcriber::shared()); });
}

void DictationController::setShared(DictationController* controller)
{
    g_shared.install(controller);
}

void DictationController::settleSharedForExit()
{
    DictationController* shared = g_shared.current();
    if (!shared)
        return;
    shared->m_destroying = true;
    shared->m_leaving->store(true);
    shared->m_loopTimer.stop();
    shared->m_spiller.stop();
    shared->waitForIdleWorker();
    // What is handed in later runs as before: a process that goes on after its termination (a test's) still works.
    shared->m_leaving->store(false);
    shared->m_destroying = false;
}

DictationController::DictationController(Transcriber& transcriber, QObject* parent)
    : DictationController(transcriber, Hooks {}, parent)
{
}

DictationController::DictationController(Transcriber& transcriber, Hooks hooks, QObject* parent)
    : QObject(parent)
    , m_transcriber(transcriber)
    , m_hooks(std::move(hooks))
    , m_worker(std::make_unique<SerialQueue>(QStringLiteral("com.omberlyn.tollvane.dictationController")))
{
    const QString dir = m_hooks.partialsDir.isEmpty() ? PartialStore::defaultDir() : m_hooks.partialsDir;
    m_partialStore = PartialStore {dir};
    m_spillStore = AudioSpillStore {dir};
    m_loopTimer.setSingleShot(true);
    connect(&m_loopTimer, &QTimer::timeout, this, &DictationController::runChunkStep);
    if (MicrophoneCapture* microphone = m_transcriber.microphone())
        connect(microphone, &MicrophoneCapture::captureFailed, this, &DictationController::microphoneLost);
}

// The device went away mid-dictation: what was heard is finalized and delivered now, not at a release the user
// may never make; the next start opens whatever input is the default then.
void DictationController::microphoneLost(const MicrophoneError& error)
{
    if (!m_isRecording)
        return;
    log(QStringLiteral("dictation: the microphone went away during the capture (%1) — stopping with what was heard")
            .arg(error.reason));
    m_microphoneLost = true;
    m_lastKeyReleaseAt = QDateTime::currentDateTime();
    stopAndProcess();
}

DictationController::~DictationController()
{
    m_destroying = true;
    m_loopTimer.stop();
    m_spiller.stop();
    stopLiveDecode();
    waitForIdleWorker();
    m_worker.reset();
}

// A worker job may be waiting for the main thread (the microphone answers there), so the main loop turns until
// the worker is idle; results arriving meanwhile are dropped (m_destroying).
void DictationController::waitForIdleWorker()
{
    auto idle = std::make_shared<std::atomic<bool>>(false);
    m_worker->async([idle] { idle->store(true); });
    while (!idle->load()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

template<class T> void DictationController::offMain(std::function<T()> work, std::function<void(T)> then)
{
    // Nothing new starts once the controller is leaving; a result that arrives while it is being destroyed is
    // dropped.
    OffMainThread::run<T>(
        [this](std::function<void()> job) {
            m_worker->async([leaving = m_leaving, job = std::move(job)] {
                if (!leaving->load())
                    job();
            });
        },
        this, std::move(work), std::move(then), [this] { return !m_destroying; });
}

void DictationController::offMain(std::function<void()> work, std::function<void()> then)
{
    offMain<bool>(
        [work = std::move(work)] {
            work();
            return true;
        },
        [then = std::move(then)](bool) { then(); });
}

void DictationController::log(const QString& line) const
{
    if (m_hooks.log)
        m_hooks.log(line);
    else
        MarrowbeckLog::write(line);
}

void DictationController::setStatus(const QString& status)
{
    if (m_processing && status == QStringLiteral("Cleaning up…"))
        m_tidying = true;
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged(status);
}

void DictationController::setRecording(bool recording)
{
    if (m_isRecording == recording)
        return;
    m_isRecording = recording;
    emit isRecordingChanged(recording);
}

void DictationController::setProcessing(bool processing)
{
    if (m_processing == processing)
        return;
    m_processing = processing;
    m_tidying = false;
    emit processingChanged(processing);
}

void DictationController::setBar(DictationBarStage stage, const QString& text)
{
    if (m_hooks.setBar)
        m_hooks.setBar(stage, text);
}

std::optional<QString> DictationController::currentVaultRoot()
{
    const std::optional<QString> root = VaultLocation::root();
    if (!root)
        return std::nullopt;
    return root->endsWith(QLatin1Char('/')) ? *root : *root + QLatin1Char('/');
}

// The glossary from what the preferences and the shipped list give, with the people, projects and tags of the
// vault the browser loaded last (held for this, so a dictation never rescans the vault).
QStringList DictationController::standardGlossary()
{
    CleanupProviderResolution::GlossarySources sources;
    sources.customTerms = Prefs::d().string(QLatin1String(PrefsKey::customTerms)).value_or(QString());
    if (const std::optional<QString> root = DictationController::currentVaultRoot()) {
        if (const std::optional<QList<GlossaryVocabulary::Document>> docs = GlossaryVocabulary::documents(*root)) {
            const GlossaryVocabulary::Terms terms = GlossaryVocabulary::derive(*docs, *root);
            const qsizetype cut = CleanupProviderResolution::maxVaultListEntries;
            sources.people = terms.people.mid(0, cut);
            sources.projects = terms.projects.mid(0, cut);
            sources.tags = terms.tags.mid(0, cut);
        }
    }
    sources.builtinTech = SharedData::glossaryBuiltinTerms();
    return CleanupProviderResolution::buildGlossary(sources);
}

// --- Launch.

void DictationController::start(GlobalHotkeys* hotkeys, PushToTalkKey* pushToTalk)
{
    if (Prefs::hasOnboarded())
        installHUD();
    if (hotkeys)
        registerHotkeys(*hotkeys);
    if (pushToTalk)
        setupPushToTalkKey(*pushToTalk);
    // A bar that offers right Alt where no hold-to-talk reaches us would start nothing.
    if (m_hooks.setTalkHint && !(pushToTalk && pushToTalk->isAvailable())) {
        const std::optional<KeyChord> shortcut
            = hotkeys && hotkeys->isAvailable() ? hotkeys->binding(QStringLiteral("dictate")) : std::nullopt;
        if (shortcut)
            m_hooks.setTalkHint(QStringLiteral("Press"), shortcut->toString());
        else
            m_hooks.setTalkHint(QStringLiteral("Click"), QString());
    }
}

void DictationController::installHUD()
{
    if (!m_hooks.installBar)
        return;
    QPointer<DictationController> self(this);
    m_hooks.installBar([self] {
        if (!self)
            return;
        if (self->m_isRecording)
            self->stopAndProcess();
        else
            self->startRecording(CaptureTrigger::dictateShortcut, DictationStartSurface::menubar);
    });
}

void DictationController::registerHotkeys(GlobalHotkeys& hotkeys)
{
    const auto chord = [](Qt::Key key) { return KeyChord {key, Qt::ControlModifier | Qt::AltModifier}; };
    // The descriptions are what a desktop's shortcut settings list.
    hotkeys.declare(QStringLiteral("dictate"), chord(Qt::Key_Y), QStringLiteral("Start or stop dictation"));
    hotkeys.declare(
        QStringLiteral("quickCapture"), chord(Qt::Key_U), QStringLiteral("Dictate a quick note into your notes"));
    hotkeys.declare(QStringLiteral("meeting"), chord(Qt::Key_M), QStringLiteral("Start or stop a meeting recording"));
    hotkeys.declare(QStringLiteral("copilot"), std::nullopt, QStringLiteral("Open the copilot"));
    hotkeys.setBinding(QStringLiteral("copilot"), std::nullopt);

    QPointer<DictationController> self(this);
    const auto routed = [self](PTTEvent event, CaptureTrigger trigger) {
        return [self, event, trigger] {
            if (self)
                self->route(event, trigger, false);
        };
    };
    hotkeys.onKeyDown(QStringLiteral("dictate"), routed(PTTEvent::shortcutDown, CaptureTrigger::dictateShortcut));
    hotkeys.onKeyUp(QStringLiteral("dictate"), routed(PTTEvent::shortcutUp, CaptureTrigger::dictateShortcut));
    hotkeys.onKeyDown(
        QStringLiteral("quickCapture"), routed(PTTEvent::shortcutDown, CaptureTrigger::quickCaptureShortcut));
    hotkeys.onKeyUp(QStringLiteral("quickCapture"), routed(PTTEvent::shortcutUp, CaptureTrigger::quickCaptureShortcut));
    hotkeys.onKeyUp(QStringLiteral("meeting"), [self] {
        if (self && self->m_hooks.toggleMeeting)
            self->m_hooks.toggleMeeting();
    });

    if (!hotkeys.isAvailable()) {
        const QString reason = hotkeys.unavailableReason();
        log(QStringLiteral("dictation: global shortcuts unavailable — ") + reason);
        const QString body = reason + QStringLiteral(" Start Dictation in %1 still works.").arg(SessionMenu::place());
        if (m_hooks.notify)
            m_hooks.notify(QStringLiteral("Dictation shortcuts unavailable"), body);
        else
            Notifier::warn(QStringLiteral("Dictation shortcuts unavailable"), body);
    }
}

void DictationController::setupPushToTalkKey(PushToTalkKey& key)
{
    if (!key.isAvailable()) {
        const QString reason = key.unavailableReason();
        log(QStringLiteral("dictation: push-to-talk unavailable — ") + reason);
        const QString body = reason + QStringLiteral(" Start Dictation in %1 still works.").arg(SessionMenu::place());
        if (m_hooks.notify)
            m_hooks.notify(QStringLiteral("Push-to-talk unavailable"), body);
        else
            Notifier::warn(QStringLiteral("Push-to-talk unavailable"), body);
        return;
    }
    QPointer<DictationController> self(this);
    key.start([self](bool down, bool controlHeld) {
        if (!self)
            return;
        // The latch: a second press report while held starts nothing.
        if (down) {
            if (!self->m_pttDown) {
                self->m_pttDown = true;
                self->route(PTTEvent::optionDown, CaptureTrigger::rightOption, controlHeld);
            }
        } else if (self->m_pttDown) {
            self->m_pttDown = false;
            self->route(PTTEvent::optionUp, CaptureTrigger::rightOption, false);
        }
    });
    const auto talks = [&key] {
        return !key.isAvailable()      ? QStringLiteral("unavailable (no right Alt key)")
               : key.talksOnAltGr() ? QStringLiteral("AltGr held alone")
                                    : QStringLiteral("right Alt");
    };
    // From here on a layout change is followed; what the key is until then is said once.
    log(QStringLiteral("dictation: hold-to-talk is %1 on this layout").arg(talks()));
    key.onLayoutChanged([self, talks] {
        if (self)
            self->log(QStringLiteral("dictation: the keyboard layout changed — hold-to-talk is %1").arg(talks()));
    });
    key.onChord([self] {
        if (!self || !self->m_pttDown)
            return;
        self->m_pttDown = false;
        if (self->m_trigger == CaptureTrigger::rightOption)
            self->cancelCapture();
    });
}

void DictationController::meetingStateChanged(bool meetingRecording)
{
    setStatus(MeetingBlockedDictationStatus::next(m_status, meetingRecording));
}

void DictationController::warmModels()
{
    const QString model = modelPreference();
    Transcriber* transcriber = &m_transcriber;
    offMain<bool>(
        [transcriber, model] {
            transcriber->warmUp(model);
            return transcriber->isReady();
        },
        [this](bool ready) {
            m_modelWarm = ready;
            emit modelWarmChanged(ready);
        });
    // Found before the first dictation asks, on a pool thread: the search runs child processes, and the word list
    // the glossary's corrections check against is a file of a hundred thousand lines.
    ClaudeToolPresence::shared().refresh(QStringLiteral("warm"));
    QThreadPool::globalInstance()->start([] { (void)CustomWordMatcher::systemDictionary(); });
}

// --- Routing.

void DictationController::route(PTTEvent event, CaptureTrigger trigger, bool commandHeld)
{
    const bool hold = Prefs::d().boolean(QLatin1String(PrefsKey::dictateHoldToTalk));
    const bool press = event == PTTEvent::shortcutDown || event == PTTEvent::optionDown;
    // A press once processing is over: the refused one's release never came (it became a chord), so this press's
    // release is its own.
    if (m_refusedPressHeld && press && !m_processing) {
        m_refusedPressHeld = false;
        if (m_hooks.heldNotice)
            m_hooks.heldNotice(std::nullopt);
    }
    if (m_refusedPressHeld && !press) {
        m_refusedPressHeld = false;
        if (m_hooks.heldNotice)
            m_hooks.heldNotice(std::nullopt);
        return;
    }
    if (m_processing) {
        // The press is not taken and the microphone stays closed; the bar says why for as long as the key is held.
        if (press && !m_refusedPressHeld && !(event == PTTEvent::optionDown && commandHeld)) {
            m_refusedPressHeld = true;
            log(QStringLiteral("dictation: a press while the last dictation is processing, not taken"));
            if (m_hooks.heldNotice)
                m_hooks.heldNotice(processingNotice());
        }
        return;
    }
    // A session being started counts as running: its release must stop it, and no second start may begin.
    const bool running = m_isRecording || m_starting;
    const auto startIfIdle = [&] {
        if (!running)
            startRecording(trigger, DictationStartSurface::hotkey);
    };
    const auto stopIfRunning = [&] {
        if (running) {
            m_lastKeyReleaseAt = QDateTime::currentDateTime();
            stopAndProcess();
        }
    };
    switch (event) {
    case PTTEvent::shortcutDown:
        if (hold)
            startIfIdle();
        break;
    case PTTEvent::shortcutUp:
        if (hold)
            stopIfRunning();
        else if (running)
            stopIfRunning();
        else
            startIfIdle();
        break;
    case PTTEvent::optionDown:
        if (!commandHeld)
            startIfIdle();
        break;
    case PTTEvent::optionUp:
        stopIfRunning();
        break;
    }
}

// Tidying is the cleanup's word: until a cleanup runs the recognizer works, and the bar says that. The stage is
// what the pipeline reported, never the status line, which a late listening step or a meeting can rewrite.
QString DictationController::processingNotice() const
{
    return m_tidying ? QString::fromLatin1(stillProcessingText) : QString::fromLatin1(stillTranscribingText);
}

// The press refused while the last dictation was processed is still held, and that dictation's paste waits for its
// release: the bar says so, not that it is still transcribing.
void DictationController::deliveryWaitsForKeyRelease()
{
    if (m_refusedPressHeld && m_hooks.heldNotice)
        m_hooks.heldNotice(QString::fromLatin1(pastesOnReleaseText));
}

void DictationController::refuseStartWhileProcessing()
{
    if (!m_processing || m_refusedPressHeld || !m_hooks.heldNotice)
        return;
    log(QStringLiteral("dictation: a start while the last dictation is processing, not taken"));
    m_hooks.heldNotice(processingNotice());
    QTimer::singleShot(2500, this, [this] {
        if (!m_refusedPressHeld && m_hooks.heldNotice)
            m_hooks.heldNotice(std::nullopt);
    });
}

// --- Starting a capture.

void DictationController::startRecording(CaptureTrigger trigger, DictationStartSurface surface)
{
    if (m_isRecording || m_processing || m_starting)
        return;
    if (m_hooks.meetingRecording && m_hooks.meetingRecording()) {
        log(QStringLiteral("dictation: blocked, meeting capture is active"));
        setBar(DictationBarStage::idle, QString());
        setStatus(QLatin1String(MeetingBlockedDictationStatus::blockedText));
        return;
    }
    if (VaultCryptoSession::current().kind() == VaultLockState::Case::locked) {
        log(QStringLiteral("dictation: blocked, vault is locked"));
        setBar(DictationBarStage::idle, QString());
        setStatus(L10n::string(QStringLiteral("encryption.dictation.blockedWhileLocked"), QStringLiteral("Encryption"),
            QStringLiteral("Vault locked. Unlock it to dictate.")));
        return;
    }
    // The microphone before anything else, the window probes included: words spoken at the press are kept while
    // the start goes on. The recording figure counts from here.
    m_pressedAt = QDateTime::currentDateTime();
    m_transcriber.startMicrophoneEarly();
    // A cache re-prime after the last filing would compete with this capture for the local model.
    FilingReprimeGate::shared().cancel();
    m_trigger = trigger;
    m_captureDestination
        = trigger == CaptureTrigger::quickCaptureShortcut ? CaptureDestination::vault : CaptureDestination::paste;
    m_captureStartBundleID = m_hooks.frontmostBundleID ? m_hooks.frontmostBundleID() : std::nullopt;
    if (m_captureStartBundleID && m_captureStartBundleID->isEmpty())
        m_captureStartBundleID.reset();
    m_captureStartWindow = m_captureStartBundleID && m_hooks.frontmostWindow ? m_hooks.frontmostWindow() : 0;
    readFocusAtPress();

    const ResponderFacts facts = m_hooks.selfResponderFacts ? m_hooks.selfResponderFacts() : ResponderFacts {};
    const bool measured = facts.frontmost && facts.keyWindow && facts.editable && (facts.textView || facts.textField);
    const bool trusted = surface == DictationStartSurface::windowButton || measured;
    if (m_hooks.pinEditableFocus)
        m_hooks.pinEditableFocus(trusted);
    const auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    log(QStringLiteral("dictation start: trigger=%1 surface=%2 origin=%3 frontmost=%4 keyWindow=%5 textView=%6 "
                       "textField=%7 editable=%8 measured=%9 trusted=%10")
            .arg(toRaw(trigger), toRaw(surface), m_captureStartBundleID.value_or(QStringLiteral("unknown")),
                flag(facts.frontmost), flag(facts.keyWindow), flag(facts.textView), flag(facts.textField),
                flag(facts.editable), flag(measured))
            .arg(flag(trusted)));

    const QDateTime pressedAt = QDateTime::currentDateTime();
    setBar(DictationBarStage::listening, kListening);
    log(QStringLiteral("dictation hud: shown at %1ms since press")
            .arg(wholeMs(pressedAt, QDateTime::currentDateTime())));

    m_starting = true;
    m_stopRequestedDuringStart = false;
    m_cancelRequestedDuringStart = false;
    QPointer<DictationController> self(this);
    // The start task begins on a later turn of the main loop, as a task would.
    QMetaObject::invokeMethod(
        this,
        [self, pressedAt] {
            if (!self)
                return;
            const QDateTime taskStart = QDateTime::currentDateTime();
            Transcriber* transcriber = &self->m_transcriber;
            self->offMain<bool>([transcriber] { return transcriber->isReady(); },
                [self, pressedAt, taskStart](bool ready) {
                    if (self)
                        self->startTaskReady(pressedAt, taskStart, ready);
                });
        },
        Qt::QueuedConnection);
}

// Read off the main thread and beside the start task: neither the bar, the main loop nor the recording waits on the
// bus. It lands long before the dictation's paste; a dictation over before it did has none.
void DictationController::readFocusAtPress()
{
    m_captureStartFocus.reset();
    const quint64 press = ++m_presses;
    std::function<FocusAtPress()> read = m_hooks.focusAtPress ? m_hooks.focusAtPress() : nullptr;
    if (!read)
        return;
    // Until the read is back, the window the dictation is for is not known.
    m_captureStartFocus = FocusAtPress {};
    struct Read {
        FocusAtPress focus;
        qint64 ms = 0;
    };
    OffMainThread::run<Read>(
        [](std::function<void()> job) { OffMainThread::waitingPool().start(std::move(job)); }, this,
        [read] {
            const OffMainThread::OutsideCall call;
            if (OffMainThread::endHasCome())
                return Read {};
            QElapsedTimer clock;
            clock.start();
            FocusAtPress focus = read();
            return Read {std::move(focus), clock.elapsed()};
        },
        [this, press](Read done) {
            if (press != m_presses)
                return;
            m_captureStartFocus = std::move(done.focus);
            const FocusAtPress& focus = *m_captureStartFocus;
            const QString named = focus.accessible ? QStringLiteral("the accessibility bus names %1 active")
                                                         .arg(focus.accessible->application)
                : focus.busAnswered                ? QStringLiteral("the accessibility bus names no window active")
                                                   : QStringLiteral("the accessibility bus did not answer");
            log(QStringLiteral("dictation start: %1, Xwayland's active window %2 (read in %3 ms)")
                    .arg(named, focus.x11Window ? QString::number(focus.x11Window) : QStringLiteral("none"))
                    .arg(done.ms));
        },
        [this] { return !m_destroying; });
}

void DictationController::startTaskReady(const QDateTime& pressedAt, const QDateTime& taskStart, bool ready)
{
    log(DictationStartTiming::line(wholeMs(pressedAt, taskStart), wholeMs(taskStart, QDateTime::currentDateTime())));
    const QString model = modelPreference();
    Transcriber* transcriber = &m_transcriber;
    if (!ready) {
        m_transcriber.cancelEarlyMicrophone();
        setBar(DictationBarStage::transcribing, QStringLiteral("Loading model…"));
        setStatus(QStringLiteral("Loading model… (first launch, ~30s)"));
        offMain<bool>(
            [transcriber, model] {
                transcriber->warmUp(model);
                return transcriber->isReady();
            },
            [this](bool warm) {
                m_modelWarm = warm;
                emit modelWarmChanged(warm);
                setBar(DictationBarStage::idle, QString());
                setStatus(QStringLiteral("Model ready, press to dictate"));
                // The press that loaded the model records nothing, so its release has nothing to stop.
                m_starting = false;
                m_stopRequestedDuringStart = false;
            });
        return;
    }

    setRecording(true);
    m_recordingStartedAt = QDateTime::currentDateTime();
    setBar(DictationBarStage::listening, kListening);
    setStatus(kListening);
    m_chunkStartSample = m_settledSample = m_spilledSample = 0;
    m_anyDecodeFailed = false;
    m_microphoneLost = false;
    m_dictationChunkTexts.clear();
    m_chunkIndex = 0;
    m_sessionID = newSessionID(QDateTime::currentDateTime());
    if (m_hooks.resetEarlyCleanup)
        m_hooks.resetEarlyCleanup();
    pinLocalBadge();
    m_noVoice = NoVoiceMonitor {};
    m_noVoiceScanSample = 0;
    m_hudListeningText = kListening;

    struct Started {
        std::optional<QString> error;
        std::shared_ptr<LiveDecode> live;
    };
    offMain<Started>(
        [transcriber, model]() -> Started {
            const Result<void, QString> started = transcriber->startCapture(model);
            if (!started)
                return {started.error(), nullptr};
            // The first chunk's utterance, fed as the audio comes; a cut is decided in its last stretch.
            return {std::nullopt, transcriber->beginLiveDecode(0, kChunkSamples - kChunkLookbackSamples)};
        },
        [this](Started started) {
            m_live = std::move(started.live);
            if (std::shared_ptr<LiveDecode> live = m_live)
                m_liveFeeder.start(kLiveFeedPeriodMs, [live] { live->feed(); });
            captureStarted(started.error);
        });
}

void DictationController::stopLiveDecode()
{
    m_liveFeeder.stop(false); // the utterance is dropped: feeding it more is wasted
    if (std::shared_ptr<LiveDecode> live = std::exchange(m_live, nullptr))
        live->abandon(); // lets the recognizer go for other decodes
}

void DictationController::pinLocalBadge()
{
    if (m_hooks.setLocalBadge)
        m_hooks.setLocalBadge(CleanupProviderResolution::actualLocalBadgeShows(CleanupProviderResolution::resolve()));
}

void DictationController::captureStarted(const std::optional<QString>& error)
{
    if (error) {
        setRecording(false);
        // On the bar, where the user is looking, with the reason ("no audio server") in its two lines.
        QString reason = *error;
        reason.remove(QRegularExpression(QStringLiteral("^microphone unavailable: ")));
        setBar(DictationBarStage::attention, QStringLiteral("Mic error: ") + reason);
        setStatus(QStringLiteral("Mic error"));
        ErrorReporter::report(
            ErrorArea::dictation, QStringLiteral("capture_start_failed"), QStringLiteral("capture error: ") + *error);
        m_starting = false;
        m_stopRequestedDuringStart = false;
        return;
    }
    if (!DictationReplayState::shared().isLive() && Analytics::shared().isConfigured())
        Analytics::shared().capture(AnalyticsEvent::plain(AnalyticsEvent::Case::dictationStarted));

    const std::function<QStringList()> build
        = m_hooks.buildGlossary ? m_hooks.buildGlossary : &DictationController::standardGlossary;
    const bool bias = Prefs::biasTranscription();
    Transcriber* transcriber = &m_transcriber;
    offMain<QStringList>(
        [build, bias, transcriber] {
            const QStringList terms = build();
            transcriber->setGlossaryPrompt(bias ? Glossary::whisperPrompt(terms, 24) : QString());
            return terms;
        },
        [this](QStringList terms) { glossaryReady(terms); });
}

void DictationController::glossaryReady(const QStringList& terms)
{
    m_glossaryTerms = terms;
    if (m_hooks.prewarmCleanup)
        m_hooks.prewarmCleanup(m_glossaryTerms, m_captureStartBundleID);
    writeCheckpointHeader();
    m_spillStore.begin(m_sessionID);
    Transcriber* transcriber = &m_transcriber;
    m_spiller.start(
        m_spillStore, m_sessionID, [transcriber] { return qsizetype(transcriber->sampleCount()); },
        [transcriber](qsizetype from, qsizetype to) { return transcriber->sampleSlice(from, to); }, kMaxSpillSamples);
    startChunkLoop();
    endStartTask();
}

void DictationController::writeCheckpointHeader()
{
    const VaultLockState state = VaultCryptoSession::current();
    if (state.kind() == VaultLockState::Case::locked)
        return;
    m_partialStore.writeHeader(m_sessionID, QDateTime::currentDateTimeUtc().toString(Qt::ISODate),
        QStringLiteral("marrowbeck"), QStringLiteral("dictation"), state);
}

void DictationController::endStartTask()
{
    m_starting = false;
    if (std::exchange(m_cancelRequestedDuringStart, false)) {
        m_stopRequestedDuringStart = false;
        cancelCapture();
        return;
    }
    if (m_stopRequestedDuringStart) {
        m_stopRequestedDuringStart = false;
        log(QStringLiteral("dictation: key released before recording began — stopping now that it has"));
        stopAndProcess();
    }
}

// --- The chunk loop.

void DictationController::startChunkLoop()
{
    m_loopRunning = true;
    m_loopEnded = nullptr;
    scheduleChunkStep();
}

void DictationController::scheduleChunkStep()
{
    m_loopTimer.start(std::max(0, m_hooks.loopIntervalMs));
}

void DictationController::runChunkStep()
{
    if (!m_loopRunning)
        return;
    m_stepInFlight = true;
    ChunkStep in;
    in.sessionID = m_sessionID;
    in.noVoiceScanSample = m_noVoiceScanSample;
    in.chunkStartSample = m_chunkStartSample;
    in.settledSample = m_settledSample;
    in.chunkIndex = m_chunkIndex;
    in.lastChunkText = m_dictationChunkTexts.isEmpty() ? QString() : m_dictationChunkTexts.constLast();
    Transcriber* transcriber = &m_transcriber;
    const PartialStore partials = m_partialStore;
    const std::shared_ptr<LiveDecode> live = m_live;
    offMain<ChunkStep>(
        [in, transcriber, partials, live]() mutable {
            ChunkStep step = in;
            // The no-voice scan.
            {
                const qsizetype count = transcriber->sampleCount();
                if (step.noVoiceScanSample < count) {
                    const std::vector<float> samples = transcriber->sampleSlice(step.noVoiceScanSample, count);
                    step.noVoiceScanSample = count;
                    float peak = 0;
                    for (float s : samples)
                        peak = std::max(peak, std::fabs(s));
                    step.heard = peak >= 0.001f;
                    step.scanned = true;
                }
            }
            // After a double failure no further chunks are cut: the tail covers everything from settledSample.
            if (step.settledSample != step.chunkStartSample)
                return step;
            const qsizetype count = transcriber->sampleCount();
            if (count - step.chunkStartSample < kChunkSamples)
                return step;
            const std::vector<float> energies = transcriber->relativeEnergySeries();
            const int samplesPerEntry
                = energies.empty() ? kMinimumDecodeSamples : std::max<int>(1, int(count / qsizetype(energies.size())));
            const qsizetype firstEntry = step.chunkStartSample / samplesPerEntry;
            const std::vector<float> window = firstEntry < qsizetype(energies.size())
                ? std::vector<float>(energies.begin() + firstEntry, energies.end())
                : std::vector<float>();
            const qsizetype chunkEnd = step.chunkStartSample
                + DictationChunking::cutPoint(window, samplesPerEntry, kChunkSamples, kChunkLookbackSamples);
            step.logLines.append(QStringLiteral("dictation: chunk %1 cut @ %2 (samplesPerEntry=%3)")
                                     .arg(step.chunkIndex)
                                     .arg(chunkEnd)
                                     .arg(samplesPerEntry));
            const std::vector<float> samples = transcriber->sampleSlice(step.chunkStartSample, chunkEnd);
            const VaultLockState state = VaultCryptoSession::current();
            if (qsizetype(samples.size()) <= kMinimumDecodeSamples) {
                if (live && live->start() == step.chunkStartSample)
                    (void)live->finish(chunkEnd, QStringLiteral("chunk"), false);
                step.chunkStartSample = step.settledSample = chunkEnd;
                partials.appendLines(step.sessionID, {coverageLine(chunkEnd)}, state);
                ++step.chunkIndex;
                return step;
            }
            const QString context = DictationChunking::decodeContext(step.lastChunkText, kContextChars);
            // Not cancellable: a chunk whose decode began before the release is decoded to the end and kept. The
            // live decode has heard most of it already; where it fails, the whole chunk is decoded once more.
            std::optional<QString> text = live && !live->isOver() && live->start() == step.chunkStartSample
                ? live->finish(chunkEnd, QStringLiteral("chunk"), false)
                : transcriber->decodeChunk(samples, context, QStringLiteral("chunk"));
            if (!text)
                text = transcriber->decodeChunk(samples, context, QStringLiteral("chunk"));
            if (!text) {
                step.logLines.append(QStringLiteral("dictation: chunk %1 decode failed twice — continuing without it")
                                         .arg(step.chunkIndex));
                step.decodeFailedTwice = true;
                step.chunkStartSample = chunkEnd;
                ++step.chunkIndex;
                return step;
            }
            QStringList lines;
            if (!text->isEmpty()) {
                step.chunkText = *text;
                lines.append(*text);
            }
            step.settledSample = chunkEnd;
            lines.append(coverageLine(chunkEnd));
            partials.appendLines(step.sessionID, lines, VaultCryptoSession::current());
            step.chunkStartSample = chunkEnd;
            ++step.chunkIndex;
            return step;
        },
        [this](ChunkStep step) { applyChunkStep(step); });
}

QString DictationController::noVoiceText(bool heard)
{
    using Verdict = NoVoiceMonitor::Verdict;
    const bool withinGrace
        = !m_recordingStartedAt || m_recordingStartedAt->msecsTo(QDateTime::currentDateTime()) < 3000;
    if (m_noVoice.verdict == Verdict::voiceDetected)
        return kListening;
    if (heard) {
        m_noVoice.verdict = Verdict::voiceDetected;
        return kListening;
    }
    if (withinGrace) {
        m_noVoice.verdict = Verdict::pending;
        return kListening;
    }
    m_noVoice.verdict = Verdict::noVoice;
    return kNoVoice;
}

void DictationController::applyChunkStep(const ChunkStep& step)
{
    m_stepInFlight = false;

    m_spilledSample = m_spiller.spilled();
    if (step.scanned) {
        m_noVoiceScanSample = step.noVoiceScanSample;
        const QString text = noVoiceText(step.heard);
        // A step that lands after the stop leaves the bar on the stage it is in now.
        if (text != m_hudListeningText && m_isRecording) {
            m_hudListeningText = text;
            setBar(DictationBarStage::listening, text);
            setStatus(text);
        }
    }
    for (const QString& line : step.logLines)
        log(line);
    m_chunkStartSample = step.chunkStartSample;
    m_settledSample = step.settledSample;
    m_chunkIndex = step.chunkIndex;
    if (step.decodeFailedTwice)
        m_anyDecodeFailed = true;
    if (step.chunkText) {
        m_dictationChunkTexts.append(*step.chunkText);
        if (m_hooks.spawnEarlyCleanup)
            m_hooks.spawnEarlyCleanup(m_dictationChunkTexts);
    }
    if (!m_loopRunning) {
        if (std::function<void()> ended = std::exchange(m_loopEnded, nullptr))
            ended();
        return;
    }
    scheduleChunkStep();
}

void DictationController::cancelChunkLoop(std::function<void()> ended)
{
    m_loopRunning = false;
    m_loopTimer.stop();
    if (m_stepInFlight)
        m_loopEnded = std::move(ended); // the step in progress finishes first
    else
        ended();
}

void DictationController::discardOrRetainEmptyCapture()
{
    if (!m_anyDecodeFailed) {
        deleteSessionFiles();
        return;
    }
    log(QStringLiteral("dictation: empty transcript after a DECODE FAILURE — keeping the checkpoint and %1 spilled "
                       "samples for launch recovery")
            .arg(m_spillStore.sampleCount(m_sessionID)));
}

void DictationController::deleteSessionFiles()
{
    stopLiveDecode();
    m_spiller.stop(); // the file's writer, before the file goes
    m_spillStore.remove(m_sessionID);
    m_partialStore.remove(m_sessionID);
}

// --- Stop, tail decode and finalization.

void DictationController::stopAndProcess()
{
    if (m_starting) {
        // Recording has not begun yet: remember the stop and carry it out once it has.
        if (!m_stopRequestedDuringStart)
            log(QStringLiteral("dictation: stop requested before recording began — will stop as soon as it has"));
        m_stopRequestedDuringStart = true;
        return;
    }
    if (!m_isRecording)
        return;
    setRecording(false);
    setProcessing(true);
    setBar(DictationBarStage::transcribing, QStringLiteral("Transcribing…"));
    setStatus(QStringLiteral("Transcribing…"));
    logHudStage(QStringLiteral("transcribing"));
    m_finalizeStartedAt = QDateTime::currentDateTime();
    finalizeTranscript([this](QString text, int chunkCount) { processFinalized(text, chunkCount); });
}

void DictationController::cancelCapture()
{
    if (m_processing) {
        // The refused press became a chord: its release is not reported, so none is waited for.
        if (std::exchange(m_refusedPressHeld, false) && m_hooks.heldNotice)
            m_hooks.heldNotice(std::nullopt);
        return;
    }
    if (m_starting) {
        m_cancelRequestedDuringStart = true;
        return;
    }
    if (!m_isRecording)
        return;
    log(QStringLiteral("dictation: right Alt was part of a key chord — capture dropped"));
    stopLiveDecode();
    setRecording(false);
    setBar(DictationBarStage::idle, QString());
    setStatus(QStringLiteral("Ready"));
    // Counts as starting until the microphone has stopped, so no new capture begins on it.
    m_starting = true;
    QPointer<DictationController> self(this);
    cancelChunkLoop([self] {
        if (!self)
            return;
        Transcriber* transcriber = &self->m_transcriber;
        self->offMain([transcriber] { (void)transcriber->stopCaptureAndTail(transcriber->sampleCount()); },
            [self] {
                if (!self)
                    return;
                self->deleteSessionFiles();
                self->m_starting = false;
                self->m_stopRequestedDuringStart = false;
                self->m_cancelRequestedDuringStart = false;
            });
    });
}

void DictationController::logHudStage(const QString& stage)
{
    if (m_processing && stage == QLatin1String("cleaning"))
        m_tidying = true;
    if (m_lastKeyReleaseAt)
        log(DictationStopTiming::hudStageLine(stage, wholeMs(*m_lastKeyReleaseAt, QDateTime::currentDateTime())));
}

qsizetype DictationController::releaseTailStart()
{
    const qsizetype start = std::max<qsizetype>(0, std::min(m_settledSample, m_chunkStartSample));
    if (start < m_chunkStartSample)
        log(QStringLiteral("dictation: tail extended to cover %1 undecoded samples").arg(m_chunkStartSample - start));
    return start;
}

void DictationController::finalizeTranscript(std::function<void(QString text, int chunkCount)> done)
{
    using Clock = std::chrono::steady_clock;
    const QDateTime chunkWaitStart = QDateTime::currentDateTime();
    const Clock::time_point waitStart = Clock::now();
    QPointer<DictationController> self(this);
    cancelChunkLoop([self, chunkWaitStart, waitStart, done = std::move(done)]() mutable {
        if (!self)
            return;
        DictationController& c = *self;
        const double chunkWaitSeconds = secondsBetween(waitStart, Clock::now());
        if (c.m_lastKeyReleaseAt)
            c.log(QStringLiteral("dictation stop: key release -> chunkWaitStart = %1ms")
                      .arg(wholeMs(*c.m_lastKeyReleaseAt, chunkWaitStart)));
        const qsizetype tailStart = c.releaseTailStart();
        const TranscriptionEngine engine
            = c.m_hooks.activeEngine ? c.m_hooks.activeEngine() : KlavonRuntime::shared().activeEngine();
        const auto klavonDecode = c.m_hooks.klavonTranscribe
            ? c.m_hooks.klavonTranscribe
            : std::function<std::optional<QString>(const std::vector<float>&)>([](const std::vector<float>& samples) {
                  return KlavonRuntime::shared().engine().transcribe(samples, KlavonInProcessEngine::Caller::dictation);
              });
        const QStringList chunkTexts = c.m_dictationChunkTexts;
        const int chunkCount = c.m_chunkIndex;
        Transcriber* transcriber = &c.m_transcriber;
        SerialQueue* worker = c.m_worker.get();
        // The live decode has heard all but the last moments of the tail, when its utterance begins where the
        // tail does. Those moments are fed by the tail's own finish, off the main thread and after the capture's
        // stop, so the feeder ends without a last run.
        c.m_liveFeeder.stop(false);
        std::shared_ptr<LiveDecode> live = std::exchange(c.m_live, nullptr);
        if (live && (live->isOver() || live->start() != tailStart)) {
            live->abandon();
            live.reset();
        }

        c.offMain<TailResult>(
            [transcriber, worker, tailStart, engine, klavonDecode, chunkTexts, live]() {
                TailResult result;
                const Clock::time_point stopStart = Clock::now();
                const std::vector<float> tail = transcriber->stopCaptureAndTail(tailStart);
                result.stoppedAt = QDateTime::currentDateTime();
                result.recordedSamples = transcriber->sampleCount();
                result.captureStopSeconds = secondsBetween(stopStart, Clock::now());
                result.tailSamples = qsizetype(tail.size());

                // The tail decode with one retry; a cancelled race skips the retry and records no failure.
                const auto decodeTail = [transcriber, chunkTexts, tail, tailStart, live](
                                            std::stop_token stop, bool& failedTwice) {
                    failedTwice = false;
                    // Ends the live utterance in every case, so the recognizer is free for the retry.
                    std::optional<QString> liveText;
                    if (live)
                        liveText = live->finish(tailStart + qsizetype(tail.size()), QStringLiteral("tail"), true);
                    if (qsizetype(tail.size()) <= kMinimumDecodeSamples || !transcriber->isReady())
                        return QString();
                    const QString context = DictationChunking::decodeContext(
                        chunkTexts.isEmpty() ? QString() : chunkTexts.constLast(), kContextChars);
                    std::optional<QString> text
                        = live ? liveText : transcriber->decodeChunk(tail, context, QStringLiteral("tail"), stop);
                    if (!text) {
                        if (!transcriber->isReady() || stop.stop_requested())
                            return QString();
                        text = transcriber->decodeChunk(tail, context, QStringLiteral("tail"), stop);
                    }
                    if (!text) {
                        failedTwice = !stop.stop_requested();
                        return QString();
                    }
                    return *text;
                };

                const Clock::time_point decodeStart = Clock::now();
                if (engine != TranscriptionEngine::klavon) {
                    bool failedTwice = false;
                    const QString tailText = decodeTail({}, failedTwice);
                    result.tailDecodeSeconds = secondsBetween(decodeStart, Clock::now());
                    result.decodeFailedTwice = failedTwice;
                    result.text
                        = TranscriptSanitizer::clean(DictationChunking::join(chunkTexts + QStringList {tailText}));
                    return result;
                }

                const std::vector<float> whole = transcriber->fullSessionSamples();
                std::shared_ptr<std::jthread> loser = std::make_shared<std::jthread>();
                const TranscriptionRaceOutcome<DictationWhisperTail> outcome
                    = TranscriptionRace::run<DictationWhisperTail>([&] { return klavonDecode(whole); },
                        [decodeTail, chunkTexts, tail](std::stop_token stop) {
                            const Clock::time_point started = Clock::now();
                            DictationWhisperTail whisper;
                            const QString tailText = decodeTail(stop, whisper.decodeFailedTwice);
                            whisper.text = TranscriptSanitizer::clean(
                                DictationChunking::join(chunkTexts + QStringList {tailText}));
                            whisper.tailDecodeSeconds = secondsBetween(started, Clock::now());
                            whisper.tailSampleCount = int(tail.size());
                            return whisper;
                        },
                        [&](std::jthread&& stopped) { *loser = std::move(stopped); });
                if (outcome.isKlavon()) {
                    result.klavonWon = true;
                    result.text = outcome.klavon();
                    // The stopped Whisper side is joined after this job, once the text is on its way.
                    worker->async([loser]() mutable { loser.reset(); });
                } else {
                    result.text = outcome.whisper().text;
                    result.tailDecodeSeconds = outcome.whisper().tailDecodeSeconds;
                    result.tailSamples = outcome.whisper().tailSampleCount;
                    result.decodeFailedTwice = outcome.whisper().decodeFailedTwice;
                }
                return result;
            },
            [self, chunkWaitStart, chunkWaitSeconds, chunkCount, engine, done = std::move(done)](TailResult result) {
                if (!self)
                    return;
                DictationController& c = *self;
                // The capture has stopped: the last of its audio goes to the spill and the writer ends.
                c.m_spilledSample = c.m_spiller.stop();
                // When the first kept sample was recorded: the time from the press to the stop less the audio
                // kept. A device that answers at once but delivers its first audio late counts as late.
                c.log(
                    QStringLiteral("dictation start: recording at %1ms since press")
                        .arg(std::max<qint64>(0,
                            c.m_pressedAt.msecsTo(result.stoppedAt) - qint64(result.recordedSamples) * 1000 / 16000)));
                if (result.decodeFailedTwice) {
                    c.log(QStringLiteral("dictation: tail decode failed twice, continuing without it"));
                    c.m_anyDecodeFailed = true;
                }
                c.log(ReleaseStageTimingLogLine::format(
                    {chunkWaitSeconds, result.captureStopSeconds, result.klavonWon ? 0.0 : result.tailDecodeSeconds}));
                if (chunkCount >= 1 && !result.klavonWon)
                    c.log(QStringLiteral("dictation: %1 streamed chunk(s) + tail (%2 samples)")
                              .arg(chunkCount)
                              .arg(result.tailSamples));
                if (engine == TranscriptionEngine::klavon)
                    c.log(TranscriptionEngineLog::line(
                        result.klavonWon ? TranscriptionEngine::klavon : TranscriptionEngine::whisper,
                        wholeMs(chunkWaitStart, QDateTime::currentDateTime()), std::nullopt));
                done(result.text, chunkCount);
            });
    });
}

void DictationController::processFinalized(const QString& text, int chunkCount)
{
    FinalizedDictation dictation;
    dictation.sessionID = m_sessionID;
    dictation.text = text;
    dictation.chunkCount = chunkCount;
    dictation.anyDecodeFailed = m_anyDecodeFailed;
    dictation.noVoice = m_noVoice.verdict;
    dictation.trigger = m_trigger;
    dictation.destination = m_captureDestination;
    dictation.captureStartBundleID = m_captureStartBundleID;
    dictation.captureStartWindow = m_captureStartWindow;
    dictation.glossaryTerms = m_glossaryTerms;
    dictation.lastKeyReleaseAt = m_lastKeyReleaseAt;
    dictation.recordingStartedAt = m_recordingStartedAt;
    dictation.pressedAt = m_pressedAt;
    dictation.focusAtPress = m_captureStartFocus;
    dictation.finalizeStartedAt = m_finalizeStartedAt;
    dictation.microphoneLost = m_microphoneLost;
    emit transcriptFinalized(dictation);
    if (m_hooks.processTranscript) {
        m_hooks.processTranscript(dictation);
        return;
    }
    if (text.trimmed().isEmpty()) {
        discardOrRetainEmptyCapture();
        finishProcessing(m_microphoneLost                               ? QString::fromLatin1(microphoneLostText)
                : m_noVoice.verdict == NoVoiceMonitor::Verdict::noVoice ? kNoVoice
                                                                        : QStringLiteral("Heard nothing"));
        return;
    }
    log(QStringLiteral("dictation: no delivery pipeline — the text stays in checkpoint %1 for recovery")
            .arg(m_sessionID));
    finishProcessing(QStringLiteral("Ready"));
}

void DictationController::finishProcessing(const QString& status)
{
    setBar(DictationBarStage::idle, QString());
    setStatus(status);
    setProcessing(false);
}

} // namespace tollvane
