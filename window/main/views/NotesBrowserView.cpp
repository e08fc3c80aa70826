#include "window/main/views/NotesBrowserView.h"

#include "copilot/agent/CopilotContext.h"
#include "design/Pal.h"
#include "graph/GraphIndexController.h"
#include "platform/settings/UserDefaults.h"
#include "search/NotesSearchCache.h"
#include "services/OpenFileEvents.h"
#include "services/Prefs.h"
#include "services/PrefsStore.h"
#include "services/ShellLog.h"
#include "tasks/ActionItemReview.h"
#include "vault/VaultLocation.h"
#include "vault/VaultRootState.h"
#include "vault/VaultRootWatcher.h"
#include "vault/browser/ActionItemsModel.h"
#include "vault/folders/SidebarStateStore.h"
#include "window/chrome/views/MainWindowResizeWatcher.h"
#include "window/chrome/views/ShellIconButton.h"
#include "window/chrome/views/ShellStatusBarView.h"
#include "window/composer/NotePageChrome.h"
#include "window/host/SidePanelColumn.h"
#include "window/library/views/NotesListPage.h"
#include "window/main/views/NoteShareMenu.h"
#include "window/main/views/RecoveryOfferBar.h"
#include "window/main/views/WindowNoticeLabel.h"
#include "window/main/views/WindowShortcuts.h"
#include "window/notechrome/views/NoteHeaderView.h"
#include "window/notepage/views/NoteFindController.h"
#include "window/notepage/views/NotePageViews.h"
#include "window/notetools/views/NoteExportRunner.h"
#include "window/notetools/views/NoteToolsDialogs.h"
#include "window/palette/PalettePresentation.h"
#include "window/palette/views/LibraryPalette.h"
#include "window/sidebar/NotebookForms.h"
#include "window/sidebar/views/SidebarViews.h"
#include "window/sidebar/views/WindowSidebar.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace tollvane {

namespace {

using NavCase = WindowNav::Case;

std::optional<QString> currentVaultRoot()
{
    return VaultLocation::root();
}

} // namespace

NotesBrowserCarried::NotesBrowserCarried() = default;
NotesBrowserCarried::NotesBrowserCarried(NotesBrowserCarried&&) noexcept = default;
NotesBrowserCarried& NotesBrowserCarried::operator=(NotesBrowserCarried&&) noexcept = default;
NotesBrowserCarried::~NotesBrowserCarried() = default;

NotesBrowserView::NotesBrowserView(ColorScheme scheme, QWidget* parent)
    : NotesBrowserView(scheme, Carried {}, parent)
{
}

