#include "window/notepage/views/NotePageViews.h"

#include "design/Brand.h"
#include "design/L10n.h"
#include "design/Pal.h"
#include "design/QuietPal.h"
#include "editor/textview/MarkdownDropOverlay.h"
#include "markdown/NoteBlockParser.h"
#include "platform/settings/UserDefaults.h"
#include "reader/ImageEmbedCache.h"
#include "reader/ReaderStretch.h"
#include "reader/views/ReaderStretchView.h"
#include "vault/browser/BrowserWork.h"
#include "vault/notes/AttachmentPlan.h"
#include "vault/notes/NoteOpeningPane.h"
#include "window/chrome/views/ChromeSymbols.h"
#include "window/notechrome/LibraryCopy.h"
#include "window/notechrome/views/NoteEditorWikilinks.h"
#include "window/notereader/views/NoteReaderView.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

namespace tollvane {

namespace {

QString css(const QColor& c)
{
    return c.name(QColor::HexArgb);
}

QString library(const char* key, const char* english)
{
    return LibraryCopy::text(key, english);
}

// The find bar's magnifier, drawn as strokes at the size of a 12-point bold glyph: the text glyph it replaces
// came out a few pixels tall.
class FindGlass : public QWidget {
public:
    FindGlass(const QColor& color, QWidget* parent)
        : QWidget(parent)
        , m_color(color)
    {
        QFont glyph = font();
        glyph.setPointSizeF(12);
        glyph.setBold(true);
        m_size = QFontInfo(glyph).pixelSize();
        setFixedSize(m_size, m_size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        ChromeSymbols::paint(p, QStringLiteral("magnifyingglass"), rect(), m_color, m_size);
    }

private:
    QColor m_color;
    int m_size = 16;
};

// A find bar button: its symbol drawn at an 11-point bold glyph's size and centred, where the text glyphs stood
// a few pixels tall, each at its own height.
class FindSymbolButton : public QToolButton {
public:
    FindSymbolButton(QString symbol, bool flipped, const QColor& ink, const QColor& faint, QWidget* parent)
        : QToolButton(parent)
        , m_symbol(std::move(symbol))
        , m_flipped(flipped)
        , m_ink(ink)
        , m_faint(faint)
    {
        QFont glyph = font();
        glyph.setPointSizeF(11);
        glyph.setBold(true);
        m_size = QFontInfo(glyph).pixelSize();
    }
    QSize sizeHint() const override { return {m_size + 8, m_size + 4}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QRectF box(QPointF(width() / 2.0 - m_size / 2.0, height() / 2.0 - m_size / 2.0), QSizeF(m_size, m_size));
        if (m_flipped) {
            // chevron.up is chevron.down upside down, about the box's middle.
            p.translate(0, box.center().y() * 2);
            p.scale(1, -1);
        }
        ChromeSymbols::paint(p, m_symbol, box, isEnabled() ? m_ink : m_faint, m_size);
    }

private:
    QString m_symbol;
    bool m_flipped;
    QColor m_ink;
    QColor m_faint;
    int m_size = 15;
};

} // namespace

// --- find bar

NoteFindBarView::NoteFindBarView(ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("findBar"));
    const Pal pal(scheme);
    setAttribute(Qt::WA_StyledBackground);
    // A style sheet on the bar draws its field by the sheet, not by the page's palette: the field's colours are
    // in the sheet too.
    setStyleSheet(QStringLiteral("#findBar { background: %1; border: 2px solid %2; border-radius: 10px }"
                                 "QToolButton { border: none; color: %3; font-weight: 700 }"
                                 "QLineEdit { background: transparent; color: %3; selection-background-color: %4; "
                                 "selection-color: %5 }")
                      .arg(css(pal.panel), css(pal.keyline), css(pal.ink), css(QuietPal(scheme).pond),
                          css(quietWidgetPalette(scheme).color(QPalette::HighlightedText))));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    row->addWidget(new FindGlass(pal.soft, this));
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("findField"));
    m_field->setFrame(false);
    m_field->setPlaceholderText(library("library.find.placeholder", "Find in note"));
    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!m_applying && onTyped)
            onTyped(text);
    });
    row->addWidget(m_field, 1);
    m_counter = new QLabel(this);
    m_counter->setMinimumWidth(52);
    m_counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_counter->setStyleSheet(QStringLiteral("color: %1; font-weight: 600").arg(css(pal.soft)));
    row->addWidget(m_counter);
    const auto button
        = [&](const QString& symbol, bool flipped, const char* key, const char* help, std::function<void()>* action) {
              auto* b = new FindSymbolButton(symbol, flipped, pal.ink, pal.faint, this);
              b->setToolTip(library(key, help));
              b->setAccessibleName(library(key, help));
              b->setCursor(Qt::PointingHandCursor);
              connect(b, &QToolButton::clicked, this, [action] {
                  if (*action)
                      (*action)();
              });
              row->addWidget(b);
              return b;
          };
    m_previous
        = button(QStringLiteral("chevron.down"), true, "library.find.previous_help", "Previous match", &onRetreat);
    m_next = button(QStringLiteral("chevron.down"), false, "library.find.next_help", "Next match", &onAdvance);
    m_close = button(QStringLiteral("xmark"), false, "library.find.close_help", "Close find", &onClose);
    setState(QString(), 0, 0);
}

