#include "app/TollvaneApp.h"
#include "app/AppDelegate.h"
#include "app/AppServices.h"
#include "app/DictationSurfaces.h"
#include "app/MainWindow.h"
#include "app/MenuBarItem.h"
#include "app/OnboardingShell.h"
#include "app/UpdaterModel.h"
#include "cleanup/CleanupHealthModel.h"
#include "cleanup/CleanupHealthProbe.h"
#include "cleanup/CleanupProviderCommit.h"
#include "diagnostics/Analytics.h"
#include "diagnostics/AnalyticsEvent.h"
#include "packages/TollvaneAPIClient/TollvaneAPIConfig.h"
#include "packages/TollvaneAPIClient/TollvaneAPISession.h"
#include "accounts/AuthCloudHooks.h"
#include "accounts/AuthService.h"
#include "cleanup/CleanupPrefs.h"
#include "providers/LocalModelRuntime.h"
#include "providers/TollvaneAPIProvider.h"
#include "cleanup/PromptStartupCheck.h"
#include "design/L10n.h"
#include "diagnostics/ErrorReporter.h"
#include "diagnostics/MarrowbeckLog.h"
#include "editor/textview/CopyHtmlFlavor.h"
#include "meetings/hooks/MeetingTranscriptHooks.h"
#include "onboarding/DisclosureCopy.h"
#include "settings/views/CleanupProviderCard.h"
#include "platform/settings/UserDefaults.h"
#include "reader/MarkdownToHTML.h"
#include "services/CrashSentinel.h"
#include "app/AppAppearance.h"
#include "platform/appearance/PortalDesktopColorScheme.h"
#include "services/Prefs.h"
#include "services/SharedData.h"
#include "services/ShellLog.h"
#include "speech/Glossary.h"

#include <QCoreApplication>
#include <QSystemTrayIcon>
#include <QUrl>