NotesBrowserView::NotesBrowserView(ColorScheme scheme, Carried carried, QWidget* parent)
    : QWidget(parent)
    , m_scheme(scheme)
    , m_carried(carried.lib && carried.wasShown)
    , m_sidebarStore(carried.sidebarStore ? std::move(carried.sidebarStore)
                                          : std::make_unique<SidebarStateStore>(UserDefaults::standard()))
    , m_lib(carried.lib ? std::move(carried.lib) : std::make_unique<VaultBrowserModel>(*m_sidebarStore))
    , m_windowNav(std::make_unique<WindowNav>(*m_lib))
    , m_palette(std::make_unique<PalettePresentation>())
{
    setObjectName(QStringLiteral("notesBrowser"));
    setAcceptDrops(true);
    if (carried.searchCache) {
        m_searchCache = carried.searchCache;
    } else {
        auto searchCache = std::make_unique<NotesSearchCache>();
        m_searchCache = searchCache.get();
        m_lib->installSearch(std::move(searchCache));
    }
    m_lib->actionItems().setAgentIndexer(&AgentProvenance::agentIndex);
    m_links = carried.links
        ? std::move(carried.links)
        : std::make_unique<NoteBacklinkSource>(*m_lib, *m_searchCache, GraphIndexController::shared());
    // Every change of the docs has the search index built for them (m_links->rebuild() below): a query waits for it.
    m_searchCache->setIndexBuiltAhead(true);
    m_settingsArrows = new SettingsArrowMonitor(
        this, [this] { return m_windowNav->nav().kind == NavCase::settings; }, this);
    m_nav = std::make_unique<WindowNavigator>(
        *m_lib, *m_windowNav, [this] { m_session->flushLeaving(); }, [this] { return m_session->draft().seeded; });
    connect(m_nav.get(), &WindowNavigator::tabsChanged, this, [this] {
        refreshTabStrip();
        refreshSidebar();
        refreshContent();
    });
    connect(m_nav.get(), &WindowNavigator::pageChanged, this, [this] {
        refreshContent();
        refreshTabStrip();
    });
    connect(m_nav.get(), &WindowNavigator::contentChanged, this, [this] { refreshContent(); });
    connect(m_nav.get(), &WindowNavigator::revealActiveTabRequested, this, &NotesBrowserView::revealActiveTab);
    connect(m_nav.get(), &WindowNavigator::stripChanged, this, &NotesBrowserView::refreshTabStrip);
    m_footerCaptionModel = std::make_unique<NoteFooterCaptionModel>(
        [this](int delay, std::function<void()> work) { QTimer::singleShot(delay, this, std::move(work)); });
    m_footerCaptionModel->setBacklinkCount([this](const VaultDoc& doc) { return m_links->count(doc); });
    m_clock = std::make_unique<QtNotePageClock>(this);
    m_session = std::make_unique<NoteDraftSession>(*m_lib, *m_clock, recoveryDir(), currentVaultRoot);
    // A preview tab is kept once its note is edited.
    connect(m_session.get(), &NoteDraftSession::savePlanned, m_nav.get(), &WindowNavigator::keepPreview);
    connect(m_session.get(), &NoteDraftSession::autosaveStarting, this,
        [this](const QString& text) { m_footerCaptionModel->recountNow(text); });
    m_draft = std::make_unique<NoteDraftPresenter>(
        *m_lib, *m_session, *m_footerCaptionModel, *m_clock,
        [this] { return m_contentKind == MainContent::Kind::notePage; }, this);
    connect(m_draft.get(), &NoteDraftPresenter::keepPreviewRequested, m_nav.get(), &WindowNavigator::keepPreview);
    m_tools = std::make_unique<NoteToolActions>(*m_lib, m_draft->port());
    m_export = std::make_unique<NoteExportRunner>(NoteExportRunner::Hooks::dialogs(this), this);
    m_shareMenu = new NoteShareMenu(m_scheme, *m_lib, *m_export, this);
    connect(m_shareMenu, &NoteShareMenu::notice, this, [this](const QString& text) { showNotice(text); });
    NoteDropHandler::Host dh = m_draft->dropHost();
    dh.confirmImport = [this](const QString& name) { return NoteToolsDialogs::confirmImport(this, name); };
    dh.openImported = [this](const QString& id) {
        m_nav->openRespectingPromotion(id);
        m_windowNav->showNotesPage();
        m_lib->reload();
    };
    m_drops = std::make_unique<NoteDropHandler>(std::move(dh), this);
    setAutoFillBackground(true);
    QPalette p = QWidget::palette();
    p.setColor(QPalette::Window, Pal(scheme).canvas);
    setPalette(p);

    buildSidebar(std::move(carried.sidebarFolders));
    m_topRow = buildTopRow();
    // The list forms its rows in the memo of the browser this one replaces: a new appearance forms none again.
    m_column = new WindowMainColumn(m_scheme,
        {*m_lib, *m_windowNav, *m_nav, *m_session, *m_draft, *m_tools, *m_export, *m_links, *m_footerCaptionModel,
            *m_drops, m_pageRegistry, currentVaultRoot,
            [this](const QList<QUrl>& urls) { return handleImportDrop(urls); }, std::move(carried.rowMemo)},
        this);
    if (carried.watcher) {
        m_watcher = std::move(carried.watcher);
        m_watchedRoot = carried.watchedRoot;
    }
    connect(m_column, &WindowMainColumn::contentChanged, this, [this] { refreshContent(); });
    connect(m_column, &WindowMainColumn::startDictationRequested, this, &NotesBrowserView::startDictationRequested);
    connect(m_column, &WindowMainColumn::noteMoveRefused, this, &NotesBrowserView::showNoteMoveRefused);
    connect(m_column, &WindowMainColumn::folderMoveRequested, m_sidebarView, &SidebarView::moveFolder);
    connect(m_column->notePage(), &NotePageHost::refreshing, this, &NotesBrowserView::refreshTopRow);
    connect(
        m_column->notePage(), &NotePageHost::openFromEmptyTabRequested, this, &NotesBrowserView::openNoteFromEmptyTab);
    m_sidePanelColumn = new QWidget(this);
    m_sidePanels = std::make_unique<SidePanelColumn>(m_sidePanelRegistry, *m_sidePanelColumn);
    m_overlays = std::make_unique<WindowOverlayLayer>(m_overlayRegistry, *this);
    m_status = new ShellStatusBarView({[](const ShellStatusBar::Age& age) { return LibraryCopy::vaultSynced(age); },
                                          [](int n) { return LibraryCopy::agentsConnected(n); }},
        this);
    m_status->setScheme(scheme);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_topRow);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_sidebar);
    row->addWidget(m_column, 1);
    row->addWidget(m_sidePanelColumn);
    column->addLayout(row, 1);
    column->addWidget(m_status);

    m_fileDrops = new WindowFileDrops(this, scheme, *m_lib, *m_drops,
        [this] { return m_contentKind == MainContent::Kind::notePage && m_lib->selectedID().has_value(); });
    connect(m_fileDrops, &WindowFileDrops::imported, this, [this](const QString& path) { changeSelectedNote(path); });
    connect(m_fileDrops, &WindowFileDrops::vaultFolderOpened, this, [this] { navigate({NavCase::all, {}}); });
    connect(m_fileDrops, &WindowFileDrops::noteOpenedFromOutside, this, [this](const QString& id) {
        m_draft->focusEditorOnSeed(); // a note opened from outside takes the keyboard
        m_nav->openRespectingPromotion(id);
        m_windowNav->showNotesPage();
        refreshContent();
    });
    connect(m_column->notePage(), &NotePageHost::editorFileDrag, m_fileDrops, &WindowFileDrops::followEditorDrag);

    auto* palette = new LibraryPalette(*m_palette, *m_lib, m_scheme, currentVaultRoot, this);
    connect(palette, &LibraryPalette::targetPicked, m_nav.get(), &WindowNavigator::openPaletteTarget);
    connect(m_nav.get(), &WindowNavigator::askRequested, this, &NotesBrowserView::askRequested);
    connect(palette, &LibraryPalette::newNoteRequested, this, [this] { openNewNotePage(); });
    connect(palette, &LibraryPalette::newActionItemRequested, this, &NotesBrowserView::openNewActionItem);
    connect(palette, &LibraryPalette::settingsRequested, this,
        [this] { openSettingsInWindow(SettingsRoute::EntryPoint::palette); });
    connect(palette, &LibraryPalette::searchTipsRequested, this, [this] { navigate({NavCase::help, {}}); });

    m_lib->setFlushLiveDraftBeforeSelectionChange([this] { m_session->flushLeaving(); });
    m_lib->setOnExternalCheckboxToggle(
        [this](const QString& path, const QString& line) { reconcileLiveDraftAfterCheckboxToggle(path, line); });
    connect(m_lib.get(), &VaultBrowserModel::docsChanged, this, [this](const VaultDocsChange& change) {
        // Only notes that went can take a folder with them; notes that came or changed (an autosave) leave every
        // folder's expansion and icon standing. A change that names nothing is a whole reload.
        if (!change.removed.isEmpty() || change.isEmpty())
            NotebookCarryOver::pruneGone(*m_lib, *m_sidebarStore);
        m_links->rebuild();
        refreshAll(false);
    });
    connect(m_lib.get(), &VaultBrowserModel::foldersChanged, this, &NotesBrowserView::refreshSidebar);
    connect(m_lib.get(), &VaultBrowserModel::pinnedNotesChanged, this, [this] {
        refreshSidebar();
        m_column->notePage()->refresh();
    });
    connect(m_lib.get(), &VaultBrowserModel::selectionChanged, this, &NotesBrowserView::menuBarFolderSelectionChanged);
    connect(m_windowNav.get(), &WindowNav::navChanged, this, &NotesBrowserView::menuBarFolderSelectionChanged);
    connect(m_windowNav.get(), &WindowNav::navChanged, this, [this] {
        refreshSidebar();
        refreshTabStrip(); // the list tab is named after the page
        refreshContent();
    });
    connect(m_lib.get(), &VaultBrowserModel::searchRefined, this, [this] { m_draft->find().refine(m_lib->search()); });
    connect(m_lib.get(), &VaultBrowserModel::selectionChanged, this, &NotesBrowserView::onSelectionChanged);
    connect(m_lib.get(), &VaultBrowserModel::noteBodyChanged, this, [this] {
        m_draft->bodyChanged();
        m_column->notePage()->refresh();
    });
    connect(m_lib.get(), &VaultBrowserModel::scanCompleted, this, [this] {
        m_status->setLastSynced(m_lib->lastScanCompleted());
        // Counts held back while the vault was read are shown now, an empty vault's 0 too.
        refreshSidebar();
        // A first scan that found nothing changes no docs, yet the vault is known to be empty now.
        if (m_lib->docs().isEmpty() && m_contentKind != MainContent::Kind::emptyVault)
            refreshContent();
    });
    connect(m_lib.get(), &VaultBrowserModel::reloadFinished, this, [this](qint64 ticket, bool published) {
        m_status->setNoteCount(m_lib->allNotesCount());
        m_status->setLastSynced(m_lib->lastScanCompleted());
        // A scan older than a reload still out may miss a note written since (one just saved): only the newest
        // says a note is gone.
        if (published && ticket == m_lib->reloadSequence().issued)
            m_nav->closeTabsOfGoneNotes();
    });
    // The termination flush: the application quits on the main thread, before the process ends.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        flushLiveDraftOnTerminate();
        m_nav->rememberTabs();
    });

    installShortcuts();
    // A vault folder gone or back: its page in place of the notes, and once back its notes read and watched again.
    connect(&VaultRootState::shared(), &VaultRootState::changed, this, [this] {
        if (!m_setUp)
            return;
        if (!VaultRootState::shared().gone()) {
            m_lib->reload();
            restartVaultRootWatcher();
        }
        refreshAll();
    });
    // Back in front, the vault is read again when it changed meanwhile.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && m_setUp) {
            VaultRootState::shared().probe();
            m_lib->reloadOnActivation();
            refreshPasteAccess();
        }
    });
    // Other parts of the application ask for settings by writing the time of the request; a new vault folder is
    // scanned and watched in place of the old one.
    // Queued, as a write may come from a worker or from inside a reload.
    connect(
        &PrefsStore::shared(), &PrefsStore::changed, this,
        [this](const QString& key) {
            if (!m_setUp)
                return;
            if (key == QLatin1String(PrefsKey::vaultFolderPath)) {
                ShellLog::write(QStringLiteral("vault folder: reading and watching %1")
                                    .arg(VaultLocation::root().value_or(QString())));
                m_lib->reload();
                restartVaultRootWatcher();
            } else if (key == QLatin1String(SettingsRoute::requestedAtKey)
                && SettingsRoute::consume(UserDefaults::standard(), QDateTime::currentDateTimeUtc())) {
                openSettingsInWindow(SettingsRoute::EntryPoint::pendingRequest);
            }
        },
        Qt::QueuedConnection);
    m_sidebarCollapsed = UserDefaults::standard().boolean(QStringLiteral("mainSidebarCollapsed"));
    m_sidebar->setVisible(!m_sidebarCollapsed);
    refreshAll();
}

