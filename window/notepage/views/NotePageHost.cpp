#include "window/notepage/views/NotePageHost.h"

#include "design/Pal.h"
#include "design/QuietPal.h"
#include "window/composer/views/NoteFooterCaptionView.h"
#include "window/composer/views/NoteTitleHeaderView.h"
#include "window/notechrome/LibraryCopy.h"
#include "window/notechrome/NoteColumnGeometry.h"
#include "window/notechrome/views/NoteChromeViews.h"
#include "window/notechrome/views/NoteEditorWikilinks.h"
#include "window/notechrome/views/NoteHeaderView.h"
#include "window/notepage/views/NotePageViews.h"
#include "window/notetools/views/BacklinksFooterEntry.h"
#include "window/notetools/views/NoteRightPanelHost.h"
#include "window/notetools/views/ProjectMapSectionView.h"
#include "window/notetools/views/ReaderToolbarView.h"
#include "window/notetools/views/TagsRegionView.h"
#include "window/sidebar/views/LibrarySymbols.h"

#include "VaultCrypto/views/DamagedNoteRecoveryView.h"
#include "VaultCrypto/views/LockedNoteReaderView.h"
#include "editor/textview/MarkdownTextView.h"
#include "meetings/attribution/TranscriptRender.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "reader/ReaderDecisions.h"
#include "vault/VaultChangeSequence.h"
#include "vault/browser/VaultBrowserModel.h"
#include "vault/folders/FolderDisplayName.h"
#include "vault/folders/NoteStatusStore.h"
#include "window/composer/NotePageChrome.h"
#include "window/notechrome/NotePopOut.h"
#include "window/notechrome/NotePropertiesModel.h"
#include "window/notechrome/views/NotePopOutWindow.h"
#include "window/notepage/NoteDraftSession.h"
#include "window/notepage/views/NoteDraftPresenter.h"
#include "window/notepage/views/NoteFindController.h"
#include "window/notetools/NoteBacklinkSource.h"
#include "window/notetools/ProjectMapModel.h"
#include "window/notetools/ReaderToolbarModel.h"
#include "window/notetools/views/NoteExportRunner.h"
#include "window/sidebar/views/LibrarySheets.h"

#include <QBoxLayout>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QTimer>

