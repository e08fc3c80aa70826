#include "window/library/views/NotesListPage.h"
#include "window/notechrome/LibraryCopy.h"

#include "foundation/MainThread.h"
#include "vault/folders/CustomNotebookStore.h"
#include "window/library/FolderPageContent.h"
#include "window/library/MarkdownImport.h"
#include "window/library/views/FolderCanvasRowView.h"
#include "window/library/views/NotesListHeaderControlsView.h"
#include "window/library/views/NotesListTabView.h"

#include <QEvent>
#include <QHBoxLayout>

namespace tollvane {

NotesListPage::NotesListPage(VaultBrowserModel& model, const WindowNav& nav, ColorScheme scheme, Hooks hooks,
    QWidget* parent, std::shared_ptr<NotesListRowMemo> rows)
    : QObject(parent)
    , m_model(model)
    , m_nav(nav)
    , m_scheme(scheme)
    , m_hooks(std::move(hooks))
{
    // Taken before the first build: one made in a memo of its own holds a second row for every note.
    if (rows)
        m_state.cache().adoptMemo(std::move(rows));
    m_view = new NotesListTabView(scheme, parent);
    m_accessory = new QWidget;
    auto* row = new QHBoxLayout(m_accessory);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    if (m_hooks.searchField) {
        m_searchField = m_hooks.searchField();
        if (m_searchField)
            row->addWidget(m_searchField);
    }
    m_controls = new NotesListHeaderControlsView(m_accessory);
    row->addWidget(m_controls);
    m_view->setHeaderAccessory(m_accessory);
    m_context = new FolderPageContextView(scheme);
    m_view->setContextContent(m_context);

    m_controls->onToggleGrouping = [this] {
        m_state.toggleGrouping();
        refresh();
    };
    m_controls->onSelectSort = [this](NoteSortMode mode) { m_model.setSortMode(mode); };
    m_controls->onCompose = [this] {
        if (m_hooks.openNewNotePage)
            m_hooks.openNewNotePage(NotesListWindow::composeDestination(m_nav.nav(), m_model.customNotebookNames()));
    };
    m_context->onOpenFolder = [this](const QString& identity) {
        if (m_hooks.navigateToFolder)
            m_hooks.navigateToFolder(identity);
    };
    m_context->onDropOnFolder = [this](const QString& text, const QString& identity) {
        QSet<QString> notes;
        for (const VaultDoc& d : m_model.docs())
            notes.insert(d.path);
        const QStringList folders = m_model.libraryFolders();
        const QSet<QString> known(folders.begin(), folders.end());
        const auto action = FolderPageContent::dropAction(text, identity, notes, known);
        if (action.kind != FolderPageContent::DropAction::Kind::ignore && m_hooks.performFolderDrop)
            m_hooks.performFolderDrop(action);
    };

    NotesListTabView::Callbacks c;
    c.folderDisplayName = [](const QString& key) { return NotesListWindow::folderDisplayName(key); };
    c.folderDotColor = [](const QString& key) { return NotesListWindow::folderDotColor(key); };
    c.onToggleGroupExpansion = [this](const QString& folder) {
        m_state.toggleGroupExpansion(folder);
        refresh();
    };
    c.onOpen = [this](const QString& id) { open(id, NotesListWindow::Open::normal); };
    c.onOpenInBackground = [this](const QString& id) { open(id, NotesListWindow::Open::background); };
    c.onOpenAndPromote = [this](const QString& id) { open(id, NotesListWindow::Open::promote); };
    c.onOpenInNewTab = [this](const QString& id) { open(id, NotesListWindow::Open::newTab); };
    c.onOpenInNewWindow = [this](const QString& id) {
        if (m_hooks.popOutNote)
            m_hooks.popOutNote(id);
    };
    c.onExportMarkdown = [this](const QString& id) {
        if (m_hooks.exportNote)
            m_hooks.exportNote(id, NoteExport::Format::markdown);
    };
    c.onExportPDF = [this](const QString& id) {
        if (m_hooks.exportNote)
            m_hooks.exportNote(id, NoteExport::Format::pdf);
    };
    c.onImportDrop = [this](const QList<QUrl>& urls) { return importDrop(urls); };
    c.pinMenuItem = [this](const QString& id) { return m_model.pinMenuItem(id); };
    c.onTogglePin = [this](const QString& id) { m_model.togglePin(id); };
    c.onSetEmoji = [this](const QString& id) {
        m_emojiNoteID = id;
        m_view->setEmojiPickerNoteID(id);
    };
    c.emojiPicker = [this](const QString& id) { return m_hooks.emojiPicker ? m_hooks.emojiPicker(id) : nullptr; };
    c.onDismissEmojiPicker = [this] {
        m_emojiNoteID.reset();
        m_view->setEmojiPickerNoteID(std::nullopt);
    };
    c.searchContext = [this](const QString& id) { return NotesListWindowState::searchContext(m_model, id); };
    m_view->setCallbacks(std::move(c));

    connect(&m_nav, &WindowNav::navChanged, this, [this] { refreshIfShown(); });
    for (auto signal : {&VaultBrowserModel::searchChanged, &VaultBrowserModel::sortModeChanged,
             &VaultBrowserModel::selectionChanged, &VaultBrowserModel::foldersChanged})
        connect(&m_model, signal, this, [this] { refreshIfShown(); });
    // A sort by title needs every title's key: a list not on screen has them made off the main thread.
    connect(&m_model, &VaultBrowserModel::sortModeChanged, this, [this] { warm(); });
    connect(&m_model, &VaultBrowserModel::docsChanged, this, [this](const VaultDocsChange& change) {
        m_state.cache().docsChanged(change, m_model.docsGeneration(), m_model.namedByLastChange());
        // A list on screen forms its rows first: a warm beside it would form the same rows under the same lock.
        refreshIfShown();
        warm();
    });
    // A large list's rows are formed off the main thread, and drawn once they are in.
    m_state.cache().setBuildsOffMain(NotesListRowsCache::offMainFrom, [this] { refreshIfShown(); });
    m_view->installEventFilter(this);
    refresh();
}

void NotesListPage::refreshIfShown()
{
    if (m_view && !m_view->isVisible()) {
        m_stale = true;
        return;
    }
    refresh();
}

bool NotesListPage::eventFilter(QObject* watched, QEvent* event)
{
    // The type first: the view's own destruction sends events here, when reading the pointer would cast a
    // half-destroyed widget.
    if (event->type() == QEvent::Show && watched == m_view && std::exchange(m_stale, false))
        refresh();
    return QObject::eventFilter(watched, event);
}

NotesListPage::~NotesListPage()
{
    // A view without a parent widget is the page's own.
    if (m_view && !m_view->parentWidget())
        delete m_view.data();
}

NotesListTabView* NotesListPage::view() const
{
    return m_view.data();
}

void NotesListPage::setScheme(ColorScheme scheme)
{
    m_scheme = scheme;
    m_view->setScheme(scheme);
    refresh();
}

void NotesListPage::warm()
{
    // A large list not on screen has its groups formed once its rows are warmed: the first showing of All Notes
    // after a launch then draws them at once instead of saying for seconds that the notes are loading.
    QPointer<NotesListPage> self(this);
    m_state.warm(m_model, m_hooks.ledgerVaultPaths ? m_hooks.ledgerVaultPaths() : QSet<QString>(), [self] {
        // The guard is read on the main thread, where the page is deleted.
        MainThread::async([self] {
            if (self)
                self->formAhead();
        });
    });
}

void NotesListPage::formAhead()
{
    if (!m_view || m_view->isVisible())
        return;
    m_state.formAhead(m_model, m_hooks.ledgerVaultPaths ? m_hooks.ledgerVaultPaths() : QSet<QString>());
}

void NotesListPage::refresh()
{
    m_stale = false;
    const QSet<QString> ledger = m_hooks.ledgerVaultPaths ? m_hooks.ledgerVaultPaths() : QSet<QString>();
    const QList<NotesListGroup>& groups = m_state.groups(m_model, ledger);
    const VaultDocsView& filtered = m_model.hits();
    m_view->setTitle(m_nav.title(), int(filtered.size()), !m_model.lastScanCompleted());
    m_view->setSelectedID(m_model.selectedID());

    const auto folder = m_model.folderFilter();
    FolderPageContextView::Content content;
    // Only a folder page shows subfolder rows; the library's folders are not asked for on any other.
    if (folder)
        content.rows
            = FolderPageContent::rows(folder, m_model.libraryFolders(), m_model.folderNoteCounts(), m_model.search());
    if (FolderPageContent::showsInboxCaption(folder, !filtered.isEmpty()))
        content.caption = FolderPageContent::inboxCaption();
    if (filtered.isEmpty())
        // Before the first scan has read the vault, an empty list is one not read yet, not one without notes.
        content.emptyText = m_model.lastScanCompleted()
            ? FolderPageContent::emptyMessage(folder, m_model.search(), CustomNotebookStore::shared().load())
            : LibraryCopy::text("library.noteslist.reading_vault", "Reading the vault…");
    else if (groups.isEmpty() && m_state.rowsPending())
        content.emptyText = LibraryCopy::text("library.noteslist.forming_rows", "Loading notes…");
    if (!(content == m_context->content()))
        m_context->setContent(content);
    m_view->setGroups(groups);

    const QString search = m_model.search();
    m_controls->setState({m_scheme == ColorScheme::dark, m_state.isGrouped(), m_model.sortMode(),
        NotesListWindow::isSearchActive(search)});
    if (m_searchField)
        m_searchField->setVisible(NotesListWindow::showsSearchField(m_state.listSearchRevealed(), search));
}

void NotesListPage::open(const QString& id, NotesListWindow::Open how)
{
    if (!m_hooks.tabs || !m_hooks.setTabs)
        return;
    const NotesListWindow::OpenResult r = NotesListWindow::open(m_hooks.tabs(), id, how);
    NotesListWindow::recordOpened(r.analyticsSource);
    m_hooks.setTabs(r.tabs);
    if (r.changesSelection && m_hooks.changeSelectedNote)
        m_hooks.changeSelectedNote(id);
}

bool NotesListPage::importDrop(const QList<QUrl>& urls)
{
    QPointer<NotesListPage> self(this);
    return MarkdownImport::handleDrop(urls, m_model.folderFilter(), [self](const MarkdownImport::Outcome& outcome) {
        if (!self || !outcome.firstPath)
            return;
        const QString id = *outcome.firstPath;
        connect(
            &self->m_model, &VaultBrowserModel::reloadFinished, self.data(),
            [self, id](qint64, bool published) {
                if (self && published && self->m_hooks.changeSelectedNote)
                    self->m_hooks.changeSelectedNote(id);
            },
            Qt::SingleShotConnection);
        self->m_model.reload();
    });
}

} // namespace tollvane