NotesBrowserView::Carried NotesBrowserView::carryOut()
{
    m_lib->setFlushLiveDraftBeforeSelectionChange({});
    m_lib->setOnExternalCheckboxToggle({});
    // Signals of the model reach nothing of this browser from now on: what they start here would act on the notes
    // the new browser shows.
    QList<QObject*> receivers = findChildren<QObject*>();
    receivers.append(this);
    for (QObject* receiver : {static_cast<QObject*>(m_nav.get()), static_cast<QObject*>(m_session.get()),
             static_cast<QObject*>(m_draft.get())})
        receivers.append(receiver);
    for (QObject* receiver : std::as_const(receivers))
        if (receiver) {
            m_lib->disconnect(receiver);
            m_links->disconnect(receiver);
        }
    Carried carried;
    carried.rowMemo = m_column->notesList()->state().cache().memo();
    carried.watcher = std::move(m_watcher);
    carried.watchedRoot = m_watchedRoot;
    carried.wasShown = m_setUp;
    carried.sidebarFolders = m_sidebarHost->view()->rowsModel().carryFolders();
    carried.sidebarStore = std::move(m_sidebarStore);
    carried.lib = std::move(m_lib);
    carried.searchCache = m_searchCache;
    carried.links = std::move(m_links);
    return carried;
}

