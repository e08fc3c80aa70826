#include "app/AppDelegate.h"

#include "app/AppServices.h"
#include "app/CopilotSurface.h"
#include "connect/SecondBrainDoorService.h"
#include "providers/LlamaCppEngine.h"
#include "app/DictationSurfaces.h"
#include "app/MeetingSurfaces.h"
#include "app/DictationWays.h"
#include "app/MenuBarItem.h"
#include "app/OnboardingShell.h"
#include "app/UnixSignalQuit.h"
#include "onboarding/OnboardingSession.h"
#include "cleanup/claude/ClaudePathSearch.h"
#include "cleanup/claude/ClaudeToolPresence.h"
#include "diagnostics/ErrorReporter.h"
#include "meetings/scratch/MeetingScratchRecovery.h"
#include "meetings/recorder/MeetingRecorder.h"
#include "meetings/session/MeetingController.h"
#include "dictation/delivery/Paster.h"
#include "platform/x11/X11Connection.h"
#include "app/LaunchDeferredWork.h"
#include "app/PhoneNotesWiring.h"
#include "foundation/FreedMemory.h"
#include "graph/GraphIndexController.h"
#include "meetings/calendar/CalendarReminders.h"
#include "meetings/calendar/CalendarSourceStore.h"
#include "meetings/calendar/CalendarSubscriptions.h"
#include "meetings/recorder/RecoveredMeetingTranscript.h"
#include "meetings/recovery/MeetingCheckpointFinalize.h"
#include "meetings/recovery/MeetingLaunchRecovery.h"
#include "meetings/recovery/MeetingRecoveryQueue.h"
#include "platform/http/HttpClient.h"
#include "search/RetrievalIndex.h"
#include "semantic/EmbeddingModelDownload.h"
#include "semantic/SemanticIndexWiring.h"
#include "settings/AccessibilityTrust.h"
#include "settings/views/DictationCard.h"
#include "speech/KlavonRuntime.h"
#include "speech/KlavonModelController.h"
#include "providers/BundledLocalModel.h"
#include "app/VaultSession.h"
#include "diagnostics/Analytics.h"
#include "diagnostics/AnalyticsEvent.h"
#include "dictation/bar/MarrowbeckBar.h"
#include "dictation/controller/DictationController.h"
#include "dictation/controller/TranscriberSpillTranscriber.h"
#include "dictation/recovery/DictationLaunchRecovery.h"
#include "dictation/recovery/RecoveredDictationBannerModel.h"
#include "speech/Transcriber.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultKeyFile.h"
#include "platform/hotkeys/GlobalHotkeys.h"
#include "platform/hotkeys/PushToTalkKey.h"
#include "platform/session/SessionEvents.h"
#include "platform/settings/UserDefaults.h"
#include "services/AppendQueues.h"
#include "services/CrashSentinel.h"
#include "services/Notifier.h"
#include "services/OpenFileEvents.h"
#include "services/Prefs.h"
#include "services/ShellLog.h"
#include "vault/VaultChangeSequence.h"
#include "vault/VaultLocation.h"
#include "vault/VaultSessionEvents.h"
#include "vault/browser/BrowserWork.h"
#include "vault/folders/VaultTaxonomyMigrationRun.h"
#include "vault/notes/VaultWriter.h"

#include <QDateTime>
#include <atomic>
#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <mutex>