void NoteFindBarView::setState(const QString& query, int current, int count)
{
    m_applying = true;
    if (m_field->text() != query)
        m_field->setText(query);
    m_applying = false;
    m_counter->setText(L10n::format(
        L10n::string(QStringLiteral("library.find.counter"), QStringLiteral("Library"), QStringLiteral("%d of %d")),
        {qint64(current), qint64(count)}));
    m_previous->setEnabled(count > 0);
    m_next->setEnabled(count > 0);
}

void NoteFindBarView::focusField()
{
    m_field->setFocus(Qt::ShortcutFocusReason);
}

bool NoteFindBarView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::ShortcutOverride) {
        // Escape and Return belong to the field, not to the window's shortcuts.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
            event->accept();
            return true;
        }
    }
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            const auto& step = key->modifiers() & Qt::ShiftModifier ? onRetreat : onAdvance;
            if (step)
                step();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            if (onClose)
                onClose();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- refusal cards

AutoSaveNoticeStackView::AutoSaveNoticeStackView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("autoSaveNotices"));
    m_cards = new QVBoxLayout(this);
    m_cards->setContentsMargins(18, 18, 18, 18);
    m_cards->setSpacing(8);
    hide();
}

void AutoSaveNoticeStackView::setNotices(const QList<AutoSaveRefusalNotice::Notice>& notices)
{
    while (QLayoutItem* item = m_cards->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& notice : notices) {
        auto* card = new QWidget(this);
        card->setObjectName(QStringLiteral("autoSaveNoticeCard"));
        card->setAttribute(Qt::WA_StyledBackground);
        card->setStyleSheet(QStringLiteral("#autoSaveNoticeCard { background: %1; border: 2px solid %2; "
                                           "border-radius: 12px }")
                                .arg(css(Brand::coral()), css(Brand::ink())));
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(14, 11, 14, 11);
        row->setSpacing(10);
        QString message = LibraryCopy::autoSaveRefusedNotice(notice.noteTitle, notice.refusal);
        if (notice.keptAs)
            message += QLatin1Char(' ')
                + library("library.autosave_notice.kept_as", "Your edits are in the note “%1”.")
                      .arg(notice.keptTitle.value_or(QFileInfo(*notice.keptAs).completeBaseName()));
        auto* text = new QLabel(message, card);
        text->setObjectName(QStringLiteral("noticeText"));
        text->setWordWrap(true);
        text->setStyleSheet(QStringLiteral("color: %1; font-weight: 600").arg(css(Brand::ink())));
        // The card is laid out from its hint, and a wrapped label's hint guesses a width of its own: at another
        // width the text was cut short. A fixed wrap width and the height the text needs at it.
        text->ensurePolished();
        const int wrapWidth = std::min(330, text->fontMetrics().horizontalAdvance(message) + 2);
        text->setFixedSize(wrapWidth, text->heightForWidth(wrapWidth));
        row->addWidget(text, 0, Qt::AlignTop);
        auto* dismiss = new QPushButton(library("library.recovered_banner.dismiss", "Dismiss"), card);
        dismiss->setObjectName(QStringLiteral("dismissNotice"));
        dismiss->setFlat(true);
        dismiss->setCursor(Qt::PointingHandCursor);
        QColor soft = Brand::ink();
        soft.setAlphaF(0.72);
        dismiss->setStyleSheet(
            QStringLiteral("QPushButton { border: none; color: %1; font-weight: 700 }").arg(css(soft)));
        const QString id = notice.id();
        connect(dismiss, &QPushButton::clicked, this, [this, id] {
            if (onDismiss)
                onDismiss(id);
        });
        if (notice.keptAs) {
            auto* open = new QPushButton(library("library.autosave_notice.open_kept", "Open"), card);
            open->setObjectName(QStringLiteral("openKeptNote"));
            open->setFlat(true);
            open->setCursor(Qt::PointingHandCursor);
            open->setStyleSheet(dismiss->styleSheet());
            connect(open, &QPushButton::clicked, this, [this, path = *notice.keptAs, id] {
                if (onOpenKept)
                    onOpenKept(path);
                if (onDismiss)
                    onDismiss(id);
            });
            row->addWidget(open, 0, Qt::AlignTop);
        }
        row->addWidget(dismiss, 0, Qt::AlignTop);
        m_cards->addWidget(card, 0, Qt::AlignRight);
    }
    setVisible(!notices.isEmpty());
}

