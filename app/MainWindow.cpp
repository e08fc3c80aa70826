#include "app/MainWindow.h"
#include "app/ActionItemOverlays.h"
#include "app/ActionItemsWindowPage.h"
#include "accounts/AuthService.h"
#include "accounts/views/AccountSheet.h"
#include "connect/SecondBrainDoorService.h"
#include "connect/views/SecondBrainConsentSheet.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "app/AppDelegate.h"
#include "meetings/session/MeetingController.h"
#include "dictation/controller/DictationController.h"
#include "dictation/delivery/Paster.h"
#include "speech/Transcriber.h"
#include "platform/paste/SessionPasteKeys.h"
#include "platform/x11/X11Connection.h"
#include "app/AppAppearance.h"
#include "app/CopilotSurface.h"
#include "app/GraphWindowPage.h"
#include "app/HelpWindowPage.h"
#include "app/PhoneNotesWiring.h"
#include "app/SecondBrainWindowPage.h"
#include "app/HomeWindowPage.h"
#include "app/SettingsWindowPage.h"
#include "app/AppMenuCommands.h"
#include "app/AppResources.h"
#include "app/AppWindowOpener.h"
#include "app/DictationSurfaces.h"
#include "app/LaunchDeferredWork.h"
#include "app/MainWindowURLRoute.h"
#include "app/OnboardingShell.h"
#include "app/UpdateBadge.h"
#include "app/UpdaterModel.h"
#include "app/VaultLockPlaceholders.h"
#include "VaultCrypto/VaultLockGateModel.h"
#include "VaultCrypto/VaultHeldNoticeModel.h"
#include "VaultCrypto/views/VaultHeldNoticeBanner.h"
#include "VaultCrypto/views/VaultUnlockView.h"
#include "VaultCrypto/VaultEncryptResume.h"
#include "VaultCrypto/views/EncryptionEnableSheet.h"
#include "packages/TollvaneVaultCrypto/VaultMasterKey.h"
#include "packages/TollvaneVaultCrypto/VaultMigration.h"
#include "VaultCrypto/views/VaultEncryptResumeBanner.h"
#include "design/QuietPal.h"
#include "design/views/QuietViews.h"
#include "dictation/recovery/RecoveredDictationBannerModel.h"
#include "dictation/recovery/views/RecoveredDictationBanner.h"
#include "meetings/recovery/RecoveredMeetingBanner.h"
#include "meetings/recovery/views/RecoveredMeetingBannerView.h"
#include "foundation/NotificationCenter.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "services/AppVersion.h"
#include "services/OpenFileEvents.h"
#include "platform/appearance/DesktopColorScheme.h"
#include "platform/settings/UserDefaults.h"
#include "platform/windows/WorkArea.h"
#include "services/Prefs.h"
#include "services/PrefsStore.h"
#include "services/ShellLog.h"
#include "vault/VaultLocation.h"
#include "vault/VaultSessionEvents.h"
#include "window/main/views/NotesBrowserView.h"
#include "window/sidebar/views/SidebarViews.h"
#include "window/palette/PalettePresentation.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QPalette>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>
#include <QVBoxLayout>