namespace tollvane {

namespace {

// A log-out or `systemctl stop` mid-meeting: the meeting ends and its note is saved first, within a bound; past it
// the quit goes on and the checkpoint makes the note at the next start.
constexpr int signalQuitSaveBudgetMs = 8000;
constexpr const char* meetingExitLine
    = "applicationWillTerminate: a meeting is still recording or saving; its checkpoint stays for the next start, "
      "exiting now";
constexpr const char* standInExitLine
    = "applicationWillTerminate: a stopped meeting's last decodes are still running; its checkpoint and audio stay "
      "for the next start, exiting now";

void installSignalQuit(MeetingController* meeting)
{
    QPointer<MeetingController> guard(meeting);
    UnixSignalQuit::setHandler([guard] {
        if (!guard || guard->state() == MeetingState::idle) {
            QCoreApplication::quit();
            return;
        }
        ShellLog::write(QStringLiteral("quit: signal mid-meeting; ending the meeting and saving its note first"));
        QObject::connect(guard.data(), &MeetingController::stateChanged, qApp, [](MeetingState now) {
            if (now == MeetingState::idle)
                QCoreApplication::quit();
        });
        QTimer::singleShot(signalQuitSaveBudgetMs, qApp, [] {
            ShellLog::write(QStringLiteral("quit: the meeting's note is not saved yet; the next start makes it"));
            QCoreApplication::quit();
        });
        if (guard->state() == MeetingState::recording || guard->state() == MeetingState::paused)
            guard->stop();
    });
}


std::mutex g_hooksMutex;
std::function<bool()> g_updateRelaunchPending;
std::function<void()> g_liveDraftFlush;

bool updateRelaunchPending()
{
    std::lock_guard lock(g_hooksMutex);
    return g_updateRelaunchPending && g_updateRelaunchPending();
}

QThreadPool& launchPool()
{
    static QThreadPool pool;
    return pool;
}

std::optional<QString> vaultRoot()
{
    return VaultLocation::root();
}

} // namespace

AppDelegate::AppDelegate(QObject* parent)
    : QObject(parent)
{
}

void AppDelegate::setUpdateRelaunchPending(std::function<bool()> pending)
{
    std::lock_guard lock(g_hooksMutex);
    g_updateRelaunchPending = std::move(pending);
}

void AppDelegate::setLiveDraftFlush(std::function<void()> flush)
{
    std::lock_guard lock(g_hooksMutex);
    g_liveDraftFlush = std::move(flush);
}

void AppDelegate::flushLiveDraft()
{
    std::function<void()> flush;
    {
        std::lock_guard lock(g_hooksMutex);
        flush = g_liveDraftFlush;
    }
    if (flush)
        flush();
}

void AppDelegate::applicationDidFinishLaunching()
{
    // First of all: analytics, which also hooks the error reporter to analytics and to the crash marker.
    Analytics::shared().configure();
    reportPreviousRun();
    migrateDictationLanguage();
    installVaultActiveRootBinding();
    if (!m_vaultSession) {
        m_vaultSession = new VaultSession([] { flushLiveDraft(); }, this);
        m_vaultSession->resolveAtLaunch();
        if (!m_sessionEvents)
            m_sessionEvents = new SessionEvents(this);
        m_vaultSession->registerObservers(m_sessionEvents);
    }
    writeFirstRunNote();
    // The door for local agents opens on a later turn, once the vault's root and lock state are known.
    QTimer::singleShot(0, this, [] { SecondBrainDoorService::shared().startIfEnabled(); });
    // Off the main thread: the migration walks the whole vault.
    QPointer<AppDelegate> self(this);
    launchPool().start([self] {
        if (self)
            self->runVaultTaxonomyMigrationIfNeeded();
    });
    reportPermissions();
    // Off the main thread: the seeding may copy gigabytes.
    launchPool().start([self] {
        if (self)
            self->seedLocalModelAndMigrateProvider();
    });
    startCalendarSources();
    recoverInterruptedDictations();
    recoverInterruptedMeetings();
    // Child processes of a second or more: here, not between a dictation's transcription and its paste.
    launchPool().start([] { ClaudePathSearch::findSlowInputsAhead(); });
    startDictationController();
    // Once the first frame is up and the window has shown the vault's first scan, one per main-loop turn: the graph
    // index starts keeping ".tollvane/graph.json" current, with the copilot's retrieval digests and the semantic
    // index beside it, and the dictation models warm, so the first press records. Before the scan is shown they
    // would share its cores: on a large vault that held the note count back by seconds.
    LaunchDeferredWork::shared().afterFirstScan([] {
        // The step runs on the rebuilds' one thread, which alone uses the kept digests; their file is paced as the
        // graph's is.
        auto retrieval = std::make_shared<RetrievalRefresher>();
        retrieval->setPacing(GraphIndexController::shared().sidecarPacing());
        GraphIndexController::shared().setAfterRebuild(
            [retrieval](const VaultDocs& docs, const QString& root, qint64 sequence, const QString& generatedAt,
                const vaultcrypto::VaultLockState& state, const std::function<bool()>& cancelled) {
                retrieval->refresh(docs, root, sequence, generatedAt, state, cancelled);
                // At the quit the semantic index's plan waits for the next launch, which plans what the file lacks.
                if (cancelled() || GraphIndexController::shared().stopping())
                    return;
                SemanticIndexWiring::enqueueScan(docs, root, state);
                FreedMemory::releaseSoon(); // what the refresh and the plan let go of
            },
            QStringLiteral("retrieval.json"));
        GraphIndexController::shared().start();
        SemanticIndexWiring::planWhenModelArrives(
            EmbeddingModelOffer::shared(), &SemanticIndexWiring::replanShownNotes);
    });
    LaunchDeferredWork::shared().afterFirstScan([] { DictationController::shared().warmModels(); });
    LaunchDeferredWork::shared().afterFirstScan([] { KlavonRuntime::shared().bootstrap(); });
    PhoneNotesWiring::queueLaunchJobs();
    if (!VaultLocation::root())
        LaunchDeferredWork::shared().markFirstScanShown(); // no scan to wait for
}

// The calendar's subscribed feeds are kept fresh while the calendar connection is on, and every source is read
// ahead off the main thread (at launch and after each new copy), so a meeting's start only looks at metadata.
// The reminder watch starts here too.
void AppDelegate::startCalendarSources()
{
    auto* subscriptions = new CalendarSubscriptions(HttpClient::shared(),
        [] { return Prefs::calendarConnectionEnabled() ? Prefs::calendarSources() : QStringList(); },
        CalendarSourceStore::defaultCacheDir(), this);
    connect(subscriptions, &CalendarSubscriptions::fetched, this,
        [] { QThreadPool::globalInstance()->start([] { CalendarSourceStore::shared().warm(); }); });
    subscriptions->start();
    launchPool().start([] { CalendarSourceStore::shared().warm(); });
    // The starts-soon watch runs from launch; while the calendar is off each pass returns at once, and the switch
    // and the lead restart it.
    CalendarReminderWatch::shared().start();
}

// What a crash cut off, in one run off the main thread: dictations from their checkpoint and spill files into the
// inbox or the history (a vault set up first has its misfiled recovered notes swept back), meetings from their
// partials into notes; then on the meeting recovery queue the meeting checkpoint, the pad drafts (once the notes
// they belong in exist) and the session marker. Every meeting note is written on that queue, which the vault
// session's attempts share.
void AppDelegate::recoverInterruptedDictations()
{
    DictationLaunchRecovery recovery = DictationLaunchRecovery::fromPreferences();
    recovery.notices.showRecoveredOnBar
        = [](const QString& text) { MarrowbeckBar::shared().set(BarState::recovered(), text); };
    recovery.notices.refreshBanner = [] { RecoveredDictationBannerModel::shared().refresh(); };
    MeetingLaunchRecovery::Environment meetingEnvironment;
    meetingEnvironment.vaultRoot = recovery.vaultRoot;
    auto meetings = std::make_shared<MeetingLaunchRecovery>(meetingRecoveryQueue()->handle(), meetingEnvironment);
    // The shared transcriber is made on the main thread: its construction waits for the main thread.
    Transcriber& shared = Transcriber::shared();
    QPointer<AppDelegate> self(this);
    launchPool().start([recovery, &shared, meetings, self] {
        if (recovery.vaultRoot)
            VaultWriter::sweepMisfiledRecoveryNotes(*recovery.vaultRoot, [](const QString& line) { ShellLog::write(line); },
                DictationLaunchRecovery::misfiledNoteSweepRules());
        TranscriberSpillTranscriber transcriber(shared);
        Recovery sweep = recovery.recovery(
            transcriber,
            [meetings](const QString& transcript, const QString& source, const QString& sessionID,
                const std::optional<QString>&) { return meetings->finalizePartial(transcript, source, sessionID); },
            [meetings](const QString& sessionID) { return meetings->alreadySaved(sessionID); });
        sweep.suppressMeetingTranscript = &RecoveredMeetingTranscript::suppressed;
        sweep.run();
        meetings->finish([self] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self] {
                    if (!self)
                        return;
                    // Pad drafts a crash left behind go into their meeting notes or the inbox, on their own queue.
                    if (MeetingScratchRecoveryQueue* scratch = MeetingScratchRecoveryQueue::shared())
                        scratch->sweepAll();
                },
                Qt::QueuedConnection);
        });
    });
}

