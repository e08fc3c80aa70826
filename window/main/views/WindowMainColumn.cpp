#include "window/main/views/WindowMainColumn.h"

#include "window/composer/views/NewNoteComposerPage.h"
#include "window/host/FixedPage.h"
#include "window/host/PageStackHost.h"
#include "window/host/PlaceholderPage.h"
#include "window/library/FolderPageContent.h"
#include "window/library/PhoneNotesRows.h"
#include "window/library/views/NotesListPage.h"
#include "window/library/views/NotesListTabView.h"
#include "window/main/views/EmptyStatePage.h"
#include "window/main/views/ListSearchField.h"
#include "window/main/views/RecoveryOfferBar.h"
#include "window/main/views/WindowNoticeLabel.h"
#include "window/mainmodel/WindowNavigator.h"
#include "window/notechrome/LibraryCopy.h"
#include "window/notepage/NoteDraftSession.h"
#include "window/notepage/views/NoteDraftPresenter.h"
#include "window/notepage/views/NoteFindController.h"
#include "window/notepage/views/NotePageHost.h"
#include "window/notepage/views/NotePageViews.h"
#include "window/notetools/AttachmentDrops.h"
#include "window/notetools/AttachmentOpenGate.h"
#include "window/notetools/views/NoteExportRunner.h"
#include "window/notetools/views/NoteToolsDialogs.h"
#include "window/sidebar/views/LibraryPages.h"
#include "window/sidebar/views/SidebarViews.h"
#include "platform/settings/UserDefaults.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tollvane {

using NavCase = WindowNav::Case;

namespace {

// The stack needs only what the page in front needs: a hidden page (a wide settings pane seen once) would narrow
// every page beside a side panel.
class ShownPageStack : public QStackedWidget {
public:
    explicit ShownPageStack(QWidget* parent)
        : QStackedWidget(parent)
    {
        connect(this, &QStackedWidget::currentChanged, this, [this] { updateGeometry(); });
    }
    QSize minimumSizeHint() const override
    {
        const QWidget* page = currentWidget();
        if (!page)
            return {};
        const QSizePolicy policy = page->sizePolicy();
        QSize size = page->minimumSizeHint().expandedTo(page->minimumSize());
        if (policy.horizontalPolicy() == QSizePolicy::Ignored && page->minimumWidth() == 0)
            size.setWidth(0);
        if (policy.verticalPolicy() == QSizePolicy::Ignored && page->minimumHeight() == 0)
            size.setHeight(0);
        return size;
    }
};

} // namespace