namespace tollvane {

NotePageHost::NotePageHost(ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_scheme(scheme)
{
    setObjectName(QStringLiteral("notePage"));
    setAutoFillBackground(true);
    // Fields, lists and scroll bars of the note page draw with the appearance's tokens.
    QPalette pp = quietWidgetPalette(scheme);
    pp.setColor(QPalette::Window, Pal(scheme).paper);
    setPalette(pp);
    auto* pageColumn = new QVBoxLayout(this);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->setSpacing(0);
    m_header = new NoteHeaderView(this);
    m_header->setScheme(scheme);
    m_toolbarHost = new QWidget;
    m_toolbarHost->setObjectName(QStringLiteral("noteToolbarHost"));
    auto* toolbarRow = new QHBoxLayout(m_toolbarHost);
    toolbarRow->setContentsMargins(0, 0, 0, 0);
    toolbarRow->setSpacing(2);
    m_header->setActions(m_toolbarHost);
    m_toolbar = new ReaderToolbarView(m_toolbarHost);
    m_toolbar->setScheme(scheme);
    toolbarRow->addWidget(m_toolbar);
    pageColumn->addWidget(m_header);

    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    pageColumn->addLayout(body, 1);
    // The reader: the note column, centred, over the footer's band across the reader's whole width.
    auto* reader = new QWidget(this);
    reader->setObjectName(QStringLiteral("noteReader"));
    auto* readerColumn = new QVBoxLayout(reader);
    readerColumn->setContentsMargins(0, 0, 0, 0);
    readerColumn->setSpacing(0);
    auto* noteColumn = new QWidget(reader);
    noteColumn->setObjectName(QStringLiteral("noteColumn"));
    noteColumn->setMaximumWidth(NoteColumnGeometry::maxWidth + 2 * NoteColumnGeometry::sidePadding);
    // A side panel takes its width from the reader only down to this: the words of the column keep their room.
    noteColumn->setMinimumWidth(NoteColumnGeometry::minimumPaneWidth());
    auto* nc = new QVBoxLayout(noteColumn);
    nc->setContentsMargins(NoteColumnGeometry::padding());
    nc->setSpacing(12);
    const auto host = [&](const char* name) {
        auto* w = new QWidget(noteColumn);
        w->setObjectName(QString::fromLatin1(name));
        auto* l = new QVBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        nc->addWidget(w);
        return w;
    };
    m_titleHost = host("noteTitleHost");
    m_titleHeader = new NoteTitleHeaderView(scheme, m_titleHost);
    m_titleHost->layout()->addWidget(m_titleHeader);
    m_tagsHost = host("noteTagsHost");
    m_tagsRegion = new TagsRegionView(m_tagsHost);
    m_tagsRegion->setScheme(scheme);
    m_tagsHost->layout()->addWidget(m_tagsRegion);
    // The edit properties row: the tag symbol and the tags editor, with the group's hover help.
    m_tagsEditorGroup = new QWidget(m_tagsHost);
    m_tagsEditorGroup->setObjectName(QStringLiteral("noteTagsEditorGroup"));
    m_tagsEditorGroup->setToolTip(LibraryCopy::text("library.edit.tags_label", "Tags"));
    auto* tagRow = new QHBoxLayout(m_tagsEditorGroup);
    tagRow->setContentsMargins(0, 0, 0, 0);
    tagRow->setSpacing(6);
    tagRow->addWidget(LibrarySymbols::view(QStringLiteral("tag"), 11, Pal(scheme).soft), 0, Qt::AlignTop);
    m_tags = new TagTokenField(m_tagsEditorGroup);
    m_tags->setScheme(scheme);
    tagRow->addWidget(m_tags, 1);
    m_tagsHost->layout()->addWidget(m_tagsEditorGroup);
    m_page = new NotePageView(scheme, noteColumn);
    nc->addWidget(m_page, 1);
    m_projectMap = new ProjectMapSectionView(noteColumn);
    m_projectMap->setScheme(scheme);
    m_projectMap->hide();
    nc->addWidget(m_projectMap);
    readerColumn->addWidget(noteColumn, 1);
    // The footer spans the reader, not the column: padded 26 at the sides, at most 720 wide, on the canvas.
    m_footerHost = new QWidget(reader);
    m_footerHost->setObjectName(QStringLiteral("noteFooterHost"));
    m_footerHost->setAutoFillBackground(true);
    QPalette band = m_footerHost->palette();
    band.setColor(QPalette::Window, Pal(scheme).canvas);
    m_footerHost->setPalette(band);
    auto* bandRow = new QHBoxLayout(m_footerHost);
    bandRow->setContentsMargins(0, 0, 0, 0);
    auto* footer = new QWidget(m_footerHost);
    footer->setMaximumWidth(NoteColumnGeometry::footerMaxWidth);
    auto* footerRow = new QVBoxLayout(footer);
    footerRow->setContentsMargins(26, 0, 26, 18);
    bandRow->addWidget(footer);
    readerColumn->addWidget(m_footerHost);
    m_footerCaption = new NoteFooterCaptionView(scheme, footer);
    footerRow->addWidget(m_footerCaption);
    // The backlinks item is the entry with its popover, in the caption's row.
    m_backlinks = new BacklinksFooterEntry(m_footerCaption);
    m_backlinks->setScheme(scheme);
    if (auto* row = qobject_cast<QBoxLayout*>(m_footerCaption->layout())) {
        const int at = row->indexOf(m_footerCaption->backlinksLabel());
        m_footerCaption->backlinksLabel()->hide();
        row->insertWidget(at + 1, m_backlinks);
    }
    body->addWidget(reader, 1);

    m_rightPanelHost = new QWidget(this);
    m_rightPanelHost->setObjectName(QStringLiteral("noteRightPanelHost"));
    auto* panel = new QHBoxLayout(m_rightPanelHost);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(0);
    m_panel = new NoteRightPanelHost(m_rightPanelHost);
    m_panel->setScheme(scheme);
    panel->addWidget(m_panel);
    body->addWidget(m_rightPanelHost);
    warmOnceShown();
}

NotePageHost::~NotePageHost() = default;

void NotePageHost::showChrome(bool chrome, bool showsNote)
{
    m_header->setVisible(chrome);
    m_titleHost->setVisible(chrome);
    m_tagsHost->setVisible(chrome);
    m_rightPanelHost->setVisible(chrome);
    // The footer counts the note's words, links and properties: a locked or damaged note was read as empty, and
    // "0 words" under it misstated a note that is only unreadable.
    m_footerHost->setVisible(chrome && showsNote);
}

void NotePageHost::attach(Context context)
{
    m_context = std::make_unique<Context>(std::move(context));
    wireParts();
    Context& c = *m_context;
    // Every editor of the page resolves links through the window model's one index, built off the main thread.
    m_page->setWikilinkTargets(&VaultWikilinkTargets::of(c.lib));
    connect(&c.draft, &NoteDraftPresenter::pageChanged, this, &NotePageHost::refresh);
    connect(&c.draft, &NoteDraftPresenter::footerChanged, this, &NotePageHost::refreshFooter);
    // A new index brings the open note's backlink count and rows up to date, together.
    connect(&c.links, &NoteBacklinkSource::indexInstalled, this, &NotePageHost::refresh);
    // A status added or renamed in Settings is offered by the open note's status menu at once.
    connect(&NoteStatusStore::shared(), &NoteStatusStore::listChanged, this, &NotePageHost::refresh);
    connect(&NotePopOutRegistry::shared(), &NotePopOutRegistry::openPathsChanged, this, &NotePageHost::refresh);
    m_minuteTimer = new QTimer(this);
    m_minuteTimer->setInterval(60 * 1000);
    connect(m_minuteTimer, &QTimer::timeout, this, &NotePageHost::refresh);
    m_minuteTimer->start();
}

void NotePageHost::warmOnceShown()
{
    QWidget* top = window();
    if (m_warmed || !top || top == this)
        return;
    if (!top->isVisible()) {
        m_warmWatched = top; // the page may stand in a column not yet placed in its window
        top->installEventFilter(this);
        return;
    }
    m_warmed = true;
    if (m_warmWatched)
        m_warmWatched->removeEventFilter(this);
    drawSampleStep(0);
}

void NotePageHost::drawSampleStep(int step)
{
    // A part a turn of the event loop, the first behind the window's first frame: none holds the window for long.
    QTimer::singleShot(0, this, [this, step] {
        if (drawSample(m_sample, m_scheme, step))
            drawSampleStep(step + 1);
    });
}

bool NotePageHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_warmWatched && event->type() == QEvent::Show && !m_warmed)
        QMetaObject::invokeMethod(this, &NotePageHost::warmOnceShown, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

bool NotePageHost::drawSample(Sample& sample, ColorScheme scheme, int step)
{
    // Every letter and digit, so the glyphs a note's words need are drawn once at each size too.
    const QString words = QStringLiteral("The quick brown fox jumps over the lazy dog, THE QUICK BROWN FOX JUMPS OVER "
                                         "THE LAZY DOG. 0123456789");
    VaultDoc doc;
    doc.path = QStringLiteral("/sample/Note.md");
    doc.title = words;
    doc.folder = words;
    doc.tags = {words};
    doc.created = QStringLiteral("2026-01-01T00:00:00Z");
    QImage image(QSize(1100, 800), QImage::Format_ARGB32_Premultiplied);
    if (step == 0) {
        sample.page = std::make_unique<NotePageHost>(scheme);
        NotePageHost& page = *sample.page;
        page.setAttribute(Qt::WA_DontShowOnScreen);
        page.resize(image.size());
        NoteHeaderView::Inputs header;
        header.crumbs = {{doc.folder, doc.folder, doc.folder, false, std::nullopt},
            {doc.path, doc.title, std::nullopt, true, std::nullopt}};
        header.editedLine = QStringLiteral("Edited just now");
        page.m_header->setInputs(header);
        page.m_footerCaption->setCaption({12, 60, 1, 3});
        page.m_tagsRegion->setNote(doc, true);
        page.m_tags->setTags(doc.tags);
        // Shown without a window on screen: a page never shown lays nothing out, and draws no word of it.
        page.show();
    }
    if (step == 0 || step == 1) {
        NotePageHost& page = *sample.page;
        const auto layout = step == 0 ? NoteTitleHeaderModel::Layout::reading : NoteTitleHeaderModel::Layout::editor;
        page.m_titleHeader->setNote(doc, layout, doc.title);
        page.m_tagsEditorGroup->setVisible(layout == NoteTitleHeaderModel::Layout::editor);
        page.layout()->activate();
        page.render(&image);
        // The reading layout's title and pills are gone once the editor's are built: their fonts are held here.
        QSet<QString> held;
        for (const QFont& font : std::as_const(sample.fonts))
            held.insert(font.key());
        for (const QWidget* part : page.findChildren<QWidget*>())
            if (const QFont font = part->font(); !held.contains(font.key())) {
                held.insert(font.key());
                sample.fonts.append(font);
            }
        if (step == 1)
            page.hide();
        return true;
    }
    // The editor's own: body, headings, emphasis, code, a link, a list, a task and a quote, each drawn once.
    auto* editor = new MarkdownTextView;
    sample.editor.reset(editor);
    editor->setAttribute(Qt::WA_DontShowOnScreen);
    editor->setPageLayout(EditorMeasure::Mode::page);
    editor->setColorScheme(scheme);
    QString text;
    for (const QString& line : {QStringLiteral("# %1"), QStringLiteral("## %1"), QStringLiteral("### %1"),
             QStringLiteral("%1 **%1** *%1* `%1` [[%1]]"), QStringLiteral("- %1"), QStringLiteral("- [ ] %1"),
             QStringLiteral("> %1")})
        text += line.arg(words) + u'\n';
    editor->setText(text);
    editor->resize(image.size());
    editor->show();
    editor->render(&image);
    editor->hide();
    return false;
}

void NotePageHost::wireParts()
{
    Context& c = *m_context;
    m_toolbar->setCallbacks({
        [this] {
            m_rightPanel = NoteRightPanelSwitch::transcriptButton(m_rightPanel);
            refresh();
        },
        [&c](const QString& folder) { c.tools.moveSelectedNote(folder); },
        [this, &c] {
            const auto doc = c.lib.selected();
            if (!doc)
                return;
            auto* sheet = new MoveNewFolderSheet(
                m_scheme, c.tools.moveNewFolderTopLevel(c.tools.moveDestinations(*doc)),
                [this, &c](const FolderCreateAndMove::Decision& d) {
                    const bool ok = c.tools.performCreateAndMove(d);
                    if (ok)
                        m_toolbar->flashFeedback(ReaderToolbarFeedback::move);
                    return ok;
                },
                this);
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            sheet->open();
        },
        [&c](NoteExport::Format f) {
            if (const auto doc = c.lib.selected())
                c.exporter.exportNote(*doc, f, c.draft.port(), c.lib.selectedID());
        },
        [&c](ShareNote::Format f) {
            if (const auto doc = c.lib.selected())
                c.exporter.shareNote(*doc, f);
        },
        [this, &c] {
            if (const auto id = c.lib.selectedID())
                popOut(*id);
        },
        [this, &c] {
            c.tools.deleteSelectedNote(c.tabs(), [this](const NoteToolActions::DeleteResult& r) {
                if (r.outcome == NoteToolActions::DeleteOutcome::trashed)
                    emit noteTrashed(r);
            });
        },
    });
    m_toolbar->setLinkingNotes([&c] {
        const auto doc = c.lib.selected();
        return doc ? ReaderToolbarPlan::linkingNoteCount(c.lib.docs(), doc->path) : 0;
    });
    m_titleHeader->onTitleEdited = [&c](const QString& t) { c.draft.setEditTitle(t); };
    m_titleHeader->onIconChosen
        = [this](const std::optional<QString>& icon, const QString& id) { applyPageIcon(icon, id); };
    m_tagsRegion->onTagChosen = [this, &c](const QStringList& tags) {
        c.lib.setBrowsingTags(tags);
        emit tagPageRequested();
    };
    connect(m_tags, &TagTokenField::tagsEdited, this, [&c](const QStringList& tags) { c.draft.setEditTags(tags); });
    m_page->setHooks({[&c] { c.draft.enterEditMode(); }, [&c](const QString& text) { c.draft.edited(text); },
        [&c] { c.draft.openFind(); }, [this](const QString& path, bool newTab) { emit wikilinkOpened(path, newTab); },
        [this] { emit newNoteRequested(); }, [this] { emit openFromEmptyTabRequested(); },
        [this] { emit closeTabRequested(); }, [&c](qint64 ordinal) { c.lib.toggleTask(int(ordinal)); },
        [this](const QUrl& url) { emit attachmentOpened(url); }});
    m_page->onMarkdownImportDrop = [&c](const QList<QUrl>& urls) { return c.importDrop(urls); };
    // The editor takes drags itself: the window shows its import overlay for them too.
    m_page->onEditorFileDragState = [this](const std::optional<QList<QUrl>>& urls) { emit editorFileDrag(urls); };
    m_page->onNoteFileChanged = [&c] { c.lib.reload(); };
    c.draft.setParts({m_page, m_tags, m_panel});
    m_projectMap->onOpenNote = [this](const QString& p) { emit noteSelectionRequested(p); };
    m_projectMap->onToggleTask = [&c](const SourcedTask& t) { c.lib.completeTask(t); };
    m_backlinks->onOpenRow = [this, &c](const QString& id) {
        if (const auto plan = BacklinkOpen::plan(id, c.lib.docs()))
            emit backlinkOpened(plan->noteID);
    };
    m_panel->setCallbacks({
        [this](const QString& f) { emit folderRequested(f); },
        [this](const QString& id) { m_backlinks->onOpenRow(id); },
        [&c](const std::optional<QString>& status) {
            if (const auto id = c.lib.selectedID())
                c.tools.setNoteStatus(*id, status);
        },
        [this] { closeRightPanel(); },
    });
}

void NotePageHost::closeRightPanel()
{
    m_rightPanel = NoteRightPanel::none;
    refresh();
}

void NotePageHost::popOut(const QString& id)
{
    Context& c = *m_context;
    const auto root = c.vaultRoot();
    const auto relative = root ? BrowserLibrary::relativePath(id, *root) : std::nullopt;
    if (!relative)
        return;
    const auto open = [self = QPointer<NotePageHost>(this), relative] {
        if (self)
            NotePopOutWindow::open(*relative, self->m_scheme);
    };
    const bool isOpenNote = c.lib.selectedID() && NoteTabs::sameNote(*c.lib.selectedID(), id);
    if (isOpenNote && c.session.flushLeaving([open](NoteSaveResultPolicy::Presentation result) {
            if (result.saved)
                open();
        }))
        return;
    open();
}

void NotePageHost::applyPageIcon(const std::optional<QString>& icon, const QString& id)
{
    m_context->session.flushBeforeFileChange(id);
    m_context->lib.setPageIcon(id, icon);
}

std::optional<NotePagePlace> NotePageHost::place() const
{
    return m_page->place();
}

void NotePageHost::restorePlace(const NotePagePlace& place)
{
    m_page->restorePlace(place);
}

void NotePageHost::resetForSelection()
{
    m_toolbar->clearFeedback();
    m_context->draft.resetForSelection();
    if (m_rightPanel == NoteRightPanel::transcript)
        m_rightPanel = NoteRightPanel::none;
}

void NotePageHost::refresh()
{
    Context& c = *m_context;
    const auto doc = c.lib.selected();
    const NoteTabs tabs = c.tabs();
    const NoteTabs::Tab& active = tabs.active();
    // A note's tab put in front before the selection follows it, which it does at once and draws the page then:
    // the note being left is not drawn on the way (a whole editor built to be thrown away).
    if (doc && active.kind == NoteTabs::Kind::note && active.noteID && !NoteTabs::sameNote(doc->path, *active.noteID))
        return;
    emit refreshing();
    const bool showsNote = doc && active.kind == NoteTabs::Kind::note;
    // The header bar, title, tags and right panel need a note that can be shown: not damaged, not locked.
    const bool chrome = showsNote && !doc->isDamaged && !doc->isLocked;
    showChrome(chrome, showsNote);
    // Reading layout until the note is in edit mode; the editor layout also mirrors a popped-out note read-only.
    const bool editorLayout = c.draft.isEditorLayout();
    const LiveDraft& draft = c.session.draft();
    if (!showsNote && c.lib.docs().isEmpty() && !c.lib.lastScanCompleted() && c.vaultRoot()) {
        // The vault is still being read (a restored tab's note is not known yet): "No notes yet" would say it
        // is empty.
        m_page->showEmpty(QString(), false);
    } else if (!showsNote) {
        const auto state = ReaderEmptyState::resolve(false, c.lib.search(), !c.lib.docs().isEmpty());
        m_page->showEmpty(ReaderEmptyState::text(state), state == ReaderEmptyState::Case::selectNote);
    } else if (doc->isDamaged) {
        // The key is held but the note does not open: its recovery page, until a rescan finds it readable.
        m_page->showPage(QStringLiteral("damaged:") + doc->path, [&] {
            return new DamagedNoteRecoveryView(
                doc->path, doc->title, vaultcrypto::VaultCryptoSession::current(),
                [](const QString&) { VaultChangeSequence::announce(); }, m_scheme);
        });
    } else if (doc->isLocked) {
        m_page->showPage(
            QStringLiteral("locked:") + doc->path, [&] { return new LockedNoteReaderView(doc->title, m_scheme); });
    } else if (editorLayout && draft.seeded) {
        const NoteBody& body = c.lib.noteBody();
        m_page->setEditorProvenance(body.origin == doc->path ? body.provenance : ProvenanceIndex::empty());
        m_page->showEditor(
            doc->path, draft.text, c.session.mainWindowEditable(), c.vaultRoot().value_or(QString()), c.lib.docs());
    } else {
        const bool loaded
            = NoteSaveGuard::decideOrigin(c.lib.noteBody().origin, doc->path) == NoteSaveGuard::OriginDecision::allowed;
        m_page->showReader(
            doc->path, loaded ? c.lib.noteBody().text : QString(), c.draft.find().model(), c.vaultRoot());
    }
    c.draft.layoutShown(editorLayout);
    if (!chrome) {
        m_header->setInputs({});
        m_tags->setTags({});
        m_panel->setInputs({});
        m_projectMap->hide();
        m_backlinks->setEntry(0, {});
        refreshFooter();
        return;
    }
    // Stamps only of this note's own loaded text: none while its body has not arrived.
    const auto stamps = NotePropertiesModel::stamps(c.draft.openDocRawText(*doc));
    const auto edited = NotePropertiesModel::editedLine(
        stamps.updated, stamps.editedBy, doc->modified, QDateTime::currentDateTimeUtc());
    NoteHeaderView::Inputs in;
    const FolderIconState icons = c.lib.folderIcons();
    in.crumbs = NoteBreadcrumbModel::crumbs(
        doc->folder, doc->title, [icons](const QString& f) { return icons.icon(f); }, doc->icon);
    in.editedLine = edited ? std::optional<QString>(edited->text) : std::nullopt;
    in.agentDot = edited && edited->byAgent;
    in.isPropertiesOpen = m_rightPanel == NoteRightPanel::properties;
    in.onOpenFolder = [this](const QString& f) { emit folderRequested(f); };
    in.onToggleProperties = [this] {
        m_rightPanel = NoteRightPanelSwitch::propertiesButton(m_rightPanel);
        refresh();
    };
    const QString id = doc->path;
    in.pinMenuItem = c.lib.pinMenuItem(id);
    in.onTogglePin = [&c, id] { c.lib.togglePin(id); };
    m_header->setInputs(in);
    m_titleHeader->setNote(*doc, NoteTitleHeaderModel::layout(c.session.mainWindowEditable(), draft.seeded),
        draft.seeded ? draft.editTitle : doc->title);
    m_tags->setVocabulary(c.lib.tagVocabulary());
    // The draft's tags once seeded: the field is emptied while a note cannot be shown (a relock), and the draft
    // kept over the lock came back to an empty field.
    const QStringList& tags = draft.seeded ? draft.editTags : doc->tags;
    if (m_tags->tags() != tags)
        m_tags->setTags(tags);
    refreshTools(*doc);
    refreshFooter();
}

void NotePageHost::refreshTools(const VaultDoc& doc)
{
    Context& c = *m_context;
    const auto root = c.vaultRoot();
    const bool reading = !c.draft.isEditorLayout();
    const LiveDraft& draft = c.session.draft();
    const QString liveText = draft.seeded ? draft.composedBody() : c.lib.noteBody().text;
    ReaderToolbarView::Inputs ti {ReaderToolbarPlan::forNote(doc.path, doc.folder, draft.transcriptTail.has_value(),
                                      c.tools.hasMoveMenu(doc), root),
        {}, TranscriptRender::copyText(liveText), ReaderToolbarPlan::copyPathText(doc.path, root, QDir::homePath())};
    for (const QString& f : c.tools.moveDestinations(doc))
        ti.moveDestinations.append({f, FolderDisplayName::title(f)});
    m_toolbar->setInputs(ti);
    // Reading: the pills; editing: the tags editor.
    m_tagsRegion->setNote(doc, reading);
    m_tagsEditorGroup->setVisible(!reading);
    if (!reading)
        TagsRegionView::prepareTagsEditor(*m_tags, c.lib);
    const bool map = ProjectMapSectionModel::shows(doc, reading);
    m_projectMap->setVisible(map);
    if (map)
        m_projectMap->setModel(ProjectMapSectionModel::build(doc, c.lib.docs()));
    // The count and the list come from one index, by the one link rule (titles, paths, aliases): the caption's
    // title search missed aliases, and rows read from the graph went missing after an unlock.
    const auto backlinks = c.links.entry(doc, root);
    const auto& rows = backlinks.rows;
    m_backlinks->setEntry(backlinks.count, rows);
    NoteRightPanelHost::Inputs pi;
    pi.panel = m_rightPanel;
    pi.doc = doc;
    pi.folderEmoji = c.lib.folderIcons().icon(doc.folder);
    pi.backlinks = rows;
    pi.rawText = c.draft.openDocRawText(doc);
    pi.transcriptTail = draft.transcriptTail;
    m_panel->setInputs(pi, true);
}

void NotePageHost::refreshFooter()
{
    Context& c = *m_context;
    const auto doc = c.lib.selected();
    // Only the note's own text has its figures: another note's, or none read yet ("0 words"), would misstate it.
    // A read again of the text shown keeps them until it is in.
    if (doc && c.lib.noteBody().origin != doc->path)
        m_footerCaption->setCaptionWhileLoading(c.footer.caption(*doc, c.lib));
    else
        m_footerCaption->setCaption(doc ? c.footer.caption(*doc, c.lib) : NoteFooterCaption {});
}

} // namespace tollvane