MeetingRecoveryQueue* AppDelegate::meetingRecoveryQueue()
{
    if (!m_meetingRecovery) {
        auto idle = std::make_shared<std::atomic<bool>>(true);
        if (MeetingController* controller = MeetingController::shared()) {
            idle->store(controller->state() == MeetingState::idle);
            connect(controller, &MeetingController::stateChanged, this,
                [idle](MeetingState state) { idle->store(state == MeetingState::idle); });
        }
        MeetingRecoveryQueue::Environment environment;
        environment.isIdle = [idle] { return idle->load(); };
        environment.runningSession = [idle] {
            return idle->load() ? QString() : MeetingCheckpointStore::sessionOfFile(MeetingCheckpointStore::defaultURL());
        };
        environment.structureAgain = &MeetingCheckpointFinalize::structureAgain;
        m_meetingRecovery = new MeetingRecoveryQueue(environment, this);
    }
    return m_meetingRecovery;
}

// Meetings that never became notes are tried again whenever the vault session resolves (an unlock lets a sealed
// checkpoint be read), on the queue the launch run uses. While a meeting runs, the current checkpoint is its own
// and stays.
void AppDelegate::recoverInterruptedMeetings()
{
    if (m_meetingObserverArmed)
        return;
    m_meetingObserverArmed = true;
    connect(&VaultSessionEvents::shared(), &VaultSessionEvents::resolved, meetingRecoveryQueue(),
        &MeetingRecoveryQueue::attemptIfIdle);
}