WindowMainColumn::WindowMainColumn(ColorScheme scheme, Context context, QWidget* browser)
    : QWidget(browser)
    , m_scheme(scheme)
    , m_c(std::move(context))
    , m_browser(browser)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_notice = new WindowNoticeLabel(this);
    m_noticeStack = new AutoSaveNoticeStackView(this);
    m_noticeStack->onDismiss = [this](const QString& id) { m_c.session.notices().dismiss(id); };
    m_noticeStack->onOpenKept = [this](const QString& path) { m_c.nav.openNote(path, true); };
    m_c.session.notices().onChange = [this] { m_noticeStack->setNotices(m_c.session.notices().notices()); };
    m_recoveryBar = new RecoveryOfferBar(m_c.session, this);
    connect(m_recoveryBar, &RecoveryOfferBar::restored, this, [this](const QString& notePath) {
        // The text comes back as the note's draft once the note is loaded; a conflict keeps it beside on save.
        m_c.nav.openNote(notePath, true);
        m_c.draft.seedIfNeeded();
    });

    m_pages = new ShownPageStack(this);
    auto* noVault = EmptyStatePage::noVault(m_scheme, m_pages);
    connect(noVault, &EmptyStatePage::actionClicked, this,
        [this] { m_c.nav.openSettings(SettingsRoute::EntryPoint::missingVault); });
    m_emptyNoVault = noVault;
    auto* emptyVault = EmptyStatePage::emptyVault(m_scheme, m_pages);
    connect(emptyVault, &EmptyStatePage::actionClicked, this, &WindowMainColumn::startDictationRequested);
    m_emptyVault = emptyVault;
    // Another folder is chosen where Settings choose one; the vault's own folder field holds its old place.
    m_vaultGone = EmptyStatePage::vaultGone(m_scheme, m_pages);
    connect(m_vaultGone, &EmptyStatePage::actionClicked, this, [this] {
        UserDefaults::standard().set(QStringLiteral("settingsSelectedSection"),
            SettingsSections::toRaw(SettingsSection::essentials));
        m_c.nav.openSettings(SettingsRoute::EntryPoint::missingVault);
    });
    buildNotesList();
    buildNotePage();
    buildComposer();
    const auto openFromPage = [this](const QString& p) { m_c.nav.openRespectingPromotion(p); };
    m_tagPage = new TagBrowserPage(m_c.lib, m_c.windowNav, m_scheme, {openFromPage}, m_pages);
    PhoneNotesPage::Callbacks phone;
    phone.openNote = openFromPage;
    phone.row = PhoneNotesRows::row;
    phone.parseCreated = PhoneNotesRows::parseCreated;
    phone.openAccountSettings = [this] { m_c.nav.openSettings(SettingsRoute::EntryPoint::phoneNotesEmpty); };
    m_phonePage = new PhoneNotesPage(m_c.lib, m_c.windowNav, m_scheme, phone, m_pages);
    registerPages();

    layout->addWidget(m_notice);
    layout->addWidget(m_noticeStack, 0, Qt::AlignRight);
    layout->addWidget(m_recoveryBar);
    layout->addWidget(m_pages, 1);
}

WindowMainColumn::~WindowMainColumn()
{
    m_c.session.notices().onChange = {};
}

void WindowMainColumn::buildNotesList()
{
    // The notes list listens to the model itself; the column gives it the tabs, the selection and folder actions.
    NotesListPage::Hooks hooks;
    hooks.tabs = [this] { return m_c.nav.tabs(); };
    hooks.setTabs = [this](const NoteTabs& tabs) { m_c.nav.setTabs(tabs); };
    hooks.changeSelectedNote = [this](const QString& id) { m_c.nav.changeSelectedNote(id); };
    hooks.popOutNote = [this](const QString& id) { m_notePage->popOut(id); };
    hooks.openNewNotePage = [this](const std::optional<QString>& folder) {
        openNewNotePage(folder ? std::optional(NewNoteDestination::folder(*folder)) : std::nullopt);
    };
    hooks.navigateToFolder = [this](const QString& f) { m_c.nav.navigate(WindowNav::Nav {NavCase::folder, f}); };
    hooks.performFolderDrop = [this](const FolderPageContent::DropAction& a) {
        if (a.kind == FolderPageContent::DropAction::Kind::moveNote)
            m_c.lib.moveNoteOrRefuse(a.source, a.target,
                [self = QPointer<WindowMainColumn>(this)](std::optional<VaultBrowserModel::NoteMoveRefusal> refusal) {
                    if (refusal && self)
                        emit self->noteMoveRefused(SidebarView::noteMoveRefusedMessage(*refusal));
                });
        else if (a.kind == FolderPageContent::DropAction::Kind::reparentFolder)
            emit folderMoveRequested(a.source, a.target);
    };
    hooks.exportNote = [this](const QString& id, NoteExport::Format format) {
        for (const VaultDoc& doc : m_c.lib.docs())
            if (doc.path == id) {
                m_c.exporter.exportNote(doc, format, m_c.draft.port(), m_c.lib.selectedID());
                return;
            }
    };
    hooks.searchField = [this] { return buildListSearchField(); };
    hooks.ledgerVaultPaths = [this] { return m_ledgerVaultPaths; };
    m_notesList = std::make_unique<NotesListPage>(
        m_c.lib, m_c.windowNav, m_scheme, std::move(hooks), m_pages, std::move(m_c.listRows));
}