void NotesBrowserView::showCarriedNote()
{
    const auto id = m_lib->selectedID();
    if (!id)
        return;
    if (m_lib->noteBody().origin != id || m_lib->bodyLoadPending()) {
        m_lib->loadBody();
        return;
    }
    m_draft->bodyChanged();
    m_column->notePage()->refresh();
}

NotesBrowserView::~NotesBrowserView()
{
    if (m_setUp)
        OpenFileEvents::setHandle({});
    if (m_lib) {
        m_lib->setFlushLiveDraftBeforeSelectionChange({});
        m_lib->setOnExternalCheckboxToggle({});
    }
    // The widgets of registered pages and panels go before the pages and panels that made them.
    delete m_column;
    m_sidePanels.reset();
    m_overlays.reset();
}

void NotesBrowserView::openNewActionItem()
{
    navigate({NavCase::actionItems, {}});
    m_lib->actionCreate().openDialog();
}

void NotesBrowserView::onHomeReview()
{
    QSet<QString> completed;
    for (const SourcedTask& task : m_lib->completedTasks())
        completed.insert(task.id);
    const QList<SourcedTask> queue = ActionItemReview::queue(
        m_lib->actionItems().grouped().first, completed, QDateTime::currentDateTime(), QTimeZone::systemTimeZone());
    ActionItemReviewModel& review = m_lib->actionReview();
    if (queue.isEmpty())
        review.setSession(std::nullopt);
    else
        review.setSession(ActionItemReviewSession {queue, 0});
}