QStringList AutoSaveNoticeStackView::texts() const
{
    QStringList out;
    for (QLabel* label : findChildren<QLabel*>(QStringLiteral("noticeText")))
        out.append(label->text());
    return out;
}

// --- the page body

NotePageView::NotePageView(ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_scheme(scheme)
    , m_keyHold(new EditorKeyHold(this))
{
    setObjectName(QStringLiteral("notePageBody"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_findBar = new NoteFindBarView(scheme, this);
    m_findBar->setMaximumWidth(720);
    m_findBar->hide();
    column->addWidget(m_findBar);
    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack, 1);
    m_readerScroll = new QScrollArea(m_stack);
    m_readerScroll->setObjectName(QStringLiteral("readerScroll"));
    m_readerScroll->setFrameShape(QFrame::NoFrame);
    m_readerScroll->setWidgetResizable(true);
    m_reader = buildReader();
    m_readerScroll->setWidget(m_reader);
    m_stack->addWidget(m_readerScroll);
    m_editorSlot = new QWidget(m_stack);
    auto* slot = new QVBoxLayout(m_editorSlot);
    slot->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_editorSlot);
    const Pal pal(scheme);
    m_empty = new QWidget(m_stack);
    m_empty->setObjectName(QStringLiteral("noteEmptyState"));
    auto* ev = new QVBoxLayout(m_empty);
    ev->setContentsMargins(0, 60, 0, 0);
    ev->setSpacing(16);
    m_emptyText = new QLabel(m_empty);
    m_emptyText->setAlignment(Qt::AlignHCenter);
    m_emptyText->setWordWrap(true);
    m_emptyText->setStyleSheet(QStringLiteral("color: %1; font-weight: 500").arg(css(pal.soft)));
    ev->addWidget(m_emptyText);
    m_emptyActions = new QWidget(m_empty);
    auto* actions = new QHBoxLayout(m_emptyActions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(10);
    actions->addStretch(1);
    const auto action = [&](const char* key, const char* english, std::function<void()> Hooks::*hook) {
        auto* b = new QPushButton(library(key, english), m_emptyActions);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: 700; padding: 8px 14px; background: %2; "
                                        "border: 2px solid %3; border-radius: 8px }")
                             .arg(css(pal.ink), css(pal.panel), css(pal.keyline)));
        connect(b, &QPushButton::clicked, this, [this, hook] {
            if (m_hooks.*hook)
                (m_hooks.*hook)();
        });
        actions->addWidget(b);
    };
    action("library.sidebar.new_note_button", "New note", &Hooks::onNewNote);
    action("library.tabs.empty_open_note", "Open a note", &Hooks::onOpenNote);
    action("library.tabs.close_help", "Close tab", &Hooks::onCloseTab);
    actions->addStretch(1);
    ev->addWidget(m_emptyActions);
    ev->addStretch(1);
    m_stack->addWidget(m_empty);
    NoteDropHandler::Host drops;
    drops.vaultRoot = [this]() -> std::optional<QString> {
        return m_vaultRoot.isEmpty() ? std::nullopt : std::optional(m_vaultRoot);
    };
    drops.draftHoldsNote
        = [this](const QString& path) { return (m_editor || m_editor2) && m_editable && m_editorNote == path; };
    drops.requestEditorEmbed = [this](const EmbedDropRequest& request) { insertEmbeds(request); };
    drops.reload = [this] {
        if (onNoteFileChanged)
            onNoteFileChanged();
    };
    m_drops = std::make_unique<NoteDropHandler>(std::move(drops));
    // Ctrl+F finds in both layouts, wherever the keyboard is while the page shows.
    auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        if (m_hooks.onFindShortcut)
            m_hooks.onFindShortcut();
    });
}

