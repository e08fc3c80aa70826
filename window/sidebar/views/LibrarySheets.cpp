#include "window/sidebar/views/LibrarySheets.h"

#include "design/Brand.h"
#include "design/Pal.h"
#include "design/QuietPal.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "vault/folders/CustomNotebookStore.h"
#include "vault/folders/NotebookPath.h"
#include "window/notechrome/LibraryCopy.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace tollvane {

namespace {

QString css(const QColor& c)
{
    return c.name(QColor::HexArgb);
}

QString fieldStyle(const Pal& pal, double points)
{
    return QStringLiteral("background: %1; color: %2; border: 2.5px solid %3; border-radius: 10px; "
                          "padding: 9px 11px; font-size: %4pt; font-weight: 500")
        .arg(css(pal.panel), css(pal.ink), css(pal.keyline))
        .arg(points);
}

QLabel* fieldLabel(const QString& text, const Pal& pal)
{
    auto* label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 11.5pt; font-weight: 700").arg(css(pal.soft)));
    return label;
}

QWidget* header(const QString& symbol, QLabel* title, const Pal& pal)
{
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    auto* glyph = new QLabel(symbol);
    glyph->setStyleSheet(QStringLiteral("color: %1; font-size: 15pt; font-weight: 900").arg(css(pal.ink)));
    h->addWidget(glyph);
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 18pt; font-weight: 900").arg(css(pal.ink)));
    h->addWidget(title);
    h->addStretch(1);
    return row;
}

QPushButton* makeCancelButton(const Pal& pal)
{
    auto* b = new QPushButton(LibraryCopy::text("library.common.cancel", "Cancel"));
    b->setObjectName(QStringLiteral("sheetCancel"));
    // Return belongs to the sheet's fields (it saves); as the dialog's first button Cancel would take it.
    b->setAutoDefault(false);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: 13.5pt; font-weight: 700; border: none; "
                                    "padding: 9px 14px }")
                         .arg(css(pal.soft)));
    return b;
}

QPushButton* makeConfirmButton(const QString& text)
{
    auto* b = new QPushButton(text);
    b->setObjectName(QStringLiteral("sheetConfirm"));
    b->setCursor(Qt::PointingHandCursor);
    b->setDefault(false);
    b->setAutoDefault(false);
    return b;
}

void styleConfirm(QPushButton* b, bool enabled)
{
    b->setEnabled(enabled);
    QColor fill = Brand::yellow();
    QColor ink = Brand::ink();
    if (!enabled) {
        fill.setAlphaF(0.5);
        ink.setAlphaF(0.5);
    }
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 2px solid %1; "
                                    "border-radius: 11px; font-size: 14pt; font-weight: 900; padding: 9px 16px }")
                         .arg(css(ink), css(fill)));
}

// The frame both kinds of sheet share: 420 wide on the canvas, 20 points in, 14 between parts, the header first.
QVBoxLayout* sheetFrame(QDialog* sheet, const Pal& pal, const QString& symbol, QLabel* title)
{
    sheet->setModal(true);
    sheet->setFixedWidth(420);
    sheet->setAutoFillBackground(true);
    QPalette p = sheet->palette();
    p.setColor(QPalette::Window, pal.canvas);
    sheet->setPalette(p);
    auto* v = new QVBoxLayout(sheet);
    v->setContentsMargins(20, 20, 20, 20);
    v->setSpacing(14);
    v->addWidget(header(symbol, title, pal));
    return v;
}

// "Name", the field and the message line under it.
QVBoxLayout* nameBlock(const Pal& pal, ColorScheme scheme, const QString& objectName, QLineEdit*& field,
    FolderNameMessageLine*& message)
{
    auto* block = new QVBoxLayout;
    block->setSpacing(6);
    block->addWidget(fieldLabel(LibraryCopy::text("library.new_notebook.name_label", "Name"), pal));
    field = new QLineEdit;
    field->setObjectName(objectName);
    field->setPlaceholderText(
        LibraryCopy::text("library.new_notebook.name_placeholder", "Recipes, Reading list, Workouts"));
    field->setStyleSheet(fieldStyle(pal, 14));
    block->addWidget(field);
    message = new FolderNameMessageLine(scheme);
    block->addWidget(message);
    return block;
}