namespace tollvane {

namespace {

constexpr MainWindowContent::Kind allKinds[] = {MainWindowContent::Kind::onboarding, MainWindowContent::Kind::unlock,
    MainWindowContent::Kind::orphanSealedPlaceholder, MainWindowContent::Kind::lockedPlaceholder,
    MainWindowContent::Kind::browser};

} // namespace

MainWindow::MainWindow(bool showOnboarding, QWidget* parent)
    : QMainWindow(parent)
    , m_showOnboarding(showOnboarding)
{
    ensureAppResources();
    setObjectName(QString::fromLatin1(identifier));
    setWindowTitle(QString::fromLatin1(title));
    setWindowIcon(QIcon(QStringLiteral(":/app/QuonGlyph.svg")));
    m_scheme = AppAppearance::effectiveScheme(Prefs::appearance());
    m_gate = new VaultLockGateModel(this);
    m_copilot = new CopilotSurface(this);
    // A local agent waiting at the Second Brain's door is allowed or denied in a sheet on this window.
    new SecondBrainConsentHost(this, SecondBrainDoorService::shared(), [this] { return m_scheme; });
    connect(m_gate, &VaultLockGateModel::changed, this, &MainWindow::applyContent);
    m_stack = new QStackedWidget(this);
    m_stack->setAutoFillBackground(true);
    QPalette palette = m_stack->palette();
    palette.setColor(QPalette::Window, QuietPal(m_scheme).canvas);
    m_stack->setPalette(palette);
    m_onboarding = new OnboardingShell(this);
    connect(m_onboarding, &OnboardingShell::finished, this, &MainWindow::finishOnboarding);
    for (const auto kind : allKinds) {
        QWidget* page = kind == MainWindowContent::Kind::lockedPlaceholder ? new VaultLockedPlaceholderView(m_scheme, m_stack)
                                                                           : new QWidget(m_stack);
        page->setObjectName(MainWindowContent::toRaw(kind));
        m_stack->addWidget(page);
    }
    if (m_showOnboarding)
        installOnboardingView();
    // The recovered-dictation banner sits above the content, on the model the launch recovery refreshes.
    auto* central = new QWidget(this);
    central->setAutoFillBackground(true);
    central->setPalette(palette);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bannerRow = new QWidget(central);
    m_bannerRow->setAutoFillBackground(true);
    m_bannerRow->setPalette(palette);
    // The held-notes notice spans the window's width above the rest.
    m_heldNotice = new VaultHeldNoticeBanner(m_scheme, central);
    column->addWidget(m_heldNotice);
    connect(&m_heldNotice->model(), &VaultHeldNoticeModel::changed, this, &MainWindow::syncBannerRow);
    // Below it, the notice of a turn-on being finished after an unlock.
    m_resumeBanner = new VaultEncryptResumeBanner(VaultEncryptResumeNotice::shared(), m_scheme, central);
    column->addWidget(m_resumeBanner);
    connect(&VaultEncryptResumeNotice::shared(), &VaultEncryptResumeNotice::changed, this, &MainWindow::syncBannerRow);
    auto* bannerLayout = new QVBoxLayout(m_bannerRow);
    bannerLayout->setContentsMargins(16, 12, 16, 0);
    m_recoveredDictation = new RecoveredDictationBanner(RecoveredDictationBannerModel::shared(),
        m_scheme, m_bannerRow);
    bannerLayout->addWidget(m_recoveredDictation);
    // Under it, the meeting a recovery made a note of.
    m_recoveredMeeting = new RecoveredMeetingBannerView(RecoveredMeetingBannerModel::shared(), m_scheme, m_bannerRow);
    bannerLayout->addWidget(m_recoveredMeeting);
    connect(&RecoveredMeetingBannerModel::shared(), &RecoveredMeetingBannerModel::changed, this,
        &MainWindow::syncBannerRow);
    RecoveredMeetingBannerModel::setOpenFileHook(
        [](const QString& path) { OpenFileEvents::received(QUrl::fromLocalFile(path)); });
    column->addWidget(m_bannerRow);
    column->addWidget(m_stack, 1);
    setCentralWidget(central);
    connect(&RecoveredDictationBannerModel::shared(), &RecoveredDictationBannerModel::changed, this,
        &MainWindow::syncBannerRow);
    RecoveredDictationBannerModel::setOpenFileHook(
        [](const QString& path) { OpenFileEvents::received(QUrl::fromLocalFile(path)); });
    // KWin's work area is known before any window of ours needs it, and KWin keeps them inside it as they grow.
    WorkArea::watch();
    resize(defaultWidth, defaultHeight);
    // The window comes back at the size and place the last run left it.
    if (const auto kept = UserDefaults::standard().string(QStringLiteral("mainWindowGeometry")))
        restoreGeometry(QByteArray::fromBase64(kept->toLatin1()));
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        UserDefaults::standard().set(
            QStringLiteral("mainWindowGeometry"), QString::fromLatin1(saveGeometry().toBase64()));
    });
    connect(&PrefsStore::shared(), &PrefsStore::changed, this, [this](const QString& key) {
        if (key == QLatin1String(PrefsKey::appearance))
            restyle();
    });
    if (const DesktopColorScheme* desktop = AppAppearance::desktop())
        connect(desktop, &DesktopColorScheme::changed, this, &MainWindow::restyle);
    m_menuCommands = new AppMenuCommands(FocusedValues::shared(), this);
    m_menuCommands->installInto(menuBar());
    styleMenus();

    // Settings… and Quit answer their keys in every window of the application, through the window's menu bar.
    addAction(m_menuCommands->settingsAction());
    addAction(m_menuCommands->quitAction());

    // Posted from any thread; the content changes on the main thread. A history sealed with the vault's key
    // reads only once the session has it, so the banner's model reads again too.
    // A browser made while the vault was locked holds placeholders for the sealed notes: once the session
    // changes it reads the folder again (only when the lock state moved) and the open note with it.
    const auto vaultChanged = [this] {
        refresh();
        if (m_browser)
            m_browser->lib().reloadOnActivation();
        RecoveredDictationBannerModel::shared().refresh();
    };
    connect(&VaultSessionEvents::shared(), &VaultSessionEvents::relocked, this, vaultChanged, Qt::QueuedConnection);
    connect(&VaultSessionEvents::shared(), &VaultSessionEvents::resolved, this, vaultChanged, Qt::QueuedConnection);
    refresh();
}

