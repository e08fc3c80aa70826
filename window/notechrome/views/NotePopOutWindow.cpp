#include "window/notechrome/views/NotePopOutWindow.h"
#include "design/Brand.h"
#include "design/Pal.h"
#include "design/QuietPal.h"
#include "editor/textview/DropAwareTextView.h"
#include "editor/textview/MarkdownTextView.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"
#include "vault/VaultLocation.h"
#include "vault/browser/VaultBrowserModel.h"
#include "vault/folders/SidebarStateStore.h"
#include "window/notechrome/LibraryCopy.h"
#include "window/notechrome/NotePopOut.h"
#include "window/notechrome/views/NoteEditorWikilinks.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tollvane {

namespace {

QString realPath(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

std::optional<QString> vaultRoot()
{
    return VaultLocation::root();
}

} // namespace

NotePopOutWindow::NotePopOutWindow(const QString& vaultRelativePath, ColorScheme scheme, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_path(vaultRelativePath)
    , m_scheme(scheme)
    , m_sidebarStore(std::make_unique<SidebarStateStore>(UserDefaults::standard()))
    , m_lib(std::make_unique<VaultBrowserModel>(*m_sidebarStore))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("notePopOut"));
    resize(defaultWidth, defaultHeight);
    const Pal pal(scheme);
    setAutoFillBackground(true);
    QPalette p = quietWidgetPalette(scheme);
    p.setColor(QPalette::Window, pal.paper);
    setPalette(p);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    m_title = new QLabel(m_path, this);
    m_title->setWordWrap(true);
    QFont tf = m_title->font();
    tf.setPointSizeF(20);
    tf.setWeight(QFont::Black);
    m_title->setFont(tf);
    header->addWidget(m_title, 1);
    m_refusal = new QLabel(this);
    m_refusal->setWordWrap(true);
    m_refusal->setMaximumWidth(320);
    m_refusal->setStyleSheet(QStringLiteral("background: %1; color: %2; padding: 7px 12px; border-radius: 9px")
                                 .arg(Brand::coral().name(), Brand::ink().name()));
    m_refusal->hide();
    header->addWidget(m_refusal);
    m_save = new QPushButton(LibraryCopy::text("library.reader.save", "Save"), this);
    m_save->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 2px solid %2; "
                                         "border-radius: 10px; padding: 8px 16px; font-weight: 900 }")
                              .arg(Brand::yellow().name(), Brand::ink().name()));
    m_save->setShortcut(QKeySequence::Save);
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    header->addWidget(m_save, 0, Qt::AlignTop);
    column->addLayout(header);

    m_content = new QStackedWidget(this);
    m_missing = new QLabel(
        LibraryCopy::text("library.pop_out.missing_note", "That note isn't in your vault any more."), m_content);
    m_missing->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_missing->setFont([&] {
        QFont f = m_missing->font();
        f.setPointSizeF(13);
        f.setWeight(QFont::DemiBold);
        return f;
    }());
    QPalette mp = m_missing->palette();
    mp.setColor(QPalette::WindowText, pal.soft);
    m_missing->setPalette(mp);
    // The note page's editor, as the page sets it up but with no link, drag, find or drop handlers of a page.
    m_editor = new MarkdownTextView(m_content);
    m_editor->setObjectName(QStringLiteral("popOutEditor"));
    m_editor->setPageLayout(EditorMeasure::Mode::page);
    m_editor->setColorScheme(scheme);
    m_editor->textView().state().emptyBlockHintText = QStringLiteral("Type '/' for commands");
    m_editor->textView().state().showsHintInEveryEmptyBlock = false;
    m_editor->textView().state().showsHeadingGutterMarker = false;
    m_editor->textView().setFrameShape(QFrame::NoFrame);
    m_editor->setVaultRoot(vaultRoot().value_or(QString()));
    m_editor->setEditable(true);
    m_content->addWidget(m_missing);
    m_content->addWidget(m_editor);
    column->addWidget(m_content, 1);
    connect(m_editor, &MarkdownTextView::textEdited, this, [this] {
        if (m_saveRefusal) {
            m_saveRefusal.reset();
            refresh();
        }
    });

    // Links resolve through the model's one index; its new tables restyle them.
    auto& links = VaultWikilinkTargets::of(*m_lib);
    m_editor->setWikilinks(std::make_shared<NoteEditorWikilinks>(links));
    connect(&links, &VaultWikilinkTargets::changed, this,
        [this, &links] { m_editor->setWikilinks(std::make_shared<NoteEditorWikilinks>(links)); });
    connect(m_lib.get(), &VaultBrowserModel::docsChanged, this, [this] {
        // The vault's notes, for the editor's link completion and the links it styles.
        m_editor->setVaultDocs(m_lib->docs());
        resolveSelectionIfNeeded();
        refresh();
    });
    connect(m_lib.get(), &VaultBrowserModel::selectionChanged, this, [this] { refresh(); });
    connect(m_lib.get(), &VaultBrowserModel::noteBodyChanged, this, [this] { seedDraftIfNeeded(); });
    refresh();
}

NotePopOutWindow::~NotePopOutWindow()
{
    if (m_registered)
        NotePopOutRegistry::shared().release(m_path, false);
}

NotePopOutWindow* NotePopOutWindow::find(const QString& path)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<NotePopOutWindow*>(w); window && window->m_path == path && !window->m_closing)
            return window;
    return nullptr;
}

