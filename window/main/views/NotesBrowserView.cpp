#include "window/main/views/NotesBrowserView.h"

#include "graph/GraphIndexController.h"
#include "window/host/FixedPage.h"
#include "window/host/PageStackHost.h"
#include "window/host/PlaceholderPage.h"
#include "window/host/SidePanelColumn.h"
#include "window/main/views/EmptyStatePage.h"
#include "window/main/views/ListSearchField.h"
#include "window/main/views/RecoveryOfferBar.h"
#include "window/main/views/NoteShareMenu.h"
#include "window/main/views/WindowNoticeLabel.h"
#include "window/main/views/WindowTopRowView.h"
#include "window/palette/views/LibraryPalette.h"
#include "design/Pal.h"
#include "platform/settings/UserDefaults.h"
#include "services/OpenFileEvents.h"
#include "services/Prefs.h"
#include "services/PrefsStore.h"
#include "services/ShellLog.h"
#include "vault/VaultLocation.h"
#include "vault/VaultRootWatcher.h"
#include "vault/folders/ExpandedFolderState.h"
#include "vault/folders/SidebarStateStore.h"
#include "vault/folders/NoteStatusStore.h"
#include "search/NotesSearchCache.h"
#include "reader/NoteExport.h"
#include "window/chrome/views/MainWindowResizeWatcher.h"
#include "window/chrome/views/ShellStatusBarView.h"
#include "window/notechrome/LibraryCopy.h"
#include "window/palette/PalettePresentation.h"
#include "window/notepage/views/NoteFindController.h"
#include "window/notepage/views/NotePageHost.h"
#include "window/notepage/views/NotePageViews.h"
#include "window/chrome/views/ShellIconButton.h"
#include "window/notechrome/views/NoteHeaderView.h"
#include "window/notetools/AttachmentDrops.h"
#include "window/notetools/AttachmentOpenGate.h"
#include "window/notetools/views/NoteExportRunner.h"
#include "window/library/PhoneNotesRows.h"
#include "window/library/FolderPageContent.h"
#include "window/library/views/NotesListPage.h"
#include "window/library/views/NotesListTabView.h"
#include "window/sidebar/NotebookForms.h"
#include "window/sidebar/views/LibraryPages.h"
#include "window/sidebar/views/SidebarViews.h"
#include "window/sidebar/views/WindowSidebar.h"
#include "window/composer/views/NewNoteComposerPage.h"
#include "vault/notes/AttachmentPlan.h"
#include "window/notetools/views/NoteToolsDialogs.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tollvane {

namespace {

using NavCase = WindowNav::Case;


std::optional<QString> currentVaultRoot()
{
    return VaultLocation::root(Prefs::vaultFolderPath().value_or(QString()));
}

} // namespace

