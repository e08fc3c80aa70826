#include "window/composer/views/NewNoteComposerPage.h"
#include "foundation/OffMainThread.h"
#include "reader/ImageEmbedCache.h"
#include "window/sidebar/views/LibraryPages.h"
#include "window/sidebar/views/LibrarySheets.h"

#include "design/Brand.h"
#include "design/L10n.h"
#include "design/Pal.h"
#include "design/QuietPal.h"
#include "editor/textview/MarkdownTextView.h"
#include "platform/settings/UserDefaults.h"
#include "vault/TagVocabulary.h"
#include "vault/VaultLocation.h"
#include "vault/browser/VaultBrowserModel.h"
#include "vault/folders/CustomNotebookStore.h"
#include "window/composer/NewNoteComposerSession.h"
#include "window/notechrome/views/NoteEditorWikilinks.h"
#include "window/notechrome/views/NoteChromeViews.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace tollvane {

namespace {

QString library(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Library"), QString::fromUtf8(english));
}

QString css(const QColor& c)
{
    return c.name(QColor::HexArgb);
}

QFont systemFont(double points, QFont::Weight weight)
{
    QFont f;
    f.setPointSizeF(points);
    f.setWeight(weight);
    return f;
}

// Where the first typed character appears in a 784-wide page editor: its leading inset and the line padding.
constexpr int kPlaceholderLeading = 64 + 5;
constexpr int kPlaceholderTop = 4;
constexpr int kColumnWidth = 784;

} // namespace

NewNoteComposerPage::NewNoteComposerPage(
    NewNoteComposerSession& session, VaultBrowserModel& lib, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_lib(lib)
    , m_scheme(scheme)
{
    setObjectName(QStringLiteral("newNotePage"));
    // Fields and lists without colours of their own (the tag field) read in the appearance; the page's face stays.
    QPalette pp = quietWidgetPalette(scheme);
    pp.setColor(QPalette::Window, palette().color(QPalette::Window));
    setPalette(pp);
    build();
    connect(&m_session, &NewNoteComposerSession::changed, this, &NewNoteComposerPage::refresh);
    // A hidden page takes the vault's notes when it comes to the front, not at every change.
    const auto notesChanged = [this] {
        if (isVisible())
            takeVaultDocs();
        else
            m_docsStale = true;
    };
    connect(&m_lib, &VaultBrowserModel::docsChanged, this, notesChanged);
    // The links resolve through the vault's shared index, which lands after the notes.
    connect(&VaultWikilinkTargets::of(m_lib), &VaultWikilinkTargets::changed, this, notesChanged);
    useVaultLinkRule();
    refresh();
}

void NewNoteComposerPage::takeVaultDocs()
{
    m_docsStale = false;
    m_editor->setVaultDocs(m_lib.docs());
    useVaultLinkRule();
}

void NewNoteComposerPage::showEvent(QShowEvent* event)
{
    if (m_docsStale)
        takeVaultDocs();
    QWidget::showEvent(event);
    // What is typed right after the page opens goes into the note, not to the button that opened it.
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !isAncestorOf(focused)) {
        if (m_title->text().isEmpty())
            m_title->setFocus(Qt::OtherFocusReason);
        else
            m_editor->textView().setFocus(Qt::OtherFocusReason);
    }
}

NewNoteComposerPage::~NewNoteComposerPage() = default;

void NewNoteComposerPage::useVaultLinkRule()
{
    // The note page's rule (title, path, the text before "|" and "#"), so a link here opens the note it will
    // open once saved. Built when the notes change, not on every keystroke's refresh.
    m_editor->setWikilinks(std::make_shared<NoteEditorWikilinks>(VaultWikilinkTargets::of(m_lib)));
}