// The local model shipped with the program goes into the local model store; a user of Ollama's default server on
// the built-in model, now that the model is here, moves to the built-in provider.
void AppDelegate::seedLocalModelAndMigrateProvider()
{
    BundledLocalModel::seedIfNeeded(m_resourcesDir.value_or(KlavonModelLayout::defaultResourcesDir()));
    UserDefaults& defaults = UserDefaults::standard();
    const std::optional<QString> provider = defaults.string(QStringLiteral("cleanupProvider"));
    const bool present = QFileInfo::exists(
        QDir(BundledLocalModel::defaultStoreRoot()).filePath(BundledLocalModel::builtinManifestRelativePath()));
    const bool customURL = BuiltinMigration::isCustomBaseURL(defaults.string(QStringLiteral("ollamaBaseURL"))
                                                                 .value_or(QString::fromLatin1(BuiltinMigration::defaultOllamaBaseURL)));
    if (provider != QLatin1String("ollama") || !present || customURL)
        return;
    const QString model = defaults.string(QStringLiteral("ollamaModel")).value_or(QString()).trimmed();
    if (!model.isEmpty() && model != QLatin1String("qwen3:4b-instruct-2507-q4_K_M"))
        return;
    defaults.set(QStringLiteral("cleanupProvider"), QStringLiteral("builtin"));
    ShellLog::write(QStringLiteral("BuiltinMigration: migrated stored provider \"ollama\" -> \"builtin\""));
}