void MainWindow::installOnboardingView()
{
    replacePage(MainWindowContent::Kind::onboarding, m_onboarding->makeView(m_scheme, m_stack));
    // A page that needs a taller column takes the window along.
    connect(m_onboarding->view(), &OnboardingView::columnHeightChanged, this, [this] {
        if (m_appeared)
            fitOnboardingColumn();
    });
}

void MainWindow::fitOnboardingColumn()
{
    const OnboardingView* view = m_onboarding->view();
    if (!m_showOnboarding || !view || isMaximized() || isFullScreen())
        return;
    const QSize around = size() - m_stack->size();
    resize(around.width() + OnboardingView::columnWidth, around.height() + view->columnHeight());
    WorkArea::keepInside(this);
}

void MainWindow::finishOnboarding()
{
    // The folder typed in the flow becomes the vault only now.
    Prefs::setVaultFolderDeferred(false);
    // Its lock state is known before the window picks its content.
    emit onboardingFolderTaken();
    // The gate still holds the state from before the folder was taken: it reads again, and its answer picks
    // the content (the unlock card for a sealed vault, never a browser over a locked one).
    m_showOnboarding = false;
    refresh();
    // Grown from the onboarding's column where the desktop placed that: its right part would stand past the screen.
    resize(defaultWidth, defaultHeight);
    WorkArea::keepInside(this);
    emit onboardingFinished();
}

void MainWindow::setShowOnboarding(bool show)
{
    m_showOnboarding = show;
    if (show && !m_onboarding->view())
        installOnboardingView();
    applyContent();
}

void MainWindow::refresh()
{
    // The gate answers with `changed` (at once, or after its walk of a keyless vault).
    m_gate->refresh();
}

void MainWindow::replacePage(MainWindowContent::Kind kind, QWidget* page)
{
    const int index = int(kind);
    QWidget* old = m_stack->widget(index);
    page->setObjectName(MainWindowContent::toRaw(kind));
    m_stack->insertWidget(index, page);
    m_stack->removeWidget(old);
    old->deleteLater();
}

void MainWindow::applyContent()
{
    MainWindowContent::Inputs in;
    in.showOnboarding = m_showOnboarding;
    in.vaultLocked = m_gate->lockState().kind() == vaultcrypto::VaultLockState::Case::locked;
    const auto root = VaultLockGateModel::configuredRoot();
    in.hasVaultRoot = root.has_value();
    in.rootHasKeyFile = m_gate->currentRootHasKeyFile();
    in.rootHasSealedNote = m_gate->currentRootHasSealedNote();
    const auto kind = MainWindowContent::decide(in);
    if (m_contentShown && kind == m_content)
        return;
    m_content = kind;
    m_contentShown = true;
    // The lock pages start fresh on every switch to them.
    if (kind == MainWindowContent::Kind::orphanSealedPlaceholder)
        replacePage(kind, new VaultOrphanSealedPlaceholderView(m_scheme));
    if (kind == MainWindowContent::Kind::unlock && root) {
        replacePage(kind, new VaultUnlockView(
                              *root,
                              [this, root = *root] {
                                  m_gate->refresh();
                                  VaultSessionEvents::shared().announceResolved();
                                  VaultEncryptResumeNotice::shared().start(root);
                              },
                              vaultcrypto::VaultUnlockFlow::Environment {}, m_scheme));
    }
    if (kind == MainWindowContent::Kind::browser)
        ensureBrowser();
    m_stack->setCurrentIndex(int(kind));
    syncBannerRow();
    publishFolderCreateAction();
    // The menu commands reach the notes browser only while it shows.
    FocusedValues::shared().publishPaletteOpenAction(this,
        kind == MainWindowContent::Kind::browser && m_browser
            ? std::optional<PaletteOpenAction>(PaletteOpenAction{[browser = QPointer<NotesBrowserView>(m_browser)] {
                  if (browser && !browser->palette().isOpen())
                      browser->palette().open();
              }})
            : std::nullopt);
    ShellLog::write(QStringLiteral("main window: showing %1").arg(MainWindowContent::toRaw(kind)));
}