NotePopOutWindow* NotePopOutWindow::open(const QString& path, ColorScheme scheme)
{
    NotePopOutWindow* window = find(path);
    if (!window)
        window = new NotePopOutWindow(path, scheme);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void NotePopOutWindow::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (!m_opened) {
        m_opened = true;
        openTargetNote();
    }
}

void NotePopOutWindow::openTargetNote()
{
    NotePopOutRegistry::shared().insert(m_path);
    m_registered = true;
    m_target = NotePopOut::absoluteURL(m_path, vaultRoot());
    if (m_target)
        m_lib->setSelectedID(m_target);
    m_lib->reload();
}

bool NotePopOutWindow::selectionIsTarget() const
{
    const auto& selected = m_lib->selectedID();
    if (!selected || !m_target)
        return false;
    return NotePopOut::acceptsSelection(selected, m_target)
        || realPath(*selected) == realPath(*m_target);
}

std::optional<QString> NotePopOutWindow::targetPath() const
{
    if (!selectionIsTarget() || !m_lib->selected())
        return std::nullopt;
    return m_lib->selectedID();
}

void NotePopOutWindow::resolveSelectionIfNeeded()
{
    if (targetPath() || !m_target)
        return;
    // The model's own pick of another note is never this window's note: find the target by its real path.
    const QString key = realPath(*m_target);
    for (const VaultDoc& doc : m_lib->docs()) {
        if (realPath(doc.path) == key) {
            m_lib->setSelectedID(doc.path);
            m_lib->loadBody();
            return;
        }
    }
}

void NotePopOutWindow::seedDraftIfNeeded()
{
    const auto path = targetPath();
    if (m_seeded || !path)
        return;
    const NoteBody& body = m_lib->noteBody();
    if (m_lib->noteBodyUnreadable())
        return;
    if (NoteSaveGuard::decideOrigin(body.origin, path) != NoteSaveGuard::OriginDecision::allowed)
        return;
    m_editor->setNotePath(path);
    m_editor->setText(body.text);
    m_draftOrigin = *body.origin;
    m_lastSeenBody = body.text;
    m_seeded = true;
    refresh();
}

bool NotePopOutWindow::draftIsDirty() const
{
    return targetPath() && m_seeded && m_editor->text() != m_lastSeenBody;
}

void NotePopOutWindow::save(std::function<void(NoteSaveResultPolicy::Presentation)> then)
{
    const auto path = targetPath();
    const auto doc = m_lib->selected();
    if (!path || !doc || !m_seeded)
        return;
    const QString text = m_editor->text();
    // The body the draft was seeded from (or last saved): a change made outside since then is refused, not lost.
    m_lib->saveEdit(text, doc->title, doc->tags, m_draftOrigin, m_lastSeenBody,
        [self = QPointer<NotePopOutWindow>(this), text, then](NoteSaveResultPolicy::Presentation result) {
            if (!self)
                return;
            self->m_saveRefusal = result.refusal;
            if (result.saved) {
                self->m_lastSeenBody = text;
                self->m_closeRefused = false;
            }
            self->refresh();
            if (then)
                then(result);
        });
}

void NotePopOutWindow::closeEvent(QCloseEvent* event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    if (m_closeSaving) {
        event->ignore(); // the save of the first close decides
        return;
    }
    if (!draftIsDirty()) {
        m_closing = true;
        NotePopOutRegistry::shared().release(m_path, false);
        m_registered = false;
        event->accept();
        return;
    }
    if (m_closeRefused) {
        // Closed again over a refused save: the text goes into a note of its own beside the target.
        const auto root = vaultRoot();
        const auto doc = m_lib->selected();
        if (root && doc
            && LiveDraftFlush::keepBeside(m_editor->text(), doc->title, doc->tags, doc->path, *root)) {
            m_closing = true;
            NotePopOutRegistry::shared().release(m_path, false);
            m_registered = false;
            event->accept();
            return;
        }
        event->ignore();
        return;
    }
    event->ignore();
    const NotePopOut::ClosePlan plan = NotePopOutRegistry::shared().release(m_path, true);
    m_registered = false;
    if (!plan.saveDraft)
        return;
    m_closeSaving = true;
    save([self = QPointer<NotePopOutWindow>(this)](NoteSaveResultPolicy::Presentation result) {
        if (!self)
            return;
        self->m_closeSaving = false;
        if (NotePopOut::afterCloseSave(result) == NotePopOut::CloseStep::closeNow) {
            self->m_closing = true;
            self->close();
            return;
        }
        // Stay open with the refusal shown; the window is still this note's editor.
        self->m_closeRefused = true;
        NotePopOutRegistry::shared().insert(self->m_path);
        self->m_registered = true;
    });
}

void NotePopOutWindow::refresh()
{
    const auto path = targetPath();
    const auto doc = path ? m_lib->selected() : std::nullopt;
    m_title->setText(doc ? doc->title : m_path);
    setWindowTitle(doc ? doc->title : m_path);
    m_save->setEnabled(doc.has_value());
    m_content->setCurrentWidget(doc ? static_cast<QWidget*>(m_editor) : m_missing);
    m_refusal->setVisible(m_saveRefusal.has_value());
    if (m_saveRefusal)
        m_refusal->setText(LibraryCopy::saveRefusedMessage(*m_saveRefusal));
}

} // namespace tollvane