// The shortcuts and right Alt of this desktop session, kept for the life of the process, drive the one controller.
void AppDelegate::startDictationController()
{
    if (m_hotkeys)
        return;
    m_hotkeys = GlobalHotkeys::createForSession(UserDefaults::standard());
    m_pushToTalk = PushToTalkKey::createForSession();
    // The hook outlives a delegate of a test: it reads nothing once the delegate is gone.
    MenuBarItem::hooks().dictationWays = [self = QPointer<AppDelegate>(this)] {
        if (!self)
            return QStringList();
        return DictationWays::lines(DictationWays::of(self->m_hotkeys.get(), self->m_pushToTalk.get(),
            Paster::shared().keys(), X11Connection::waylandSession()));
    };
    // The tray's meeting rows carry the meeting hot key while it is live.
    MenuBarItem::hooks().meetingShortcut = [self = QPointer<AppDelegate>(this)]() -> std::optional<KeyChord> {
        const QString meeting = QStringLiteral("meeting");
        if (!self || !self->m_hotkeys || !self->m_hotkeys->isBound(meeting))
            return std::nullopt;
        return self->m_hotkeys->binding(meeting);
    };
    // The settings' dictation card names the same missing pieces, with how to bind the command on this desktop
    // where no shortcut reaches us, and records the same shortcuts.
    DictationCardHost::shared().triggerLines = [self = QPointer<AppDelegate>(this)] {
        if (!self)
            return QStringList();
        const DictationWays::Facts facts = DictationWays::of(self->m_hotkeys.get(), self->m_pushToTalk.get(),
            Paster::shared().keys(), X11Connection::waylandSession());
        QStringList lines = DictationWays::lines(facts);
        if (facts.shortcut.isEmpty())
            lines << OnboardingShell::bindHelpLines(facts);
        return lines;
    };
    DictationCardHost::shared().hotkeys
        = [self = QPointer<AppDelegate>(this)] { return self ? self->m_hotkeys.get() : nullptr; };
    OnboardingShell::setDictationWays([self = QPointer<AppDelegate>(this)] {
        if (!self)
            return DictationWays::Facts {};
        return DictationWays::of(self->m_hotkeys.get(), self->m_pushToTalk.get(), Paster::shared().keys(),
            X11Connection::waylandSession());
    });
    // The settings page's paste permission is the first run's: a trigger reaches us and the paste keys can go.
    AccessibilityTrust::setQuery([self = QPointer<AppDelegate>(this)] {
        if (!self)
            return false;
        return OnboardingShell::keysFacts(DictationWays::of(self->m_hotkeys.get(), self->m_pushToTalk.get(),
                                              Paster::shared().keys(), X11Connection::waylandSession()))
            .keys;
    });
    installDictationSurfaces(DictationController::shared());
    installDictationDelivery(DictationController::shared());
    if (MeetingController* meeting = MeetingController::shared()) {
        installMeetingSurfaces(*meeting, DictationController::shared());
        installSignalQuit(meeting);
    }
    AppServices::startCallDetection();
    DictationController::shared().start(m_hotkeys.get(), m_pushToTalk.get());
    CopilotSurface::installHotkey(*m_hotkeys);
    // Written once the keys are set up, so that it names the ways this session has.
    writeFirstRunNote();
}