NotesBrowserView::NotesBrowserView(ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_scheme(scheme)
    , m_sidebarStore(std::make_unique<SidebarStateStore>(UserDefaults::standard()))
    , m_lib(std::make_unique<VaultBrowserModel>(*m_sidebarStore))
    , m_windowNav(std::make_unique<WindowNav>(*m_lib))
    , m_palette(std::make_unique<PalettePresentation>())
{
    setObjectName(QStringLiteral("notesBrowser"));
    setAcceptDrops(true);
    auto searchCache = std::make_unique<NotesSearchCache>();
    m_searchCache = searchCache.get();
    m_lib->installSearch(std::move(searchCache));
    m_links = std::make_unique<NoteBacklinkSource>(*m_lib, *m_searchCache, GraphIndexController::shared());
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
    connect(m_nav.get(), &WindowNavigator::revealActiveTabRequested, this, [this] { revealActiveTab(); });
    connect(m_nav.get(), &WindowNavigator::stripChanged, this, [this] { refreshTabStrip(); });
    m_footerCaptionModel = std::make_unique<NoteFooterCaptionModel>([this](int delay, std::function<void()> work) {
        QTimer::singleShot(delay, this, std::move(work));
    });
    m_footerCaptionModel->setBacklinkCount([this](const VaultDoc& doc) { return m_links->count(doc); });
    m_composerSession.setHooks({
        [this](const WindowNav::Nav& prior) {
            setTabs(m_nav->tabs().closingNewNotePage());
            m_windowNav->setNav(prior);
            refreshContent();
        },
        [this](const QString& path) {
            setTabs(m_nav->tabs().resolvingNewNotePage(path));
            changeSelectedNote(path);
            m_windowNav->setNav({NavCase::all, {}});
            m_lib->reload();
            refreshContent();
        },
        [this] { m_lib->reload(); },
        {},
    });
    m_clock = std::make_unique<QtNotePageClock>(this);
    m_session = std::make_unique<NoteDraftSession>(*m_lib, *m_clock, recoveryDir(), currentVaultRoot);
    // A preview tab is kept once its note is edited.
    connect(m_session.get(), &NoteDraftSession::savePlanned, m_nav.get(), &WindowNavigator::keepPreview);
    connect(m_session.get(), &NoteDraftSession::autosaveStarting, this,
        [this](const QString& text) { m_footerCaptionModel->recountNow(text); });
    m_session->notices().onChange = [this] { m_noticeStack->setNotices(m_session->notices().notices()); };
    m_draft = std::make_unique<NoteDraftPresenter>(*m_lib, *m_session, *m_footerCaptionModel, *m_clock,
        [this] { return m_contentKind == MainContent::Kind::notePage; }, this);
    connect(m_draft.get(), &NoteDraftPresenter::keepPreviewRequested, m_nav.get(), &WindowNavigator::keepPreview);
    m_tools = std::make_unique<NoteToolActions>(*m_lib, m_draft->port());
    m_export = std::make_unique<NoteExportRunner>(NoteExportRunner::Hooks::dialogs(this), this);
    m_shareMenu = new NoteShareMenu(m_scheme, *m_lib, *m_export, this);
    connect(m_shareMenu, &NoteShareMenu::notice, this, [this](const QString& text) { showNotice(text); });
    NoteDropHandler::Host dh = m_draft->dropHost();
    dh.confirmImport = [this](const QString& name) { return NoteToolsDialogs::confirmImport(this, name); };
    dh.openImported = [this](const QString& id) {
        setTabs(m_nav->tabs().openRespectingPromotion(id));
        changeSelectedNote(id);
        m_windowNav->showNotesPage();
        m_lib->reload();
    };
    m_drops = std::make_unique<NoteDropHandler>(std::move(dh), this);
    setAutoFillBackground(true);
    QPalette p = QWidget::palette();
    p.setColor(QPalette::Window, Pal(scheme).canvas);
    setPalette(p);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    column->addLayout(row, 1);
    buildSidebar();
    row->addWidget(m_sidebar);
    auto* mainColumn = new QWidget(this);
    m_mainColumn = mainColumn;
    row->addWidget(mainColumn, 1);
    m_sidePanelColumn = new QWidget(this);
    row->addWidget(m_sidePanelColumn);
    m_sidePanels = std::make_unique<SidePanelColumn>(m_sidePanelRegistry, *m_sidePanelColumn);
    auto* mainLayout = new QVBoxLayout(mainColumn);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    buildMain();
    column->insertWidget(0, m_topRow);
    mainLayout->addWidget(m_notice);
    mainLayout->addWidget(m_noticeStack, 0, Qt::AlignRight);
    mainLayout->addWidget(m_recoveryBar);
    mainLayout->addWidget(m_pages, 1);

    m_status = new ShellStatusBarView({[](const ShellStatusBar::Age& age) { return LibraryCopy::vaultSynced(age); },
                                          [](int n) { return LibraryCopy::agentsConnected(n); }},
        this);
    m_status->setScheme(scheme);
    column->addWidget(m_status);

    m_fileDrops = new WindowFileDrops(this, scheme, *m_lib, *m_drops,
        [this] { return m_contentKind == MainContent::Kind::notePage && m_lib->selectedID().has_value(); });
    connect(m_fileDrops, &WindowFileDrops::imported, this, [this](const QString& path) { changeSelectedNote(path); });
    connect(m_fileDrops, &WindowFileDrops::vaultFolderOpened, this, [this] { navigate({NavCase::all, {}}); });
    connect(m_fileDrops, &WindowFileDrops::noteOpenedFromOutside, this, [this](const QString& id) {
        m_draft->focusEditorOnSeed(); // a note opened from outside takes the keyboard
        setTabs(m_nav->tabs().openRespectingPromotion(id));
        changeSelectedNote(id);
        m_windowNav->showNotesPage();
        refreshContent();
    });

    auto* palette = new LibraryPalette(*m_palette, *m_lib, m_scheme, currentVaultRoot, this);
    connect(palette, &LibraryPalette::targetPicked, this, &NotesBrowserView::openPaletteTarget);
    connect(palette, &LibraryPalette::newNoteRequested, this, [this] { openNewNotePage(); });
    connect(palette, &LibraryPalette::settingsRequested, this,
        [this] { openSettingsInWindow(SettingsRoute::EntryPoint::palette); });
    connect(palette, &LibraryPalette::searchTipsRequested, this, [this] { navigate({NavCase::help, {}}); });

    m_lib->setFlushLiveDraftBeforeSelectionChange([this] { flushLiveDraftForModelSelectionChange(); });
    m_lib->setOnExternalCheckboxToggle(
        [this](const QString& path, const QString& line) { reconcileLiveDraftAfterCheckboxToggle(path, line); });
    connect(m_lib.get(), &VaultBrowserModel::docsChanged, this, [this] {
        NotebookCarryOver::pruneGone(*m_lib, *m_sidebarStore);
        m_links->rebuild();
        refreshAll();
    });
    connect(m_lib.get(), &VaultBrowserModel::foldersChanged, this, [this] { refreshSidebar(); });
    connect(m_lib.get(), &VaultBrowserModel::pinnedNotesChanged, this, [this] {
        refreshSidebar();
        refreshNotePage();
    });
    connect(m_lib.get(), &VaultBrowserModel::selectionChanged, this, &NotesBrowserView::menuBarFolderSelectionChanged);
    connect(m_windowNav.get(), &WindowNav::navChanged, this, &NotesBrowserView::menuBarFolderSelectionChanged);
    connect(m_windowNav.get(), &WindowNav::navChanged, this, [this] {
        refreshSidebar();
        refreshTabStrip(); // the list tab is named after the page
        refreshContent();
    });
    connect(m_lib.get(), &VaultBrowserModel::searchRefined, this, [this] { m_draft->find().refine(m_lib->search()); });
    // Before the model selects the moved note, so that selection finds the renamed tab instead of opening one.
    // Not through setTabs: the selection still names the old path and must not be sent there.
    connect(m_lib.get(), &VaultBrowserModel::noteMoved, this, [this](const QString& from, const QString& to) {
        m_nav->adopt(m_nav->tabs().renamingNote(from, to));
        refreshTabStrip();
    });
    connect(m_lib.get(), &VaultBrowserModel::folderMoved, this, [this](const QString& from, const QString& to) {
        m_nav->adopt(m_nav->tabs().renamingFolder(from, to));
        refreshTabStrip();
    });
    connect(m_lib.get(), &VaultBrowserModel::selectionChanged, this, [this] { onSelectionChanged(); });
    connect(m_lib.get(), &VaultBrowserModel::noteBodyChanged, this, [this] { onNoteBodyChanged(); });
    connect(m_lib.get(), &VaultBrowserModel::scanCompleted, this, [this] { m_status->setLastSynced(m_lib->lastScanCompleted()); });
    connect(m_lib.get(), &VaultBrowserModel::reloadFinished, this, [this](qint64, bool published) {
        m_status->setNoteCount(m_lib->allNotesCount());
        m_status->setLastSynced(m_lib->lastScanCompleted());
        if (published)
            closeTabsOfGoneNotes();
    });
    // The termination flush: the application quits on the main thread, before the process ends.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        flushLiveDraftOnTerminate();
        rememberTabs();
    });

    installShortcuts();
    // Back in front, the vault is read again when it changed meanwhile.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && m_setUp) {
            m_lib->reloadOnActivation();
            refreshPasteAccess();
        }
    });
    // Other parts of the application ask for settings by writing the time of the request; a new vault folder is
    // scanned and watched in place of the old one.
    // Queued, as a write may come from a worker or from inside a reload.
    connect(&PrefsStore::shared(), &PrefsStore::changed, this, [this](const QString& key) {
        if (!m_setUp)
            return;
        if (key == QLatin1String(PrefsKey::vaultFolderPath)) {
            ShellLog::write(QStringLiteral("vault folder: reading and watching %1")
                                .arg(Prefs::vaultFolderPath().value_or(QString())));
            m_lib->reload();
            restartVaultRootWatcher();
        } else if (key == QLatin1String(SettingsRoute::requestedAtKey)
            && SettingsRoute::consume(UserDefaults::standard(), QDateTime::currentDateTimeUtc())) {
            openSettingsInWindow(SettingsRoute::EntryPoint::pendingRequest);
        }
    }, Qt::QueuedConnection);
    m_sidebarCollapsed = UserDefaults::standard().boolean(QStringLiteral("mainSidebarCollapsed"));
    m_sidebar->setVisible(!m_sidebarCollapsed);
    refreshAll();
}