void NewNoteComposerPage::build()
{
    const Pal pal(m_scheme);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, pal.paper);
    setPalette(p);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    // Top bar: the filing indicator, then the actions at the trailing end of the centred column.
    auto* barHost = new QHBoxLayout;
    barHost->setContentsMargins(84, 26, 84, 0);
    auto* barColumn = new QWidget(this);
    barColumn->setMaximumWidth(kColumnWidth);
    auto* bar = new QHBoxLayout(barColumn);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(10);
    m_filing = new QWidget(barColumn);
    m_filing->setObjectName(QStringLiteral("newNoteFiling"));
    auto* filingRow = new QHBoxLayout(m_filing);
    filingRow->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar(m_filing);
    spinner->setRange(0, 0);
    spinner->setFixedSize(16, 16);
    spinner->setTextVisible(false);
    filingRow->addWidget(spinner);
    auto* filingText = new QLabel(library("library.new_note.filing", "Filing…"), m_filing);
    filingText->setFont(systemFont(12.5, QFont::DemiBold));
    filingText->setStyleSheet(QStringLiteral("color: %1").arg(css(pal.soft)));
    filingRow->addWidget(filingText);
    bar->addWidget(m_filing);
    bar->addStretch(1);
    m_cancel = new QPushButton(library("library.common.cancel", "Cancel"), barColumn);
    m_cancel->setObjectName(QStringLiteral("newNoteCancel"));
    m_cancel->setFlat(true);
    m_cancel->setCursor(Qt::PointingHandCursor);
    m_cancel->setFont(systemFont(13.5, QFont::Bold));
    m_cancel->setStyleSheet(QStringLiteral("QPushButton { color: %1; padding: 9px 14px; border: none; }").arg(css(pal.soft)));
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_session.cancel(); });
    bar->addWidget(m_cancel);
    m_save = new QPushButton(library("library.new_note.save", "Save note"), barColumn);
    m_save->setObjectName(QStringLiteral("newNoteSave"));
    m_save->setCursor(Qt::PointingHandCursor);
    m_save->setFont(systemFont(14, QFont::Black));
    m_save->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 2px solid %1; border-radius: 11px;"
                                         " padding: 9px 16px; } QPushButton:disabled { color: %3; background: %4; border-color: %3; }")
                              .arg(css(Brand::ink()), css(Brand::yellow()), css(QColor(Brand::ink().red(), Brand::ink().green(),
                                                                                Brand::ink().blue(), 128)),
                                  css(QColor(Brand::yellow().red(), Brand::yellow().green(), Brand::yellow().blue(), 128))));
    connect(m_save, &QPushButton::clicked, this, [this] { m_session.save(); });
    bar->addWidget(m_save);
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | key), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { m_session.save(); });
    }
    barHost->addStretch(1);
    barHost->addWidget(barColumn, 100);
    barHost->addStretch(1);
    page->addLayout(barHost);

    // Body: the header region above the editor region, in the centred column.
    auto* bodyHost = new QHBoxLayout;
    bodyHost->setContentsMargins(84, 12, 84, 0);
    auto* column = new QWidget(this);
    column->setMaximumWidth(kColumnWidth);
    auto* header = new QVBoxLayout(column);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(12);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    auto* badge = new QLabel(QStringLiteral("✎"), column);
    badge->setObjectName(QStringLiteral("newNoteBadge"));
    badge->setFixedSize(26, 26);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFont(systemFont(11, QFont::Black));
    badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border: 2px solid %1; border-radius: 8px;")
                             .arg(css(Brand::ink()), css(Brand::yellow())));
    titleRow->addWidget(badge);
    auto* pageTitle = new QLabel(library("library.new_note.title", "New note"), column);
    pageTitle->setFont(systemFont(18, QFont::ExtraBold));
    pageTitle->setStyleSheet(QStringLiteral("color: %1").arg(css(pal.ink)));
    titleRow->addWidget(pageTitle);
    titleRow->addStretch(1);
    header->addLayout(titleRow);

    m_title = new QLineEdit(column);
    m_title->setObjectName(QStringLiteral("newNoteTitle"));
    m_title->setFrame(false);
    m_title->setPlaceholderText(library("library.new_note.title_placeholder", "Untitled"));
    m_title->setFont(systemFont(30, QFont::DemiBold));
    m_title->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: transparent; }").arg(css(pal.ink)));
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString& t) { m_session.setTitle(t); });
    header->addWidget(m_title);

    auto* properties = new QHBoxLayout;
    properties->setSpacing(10);
    m_destination = new QPushButton(column);
    m_destination->setObjectName(QStringLiteral("newNoteDestination"));
    m_destination->setCursor(Qt::PointingHandCursor);
    m_destination->setToolTip(library("library.new_note.destination_label", "Destination"));
    m_destination->setFont(systemFont(12, QFont::ExtraBold));
    m_destination->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 2px solid %3; border-radius: 9px;"
                                                " padding: 7px 11px; }")
                                     .arg(css(pal.ink), css(pal.panel), css(pal.keyline)));
    m_destination->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_destination, &QPushButton::clicked, this, &NewNoteComposerPage::openFolderPicker);
    properties->addWidget(m_destination);
    auto* tagGroup = new QWidget(column);
    tagGroup->setToolTip(library("library.new_note.tags_label", "Tags"));
    auto* tagRow = new QHBoxLayout(tagGroup);
    tagRow->setContentsMargins(0, 0, 0, 0);
    tagRow->setSpacing(6);
    auto* tagIcon = new QLabel(QStringLiteral("#"), tagGroup);
    tagIcon->setFont(systemFont(11, QFont::DemiBold));
    tagIcon->setStyleSheet(QStringLiteral("color: %1").arg(css(pal.soft)));
    tagRow->addWidget(tagIcon);
    m_tags = new TagTokenField(tagGroup);
    m_tags->setScheme(m_scheme);
    m_tags->field()->setPlaceholderText(library("library.edit.tags_placeholder", "Add a tag"));
    connect(m_tags, &TagTokenField::tagsEdited, this, [this](const QStringList& tags) {
        if (!m_applying)
            m_session.setTags(tags);
    });
    connect(m_tags->field(), &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!m_applying)
            m_session.setTagText(text);
    });
    tagRow->addWidget(m_tags, 1);
    properties->addWidget(tagGroup, 1);
    header->addLayout(properties);
    // Suggestions reflect the vault as it is when the page is made; a large vault's tags are gathered off the main
    // thread (a page made over a million notes, for a new appearance, waited most of a second for them).
    OffMainThread::onPool<QStringList>(
        m_tags, [docs = m_lib.docs()] { return TagVocabulary::derive(docs); },
        [tags = QPointer<TagTokenField>(m_tags)](QStringList vocabulary) {
            if (tags)
                tags->setVocabulary(vocabulary);
        });

    m_banner = new QWidget(column);
    m_banner->setObjectName(QStringLiteral("newNoteSaveBanner"));
    auto* bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(0, 0, 0, 0);
    bannerRow->setSpacing(10);
    m_bannerLines = new QVBoxLayout;
    m_bannerLines->setSpacing(2);
    bannerRow->addLayout(m_bannerLines);
    bannerRow->addStretch(1);
    m_retry = new QPushButton(library("library.error.new_note_save_retry", "Retry"), m_banner);
    m_retry->setObjectName(QStringLiteral("newNoteSaveRetry"));
    m_retry->setCursor(Qt::PointingHandCursor);
    connect(m_retry, &QPushButton::clicked, this, [this] { m_session.retry(); });
    bannerRow->addWidget(m_retry, 0, Qt::AlignTop);
    m_banner->hide();
    header->addWidget(m_banner);

    m_editor = new MarkdownTextView(column);
    m_editor->setObjectName(QStringLiteral("newNoteEditor"));
    m_editor->setColorScheme(m_scheme);
    DropAwareTextView& view = m_editor->textView();
    view.state().emptyBlockHintText = QStringLiteral("Type '/' for commands");
    view.state().showsHintInEveryEmptyBlock = false;
    view.state().showsHeadingGutterMarker = false;
    view.setFrameShape(QFrame::NoFrame); // the page draws no box around the text
    connect(m_editor, &MarkdownTextView::filesDropped, this,
        [this](EditorFileDrop* drop) { drop->answer(onFileDrop && onFileDrop(drop->urls(), drop->index())); });
    m_editor->setEmbedImages([cache = std::make_shared<ReaderImageEmbedCache<QImage>>(ReaderImageEmbedDecode::makeCache())](
                                 const QString& path) { return cache->image(QUrl::fromLocalFile(path)); });
    m_editor->setPageLayout(EditorMeasure::Mode::page);
    m_editor->setFoldMemoryKey(std::nullopt);
    m_editor->setEditable(true);
    connect(m_editor, &MarkdownTextView::wikilinkOpenRequested, this, [this](const QString& path, bool) {
        if (onOpenWikilink)
            onOpenWikilink(path);
    });
    connect(m_editor, &MarkdownTextView::textEdited, this, [this](const QString& text) {
        if (!m_applying)
            m_session.setText(text);
        m_placeholder->setVisible(text.isEmpty());
    });
    m_placeholder = new QLabel(library("library.new_note.placeholder", "Jot down a thought, idea, or to-do…"), m_editor);
    m_placeholder->setObjectName(QStringLiteral("newNotePlaceholder"));
    m_placeholder->setFont(systemFont(16, QFont::Normal));
    m_placeholder->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(pal.soft)));
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_placeholder->move(kPlaceholderLeading, kPlaceholderTop);
    m_placeholder->adjustSize();
    header->addWidget(m_editor, 1);
    // The editor's own Return handling would take Ctrl+Return before the shortcut sees it.
    m_editor->textView().installEventFilter(this);
    m_title->installEventFilter(this);

    bodyHost->addStretch(1);
    bodyHost->addWidget(column, 100);
    bodyHost->addStretch(1);
    page->addLayout(bodyHost, 1);
}