void AppDelegate::vaultFolderTaken()
{
    // The deferral lifted is a change of vault as a written folder is: the one change resolves it.
    if (m_vaultSession)
        m_vaultSession->followVaultRoot();
    writeFirstRunNote();
    QPointer<AppDelegate> self(this);
    launchPool().start([self] {
        if (self)
            self->runVaultTaxonomyMigrationIfNeeded();
    });
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::waitForBackgroundWork()
{
    launchPool().waitForDone();
}

// The breadcrumb is read (and deleted) first, then the marker is read and re-armed for this run.
void AppDelegate::reportPreviousRun()
{
    const CrashSentinel sentinel(CrashSentinel::defaultDir());
    const auto breadcrumb = sentinel.consumeBreadcrumb();
    const auto verdict = sentinel.consumeAndRearm();
    if (!verdict)
        return;
    ShellLog::write(
        QStringLiteral("crash sentinel: previous run did not shut down cleanly (last error area: %1)").arg(*verdict));
    if (breadcrumb) {
        const QString line = CrashSentinel::cleanBreadcrumb(*breadcrumb);
        if (!line.isEmpty())
            ShellLog::write(QStringLiteral("crash sentinel: last note opened before the crash: %1").arg(line));
    }
    Analytics::shared().capture(AnalyticsEvent::appCrashed(*verdict));
}

void AppDelegate::migrateDictationLanguage()
{
    const auto stored = Prefs::dictationLanguage();
    if (!stored || *stored == QLatin1String("en"))
        return;
    ShellLog::write(QStringLiteral("dictation-language migration: stored '%1' -> 'en'").arg(*stored));
    Prefs::setDictationLanguage(QStringLiteral("en"));
}

// The crypto session asks which vault is in use, and whether it has a key file, through these.
void AppDelegate::installVaultActiveRootBinding()
{
    vaultcrypto::VaultCryptoSession::setActiveRootProvider([] { return vaultRoot(); });
    vaultcrypto::VaultCryptoSession::setActiveRootHasKeyFile(
        [](const QString& root) { return vaultcrypto::VaultKeyFile::exists(root); });
}

void AppDelegate::writeFirstRunNote()
{
    const auto root = vaultRoot();
    if (!root || !m_hotkeys)
        return;
    const QString created = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    const QString dictate = OnboardingShell::talkWays(DictationWays::of(m_hotkeys.get(), m_pushToTalk.get(),
                                                          Paster::shared().keys(), X11Connection::waylandSession()))
                                .noteParagraph();
    if (VaultWriter::ensureFirstRunNote(*root, Prefs::firstRunNoteWritten(), created, dictate)) {
        ShellLog::write(QStringLiteral("first-run note: wrote \"How to use Tollvane.md\""));
        Prefs::d().set(QString::fromLatin1(PrefsKey::firstRunNoteWritten), true);
    }
}

void AppDelegate::runVaultTaxonomyMigrationIfNeeded()
{
    const auto root = vaultRoot();
    if (!root || !QFileInfo(*root).isDir() || Prefs::vaultTaxonomyMigrated())
        return;
    const QString suffix = QDateTime::currentDateTime().toString(QStringLiteral("HHmmss"));
    const VaultTaxonomyMigrationRun::Writer writer {
        [](const QString& raw, const QString& folder) { return VaultWriter::withFrontmatterType(raw, folder); },
        [](const QString& path) { return VaultWriter::trashNote(path); },
    };
    const auto report = VaultTaxonomyMigrationRun::run(*root, suffix, writer);
    if (report.completed) {
        Prefs::d().set(QString::fromLatin1(PrefsKey::vaultTaxonomyMigrated), true);
        ShellLog::write(QStringLiteral("vault taxonomy migration: %1 operation(s) applied").arg(report.operationCount));
        if (report.changedVault)
            VaultChangeSequence::announce();
    } else {
        ShellLog::write(QStringLiteral(
            "vault taxonomy migration: FAILED partway through — guard left unset, retrying next launch"));
    }
    if (!report.blockedFolders.isEmpty()) {
        const auto notice = LegacyFolderStragglersCopy::blockedNotice(report.blockedFolders);
        QMetaObject::invokeMethod(qApp, [notice] { Notifier::warn(notice.title, notice.body); });
    }
}

// Linux asks no permission for these; what the launch can say is whether each facility is there.
void AppDelegate::reportPermissions()
{
    const QString suffix
        = Prefs::hasOnboarded() ? QString() : QStringLiteral(" (first run — deferring prompt to onboarding)");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const bool audio = qEnvironmentVariableIsSet("PULSE_SERVER")
        || (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/pulse/native")));
    ShellLog::write(
        QStringLiteral("mic authorization: %1%2")
            .arg(audio ? QStringLiteral("authorized") : QStringLiteral("unknown (no audio server found)"), suffix));
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    ShellLog::write(QStringLiteral("accessibility authorization: %1%2")
                        .arg(x11 ? QStringLiteral("trusted") : QStringLiteral("NOT trusted (no X11 session)"), suffix));
    const QDBusConnection bus = QDBusConnection::sessionBus();
    const bool notifications = bus.isConnected() && bus.interface()
        && bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value();
    ShellLog::write(QStringLiteral("notification service: %1")
                        .arg(notifications ? QStringLiteral("available") : QStringLiteral("not running")));
}

void AppDelegate::applicationOpen(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls) {
        ShellLog::write(QStringLiteral("open-file event: %1").arg(url.fileName()));
        OpenFileEvents::received(url);
    }
}

void AppDelegate::applicationWillTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    LaunchDeferredWork::shared().cancelPending();
    // A clean shutdown: the next launch finds no marker. An error reported from here on (a search or a model
    // warm-up still finishing) goes to the log, never back into the marker.
    ErrorReporter::setSentinel({});
    ClaudeToolPresence::shared().waitForDone();
    CrashSentinel(CrashSentinel::defaultDir()).clear();
    flushLiveDraft();
    // The saves already on their way land now, before anything is made from the notes.
    BrowserWork::writes().drain();
    if (m_vaultSession)
        m_vaultSession->removeObservers();
    Analytics::shared().recordTermination(
        OnboardingAbandonment::abandonedStep(Prefs::hasOnboarded(), OnboardingSession::currentStep()));

    // A meeting recovery in flight may wait minutes for a language model: its queue gives it a bounded time, and
    // the launch run waiting on it goes on without it (what it could not save stays for the next launch).
    delete m_meetingRecovery;
    m_meetingRecovery = nullptr;
    // Every append-only log writes what it has queued, then the preferences reach disk.
    waitForBackgroundWork();
    DictationController::settleSharedForExit();
    // A load or completion of the local model in flight finishes (its engine answers in order) before the last line.
    LlamaCppEngine::shared().state();
    AppendQueues::shared().drainAll();
    UserDefaults::standard().synchronize();

    // A meeting still recording or saving (quit at once from the tray, or its save past the signal's bound) has its
    // audio and checkpoint on disk: the next start makes its note. Waiting here on its decode would hold the exit.
    const MeetingController* meeting = MeetingController::shared();
    if (meeting && meeting->state() != MeetingState::idle && !updateRelaunchPending()) {
        ShellLog::write(QString::fromUtf8(meetingExitLine));
        ShellLog::waitUntilWritten();
        ::_exit(0);
    }
    // The same for the decodes a Stop stopped waiting for: their stand-ins are in the checkpoint, their audio in
    // the spill, and the next start decodes them there.
    const MeetingRecorder* recorder = MeetingRecorder::shared();
    if (recorder && recorder->anyStandInPending() && !updateRelaunchPending()) {
        ShellLog::write(QString::fromUtf8(standInExitLine));
        ShellLog::waitUntilWritten();
        ::_exit(0);
    }
    // The graph and the copilot's digests from the notes as saved, as far as the quit's time allows; what they lack
    // then, the next launch finds behind the notes and writes.
    GraphIndexController::shared().stop();
    // Otherwise the event loop returns and the process exits normally, an update relaunch pending or not.
    ShellLog::write(QString::fromUtf8(updateRelaunchPending() ? relaunchPendingLine : normalExitLine));
    ShellLog::waitUntilWritten();
}

} // namespace tollvane