NotesBrowserView::~NotesBrowserView()
{
    if (m_setUp)
        OpenFileEvents::setHandle({});
    m_lib->setFlushLiveDraftBeforeSelectionChange({});
    m_lib->setOnExternalCheckboxToggle({});
    // The widgets of registered pages and panels go before the pages and panels that made them.
    m_pageStack.reset();
    m_sidePanels.reset();
}

// --- construction

void NotesBrowserView::buildSidebar()
{
    m_sidebarHost = new WindowSidebar(*m_lib, *m_windowNav, *m_sidebarStore, m_scheme, currentVaultRoot, this);
    const auto* sidebar = m_sidebarHost;
    connect(sidebar, &WindowSidebar::navigateRequested, this, &NotesBrowserView::navigate);
    connect(sidebar, &WindowSidebar::noteOpenRequested, this, &NotesBrowserView::openNote);
    connect(sidebar, &WindowSidebar::popOutRequested, this, &NotesBrowserView::popOutNote);
    connect(sidebar, &WindowSidebar::accountSettingsRequested, this,
        [this] { openSettingsInWindow(SettingsRoute::EntryPoint::sidebarBrandOrAccount); });
    connect(sidebar, &WindowSidebar::settingsRequested, this,
        [this] { openSettingsInWindow(SettingsRoute::EntryPoint::sidebarSettingsRow); });
    connect(sidebar, &WindowSidebar::paletteRequested, this, [this] {
        if (!m_palette->isOpen())
            m_palette->open();
    });
    connect(sidebar, &WindowSidebar::newNoteRequested, this, [this](const std::optional<QString>& folder) {
        openNewNotePage(folder ? std::optional(NewNoteDestination::folder(*folder)) : std::nullopt);
    });
    connect(sidebar, &WindowSidebar::folderCreated, this,
        [this](const QString& identity) { navigate(WindowNav::Nav::ofFolder(identity)); });
    connect(sidebar, &WindowSidebar::folderMoveRefused, this, [this](const QString& message) {
        QMessageBox::warning(this, LibraryCopy::text("library.folder_move.refused_title", "Can't move folder"), message);
    });
    connect(sidebar, &WindowSidebar::noteMoveRefused, this, &NotesBrowserView::showNoteMoveRefused);
    m_sidebarView = m_sidebarHost->view();
    m_sidebar = m_sidebarView;
}