// Cancel and the confirming button at the trailing edge.
QHBoxLayout* buttonRow(QPushButton* cancel, QPushButton* confirm)
{
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    return buttons;
}

} // namespace

// --- message line

FolderNameMessageLine::FolderNameMessageLine(ColorScheme scheme, QWidget* parent)
    : QLabel(QStringLiteral(" "), parent)
{
    setObjectName(QStringLiteral("folderNameMessage"));
    setWordWrap(true);
    setAlignment(Qt::AlignTop | Qt::AlignLeft);
    setFixedHeight(int(FolderNameRule::messageLineHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setStyleSheet(QStringLiteral("color: %1; font-size: 12pt; font-weight: 500").arg(css(ink(scheme))));
}

QColor FolderNameMessageLine::ink(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? QColor(255, 90, 95) : QColor(181, 38, 38);
}

void FolderNameMessageLine::setMessage(const std::optional<QString>& message)
{
    m_message = message;
    setText(message.value_or(QStringLiteral(" ")));
    setAccessibleName(message.value_or(QString()));
}

// --- notebook sheets

NotebookSheet::NotebookSheet(
    ColorScheme scheme, const QString& symbol, const QString& title, const QString& confirm, QWidget* parent)
    : QDialog(parent)
    , m_scheme(scheme)
{
    const Pal pal(scheme);
    m_title = new QLabel(title);
    auto* v = sheetFrame(this, pal, symbol, m_title);
    v->addLayout(nameBlock(pal, scheme, QStringLiteral("notebookName"), m_name, m_message));

    auto* aboutBlock = new QVBoxLayout;
    aboutBlock->setSpacing(6);
    aboutBlock->addWidget(fieldLabel(LibraryCopy::text("library.new_notebook.about_label", "What goes in here?"), pal));
    m_about = new QPlainTextEdit;
    m_about->setObjectName(QStringLiteral("notebookAbout"));
    m_about->setPlaceholderText(LibraryCopy::text(
        "library.new_notebook.about_placeholder", "A short description so notes get filed here automatically"));
    m_about->setStyleSheet(fieldStyle(pal, 13.5));
    const int line = m_about->fontMetrics().lineSpacing();
    m_about->setMinimumHeight(3 * line + 24);
    m_about->setMaximumHeight(5 * line + 24);
    m_about->setTabChangesFocus(true);
    aboutBlock->addWidget(m_about);
    v->addLayout(aboutBlock);

    m_cancel = makeCancelButton(pal);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_confirm = makeConfirmButton(confirm);
    connect(m_confirm, &QPushButton::clicked, this, [this] { submit(); });
    v->addLayout(buttonRow(m_cancel, m_confirm));

    connect(m_name, &QLineEdit::textChanged, this, [this] { refreshState(); });
    connect(m_name, &QLineEdit::returnPressed, this, [this] { submit(); });
    connect(m_about, &QPlainTextEdit::textChanged, this, [this] { refreshState(); });
    auto* commandReturn = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    connect(commandReturn, &QShortcut::activated, this, [this] { submit(); });
    m_name->setFocus();
}

QString NotebookSheet::title() const
{
    return m_title->text();
}

void NotebookSheet::setInitial(const QString& name, const QString& about)
{
    m_name->setText(name);
    m_about->setPlainText(about);
    refreshState();
}

void NotebookSheet::refreshState()
{
    const QString name = m_name->text();
    const auto live = refusal(name);
    const auto liveText = live ? FolderNameRule::message(*live) : std::nullopt;
    m_message->setMessage(liveText ? liveText : m_error);
    styleConfirm(m_confirm, canSave(name, m_about->toPlainText()));
}

void NotebookSheet::submit()
{
    if (!canSave(m_name->text(), m_about->toPlainText()))
        return;
    m_error.reset();
    const NotebookSaveOutcome outcome = attemptSave(m_name->text(), m_about->toPlainText());
    if (!outcome.attempted)
        return;
    if (outcome.error) {
        m_error = outcome.error;
        refreshState();
        return;
    }
    accept();
}

NewNotebookSheet::NewNotebookSheet(ColorScheme scheme, const std::optional<QString>& vaultRoot,
    const QStringList& existingNames, const std::optional<QString>& parent,
    std::function<void(const QString&)> onSaved, QWidget* parent_)
    : NotebookSheet(scheme, QStringLiteral("⊕"), NewNotebookForm {vaultRoot, existingNames, parent, {}}.title(),
        LibraryCopy::text("library.new_notebook.create", "Create"), parent_)
    , m_form {vaultRoot, existingNames, parent, {}}
    , m_onSaved(std::move(onSaved))
{
    setObjectName(QStringLiteral("newNotebookSheet"));
    m_form.loadDiskSiblings();
    refreshState();
}

NotebookSaveOutcome NewNotebookSheet::attemptSave(const QString& name, const QString& about)
{
    NotebookSaveOutcome outcome = m_form.save(name, about, CustomNotebookStore::shared());
    if (outcome.saved() && m_onSaved)
        m_onSaved(outcome.identity);
    return outcome;
}

EditNotebookSheet::EditNotebookSheet(ColorScheme scheme, const std::optional<QString>& vaultRoot,
    const QString& notebookName, std::function<void()> onSaved,
    std::function<void(const QString&, const QString&)> onRenamed, QWidget* parent)
    : NotebookSheet(scheme, QStringLiteral("✎"), LibraryCopy::text("library.edit_notebook.title", "Edit notebook"),
        LibraryCopy::text("library.edit_notebook.save", "Save"), parent)
    , m_form(EditNotebookForm::load(vaultRoot, notebookName, CustomNotebookStore::shared()))
    , m_onSaved(std::move(onSaved))
    , m_onRenamed(std::move(onRenamed))
{
    setObjectName(QStringLiteral("editNotebookSheet"));
    m_form.loadDiskSiblings();
    setInitial(m_form.initialName, m_form.initialAbout);
}

NotebookSaveOutcome EditNotebookSheet::attemptSave(const QString& name, const QString& about)
{
    NotebookSaveOutcome outcome
        = m_form.save(name, about, CustomNotebookStore::shared(), vaultcrypto::VaultCryptoSession::current());
    if (!outcome.saved())
        return outcome;
    if (outcome.renamed && m_onRenamed)
        m_onRenamed(outcome.renamed->first, outcome.renamed->second);
    if (m_onSaved)
        m_onSaved();
    return outcome;
}

// --- move to a new folder

MoveNewFolderSheet::MoveNewFolderSheet(ColorScheme scheme, QStringList topLevelFolders,
    std::function<bool(const FolderCreateAndMove::Decision&)> onSubmit, QWidget* parent)
    : QDialog(parent)
    , m_topLevel(std::move(topLevelFolders))
    , m_onSubmit(std::move(onSubmit))
{
    setObjectName(QStringLiteral("moveNewFolderSheet"));
    const Pal pal(scheme);
    auto* v = sheetFrame(
        this, pal, QStringLiteral("⊕"), new QLabel(LibraryCopy::text("library.move.new_folder_title", "New folder")));
    v->addLayout(nameBlock(pal, scheme, QStringLiteral("folderName"), m_name, m_message));
    auto* cancel = makeCancelButton(pal);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_confirm = makeConfirmButton(LibraryCopy::text("library.move.create_and_move", "Create and move"));
    connect(m_confirm, &QPushButton::clicked, this, [this] { submit(); });
    v->addLayout(buttonRow(cancel, m_confirm));
    connect(m_name, &QLineEdit::textChanged, this, [this] {
        m_failed = false;
        refreshState();
    });
    connect(m_name, &QLineEdit::returnPressed, this, [this] { submit(); });
    m_name->setFocus();
    refreshState();
}

std::optional<QString> MoveNewFolderSheet::message() const
{
    return MoveNewFolderForm::message(m_name->text(), m_topLevel, m_failed);
}

void MoveNewFolderSheet::refreshState()
{
    m_message->setMessage(message());
    styleConfirm(m_confirm, MoveNewFolderForm::canSubmit(m_name->text(), m_topLevel));
}

void MoveNewFolderSheet::submit()
{
    const auto decision = MoveNewFolderForm::decision(m_name->text(), m_topLevel);
    if (decision.kind == FolderCreateAndMove::Decision::Case::refused)
        return;
    if (m_onSubmit && m_onSubmit(decision)) {
        accept();
        return;
    }
    m_failed = true;
    refreshState();
}

// --- folder save picker

FolderSavePicker::FolderSavePicker(ColorScheme scheme, QList<FolderBrowserTree::Node> nodes,
    std::optional<QString> selection, std::function<void(const std::optional<QString>&)> onSelect,
    std::function<std::optional<QString>(const std::optional<QString>&, const QString&)> onCreate, QWidget* parent)
    : QWidget(parent)
    , m_scheme(scheme)
    , m_nodes(std::move(nodes))
    , m_selection(std::move(selection))
    , m_onSelect(std::move(onSelect))
    , m_onCreate(std::move(onCreate))
{
    setObjectName(QStringLiteral("folderSavePicker"));
    const Pal pal(scheme);
    setFixedWidth(260);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, pal.canvas);
    setPalette(p);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* heading = new QLabel(LibraryCopy::text("library.folder_picker.title", "Save to"));
    heading->setContentsMargins(10, 10, 10, 6);
    heading->setStyleSheet(QStringLiteral("color: %1; font-size: 11pt; font-weight: 900").arg(css(pal.soft)));
    v->addWidget(heading);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(240);
    // The list takes the picker's own face: the scroll area's viewport is the platform's light base otherwise.
    scroll->setPalette(p);
    scroll->viewport()->setPalette(p);
    scroll->viewport()->setAutoFillBackground(true);
    auto* rows = new QWidget;
    rows->setPalette(p);
    rows->setAutoFillBackground(true);
    m_rowsLayout = new QVBoxLayout(rows);
    m_rowsLayout->setContentsMargins(6, 0, 6, 0);
    m_rowsLayout->setSpacing(1);
    m_rowsLayout->addStretch(1);
    scroll->setWidget(rows);
    v->addWidget(scroll);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setContentsMargins(0, 4, 0, 4);
    v->addWidget(divider);

    auto* create = new QWidget;
    auto* cv = new QVBoxLayout(create);
    cv->setContentsMargins(10, 0, 10, 10);
    cv->setSpacing(4);
    auto* open = new QPushButton(QStringLiteral("⊕ ") + LibraryCopy::text("library.folder_picker.new_folder", "New folder"));
    open->setObjectName(QStringLiteral("pickerNewFolder"));
    open->setFlat(true);
    open->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: 12pt; font-weight: 600; border: none; "
                                       "text-align: left }")
                            .arg(css(pal.ink)));
    connect(open, &QPushButton::clicked, this, [this] { openCreateField(); });
    m_createButton = open;
    cv->addWidget(open);
    m_createRow = new QWidget;
    auto* h = new QHBoxLayout(m_createRow);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    m_createField = new QLineEdit;
    m_createField->setObjectName(QStringLiteral("pickerFolderName"));
    m_createField->setPlaceholderText(
        LibraryCopy::text("library.new_notebook.name_placeholder", "Recipes, Reading list, Workouts"));
    connect(m_createField, &QLineEdit::returnPressed, this, [this] { submitCreate(); });
    h->addWidget(m_createField, 1);
    auto* submit = new QPushButton(LibraryCopy::text("library.new_notebook.create", "Create"));
    submit->setFlat(true);
    connect(submit, &QPushButton::clicked, this, [this] { submitCreate(); });
    h->addWidget(submit);
    cv->addWidget(m_createRow);
    m_createErrorLabel = new QLabel;
    m_createErrorLabel->setObjectName(QStringLiteral("pickerCreateError"));
    m_createErrorLabel->setStyleSheet(QStringLiteral("color: red; font-size: 11pt"));
    m_createErrorLabel->setWordWrap(true);
    cv->addWidget(m_createErrorLabel);
    v->addWidget(create);
    rebuild();
}