// --- construction

void NotesBrowserView::buildSidebar(std::optional<SidebarModel::KeptFolders> keptFolders)
{
    m_sidebarHost = new WindowSidebar(
        *m_lib, *m_windowNav, *m_sidebarStore, m_scheme, currentVaultRoot, this, std::move(keptFolders));
    const auto* sidebar = m_sidebarHost;
    WindowNavigator* nav = m_nav.get();
    connect(sidebar, &WindowSidebar::navigateRequested, nav, &WindowNavigator::navigate);
    connect(sidebar, &WindowSidebar::noteOpenRequested, nav, &WindowNavigator::openNote);
    connect(sidebar, &WindowSidebar::popOutRequested, this, &NotesBrowserView::popOutNote);
    connect(sidebar, &WindowSidebar::accountSettingsRequested, this,
        [this] { openSettingsInWindow(SettingsRoute::EntryPoint::sidebarBrandOrAccount); });
    connect(sidebar, &WindowSidebar::settingsRequested, this,
        [this] { openSettingsInWindow(SettingsRoute::EntryPoint::sidebarSettingsRow); });
    connect(sidebar, &WindowSidebar::paletteRequested, this, [this] {
        if (!m_palette->isOpen())
            m_palette->open();
    });
    connect(sidebar, &WindowSidebar::pinPaletteRequested, this, [this] { m_palette->open(PaletteIntent::pin); });
    connect(sidebar, &WindowSidebar::newNoteRequested, this, [this](const std::optional<QString>& folder) {
        openNewNotePage(folder ? std::optional(NewNoteDestination::folder(*folder)) : std::nullopt);
    });
    connect(sidebar, &WindowSidebar::folderCreated, this,
        [this](const QString& identity) { navigate(WindowNav::Nav::ofFolder(identity)); });
    connect(sidebar, &WindowSidebar::folderMoveRefused, this, [this](const QString& message) {
        QMessageBox::warning(
            this, LibraryCopy::text("library.folder_move.refused_title", "Can't move folder"), message);
    });
    connect(sidebar, &WindowSidebar::noteMoveRefused, this, &NotesBrowserView::showNoteMoveRefused);
    m_sidebarView = m_sidebarHost->view();
    m_sidebar = m_sidebarView;
}

WindowTopRowView* NotesBrowserView::buildTopRow()
{
    auto* top = new WindowTopRowView(
        m_scheme, *m_nav, [this] { return m_hooks.isDictating && m_hooks.isDictating(); }, this);
    connect(top, &WindowTopRowView::searchClicked, this, [this] { m_column->revealListSearch(); });
    connect(top, &WindowTopRowView::composeClicked, this, [this] { openNewNotePage(); });
    connect(top, &WindowTopRowView::dictateClicked, this, [this] {
        if (m_hooks.isDictating && m_hooks.isDictating())
            emit stopDictationRequested();
        else
            emit startDictationRequested();
    });
    connect(top, &WindowTopRowView::meetingClicked, this, [this] {
        if (m_hooks.meetingState)
            emit meetingToggleRequested();
    });
    connect(top, &WindowTopRowView::sidebarToggleClicked, this, [this] { toggleSidebar(); });
    connect(top, &WindowTopRowView::starClicked, this, [this] {
        if (const auto doc = m_lib->selected())
            m_lib->togglePin(doc->path);
    });
    m_shareMenu->attach(top->shareButton());
    return top;
}