// The one place the reader is made.
NoteReaderView* NotePageView::buildReader()
{
    auto* reader = new NoteReaderView;
    reader->setObjectName(QStringLiteral("noteReader"));
    reader->setScheme(m_scheme);
    reader->setFindBlockIndexOffset(0);
    reader->onDoubleTap = [this] {
        if (m_hooks.onReaderDoubleTap)
            m_hooks.onReaderDoubleTap();
    };
    reader->onToggle = [this](qint64 ordinal) {
        if (m_hooks.onToggleTask)
            m_hooks.onToggleTask(ordinal);
    };
    reader->onJumpToBlock = [this](qint64 id) { scrollReaderTo(id, ReaderScroll::Alignment::top); };
    reader->onOpenLink = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    reader->onOpenAttachment = [this](const QUrl& url) {
        if (m_hooks.onOpenAttachment)
            m_hooks.onOpenAttachment(url);
    };
    return reader;
}

QWidget* NotePageView::buildEditorView(std::function<void()> ready)
{
    // The second text view is a developer's switch, not a setting.
    if (UserDefaults::standard().boolean(QStringLiteral("editorTextView2")))
        return buildEditor2(std::move(ready));
    return buildEditor(std::move(ready));
}

MarkdownTextView2* NotePageView::buildEditor2(std::function<void()> ready)
{
    auto* editor = new MarkdownTextView2;
    editor->setObjectName(QStringLiteral("noteEditor2"));
    editor->setColorScheme(m_scheme);
    editor->setVaultDocs(m_docs);
    editor->setWikilinks(editorWikilinks());
    connect(editor, &MarkdownTextView2::firstStyled, this, std::move(ready));
    connect(editor, &MarkdownTextView2::firstStyled, this, &NotePageView::applyPendingPlace, Qt::QueuedConnection);
    connect(editor, &MarkdownTextView2::firstStyled, this, &NotePageView::takeFocusIfWanted, Qt::QueuedConnection);
    editor->textView().installEventFilter(this);
    m_editorView = &editor->textView();
    connect(editor, &MarkdownTextView2::wikilinkOpenRequested, this, [this](const QString& path, bool newTab) {
        if (m_hooks.onOpenWikilink)
            m_hooks.onOpenWikilink(path, newTab);
    });
    // Drops go through the page's drop handler as the default editor's do.
    connect(&editor->textView(), &MarkdownTextView2HostTextView::filesDropped, this,
        [this](EditorFileDrop* drop) { drop->answer(editorFileDrop(drop->urls(), drop->index())); });
    connect(&editor->textView(), &MarkdownTextView2HostTextView::fileDragStateChanged, this,
        [this](const std::optional<QList<QUrl>>& urls) {
            if (onEditorFileDragState)
                onEditorFileDragState(urls);
        });
    m_editor2 = editor;
    editor->setText(m_pendingDraft);
    editor->setEditable(m_editable);
    editor->setFindHighlight(m_highlight);
    editor->setProvenance(m_editorProvenance);
    connect(editor, &MarkdownTextView2::textEdited, this, [this](const QString& text) {
        if (text == m_pendingDraft || isLandingLine(text, m_pendingDraft))
            return;
        m_pendingDraft = text;
        if (m_hooks.onEdited)
            m_hooks.onEdited(text);
    });
    return editor;
}