void WindowMainColumn::setLedgerVaultPaths(const QSet<QString>& paths)
{
    if (paths == m_ledgerVaultPaths)
        return;
    m_ledgerVaultPaths = paths;
    if (m_notesList)
        m_notesList->refresh();
}

QWidget* WindowMainColumn::buildListSearchField()
{
    auto* field = new ListSearchField(m_scheme, m_c.lib, m_c.windowNav);
    m_listSearch = field->lineEdit();
    connect(field, &ListSearchField::showAllNotesRequested, this, [this] { m_c.nav.navigate({NavCase::all, {}}); });
    connect(field, &ListSearchField::closeFindRequested, this, [this] {
        m_c.draft.find().setPendingSeed(std::nullopt);
        m_c.draft.closeFind();
    });
    return field;
}

void WindowMainColumn::buildNotePage()
{
    // The note page draws the selected note itself; what leaves the page goes to the tabs and the navigation.
    m_notePage = new NotePageHost(m_scheme, m_pages);
    m_notePage->attach({m_c.lib, m_c.session, m_c.draft, m_c.tools, m_c.exporter, m_c.links, m_c.footer,
        [this] { return m_c.nav.tabs(); }, m_c.vaultRoot, m_c.importDrop});
    WindowNavigator& nav = m_c.nav;
    const auto* host = m_notePage;
    connect(host, &NotePageHost::folderRequested, this,
        [&nav](const QString& f) { nav.navigate(WindowNav::Nav::ofFolder(f)); });
    connect(host, &NotePageHost::tagPageRequested, this, [&nav] { nav.navigate(WindowNav::Nav {NavCase::tag, {}}); });
    connect(host, &NotePageHost::noteSelectionRequested, this, [&nav](const QString& p) { nav.changeSelectedNote(p); });
    connect(host, &NotePageHost::backlinkOpened, this, [&nav](const QString& id) {
        nav.setTabs(nav.tabs().openReplacingActive(id));
        nav.changeSelectedNote(id);
    });
    // A link clicked in the editor opens its note with the keyboard still in the editor, so typing goes on there.
    connect(host, &NotePageHost::wikilinkOpened, this, [this, &nav](const QString& target, bool newTab) {
        m_c.draft.focusEditorOnSeed();
        nav.openLink(target, newTab);
    });
    connect(host, &NotePageHost::noteTrashed, this, [&nav](const NoteToolActions::DeleteResult& r) {
        if (r.setTabDriven)
            nav.markTabDriven(r.tabDrivenSelection);
        nav.setTabs(r.tabs);
    });
    connect(host, &NotePageHost::newNoteRequested, this, [this] { openNewNotePage(); });
    connect(host, &NotePageHost::closeTabRequested, this, [&nav] { nav.closeTab(int(nav.tabs().activeIndex)); });
    connect(host, &NotePageHost::attachmentOpened, this, &WindowMainColumn::openAttachment);
}

void WindowMainColumn::buildComposer()
{
    m_composer.setHooks({
        [this](const WindowNav::Nav& prior) {
            m_c.nav.setTabs(m_c.nav.tabs().closingNewNotePage());
            m_c.windowNav.setNav(prior);
            emit contentChanged();
        },
        [this](const QString& path) {
            m_c.nav.setTabs(m_c.nav.tabs().resolvingNewNotePage(path));
            m_c.nav.changeSelectedNote(path);
            m_c.windowNav.setNav({NavCase::all, {}});
            m_c.lib.reload();
            emit contentChanged();
        },
        [this] { m_c.lib.reload(); },
        {},
    });
    m_composerPage = new NewNoteComposerPage(m_composer, m_c.lib, m_scheme, m_pages);
    m_composerPage->onOpenWikilink = [this](const QString& path) {
        m_c.nav.changeSelectedNote(path);
        m_c.windowNav.setNav({NavCase::all, {}});
        emit contentChanged();
    };
    m_composerPage->onFileDrop = [this](const QList<QUrl>& urls, int at) {
        return m_c.drops.handleNewNoteAttachmentDrop(urls, m_composer.sessionID(), at);
    };
}