bool NewNoteComposerPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool saveKeys = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & Qt::ControlModifier);
        if (saveKeys) {
            if (event->type() == QEvent::KeyPress)
                m_session.save();
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void NewNoteComposerPage::refresh()
{
    m_applying = true;
    m_editor->setVaultRoot(VaultLocation::root().value_or(QString()));
    m_editor->setVaultDocs(m_lib.docs());
    if (m_editor->text() != m_session.text())
        m_editor->setText(m_session.text());
    if (m_title->text() != m_session.title())
        m_title->setText(m_session.title());
    if (m_tags->tags() != m_session.tags())
        m_tags->setTags(m_session.tags());
    if (m_tags->field()->text() != m_session.tagText())
        m_tags->field()->setText(m_session.tagText());
    m_destination->setText(NewNoteFolders::buttonTitle(m_session.destination()) + QStringLiteral("  ▾"));
    m_placeholder->setVisible(m_session.text().isEmpty());
    m_filing->setVisible(m_session.saving());
    m_save->setEnabled(m_session.canSave());
    rebuildBannerLines();
    m_retry->setEnabled(!m_session.saving());
    m_applying = false;
}

void NewNoteComposerPage::rebuildBannerLines()
{
    while (QLayoutItem* item = m_bannerLines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto& banner = m_session.banner();
    m_banner->setVisible(banner.has_value());
    if (!banner)
        return;
    // One label per line, by position: two equal lines are both shown.
    auto* lines = new SaveBannerLines(banner->lines, m_banner);
    for (int i = 0; i < lines->labels().size(); ++i)
        lines->labels()[i]->setObjectName(QStringLiteral("newNoteSaveBannerLine%1").arg(i));
    m_bannerLines->addWidget(lines);
    lines->show();
}

QStringList NewNoteComposerPage::bannerLines() const
{
    QStringList out;
    for (int i = 0; i < m_bannerLines->count(); ++i)
        if (auto* lines = qobject_cast<SaveBannerLines*>(m_bannerLines->itemAt(i)->widget()))
            for (const QLabel* label : lines->labels())
                out << label->text();
    return out;
}

FolderSavePicker* NewNoteComposerPage::folderPicker() const
{
    return static_cast<FolderSavePicker*>(m_picker.data());
}

void NewNoteComposerPage::openFolderPicker()
{
    if (m_popover)
        return;
    auto* frame = new QFrame(this, Qt::Popup);
    frame->setObjectName(QStringLiteral("newNoteFolderPopover"));
    frame->setAttribute(Qt::WA_DeleteOnClose);
    const Pal pal(m_scheme);
    frame->setStyleSheet(QStringLiteral("#newNoteFolderPopover { background: %1; border: 2px solid %2; border-radius: 9px; }")
                             .arg(css(pal.panel), css(pal.keyline)));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(8, 8, 8, 8);
    const NewNoteDestination current = m_session.destination();
    const std::optional<QString> selection = current.kind == NewNoteDestination::Case::folder
        ? std::optional(current.folderName)
        : std::nullopt;
    // The popover closes on the next turn: the click that chose is still being delivered to its row.
    const auto closeLater = [frame] { QTimer::singleShot(0, frame, &QWidget::close); };
    auto* picker = new FolderSavePicker(m_scheme, m_folders.tree(m_lib), selection,
        [this, closeLater](const std::optional<QString>& folder) {
            m_session.setDestination(folder ? NewNoteDestination::folder(*folder) : NewNoteDestination::automatic());
            closeLater();
        },
        [this, closeLater](const std::optional<QString>& parent, const QString& name) -> std::optional<QString> {
            const NewNoteFolders::Created created = NewNoteFolders::createInline(
                parent, name, CustomNotebookStore::shared(), [this] { m_lib.reload(); });
            if (created.refusal)
                return created.refusal;
            m_session.setDestination(NewNoteDestination::folder(created.identity));
            closeLater();
            return std::nullopt;
        },
        frame);
    picker->setMinimumWidth(240);
    column->addWidget(picker);
    m_picker = picker;
    m_popover = frame;
    frame->move(m_destination->mapToGlobal(QPoint(0, m_destination->height() + 4)));
    frame->show();
}

} // namespace tollvane