void NotesBrowserView::installShortcuts()
{
    auto* keys = new WindowShortcuts(*this, *m_nav, [this] { return openSheet() != nullptr; });
    keys->add(QKeySequence(Qt::CTRL | Qt::Key_N), [this] { openNewNotePage(); });
    keys->add(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S), [this] { toggleSidebar(); });
    // Escape closes the note's right panel, or leaves settings unless a text field or the palette has it.
    keys->add(QKeySequence(Qt::Key_Escape), [this] {
        NotePageHost* page = m_column->notePage();
        if (m_contentKind == MainContent::Kind::notePage && page->rightPanel() != NoteRightPanel::none
            && !m_palette->isOpen()) {
            page->closeRightPanel();
            return;
        }
        if (m_windowNav->nav().kind == NavCase::settings && !m_palette->isOpen()
            && !SettingsArrowMonitor::editsText(QApplication::focusWidget()))
            leaveSettings();
    });
}

// --- lifecycle

void NotesBrowserView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (!m_setUp) {
        m_setUp = true;
        setUp();
    }
    refreshPasteAccess();
}

void NotesBrowserView::setUp()
{
    // The window is measured once now and again whenever it resizes or leaves or enters full screen.
    if (QWidget* host = window()) {
        applyTitleBarMetrics(ShellResizeFilter::measure(MainWindowResizeWatcher::facts(*host), m_metrics));
        m_resizeWatcher = new MainWindowResizeWatcher(
            host, [this] { return m_metrics; }, [this](const TitleBarMetrics& m) { applyTitleBarMetrics(m); }, this);
    }
    // A carried model is the vault as it stands, its rows formed: read again, a million notes kept both cores busy
    // for seconds after a change of appearance.
    if (!m_carried) {
        m_lib->reload();
        m_column->notesList()->warm();
    }
    // The vault the window opens on, its first run's deferral lifted since the state last looked.
    VaultRootState::shared().probe();
    // A watcher carried over from the browser this one replaced goes on over the same root.
    if (!m_watcher || m_watchedRoot != currentVaultRoot())
        restartVaultRootWatcher();
    // A draft the last run could not write is offered again.
    m_column->recoveryBar()->offerKept();
    // The tabs of the last run come back before a file opened from outside takes its own.
    m_nav->restoreTabs(currentVaultRoot());
    OpenFileEvents::setHandle([this](const QUrl& url) { handleOpenedFile(url); });
    if (SettingsRoute::consume(UserDefaults::standard(), QDateTime::currentDateTimeUtc()))
        openSettingsInWindow(SettingsRoute::EntryPoint::pendingRequest);
}

std::optional<CopilotPageContext> NotesBrowserView::copilotPageContext() const
{
    return CopilotWindowContext::pageContext(
        m_lib->selected(), currentVaultRoot(), m_windowNav->nav(), m_lib->noteBody());
}

bool NotesBrowserView::copilotOpensNote(const QString& relativePath)
{
    return m_nav->openCopilotLink(relativePath, currentVaultRoot());
}

CopilotNoteRouter NotesBrowserView::copilotNoteRouter()
{
    const QPointer<NotesBrowserView> self(this);
    CopilotNoteRouter router;
    router.isKnownNote = [self](const QString& path) {
        return self && self->m_nav->copilotNoteIndex(currentVaultRoot()).idByPath.contains(path);
    };
    router.uniqueNote = [self](const QString& name) {
        return self ? self->m_nav->copilotNoteIndex(currentVaultRoot()).uniqueNote(name) : std::nullopt;
    };
    router.open = [self](const QString& path) {
        if (self)
            self->copilotOpensNote(path);
    };
    return router;
}

void NotesBrowserView::restartVaultRootWatcher()
{
    m_watcher.reset();
    m_watchedRoot = currentVaultRoot();
    if (!m_watchedRoot)
        return;
    m_watcher = std::make_unique<VaultRootWatcher>(*m_watchedRoot);
    m_watcher->start();
}