WindowTopRowView* NotesBrowserView::buildTopRow()
{
    auto* top = new WindowTopRowView(
        m_scheme, *m_nav, [this] { return m_hooks.isDictating && m_hooks.isDictating(); }, this);
    top->strip()->installEventFilter(this);
    connect(top, &WindowTopRowView::searchClicked, this, [this] { revealListSearch(); });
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

void NotesBrowserView::buildMain()
{
    m_topRow = buildTopRow();

    m_notice = new WindowNoticeLabel(this);
    m_noticeStack = new AutoSaveNoticeStackView(this);
    m_noticeStack->onDismiss = [this](const QString& id) { m_session->notices().dismiss(id); };
    m_noticeStack->onOpenKept = [this](const QString& path) { openNote(path, true); };

    m_recoveryBar = new RecoveryOfferBar(*m_session, this);
    connect(m_recoveryBar, &RecoveryOfferBar::restored, this, [this](const QString& notePath) {
        // The text comes back as the note's draft once the note is loaded; a conflict keeps it beside on save.
        openNote(notePath, true);
        m_draft->seedIfNeeded();
    });

    m_pages = new QStackedWidget(this);
    auto* noVault = EmptyStatePage::noVault(m_pages);
    connect(noVault, &EmptyStatePage::actionClicked, this,
        [this] { openSettingsInWindow(SettingsRoute::EntryPoint::missingVault); });
    m_emptyNoVault = noVault;
    m_emptyVault = EmptyStatePage::emptyVault(m_pages);
    connect(static_cast<EmptyStatePage*>(m_emptyVault), &EmptyStatePage::actionClicked, this,
        &NotesBrowserView::startDictationRequested);
    // The notes list listens to the model itself; the window gives it its tabs, selection and folder actions.
    NotesListPage::Hooks listHooks;
    listHooks.tabs = [this] { return m_nav->tabs(); };
    listHooks.setTabs = [this](const NoteTabs& tabs) { setTabs(tabs); };
    listHooks.changeSelectedNote = [this](const QString& id) { changeSelectedNote(id); };
    listHooks.popOutNote = [this](const QString& id) { popOutNote(id); };
    listHooks.openNewNotePage = [this](const std::optional<QString>& folder) {
        openNewNotePage(folder ? std::optional(NewNoteDestination::folder(*folder)) : std::nullopt);
    };
    listHooks.navigateToFolder = [this](const QString& f) { navigate(WindowNav::Nav {NavCase::folder, f}); };
    listHooks.performFolderDrop = [this](const FolderPageContent::DropAction& a) {
        if (a.kind == FolderPageContent::DropAction::Kind::moveNote)
            m_lib->moveNoteOrRefuse(a.source, a.target,
                [self = QPointer<NotesBrowserView>(this)](std::optional<VaultBrowserModel::NoteMoveRefusal> refusal) {
                    if (refusal && self)
                        self->showNoteMoveRefused(SidebarView::noteMoveRefusedMessage(*refusal));
                });
        else if (a.kind == FolderPageContent::DropAction::Kind::reparentFolder)
            m_sidebarView->moveFolder(a.source, a.target);
    };
    listHooks.exportNote = [this](const QString& id, NoteExport::Format format) {
        for (const VaultDoc& doc : m_lib->docs())
            if (doc.path == id) {
                m_export->exportNote(doc, format, m_draft->port(), m_lib->selectedID());
                return;
            }
    };
    listHooks.searchField = [this] { return buildListSearchField(); };
    m_notesList = std::make_unique<NotesListPage>(*m_lib, *m_windowNav, m_scheme, std::move(listHooks), m_pages);

    // The note page draws the selected note itself; what leaves the page comes back here.
    m_notePageHost = new NotePageHost(m_scheme, m_pages);
    m_notePageHost->attach({*m_lib, *m_session, *m_draft, *m_tools, *m_export, *m_links, *m_footerCaptionModel,
        [this] { return m_nav->tabs(); }, currentVaultRoot,
        [this](const QList<QUrl>& urls) { return handleImportDrop(urls); }});
    const auto* host = m_notePageHost;
    connect(host, &NotePageHost::refreshing, this, [this] { refreshTopRow(); });
    connect(host, &NotePageHost::folderRequested, this,
        [this](const QString& f) { navigate(WindowNav::Nav::ofFolder(f)); });
    connect(host, &NotePageHost::tagPageRequested, this, [this] { navigate(WindowNav::Nav {NavCase::tag, {}}); });
    connect(host, &NotePageHost::noteSelectionRequested, this, [this](const QString& p) { changeSelectedNote(p); });
    connect(host, &NotePageHost::backlinkOpened, this, [this](const QString& id) {
        setTabs(m_nav->tabs().openReplacingActive(id));
        changeSelectedNote(id);
    });
    connect(host, &NotePageHost::wikilinkOpened, m_nav.get(), &WindowNavigator::openLink);
    connect(host, &NotePageHost::noteTrashed, this, [this](const NoteToolActions::DeleteResult& r) {
        if (r.setTabDriven)
            m_nav->markTabDriven(r.tabDrivenSelection);
        setTabs(r.tabs);
    });
    connect(host, &NotePageHost::newNoteRequested, this, [this] { openNewNotePage(); });
    connect(host, &NotePageHost::openFromEmptyTabRequested, this, &NotesBrowserView::openNoteFromEmptyTab);
    connect(host, &NotePageHost::closeTabRequested, this, [this] { closeTab(int(m_nav->tabs().activeIndex)); });
    connect(host, &NotePageHost::attachmentOpened, this, &NotesBrowserView::openAttachment);
    connect(host, &NotePageHost::editorFileDrag, this, [this](const std::optional<QList<QUrl>>& urls) {
        // Markdown files dragged over the editor show the window's import overlay too.
        if (!urls || !WindowDrop::allMarkdownFiles(*urls))
            m_fileDrops->hideOverlay();
        else
            m_fileDrops->showOverlay();
    });

    m_composerPage = new NewNoteComposerPage(m_composerSession, *m_lib, m_scheme, m_pages);
    m_composerPage->onOpenWikilink = [this](const QString& path) {
        changeSelectedNote(path);
        m_windowNav->setNav({NavCase::all, {}});
        refreshContent();
    };
    m_composerPage->onFileDrop = [this](const QList<QUrl>& urls, int at) {
        return m_drops->handleNewNoteAttachmentDrop(urls, m_composerSession.sessionID(), at);
    };

    const auto openFromPage = [this](const QString& p) {
        setTabs(m_nav->tabs().openRespectingPromotion(p));
        changeSelectedNote(p);
    };
    m_tagPage = new TagBrowserPage(*m_lib, *m_windowNav, m_scheme, {openFromPage}, m_pages);
    PhoneNotesPage::Callbacks phone;
    phone.openNote = openFromPage;
    phone.row = PhoneNotesRows::row;
    phone.parseCreated = PhoneNotesRows::parseCreated;
    phone.openAccountSettings = [this] { openSettingsInWindow(SettingsRoute::EntryPoint::phoneNotesEmpty); };
    m_phonePage = new PhoneNotesPage(*m_lib, *m_windowNav, m_scheme, phone, m_pages);

    // The window's own pages, registered as a feature's would be.
    using K = MainContent::Kind;
    const auto own = [this](const char* id, const QString& title, K route, QWidget* widget,
                         std::function<void()> willShow = {}) {
        m_pageRegistry.add(
            std::make_unique<FixedPage>(QString::fromLatin1(id), title, QString(), route, widget, std::move(willShow)));
    };
    own("noVault", LibraryCopy::text("library.empty.no_vault_title", "No vault connected yet"), K::noVault,
        m_emptyNoVault);
    own("emptyVault", LibraryCopy::text("library.empty.no_notes_title", "Talk it out"), K::emptyVault, m_emptyVault);
    own("notesList", LibraryCopy::text("library.nav.all_notes", "All Notes"), K::notesList, m_notesList->view());
    // The page may last have been drawn for another tab: a note selected before its tab opened (the first launch's
    // welcome note) showed the empty page.
    own("note", LibraryCopy::text("library.tabs.untitled_note_title", "Untitled"), K::notePage, m_notePageHost, [this] {
        if (m_pages->currentWidget() != m_notePageHost)
            refreshNotePage();
    });
    own("newNote", LibraryCopy::text("library.tabs.new_note_title", "New note"), K::newNote, m_composerPage);
    own("tag", LibraryCopy::text("library.nav.tagged", "Tagged"), K::tag, m_tagPage);
    own("phoneNotes", LibraryCopy::text("library.phone_notes.nav", "Phone Notes"), K::phoneNotes, m_phonePage);
    m_pageStack = std::make_unique<PageStackHost>(m_pageRegistry, *m_pages, m_scheme);
    PlaceholderPage::registerAll(m_pageRegistry, [this] { return m_windowNav->title(); });
}


void NotesBrowserView::installShortcuts()
{
    const auto add = [this](const QKeySequence& keys, std::function<void()> run) {
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, std::move(run));
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_N), [this] { openNewNotePage(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_W), [this] {
        // A notebook sheet has the keyboard's attention; the tab behind it stays.
        if (!openSheet())
            closeTab(int(m_nav->tabs().activeIndex));
    });
    for (int n = 1; n <= 9; ++n)
        add(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_0 + n)), [this, n] {
            const NoteTabs next = m_nav->tabs().activatingKeyNumber(n);
            activateTab(int(next.activeIndex));
        });
    for (const auto& [keys, step] : {std::pair {QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
             std::pair {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
             std::pair {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1}})
        add(keys, [this, step] { activateTab(int(m_nav->tabs().cycling(step).activeIndex)); });
    add(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S), [this] { toggleSidebar(); });
    add(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_L), [this] { activateTab(0); });
    // Escape leaves settings unless a text field or the palette has it.
    add(QKeySequence(Qt::Key_Escape), [this] {
        if (m_contentKind == MainContent::Kind::notePage && m_notePageHost->rightPanel() != NoteRightPanel::none
            && !m_palette->isOpen()) {
            m_notePageHost->closeRightPanel();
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
    m_lib->reload();
    m_notesList->warm();
    restartVaultRootWatcher();
    // A draft the last run could not write is offered again.
    m_recoveryBar->offerKept();
    // The tabs of the last run come back before a file opened from outside takes its own.
    restoreTabs();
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



} // namespace tollvane

namespace tollvane {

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








void NotesBrowserView::onNoteBodyChanged()
{
    m_draft->bodyChanged();
    refreshNotePage();
}

void NotesBrowserView::onSelectionChanged()
{
    const auto id = m_lib->selectedID();
    m_notePageHost->resetForSelection();
    // With a notes search, the note opens with find on that query; otherwise find closes.
    const QString search = m_lib->search();
    m_draft->find().setPendingSeed(id && !search.trimmed().isEmpty() ? std::optional(search) : std::nullopt);
    m_nav->followSelection();
    if (id && (m_lib->noteBody().origin != id || m_lib->bodyLoadPending()))
        m_lib->loadBody();
    else
        m_draft->seedIfNeeded();
    refreshNotePage();
}

// --- navigation and tabs









void NotesBrowserView::openNewNotePage(
    const std::optional<NewNoteDestination>& presetDestination, const std::optional<QString>& presetTitle)
{
    m_composerSession.open(m_windowNav->nav(), presetDestination, presetTitle);
    setTabs(m_nav->tabs().openingNewNotePage());
    m_windowNav->setNav({NavCase::newNote, {}});
    refreshContent();
}

void NotesBrowserView::applyPageIcon(const std::optional<QString>& icon, const QString& id)
{
    m_notePageHost->applyPageIcon(icon, id);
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

void NotesBrowserView::revealListSearch()
{
    m_notesList->state().setListSearchRevealed(true);
    activateTab(0);
    m_notesList->refresh();
    m_listSearch->setFocus(Qt::ShortcutFocusReason);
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
    state.meeting
        = m_hooks.meetingState ? std::optional(m_hooks.meetingState()) : std::nullopt;
    m_topRow->apply(state);
    // With the row gone, the settings page keeps a little room above it.
    if (m_mainColumn)
        m_mainColumn->layout()->setContentsMargins(0, state.settings ? 8 : 0, 0, 0);
}


void NotesBrowserView::shareNote(const VaultDoc& doc, ShareNote::Format format, const QString& saveTo)
{
    m_shareMenu->share(doc, format, saveTo);
}


void NotesBrowserView::openAttachment(const QUrl& url)
{
    const QString path = url.toLocalFile();
    AttachmentOpener::open(path, currentVaultRoot(), [this, path](const AttachmentOpenGate::Decision& d) {
        return NoteToolsDialogs::confirmRunnable(this, QFileInfo(path).fileName(), d);
    });
}

void NotesBrowserView::showNoteMoveRefused(const QString& message)
{
    QMessageBox::warning(this, LibraryCopy::text("library.note_move.refused_title", "Couldn't move that note"), message);
}


// --- drops

void NotesBrowserView::dragEnterEvent(QDragEnterEvent* e)
{
    m_fileDrops->dragEnter(e);
}

void NotesBrowserView::dragLeaveEvent(QDragLeaveEvent*)
{
    m_fileDrops->hideOverlay();
}

void NotesBrowserView::dropEvent(QDropEvent* e)
{
    m_fileDrops->drop(e);
}

QWidget* NotesBrowserView::buildListSearchField()
{
    auto* field = new ListSearchField(m_scheme, *m_lib, *m_windowNav);
    m_listSearch = field->lineEdit();
    connect(field, &ListSearchField::showAllNotesRequested, this, [this] { navigate({NavCase::all, {}}); });
    connect(field, &ListSearchField::closeFindRequested, this, [this] {
        m_draft->find().setPendingSeed(std::nullopt);
        closeFind();
    });
    return field;
}

// --- drawing the state

void NotesBrowserView::refreshAll()
{
    m_status->setNoteCount(m_lib->allNotesCount());
    m_status->setLastSynced(m_lib->lastScanCompleted());
    m_status->setWhisperModelID(Prefs::model());
    m_status->setPackagedRecognizer(
        m_hooks.packagedRecognizer ? m_hooks.packagedRecognizer(Prefs::model()) : std::optional<QString>());
    m_status->setTranscriptionEngine(
        UserDefaults::standard().string(QStringLiteral("transcriptionEngine")).value_or(QStringLiteral("klavon2")));
    refreshSidebar();
    refreshTabStrip();
    refreshContent();
    refreshNotePage();
}

void NotesBrowserView::refreshSidebar()
{
    m_sidebarView->refresh();
}


const ContributionGraph& NotesBrowserView::contributionGraph()
{
    QList<std::optional<QString>> stamps;
    stamps.reserve(m_lib->docs().size());
    for (const VaultDoc& d : m_lib->docs())
        stamps.append(d.created);
    return m_contributionGraph.graph(stamps, QDateTime::currentDateTime());
}

void NotesBrowserView::refreshTabStrip()
{
    m_topRow->showTabs(*m_lib);
}

void NotesBrowserView::refreshContent()
{
    const auto root = currentVaultRoot();
    m_contentKind = MainContent::decide(
        m_windowNav->nav(), root.has_value(), m_lib->docs().isEmpty(), m_nav->tabs().active().kind);
    if (root != m_watchedRoot && m_setUp)
        restartVaultRootWatcher();
    // The composer's tab and the new-note page are one page.
    m_pageStack->show(m_contentKind == MainContent::Kind::composer ? MainContent::Kind::newNote : m_contentKind);
    m_settingsArrows->setInstalled(m_contentKind == MainContent::Kind::settings);
    // The settings page brings its own rail in place of the sidebar.
    m_sidebar->setVisible(!m_sidebarCollapsed && m_contentKind != MainContent::Kind::settings);
    refreshTopRow();
}

void NotesBrowserView::refreshNotePage()
{
    m_notePageHost->refresh();
}


QWidget* NotesBrowserView::currentPage() const
{
    return m_pages->currentWidget();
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