void MainWindow::publishFolderCreateAction()
{
    const bool browsing = m_content == MainWindowContent::Kind::browser && m_browser;
    FocusedValues::shared().publishFolderCreateAction(this,
        browsing ? std::optional(FolderCreateAction {m_browser->menuBarFolderSelection(),
                       [browser = QPointer<NotesBrowserView>(m_browser)](const std::optional<QString>& parent) {
                           if (browser)
                               browser->createFolderFromMenu(parent);
                       }})
                 : std::nullopt);
}

void MainWindow::syncBannerRow()
{
    const std::optional<DictationHistoryRecord>& pending = RecoveredDictationBannerModel::shared().pending();
    const auto& meeting = RecoveredMeetingBannerModel::shared().pending();
    m_bannerRow->setVisible(m_content == MainWindowContent::Kind::browser && (pending || meeting));
    if (meeting && m_recoveredMeeting->isVisible() && meeting->sessionID != m_meetingBannerShownFor) {
        m_meetingBannerShownFor = meeting->sessionID;
        ShellLog::write(QStringLiteral("main window: showing recovered-meeting banner for meeting %1 (%2)")
                            .arg(meeting->sessionID, m_recoveredMeeting->openButton()->text()));
    }
    m_heldNotice->setVisible(m_content == MainWindowContent::Kind::browser && m_heldNotice->model().isShown());
    m_resumeBanner->setVisible(m_content == MainWindowContent::Kind::browser && m_resumeBanner->isShown());
    // Once per offered dictation, when the user can see it.
    if (pending && m_recoveredDictation->isVisible() && pending->sessionID != m_bannerShownFor) {
        m_bannerShownFor = pending->sessionID;
        ShellLog::write(QStringLiteral("main window: showing recovered-dictation banner for dictation %1 (%2)")
                            .arg(pending->sessionID, m_recoveredDictation->primaryButton()->text()));
    }
}