QString NotesBrowserView::recoveryDir()
{
    return NoteDraftSession::defaultRecoveryDir();
}

// --- the draft and its gate

QStringList NotesBrowserView::autoSaveNotices() const
{
    QStringList out;
    for (const auto& n : m_session->notices().notices())
        out.append(LibraryCopy::autoSaveRefusedNotice(n.noteTitle, n.refusal));
    return out;
}

void NotesBrowserView::reconcileLiveDraftAfterCheckboxToggle(const QString& path, const QString& toggledLine)
{
    if (m_session->reconcileAfterCheckboxToggle(path, toggledLine))
        m_draft->seedIfNeeded();
}

void NotesBrowserView::revealActiveTab()
{
    // A note's tab brought to the front gives its editor the keyboard; what is typed before it is up waits.
    if (m_nav->tabs().active().noteID)
        m_column->notePage()->page()->focusEditorWhenShown();
    if (m_nav->tabs().active().kind == NoteTabs::Kind::newNote) {
        m_windowNav->setNav({NavCase::newNote, {}});
    } else if (!(m_windowNav->nav().kind == NavCase::all || m_windowNav->nav().kind == NavCase::folder)) {
        m_windowNav->setNav({NavCase::all, {}});
    }
    refreshContent();
}

void NotesBrowserView::openNoteFromEmptyTab()
{
    m_windowNav->showNotesPage();
    if (m_sidebarCollapsed)
        toggleSidebar();
    // The notes list's search field is the palette's for now: typing goes there.
    QTimer::singleShot(0, this, [this] {
        if (!m_palette->isOpen())
            m_palette->open();
    });
    refreshContent();
}

void NotesBrowserView::onSelectionChanged()
{
    const auto id = m_lib->selectedID();
    m_column->notePage()->resetForSelection();
    // With a notes search, the note opens with find on that query; otherwise find closes.
    const QString search = m_lib->search();
    m_draft->find().setPendingSeed(id && !search.trimmed().isEmpty() ? std::optional(search) : std::nullopt);
    m_nav->followSelection();
    if (id && (m_lib->noteBody().origin != id || m_lib->bodyLoadPending()))
        m_lib->loadBody();
    else
        m_draft->seedIfNeeded();
    m_column->notePage()->refresh();
}

// --- navigation and tabs

void NotesBrowserView::openNewNotePage(
    const std::optional<NewNoteDestination>& presetDestination, const std::optional<QString>& presetTitle)
{
    m_column->openNewNotePage(presetDestination, presetTitle);
}

void NotesBrowserView::toggleSidebar()
{
    m_sidebarCollapsed = !m_sidebarCollapsed;
    UserDefaults::standard().set(QStringLiteral("mainSidebarCollapsed"), m_sidebarCollapsed);
    m_sidebar->setVisible(!m_sidebarCollapsed);
    refreshTopRow();
}

MenuFolderCreateTarget::Selection NotesBrowserView::menuBarFolderSelection() const
{
    const auto doc = m_lib->selected();
    return MenuFolderCreateTarget::resolve(
        m_windowNav->nav().kind == NavCase::folder ? std::optional(m_windowNav->nav().folder) : std::nullopt,
        doc ? std::optional(doc->folder) : std::nullopt);
}

void NotesBrowserView::setHooks(Hooks hooks)
{
    m_hooks = std::move(hooks);
    m_status->setPackagedRecognizer(
        m_hooks.packagedRecognizer ? m_hooks.packagedRecognizer(Prefs::model()) : std::optional<QString>());
    refreshTopRow();
    if (m_setUp)
        refreshPasteAccess();
}

void NotesBrowserView::refreshPasteAccess()
{
    if (m_hooks.pasteAccess && m_sidebarView)
        m_sidebarView->setPasteAccess(m_hooks.pasteAccess(), [this] { refreshPasteAccess(); });
}

void NotesBrowserView::meetingStateChanged()
{
    refreshTopRow();
}

void NotesBrowserView::applyTitleBarMetrics(const TitleBarMetrics& metrics)
{
    if (metrics == m_metrics)
        return;
    m_metrics = metrics;
    refreshTopRow();
}