TextView* NotePageView::editorTextView() const
{
    if (m_editor)
        return &m_editor->textView();
    if (m_editor2)
        return &m_editor2->textView();
    return nullptr;
}

MarkdownTextView* NotePageView::buildEditor(std::function<void()> ready)
{
    auto* editor = new MarkdownTextView;
    editor->setObjectName(QStringLiteral("noteEditor"));
    editor->setPageLayout(EditorMeasure::Mode::page);
    editor->setColorScheme(m_scheme);
    editor->textView().state().emptyBlockHintText = QStringLiteral("Type '/' for commands");
    editor->textView().state().showsHintInEveryEmptyBlock = false;
    editor->textView().state().showsHeadingGutterMarker = false;
    editor->setVaultRoot(m_vaultRoot);
    editor->setVaultDocs(m_docs);
    editor->setWikilinks(editorWikilinks());
    editor->setNotePath(m_editorNote.isEmpty() ? std::nullopt : std::optional(m_editorNote));
    editor->setEmbedImages(
        [cache = std::make_shared<ReaderImageEmbedCache<QImage>>(ReaderImageEmbedDecode::makeCache())](
            const QString& path) { return cache->image(QUrl::fromLocalFile(path)); });
    editor->setFoldMemoryKey(m_editorNote);
    editor->setProvenance(m_editorProvenance);
    connect(editor, &MarkdownTextView::firstRestyled, this, std::move(ready));
    // A place to come back to is taken once the text is styled and the view on screen.
    connect(editor, &MarkdownTextView::firstRestyled, this, &NotePageView::applyPendingPlace, Qt::QueuedConnection);
    connect(editor, &MarkdownTextView::firstRestyled, this, &NotePageView::takeFocusIfWanted, Qt::QueuedConnection);
    editor->textView().installEventFilter(this);
    m_editorView = &editor->textView();
    connect(editor, &MarkdownTextView::wikilinkOpenRequested, this, [this](const QString& path, bool newTab) {
        if (m_hooks.onOpenWikilink)
            m_hooks.onOpenWikilink(path, newTab);
    });
    // The editor's own drop handling would copy the files on the main thread without a cap; the page's drop
    // handler copies them on its worker and hands the names back for the editor to embed.
    connect(editor, &MarkdownTextView::filesDropped, this,
        [this](EditorFileDrop* drop) { drop->answer(editorFileDrop(drop->urls(), drop->index())); });
    connect(&editor->textView(), &DropAwareTextView::fileDragStateChanged, this,
        [this](const std::optional<QList<QUrl>>& urls) {
            if (onEditorFileDragState)
                onEditorFileDragState(urls);
        });
    editor->textView().setFrameShape(QFrame::NoFrame);
    editor->setText(m_pendingDraft);
    editor->setEditable(m_editable);
    editor->setFindHighlight(m_highlight);
    connect(editor, &MarkdownTextView::textEdited, this, [this](const QString& text) {
        // An edit that leaves the draft as it is changes nothing to save; nor does the empty last line a click
        // below the text adds for the caret to land on.
        if (text == m_pendingDraft || isLandingLine(text, m_pendingDraft))
            return;
        m_pendingDraft = text;
        if (m_hooks.onEdited)
            m_hooks.onEdited(text);
    });
    m_editor = editor;
    return editor;
}

void NotePageView::showReader(const std::optional<QString>& noteID, const QString& bodyText, const NoteFindModel& find,
    const std::optional<QString>& vaultRoot)
{
    m_reader->setVaultRoot(vaultRoot);
    m_reader->setNote(noteID, bodyText);
    m_reader->setFind(find);
    m_stack->setCurrentWidget(m_readerScroll);
    releaseEditorDocs();
}