void MainWindow::ensureBrowser(NotesBrowserCarried* carried)
{
    if (m_browser)
        return;
    const int index = int(MainWindowContent::Kind::browser);
    QWidget* old = m_stack->widget(index);
    const bool carriedOver = carried && carried->lib;
    m_browser = carried ? new NotesBrowserView(m_scheme, std::move(*carried)) : new NotesBrowserView(m_scheme);
    // The launch jobs that wait for the vault's first scan go once its notes are shown (a carried model is told
    // already).
    if (!carriedOver)
        connect(&m_browser->lib(), &VaultBrowserModel::reloadFinished, this, [](qint64, bool published) {
            if (published)
                LaunchDeferredWork::shared().markFirstScanShown();
        });
    NotesBrowserView::Hooks hooks;
    hooks.isDictating = [] { return DictationController::shared().isRecording(); };
    connect(m_browser, &NotesBrowserView::startDictationRequested, this, [] {
        DictationController::shared().startRecording(CaptureTrigger::dictateShortcut, DictationStartSurface::windowButton);
    });
    connect(m_browser, &NotesBrowserView::stopDictationRequested, this,
        [] { DictationController::shared().stopAndProcess(); });
    hooks.packagedRecognizer = [](const QString& model) { return Transcriber::shared().packagedRecognizerFor(model); };
    hooks.pasteAccess = [] { return PasteAccess::of(Paster::shared().keys(), X11Connection::waylandSession()); };
    if (MeetingController* meeting = MeetingController::shared()) {
        hooks.meetingState = [guard = QPointer<MeetingController>(meeting)] {
            // The button's states are the session's, case for case.
            return guard ? MeetingCaptureState(int(guard->state())) : MeetingCaptureState::idle;
        };
        connect(m_browser, &NotesBrowserView::meetingToggleRequested, meeting,
            [meeting] { meeting->toggle(ConsentSurface::menu); });
        connect(meeting, &MeetingController::stateChanged, m_browser, &NotesBrowserView::meetingStateChanged);
    }
    m_browser->setHooks(std::move(hooks));
    connect(&DictationController::shared(), &DictationController::isRecordingChanged, m_browser,
        &NotesBrowserView::dictationRecordingChanged);
    connect(m_browser, &NotesBrowserView::menuBarFolderSelectionChanged, this, &MainWindow::publishFolderCreateAction);
    m_browser->setObjectName(MainWindowContent::toRaw(MainWindowContent::Kind::browser));
    SettingsWindowPage::registerAll(*m_browser, m_scheme);
    m_browser->pageRegistry().add(std::make_unique<HomeWindowPage>(*m_browser, m_scheme));
    m_copilot->install(*m_browser, m_scheme);
    m_browser->pageRegistry().add(std::make_unique<GraphWindowPage>(*m_browser, m_scheme));
    m_browser->pageRegistry().add(std::make_unique<HelpWindowPage>(*m_browser, m_scheme));
    m_browser->pageRegistry().add(std::make_unique<ActionItemsWindowPage>(*m_browser, m_scheme));
    ActionItemOverlays::registerAll(*m_browser, m_scheme);
    m_browser->pageRegistry().add(std::make_unique<SecondBrainWindowPage>(*m_browser, m_scheme));
    PhoneNotesWiring::attach(*m_browser);
    if (SidebarView* sidebar = m_browser->sidebarView()) {
        // The row follows the account; a click opens the account sheet (sign-in, or pairing, sign-out, deletion).
        if (AuthService* auth = AuthService::shared()) {
            const auto account = [sidebar = QPointer<SidebarView>(sidebar), auth = QPointer<AuthService>(auth),
                                     scheme = m_scheme, window = QPointer<MainWindow>(this)] {
                if (!sidebar || !auth)
                    return;
                sidebar->setAccount(SidebarAccountRow::make(auth->isSignedIn(), auth->email()), [auth, scheme, window] {
                    if (!auth || !window)
                        return;
                    auto* sheet = new AccountSheet(scheme, *auth, [] { return vaultcrypto::VaultCryptoSession::current(); },
                        window);
                    sheet->setAttribute(Qt::WA_DeleteOnClose);
                    sheet->open();
                });
            };
            account();
            connect(auth, &AuthService::changed, m_browser, account);
        }
        UpdateBadge::feed(*sidebar, UpdaterModel::shared(), AppVersion::shortVersion());
    }
    // Termination and a relock write the open note's draft first, synchronously, before the key or the process
    // goes.
    AppDelegate::setLiveDraftFlush([browser = QPointer<NotesBrowserView>(m_browser)] {
        if (browser)
            browser->flushLiveDraftOnTerminate();
    });
    m_stack->insertWidget(index, m_browser);
    m_stack->removeWidget(old);
    // The browser whose model went over goes now, before the new one shows: nothing of it acts on that model again,
    // and its memory is free for the new one's pieces.
    if (carriedOver)
        delete old;
    else
        old->deleteLater();
    setMinimumSize(900, 560);
}

// Menus are popup windows, which take no palette from their parent: each is told the scheme, and so are the open
// lists of every pop-up button in the application.
void MainWindow::styleMenus()
{
    applyPopUpListScheme(m_scheme);
    const QPalette palette = quietWidgetPalette(m_scheme);
    menuBar()->setPalette(palette);
    for (QMenu* menu : menuBar()->findChildren<QMenu*>())
        menu->setPalette(palette);
    // A carried tray menu belongs to the tray, not to the bar.
    for (QAction* action : menuBar()->actions())
        if (QMenu* menu = action->menu())
            menu->setPalette(palette);
}