bool NotesBrowserView::topBarShareVisible() const
{
    return m_nav->tabs().active().noteID && m_lib->selected() && MainContent::showsTabStrip(m_windowNav->nav());
}

void NotesBrowserView::refreshTopRow()
{
    if (!m_topRow)
        return;
    WindowTopRowView::State state;
    state.metrics = m_metrics;
    state.settings = m_windowNav->nav().kind == NavCase::settings;
    state.sidebarCollapsed = m_sidebarCollapsed;
    state.showsStrip = MainContent::showsTabStrip(m_windowNav->nav());
    state.share = topBarShareVisible();
    if (const auto doc = m_lib->selected())
        state.star = m_lib->pinMenuItem(doc->path);
    state.meeting = m_hooks.meetingState ? std::optional(m_hooks.meetingState()) : std::nullopt;
    m_topRow->apply(state);
    if (m_column)
        m_column->setSettingsRoom(state.settings);
}

void NotesBrowserView::shareNote(const VaultDoc& doc, ShareNote::Format format, const QString& saveTo)
{
    m_shareMenu->share(doc, format, saveTo);
}

void NotesBrowserView::showNotice(const QString& text)
{
    m_column->notice()->post(text);
}

void NotesBrowserView::showNoteMoveRefused(const QString& message)
{
    QMessageBox::warning(
        this, LibraryCopy::text("library.note_move.refused_title", "Couldn't move that note"), message);
}

// --- drawing the state

void NotesBrowserView::refreshAll(bool reshowPage)
{
    m_status->setNoteCount(m_lib->allNotesCount());
    m_status->setLastSynced(m_lib->lastScanCompleted());
    m_status->setVaultGone(VaultRootState::shared().gone());
    m_status->setWhisperModelID(Prefs::model());
    m_status->setPackagedRecognizer(
        m_hooks.packagedRecognizer ? m_hooks.packagedRecognizer(Prefs::model()) : std::optional<QString>());
    m_status->setTranscriptionEngine(
        UserDefaults::standard().string(QStringLiteral("transcriptionEngine")).value_or(QStringLiteral("klavon2")));
    refreshSidebar();
    refreshTabStrip();
    refreshContent(reshowPage);
    m_column->notePage()->refresh();
}

void NotesBrowserView::refreshSidebar()
{
    m_sidebarView->refresh();
}

const ContributionGraph& NotesBrowserView::contributionGraph()
{
    return m_contributionGraph.graph(m_lib->docs(), QDateTime::currentDateTime());
}

void NotesBrowserView::refreshTabStrip()
{
    m_topRow->showTabs(*m_lib);
}

void NotesBrowserView::refreshContent(bool reshowPage)
{
    const auto root = currentVaultRoot();
    const MainContent::Kind before = m_contentKind;
    // No notes yet is an empty vault only once a scan has looked: a large vault still being read is not one.
    const bool emptyVault = m_lib->docs().isEmpty() && m_lib->lastScanCompleted().has_value();
    const bool gone = VaultRootState::shared().gone();
    if (gone && root)
        m_column->setGoneVaultRoot(*root);
    m_contentKind
        = MainContent::decide(m_windowNav->nav(), root.has_value(), emptyVault, m_nav->tabs().active().kind, gone);
    if (root != m_watchedRoot && m_setUp)
        restartVaultRootWatcher();
    if (reshowPage || !m_contentShown || m_contentKind != before)
        m_column->showPage(m_contentKind);
    m_contentShown = true;
    m_settingsArrows->setInstalled(m_contentKind == MainContent::Kind::settings);
    // The settings page brings its own rail in place of the sidebar.
    m_sidebar->setVisible(!m_sidebarCollapsed && m_contentKind != MainContent::Kind::settings);
    refreshTopRow();
}

QWidget* NotesBrowserView::currentPage() const
{
    return m_column->currentPage();
}

QWidget* NotesBrowserView::topBarStarButton() const
{
    return m_topRow->star()->isHidden() ? nullptr : m_topRow->star();
}

void NotesBrowserView::dictationRecordingChanged(bool recording)
{
    m_topRow->dictateButton()->followRecording(recording);
}

QDialog* NotesBrowserView::openSheet() const
{
    return m_sidebarHost->openSheet();
}

void NotesBrowserView::createFolderFromMenu(const std::optional<QString>& parent)
{
    m_sidebarHost->createFolder(parent);
}

} // namespace tollvane