void NotePageView::scrollReaderTo(qint64 blockIndex, ReaderScroll::Alignment alignment)
{
    m_reader->scrollTo(*m_readerScroll, blockIndex, alignment);
}

void NotePageView::showEditor(
    const QString& noteID, const QString& draft, bool editable, const QString& vaultRoot, const VaultDocs& docs)
{
    m_editable = editable;
    if (!m_pane || m_editorNote != noteID) {
        m_vaultRoot = vaultRoot;
        if (m_pendingPlace && m_pendingPlace->noteID != noteID)
            m_pendingPlace.reset();
        dropPane();
        m_docs = docs;
        m_editor.clear();
        m_editor2.clear();
        m_editorView.clear();
        m_editorNote = noteID;
        m_pendingDraft = draft;
        m_pane = new NoteOpeningPane(
            noteID, [this](std::function<void()> ready) -> QWidget* { return buildEditorView(std::move(ready)); },
            false, m_editorSlot);
        m_editorSlot->layout()->addWidget(m_pane);
    } else {
        replaceDraft(draft);
        setEditable(editable);
        if (m_editor && vaultRoot != m_vaultRoot)
            m_editor->setVaultRoot(vaultRoot);
        m_vaultRoot = vaultRoot;
        setEditorDocs(docs);
    }
    m_stack->setCurrentWidget(m_editorSlot);
}

bool NotePageView::isLandingLine(const QString& text, const QString& draft)
{
    return text.size() == draft.size() + 1 && text.endsWith(u'\n') && !draft.endsWith(u'\n')
        && QStringView(text).chopped(1) == draft;
}

std::shared_ptr<const EditorWikilinks> NotePageView::editorWikilinks() const
{
    if (m_wikilinkTargets)
        return std::make_shared<NoteEditorWikilinks>(*m_wikilinkTargets);
    return std::make_shared<NoteEditorWikilinks>(m_docs);
}

void NotePageView::setEditorDocs(const VaultDocs& docs)
{
    // The same list again (a refresh of the page with no publish between) changes no link; a new one restyles
    // the note's links, and only without the shared index does it cost a link table of its own.
    const bool same = docs.constData() == m_docs.constData() && docs.size() == m_docs.size();
    if (same)
        return;
    // The list replaced may be the last hold on a whole generation of notes: freed off the main thread, once the
    // editors have let go of it too.
    VaultDocs replaced = std::exchange(m_docs, docs);
    if (m_editor)
        m_editor->setVaultDocs(docs);
    if (m_editor2)
        m_editor2->setVaultDocs(docs);
    if (!m_wikilinkTargets) {
        if (m_editor)
            m_editor->setWikilinks(editorWikilinks());
        if (m_editor2)
            m_editor2->setWikilinks(editorWikilinks());
    }
    BrowserWork::release(std::move(replaced));
}

void NotePageView::setWikilinkTargets(VaultWikilinkTargets* targets)
{
    if (m_wikilinkTargets == targets)
        return;
    if (m_wikilinkTargets)
        disconnect(m_wikilinkTargets, nullptr, this, nullptr);
    m_wikilinkTargets = targets;
    const auto restyle = [this] {
        if (m_editor)
            m_editor->setWikilinks(editorWikilinks());
        if (m_editor2)
            m_editor2->setWikilinks(editorWikilinks());
    };
    if (targets)
        connect(targets, &VaultWikilinkTargets::changed, this, restyle);
    restyle();
}

void NotePageView::setEditorProvenance(const ProvenanceIndex& provenance)
{
    m_editorProvenance = provenance;
    if (m_editor)
        m_editor->setProvenance(provenance);
    if (m_editor2)
        m_editor2->setProvenance(provenance);
}

void NotePageView::replaceDraft(const QString& text)
{
    m_pendingDraft = text;
    // The landing line is kept: setting the text again would take the caret from it.
    if (m_editor && m_editor->text() != text && !isLandingLine(m_editor->text(), text))
        m_editor->setText(text);
    if (m_editor2 && m_editor2->text() != text && !isLandingLine(m_editor2->text(), text))
        m_editor2->setText(text);
}