void WindowMainColumn::registerPages()
{
    using K = MainContent::Kind;
    const auto own = [this](const char* id, const QString& title, K route, QWidget* widget,
                         std::function<void()> willShow = {}) {
        m_c.pages.add(
            std::make_unique<FixedPage>(QString::fromLatin1(id), title, QString(), route, widget, std::move(willShow)));
    };
    own("noVault", LibraryCopy::text("library.empty.no_vault_title", "No vault connected yet"), K::noVault,
        m_emptyNoVault);
    own("emptyVault", LibraryCopy::text("library.empty.no_notes_title", "Talk it out"), K::emptyVault, m_emptyVault);
    own("vaultGone", LibraryCopy::text("library.empty.vault_gone_title", "Your vault folder isn't there"), K::vaultGone,
        m_vaultGone);
    own("notesList", LibraryCopy::text("library.nav.all_notes", "All Notes"), K::notesList, m_notesList->view());
    // The page may last have been drawn for another tab: a note selected before its tab opened (the first launch's
    // welcome note) showed the empty page.
    own("note", LibraryCopy::text("library.tabs.untitled_note_title", "Untitled"), K::notePage, m_notePage, [this] {
        if (m_pages->currentWidget() != m_notePage)
            m_notePage->refresh();
    });
    own("newNote", LibraryCopy::text("library.tabs.new_note_title", "New note"), K::newNote, m_composerPage);
    own("tag", LibraryCopy::text("library.nav.tagged", "Tagged"), K::tag, m_tagPage);
    own("phoneNotes", LibraryCopy::text("library.phone_notes.nav", "Phone Notes"), K::phoneNotes, m_phonePage);
    m_pageStack = std::make_unique<PageStackHost>(m_c.pages, *m_pages, m_scheme);
    PlaceholderPage::registerAll(m_c.pages, [this] { return m_c.windowNav.title(); });
}

void WindowMainColumn::setGoneVaultRoot(const QString& root)
{
    m_vaultGone->setMessage(EmptyStatePage::vaultGoneMessage(root));
}

void WindowMainColumn::showPage(MainContent::Kind route)
{
    // The composer's tab and the new-note page are one page.
    m_pageStack->show(route == MainContent::Kind::composer ? MainContent::Kind::newNote : route);
}

QWidget* WindowMainColumn::currentPage() const
{
    return m_pages->currentWidget();
}

void WindowMainColumn::setSettingsRoom(bool settings)
{
    layout()->setContentsMargins(0, settings ? 8 : 0, 0, 0);
}

void WindowMainColumn::openNewNotePage(
    const std::optional<NewNoteDestination>& presetDestination, const std::optional<QString>& presetTitle)
{
    m_composer.open(m_c.windowNav.nav(), presetDestination, presetTitle);
    m_c.nav.setTabs(m_c.nav.tabs().openingNewNotePage());
    m_c.windowNav.setNav({NavCase::newNote, {}});
    emit contentChanged();
}

void WindowMainColumn::revealListSearch()
{
    m_notesList->state().setListSearchRevealed(true);
    m_c.nav.activateTab(0);
    m_notesList->refresh();
    m_listSearch->setFocus(Qt::ShortcutFocusReason);
}

void WindowMainColumn::openAttachment(const QUrl& url)
{
    // Only a file inside the vault's attachments; a runnable one after a question over the browser.
    const QString path = url.toLocalFile();
    AttachmentOpener::open(path, m_c.vaultRoot(), [this, path](const AttachmentOpenGate::Decision& d) {
        return NoteToolsDialogs::confirmRunnable(m_browser, QFileInfo(path).fileName(), d);
    });
}

} // namespace tollvane