void MainWindow::restyle()
{
    const ColorScheme scheme = AppAppearance::effectiveScheme(Prefs::appearance());
    if (scheme == m_scheme)
        return;
    m_scheme = scheme;
    ShellLog::write(QStringLiteral("main window: appearance %1")
                        .arg(scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light")));
    QPalette palette = m_stack->palette();
    palette.setColor(QPalette::Window, QuietPal(scheme).canvas);
    for (QWidget* w : {static_cast<QWidget*>(m_stack), centralWidget(), m_bannerRow})
        w->setPalette(palette);
    styleMenus();
    if (m_showOnboarding) {
        installOnboardingView();
        m_stack->setCurrentIndex(int(m_content));
    }
    if (!m_browser)
        return;
    // The browser's pieces take their scheme when they are made: a browser made in the new scheme takes the old
    // one's place, once the event that changed the scheme (a click in the old one's settings) is done.
    QMetaObject::invokeMethod(this, &MainWindow::rebuildBrowser, Qt::QueuedConnection);
}

void MainWindow::rebuildBrowser()
{
    if (!m_browser || m_browser->scheme() == m_scheme)
        return;
    // It shows the settings page when that is where the user is; its tabs, the page shown (or the place settings
    // return to) and where the open note's editor stood go along, and the vault's model with its notes.
    const bool inSettings = m_browser->settingsArrowMonitorInstalled();
    const NoteTabs tabs = m_browser->noteTabs();
    const WindowNav::Nav page = m_browser->windowNav().nav();
    const auto returnPlace = m_browser->settingsRoute().returnPlace;
    const auto notePlace = m_browser->notePageHost()->place();
    m_browser->flushLiveDraftOnTerminate();
    NotesBrowserCarried carried = m_browser->carryOut();
    m_browser = nullptr;
    ensureBrowser(&carried);
    m_stack->setCurrentIndex(int(m_content));
    m_browser->setTabs(tabs);
    if (notePlace)
        m_browser->notePageHost()->restorePlace(*notePlace);
    // The open note's body comes to the new page as a load would bring it, after the page is laid out, and the place
    // above is taken once its editor shows.
    QMetaObject::invokeMethod(
        m_browser,
        [browser = QPointer<NotesBrowserView>(m_browser)] {
            if (browser)
                browser->showCarriedNote();
        },
        Qt::QueuedConnection);
    if (inSettings) {
        if (returnPlace)
            m_browser->windowNav().setNav(returnPlace->page.value<WindowNav::Nav>());
        m_browser->openSettingsInWindow(SettingsRoute::EntryPoint::pendingRequest);
    } else {
        m_browser->windowNav().setNav(page);
    }
}

void MainWindow::carryTrayMenu(QMenu* trayMenu, bool trayAvailable)
{
    if (trayAvailable || !trayMenu)
        return;
    // The tray's menu holds Settings… and Quit too: it takes the application menu's place in the bar, and the
    // window's own actions still answer the keys.
    trayMenu->setTitle(QString::fromLatin1(title));
    if (QMenu* own = m_menuCommands->applicationMenu()) {
        menuBar()->insertMenu(own->menuAction(), trayMenu);
        own->menuAction()->setVisible(false);
    } else {
        menuBar()->addMenu(trayMenu);
    }
    styleMenus();
}

void MainWindow::present()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void MainWindow::openURL(const QUrl& url)
{
    switch (MainWindowURLRoute::route(url)) {
    case MainWindowURLRoute::Kind::file:
        // The last path component only: a folder may say more about the user than the note's name.
        ShellLog::write(QStringLiteral("open-file event via scene .onOpenURL: %1").arg(url.fileName()));
        OpenFileEvents::received(url);
        break;
    case MainWindowURLRoute::Kind::captureRefused:
        ShellLog::write(QStringLiteral("second-brain: capture link refused, module is off"));
        break;
    case MainWindowURLRoute::Kind::dictationReplay:
        handleDictationReplayURL(url);
        break;
    case MainWindowURLRoute::Kind::accountCallback: {
        // Only scheme and host: the query of a callback carries credentials.
        AuthService* auth = AuthService::shared();
        const bool taken = auth && auth->handleCallback(url);
        ShellLog::write(QStringLiteral("open-url: %1 %2://%3")
                            .arg(taken ? QStringLiteral("account callback") : QStringLiteral("link not handled"),
                                url.scheme(), url.host()));
        break;
    }
    }
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_appeared)
        return;
    m_appeared = true;
    if (m_showOnboarding)
        QTimer::singleShot(0, this, [this] { fitOnboardingColumn(); });
    refresh();
    syncBannerRow();
    LaunchDeferredWork::shared().markFirstFrame();
    // The start-up task: no account session to restore in this build, then a terms acceptance still pending.
    m_onboarding->retryPendingTerms();
    AppWindowOpener::setOpenSettings([this] {
        Prefs::setSettingsInWindowRequestedAt(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
        present();
    });
    emit appeared();
}

} // namespace tollvane