void NotePageView::setEditable(bool editable)
{
    m_editable = editable;
    if (m_editor)
        m_editor->setEditable(editable);
    if (m_editor2)
        m_editor2->setEditable(editable);
}

void NotePageView::setFindHighlight(const EditorFindHighlight& highlight)
{
    m_highlight = highlight;
    if (m_editor)
        m_editor->setFindHighlight(highlight);
    if (m_editor2)
        m_editor2->setFindHighlight(highlight);
}

void NotePageView::setFoldExpand(const FoldExpandRequest& request)
{
    if ((!m_editor && !m_editor2) || request.token == m_foldToken)
        return;
    m_foldToken = request.token;
    // The second view never folds its toggles: only its headings open.
    if (m_editor2) {
        m_editor2->expandHeadings(request.headingOrdinals);
        return;
    }
    m_editor->setCollapsedToggles(m_editor->collapsedToggles() - request.toggleOrdinals);
    m_editor->textView().state().collapsedHeadings -= request.headingOrdinals;
}

bool NotePageView::editorFileDrop(const QList<QUrl>& urls, int at)
{
    if (!urls.isEmpty() && MarkdownDragClassification::route(urls) == MarkdownDragClassification::Route::markdownImport)
        return onMarkdownImportDrop && onMarkdownImportDrop(urls);
    return m_drops->handleEditorAttachmentDrop(urls, m_editorNote, at);
}

// Embeds land where the files were dropped, as one undoable edit that reaches the draft like typing does.
void NotePageView::insertEmbeds(const EmbedDropRequest& request)
{
    if ((!m_editor && !m_editor2) || request.token == m_embedToken)
        return;
    m_embedToken = request.token;
    const QString text = m_editor ? m_editor->text() : m_editor2->text();
    const auto inserted = AttachmentEmbed::editorDropInsertion(
        text, request.names, std::clamp(request.offset, qsizetype(0), text.size()));
    if (!inserted)
        return;
    if (m_editor)
        m_editor->applyWholeDocumentReplacement(inserted->first, int(inserted->second));
    else
        m_editor2->applyWholeDocumentReplacement(inserted->first, int(inserted->second));
}

// The old editor goes on the next turn: a wiki-link click inside it may be what switched the note.
// A hidden editor, kept for the note's return, is not given each publish: it holds no notes meanwhile, or it would
// keep a replaced generation of the whole vault alive.
void NotePageView::releaseEditorDocs()
{
    if (!m_docs.isEmpty())
        setEditorDocs({});
}

void NotePageView::dropPane()
{
    if (!m_pane)
        return;
    releaseEditorDocs();
    for (MarkdownTextView* editor : m_pane->findChildren<MarkdownTextView*>())
        editor->disconnect(this);
    for (MarkdownTextView2* editor : m_pane->findChildren<MarkdownTextView2*>())
        editor->disconnect(this);
    m_pane->hide();
    m_editorSlot->layout()->removeWidget(m_pane);
    m_pane->deleteLater();
    m_pane = nullptr;
}

void NotePageView::clear()
{
    dropPane();
    m_editor.clear();
    m_editor2.clear();
    m_editorView.clear();
    m_editorNote.clear();
    m_pendingDraft.clear();
    m_reader->setNote(std::nullopt, QString());
    m_reader->setFind(NoteFindModel());
    m_stack->setCurrentWidget(m_readerScroll);
}

void NotePageView::showEmpty(const QString& text, bool emptyTab)
{
    m_emptyText->setText(text);
    m_emptyActions->setVisible(emptyTab);
    m_stack->setCurrentWidget(m_empty);
    releaseEditorDocs();
}

void NotePageView::showUnavailable(const QString& text)
{
    showEmpty(text, false);
}

void NotePageView::showPage(const QString& key, const std::function<QWidget*()>& make)
{
    if (!m_page || key != m_pageKey) {
        if (m_page) {
            m_stack->removeWidget(m_page);
            m_page->deleteLater();
        }
        m_page = make();
        m_pageKey = key;
        m_stack->addWidget(m_page);
    }
    m_stack->setCurrentWidget(m_page);
    releaseEditorDocs();
}

QWidget* NotePageView::shownPage() const
{
    return m_page && m_stack->currentWidget() == m_page ? m_page.get() : nullptr;
}