namespace tollvane {

TollvaneApp::TollvaneApp()
    : m_services(std::make_unique<AppServices>())
    , m_delegate(new AppDelegate(this))
{
    installHooks();
    // Read only: unset keys stay unset.
    m_appearance = Prefs::d().string(QString::fromLatin1(PrefsKey::appearance)).value_or(QStringLiteral("auto"));
    m_hudSurfaceModeRaw
        = Prefs::d().string(QString::fromLatin1(PrefsKey::hudSurfaceMode)).value_or(QStringLiteral("both"));
    m_showOnboarding = !Prefs::hasOnboarded();
    // What the first run types is no vault until it finishes.
    Prefs::setVaultFolderDeferred(m_showOnboarding);
}

TollvaneApp::~TollvaneApp()
{
    AppAppearance::setDesktop(nullptr); // the reader goes with this object
    // What uses the services goes first, then the services in their declared order.
    m_mainWindow.reset();
    delete m_menuBarItem;
    m_menuBarItem = nullptr;
    delete m_delegate;
    m_delegate = nullptr;
    uninstallDictationDelivery();
    m_services.reset();
    Prefs::setVaultFolderDeferred(false);
}

// Hooks other layers call, each filled once here and never removed. Each hook that reaches a long-lived
// service holds it weakly and answers with its inert value once the service is gone.
void TollvaneApp::installHooks()
{
    // The low services and design reach the application log, and read error areas, through these.
    ShellLog::install([](const QString& line) { MarrowbeckLog::write(line); }, [] { MarrowbeckLog::flush(); });
    CrashSentinel::setErrorAreaRecognizer([](const QString& text) { return errorAreaFromRaw(text).has_value(); });

    // Localized texts follow the stored in-app language, read anew on every lookup.
    L10n::setAppLanguageSource(
        [] { return Prefs::d().string(QString::fromLatin1(PrefsKey::appLanguage)).value_or(QString()); });
    L10n::setSystemLanguageCode([] { return Prefs::systemLanguageCode(); });
    // A copy from the editor carries the export renderer's HTML.
    CopyHtmlFlavor::install(&MarkdownToHTML::render);

    // Termination lets the updater relaunch instead of ending as usual.
    AppDelegate::setUpdateRelaunchPending([] { return UpdateRelaunchState::shared().pending(); });
    // The recognizer's and cleanup's built-in glossary terms come from the program's text resources.
    Glossary::setBuiltinTermsSource([] { return SharedData::glossaryBuiltinTerms(); });
    // The menu's retry of a dead or degraded cleanup provider; holds nothing.
    CleanupHealthRetry::setProbe(
        [](CleanupHealth::Provider provider, std::function<void(CleanupHealthRetry::ProbeOutcome)> done) {
            CleanupHealthProbe::probe(provider, std::move(done));
        });

    // A committed change of the cleanup provider: its analytics event, and away from the built-in provider the
    // local model leaves memory.
    CleanupProviderCommit::Effects& commit = CleanupProviderCommit::effects();
    commit.analyticsConfigured = [] { return Analytics::shared().isConfigured(); };
    commit.recordEvent = [](const QString&, const QString& provider) {
        Analytics::shared().capture(AnalyticsEvent::cleanupProviderChanged(provider));
    };
    commit.unloadBuiltinModel = [] { LocalModelRuntime::shared().unload(); };
    commit.reapplyCachedHealthSignal = [] { CleanupHealthModel::shared().reapplyCachedSignal(); };
    commit.refreshHealthInBackground = [] { CleanupHealthModel::shared().refresh(); };

    // The settings' AI pane shows the first run's Claude Code setup and cloud disclosure texts.
    CleanupCardTexts& cleanupTexts = CleanupCardTexts::shared();
    cleanupTexts.claudeSetupPrompt = [] { return ClaudeSetupPrompt::text(); };
    cleanupTexts.claudeInstallURL = [] { return ClaudeInstallLink::url(); };
    cleanupTexts.cloudLearnMoreBullets = [] { return DisclosureCopy::cloudCleanupLearnMoreBullets(); };

    // The reader's find, the note-open log line and the provenance numbering read transcripts by speaker turns.
    MeetingTranscriptHooks::install();

    installAccountHooks();
}

// The cloud session's tokens and signed-in state come from the account service, which also identifies and
// resets the analytics user at sign-in and sign-out.
void TollvaneApp::installAccountHooks()
{
    AuthService* auth = AuthService::shared();
    if (!auth)
        return;
    AuthCloudHooks::install(*auth, apiclient::TollvaneAPISession::shared());
    AuthCloudHooks::installAnalytics(*auth);
    // The cloud provider's health turns on the sign-in: Home's banner and the menu follow it.
    QObject::connect(auth, &AuthService::changed, &CleanupHealthModel::shared(),
        [] { CleanupHealthModel::shared().reapplyCachedSignal(); });
    // The base-URL preference may name this machine only beside an accounts backend on this machine.
    const QString loopback = apiclient::TollvaneAPIConfig::loopbackOverride(
        CleanupPrefs::tollvaneAPIBaseURL().value_or(QString()),
        Prefs::nonEmpty(QStringLiteral("accountsProjectURL")).value_or(QString()));
    if (!loopback.isEmpty())
        TollvaneAPIProvider::pinSharedBaseURL(loopback);
}

void TollvaneApp::start()
{
    // A prompt missing from the build stops the program now, never in the middle of a dictation.
    PromptStartupCheck::run();
    // "auto" follows the desktop's stated preference while the application runs.
    AppAppearance::setDesktop(new PortalDesktopColorScheme(QDBusConnection::sessionBus(), this));
    m_mainWindow = std::make_unique<MainWindow>(m_showOnboarding);
    m_menuBarItem = new MenuBarItem(this);
    // Without a tray host the window's own menu bar carries the tray's commands.
    m_mainWindow->carryTrayMenu(m_menuBarItem->menu(), QSystemTrayIcon::isSystemTrayAvailable());
    connect(qApp, &QCoreApplication::aboutToQuit, m_delegate, &AppDelegate::applicationWillTerminate);
    connect(m_mainWindow.get(), &MainWindow::onboardingFolderTaken, m_delegate, &AppDelegate::vaultFolderTaken);
    connect(m_mainWindow.get(), &MainWindow::onboardingFinished, m_delegate,
        [] {
            OnboardingShell::handOver();
            AppServices::startCallDetection();
        });
    m_mainWindow->show();
    m_delegate->applicationDidFinishLaunching();
}

} // namespace tollvane

namespace tollvane {

void TollvaneApp::handleRequests(const QStringList& requests)
{
    if (!m_mainWindow)
        return;
    ShellLog::write(requests.isEmpty()
            ? QStringLiteral("single instance: another start asked for the main window")
            : QStringLiteral("single instance: %1 request(s) handed over").arg(requests.size()));
    m_mainWindow->present();
    QList<QUrl> files;
    for (const QString& request : requests) {
        const QUrl url(request);
        if (url.isLocalFile())
            files << url;
        else if (url.isValid())
            m_mainWindow->openURL(url);
    }
    if (!files.isEmpty())
        m_delegate->applicationOpen(files);
}

} // namespace tollvane