void FolderSavePicker::showEvent(QShowEvent* event)
{
    if (!m_didSeed) {
        m_expanded.clear();
        if (m_selection)
            for (const QString& a : NotebookPath::ancestorIdentities(*m_selection))
                m_expanded.insert(a);
        m_didSeed = true;
        rebuild();
    }
    QWidget::showEvent(event);
}

void FolderSavePicker::toggle(const QString& identity)
{
    if (!m_expanded.remove(identity))
        m_expanded.insert(identity);
    rebuild();
}

QStringList FolderSavePicker::visibleIdentities() const
{
    QStringList out;
    for (const auto& node : FolderBrowserTree::visibleNodes(m_nodes, m_expanded))
        out << node.identity;
    return out;
}

QString FolderSavePicker::checkedIdentity() const
{
    for (const auto& node : m_nodes)
        if (node.destination == m_selection)
            return node.identity;
    return {};
}

QWidget* FolderSavePicker::rowFor(const QString& identity) const
{
    for (QWidget* row : m_rows)
        if (row->property("identity").toString() == identity)
            return row;
    return nullptr;
}

void FolderSavePicker::rebuild()
{
    const Pal pal(m_scheme);
    for (QWidget* row : m_rows)
        row->deleteLater();
    m_rows.clear();
    int at = 0;
    for (const auto& node : FolderBrowserTree::visibleNodes(m_nodes, m_expanded)) {
        const bool selected = node.destination == m_selection;
        auto* row = new QPushButton;
        row->setProperty("identity", node.identity);
        row->setFlat(true);
        row->setCursor(Qt::PointingHandCursor);
        QColor fill = pal.soft;
        fill.setAlphaF(selected ? 0.16 : 0);
        row->setStyleSheet(QStringLiteral("QPushButton { background: %1; border-radius: 6px; border: none; }").arg(css(fill)));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(8 + node.depth * 14, 5, 8, 5);
        h->setSpacing(6);
        if (node.hasChildren) {
            auto* chevron = new QToolButton;
            chevron->setObjectName(QStringLiteral("disclosure"));
            chevron->setAutoRaise(true);
            chevron->setFixedSize(14, 14);
            // The picker floats on the panel of its own popover: the arrow takes the appearance's ink, not the
            // toolkit's default, which was black on the dark panel.
            chevron->setPalette(quietWidgetPalette(m_scheme));
            chevron->setArrowType(m_expanded.contains(node.identity) ? Qt::DownArrow : Qt::RightArrow);
            connect(chevron, &QToolButton::clicked, this, [this, id = node.identity] { toggle(id); });
            h->addWidget(chevron);
        } else {
            h->addSpacing(14);
        }
        auto* label = new QLabel((node.destination ? QStringLiteral("▭  ") : QStringLiteral("✦  "))
            + (node.destination ? node.displayName
                                : LibraryCopy::text("library.new_note.destination_auto", "Tollvane decides")));
        label->setStyleSheet(QStringLiteral("color: %1; font-size: 12.5pt; font-weight: 500").arg(css(pal.ink)));
        h->addWidget(label, 1);
        if (selected) {
            auto* check = new QLabel(QStringLiteral("✓"));
            check->setObjectName(QStringLiteral("checkmark"));
            check->setStyleSheet(QStringLiteral("color: %1").arg(css(pal.ink)));
            h->addWidget(check);
        }
        connect(row, &QPushButton::clicked, this, [this, destination = node.destination] {
            if (m_onSelect)
                m_onSelect(destination);
        });
        // A button's own size ignores the layout inside it: without this the rows got half their height.
        row->setMinimumHeight(h->sizeHint().height());
        m_rowsLayout->insertWidget(at++, row);
        m_rows.append(row);
    }
    m_createButton->setVisible(!m_showCreate);
    m_createRow->setVisible(m_showCreate);
    m_createErrorLabel->setVisible(m_showCreate && m_createError.has_value());
    m_createErrorLabel->setText(m_createError.value_or(QString()));
}

void FolderSavePicker::openCreateField()
{
    m_showCreate = true;
    m_createError.reset();
    rebuild();
    m_createField->setFocus();
}

void FolderSavePicker::setNewFolderName(const QString& name)
{
    m_createField->setText(name);
}

QString FolderSavePicker::newFolderName() const
{
    return m_createField->text();
}

void FolderSavePicker::submitCreate()
{
    const QString name = m_createField->text().trimmed();
    if (name.isEmpty())
        return;
    const std::optional<QString> parent
        = m_selection && NotebookPath::canHostChildren(*m_selection) ? m_selection : std::nullopt;
    const std::optional<QString> error = m_onCreate ? m_onCreate(parent, name) : std::nullopt;
    if (!error) {
        m_createField->clear();
        m_showCreate = false;
    }
    m_createError = error;
    rebuild();
}

} // namespace tollvane