bool NotePageView::showsReader() const
{
    return m_stack->currentWidget() == m_readerScroll;
}

QString NotePageView::emptyText() const
{
    return m_stack->currentWidget() == m_empty ? m_emptyText->text() : QString();
}

std::optional<NotePagePlace> NotePageView::place() const
{
    const TextView* shown = editorTextView();
    if (!shown || m_editorNote.isEmpty())
        return std::nullopt;
    const TextView& view = *shown;
    const QRectF visible = view.visibleRect();
    const int top = view.characterIndexForInsertion(visible.topLeft());
    return NotePagePlace {m_editorNote, view.selectedRange(), top,
        view.caretRect(top, Affinity::downstream).top() - visible.top(), view.hasFocus()};
}

void NotePageView::restorePlace(const NotePagePlace& place)
{
    m_pendingPlace = place;
    applyPendingPlace();
}

void NotePageView::holdKeysForEditor()
{
    m_keyHold->hold(window());
}

void NotePageView::focusEditorWhenShown(Caret caret)
{
    holdKeysForEditor();
    m_focusWhenShown = true;
    m_caretWhenShown = caret;
    takeFocusIfWanted();
}

void NotePageView::takeFocusIfWanted()
{
    if (!m_focusWhenShown)
        return;
    TextView* view = editorTextView();
    if (!view || !showsEditor() || !view->isVisible()) {
        // While the editor is built the slot it comes in holds the keyboard: a field of the window keeping it
        // would take a dictation started in that moment.
        if (showsEditor() && m_editorSlot->isVisible() && !m_editorSlot->hasFocus())
            m_editorSlot->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_focusWhenShown = false;
    view->setFocus(Qt::OtherFocusReason);
    if (std::exchange(m_caretWhenShown, Caret::kept) == Caret::atEnd)
        view->setSelectedRange(TextRange(int(view->string().size()), 0));
}

bool NotePageView::eventFilter(QObject* watched, QEvent* event)
{
    // The editor's text view by its pointer alone: its last events, while it is being destroyed, pass here too,
    // and a call into the editor then would reach a half-destroyed object.
    QWidget* editorView = m_editorView.data();
    // The editor has the keyboard: what was typed on the way to it goes in first.
    if (event->type() == QEvent::FocusIn && editorView && watched == editorView && m_keyHold->holding())
        QTimer::singleShot(0, m_keyHold, [hold = m_keyHold, view = QPointer<QWidget>(editorView)] {
            if (view && view->hasFocus())
                hold->release(view);
        });
    // The view is laid out for its size once it is on screen.
    if (event->type() == QEvent::Show && m_pendingPlace && editorView && watched == editorView)
        QTimer::singleShot(0, this, &NotePageView::applyPendingPlace);
    if (event->type() == QEvent::Show && m_focusWhenShown && editorView && watched == editorView)
        QTimer::singleShot(0, this, &NotePageView::takeFocusIfWanted);
    return QWidget::eventFilter(watched, event);
}

void NotePageView::applyPendingPlace()
{
    TextView* shown = editorTextView();
    if (!m_pendingPlace || !shown || m_editorNote != m_pendingPlace->noteID || !shown->isVisible())
        return;
    const NotePagePlace place = *std::exchange(m_pendingPlace, std::nullopt);
    TextView& view = *shown;
    const int size = int(view.string().size());
    view.setSelectedRange(
        TextRange::fromBounds(std::min(place.selection.location, size), std::min(place.selection.end(), size)));
    if (place.focused)
        view.setFocus();
    // The top character back at its distance below the view's top.
    const qreal offset
        = view.caretRect(std::min(place.topCharacter, size), Affinity::downstream).top() - view.visibleRect().top();
    QScrollBar* bar = view.verticalScrollBar();
    bar->setValue(bar->value() + int(std::lround(offset - place.topOffset)));
}

bool NotePageView::showsEditor() const
{
    return m_stack->currentWidget() == m_editorSlot;
}

MarkdownTextView* NotePageView::editor() const
{
    return m_editor;
}

} // namespace tollvane
