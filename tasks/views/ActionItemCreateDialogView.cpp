#include "tasks/views/ActionItemCreateDialogView.h"

#include "design/L10n.h"
#include "tasks/ActionItemsCopy.h"
#include "tasks/views/TaskCardPieces.h"
#include "tasks/views/TaskRowPieces.h"

#include <QAbstractListModel>
#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>

namespace tollvane {

namespace {

QString createText(const char* key, const char* english)
{
    return L10n::string(QLatin1String("library.action_items.create.") + QLatin1String(key), QStringLiteral("Library"),
        QString::fromUtf8(english));
}

constexpr int kSuggestionLimit = 40;
constexpr int kPickerLimit = 8;

bool isCreateKey(const QKeyEvent* key)
{
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        && (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
}

void plainField(QLineEdit* field, const QuietPal& pal, const QColor& placeholder, const QFont& font)
{
    field->setFrame(false);
    field->setFont(font);
    QPalette p = field->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, pal.ink);
    p.setColor(QPalette::PlaceholderText, placeholder);
    field->setPalette(p);
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
}

// The face of the priority, due-date and linked-note chips: symbol, then the value in `ink` or the placeholder in
// `faint`, on a bordered rounded rectangle. `on` is the linked chip's highlighted face.
void chipFace(QPainter& p, const QRectF& r, const QuietPal& pal, const QString& icon, const QString& fallback,
    const std::optional<QString>& value, const QString& placeholder, bool on)
{
    const QRectF box = r.adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = ActionItemsPaint::rounded(box, 6);
    if (on)
        p.fillPath(shape, ActionItemsPaint::faded(pal.yellow, 0.08));
    p.setPen(QPen(on ? ActionItemsPaint::faded(pal.yellow, 0.5) : pal.keyline, 1));
    p.drawPath(shape);
    const QRectF glyph(r.left() + 9, r.top(), 12, r.height());
    TaskCardPaint::symbol(p, glyph, icon, fallback, on ? pal.yellow : pal.faint, 11);
    p.setFont(ActionItemsPaint::font(12.5));
    p.setPen(value ? pal.ink : pal.faint);
    const QRectF text(glyph.right() + 6, r.top(), r.right() - 9 - glyph.right() - 6, r.height());
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
        p.fontMetrics().elidedText(value.value_or(placeholder), Qt::ElideRight, int(text.width())));
}

// The picker's notes, at most eight: title, detail and whether it is a meeting.
class LinkedNoteRowsModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    void setChoices(QList<ActionItemNoteChoice> choices)
    {
        beginResetModel();
        m_choices = std::move(choices);
        endResetModel();
    }
    const ActionItemNoteChoice& choice(int row) const { return m_choices[row]; }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_choices.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_choices.size())
            return {};
        const ActionItemNoteChoice& c = m_choices[index.row()];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return c.title;
        case Qt::AccessibleDescriptionRole:
        case Qt::ToolTipRole:
            return c.detail;
        case Qt::UserRole:
            return c.meeting;
        default:
            return {};
        }
    }

private:
    QList<ActionItemNoteChoice> m_choices;
};

// One picker row: the note's symbol, its title over its detail line, a rounded wash under the pointer.
class LinkedNoteRowDelegate : public QStyledItemDelegate {
public:
    LinkedNoteRowDelegate(ColorScheme scheme, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_pal(scheme)
    {
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {372, 44}; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QPainter& p = *painter;
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(option.rect);
        if (option.state & QStyle::State_MouseOver)
            p.fillPath(ActionItemsPaint::rounded(r, 6), m_pal.chromeHigh);
        const bool meeting = index.data(Qt::UserRole).toBool();
        const QRectF icon(r.left() + 12, r.top(), 16, r.height());
        TaskCardPaint::symbol(p, icon,
            meeting ? QStringLiteral("audio-input-microphone-symbolic") : QStringLiteral("text-x-generic-symbolic"),
            meeting ? QStringLiteral("●") : QStringLiteral("▤"), m_pal.faint, 12);
        const QRectF text(icon.right() + 10, r.top(), r.right() - 12 - icon.right() - 10, r.height());
        const QFont titleFont = ActionItemsPaint::font(13);
        const QFont detailFont = ActionItemsPaint::font(11.5);
        const int titleHeight = QFontMetrics(titleFont).height();
        const int detailHeight = QFontMetrics(detailFont).height();
        const double top = text.center().y() - (titleHeight + 1 + detailHeight) / 2.0;
        p.setFont(titleFont);
        p.setPen(m_pal.ink);
        p.drawText(QRectF(text.left(), top, text.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
            p.fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, int(text.width())));
        p.setFont(detailFont);
        p.setPen(m_pal.faint);
        p.drawText(QRectF(text.left(), top + titleHeight + 1, text.width(), detailHeight),
            Qt::AlignLeft | Qt::AlignVCenter,
            p.fontMetrics().elidedText(index.data(Qt::ToolTipRole).toString(), Qt::ElideRight, int(text.width())));
        p.restore();
    }

private:
    QuietPal m_pal;
};

int chipWidth(const QString& text)
{
    return 9 + 12 + 6 + QFontMetrics(ActionItemsPaint::font(12.5)).horizontalAdvance(text) + 9 + 1;
}

} // namespace

ActionItemCreateDialogView::ActionItemCreateDialogView(Inputs inputs, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_in(std::move(inputs))
    , m_scheme(scheme)
{
    const QuietPal pal(scheme);
    setObjectName(QStringLiteral("actionItemCreateDialog"));
    setAccessibleName(createText("dialogTitle", "New action item"));
    setFixedWidth(600);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 18, 22, 16);
    column->setSpacing(14);

    // Header: where the item goes, then the close button.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* savesTo = new QLabel(m_in.savesTo, this);
    savesTo->setFont(ActionItemsPaint::font(12.5, QFont::Medium));
    savesTo->setStyleSheet(QStringLiteral("color: %1").arg(pal.soft.name(QColor::HexArgb)));
    auto* chevron = new QLabel(QStringLiteral("›"), this);
    chevron->setFont(ActionItemsPaint::font(12.5));
    chevron->setStyleSheet(QStringLiteral("color: %1").arg(pal.faint.name(QColor::HexArgb)));
    chevron->setAccessibleName({});
    auto* dialogTitle = new QLabel(createText("dialogTitle", "New action item"), this);
    dialogTitle->setFont(ActionItemsPaint::font(12.5));
    dialogTitle->setStyleSheet(QStringLiteral("color: %1").arg(pal.faint.name(QColor::HexArgb)));
    m_close = new TaskCardButton(this, [pal](QPainter& p, const QRectF& r, bool hovered) {
        if (hovered)
            p.fillPath(ActionItemsPaint::rounded(r, 6), pal.chromeHigh);
        TaskCardPaint::symbol(p, r, QStringLiteral("window-close-symbolic"), QStringLiteral("✕"), pal.soft, 11);
    });
    m_close->setObjectName(QStringLiteral("actionItemCreateClose"));
    m_close->setFixedSize(24, 24);
    m_close->setAccessibleName(createText("closeKeepDraft", "Close, keep the draft"));
    m_close->setToolTip(m_close->accessibleName());
    connect(m_close, &QAbstractButton::clicked, this, &ActionItemCreateDialogView::close);
    header->addWidget(savesTo);
    header->addWidget(chevron);
    header->addWidget(dialogTitle);
    header->addStretch(1);
    header->addWidget(m_close);
    column->addLayout(header);

    // Title and description.
    auto* titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(10);
    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("actionItemCreateTitle"));
    plainField(m_title, pal, pal.placeholder, ActionItemsPaint::font(18, QFont::DemiBold));
    m_title->setPlaceholderText(createText("titlePlaceholder", "Action item title"));
    m_title->setAccessibleName(createText("titleLabel", "Title"));
    connect(m_title, &QLineEdit::textEdited, this,
        [this](const QString& text) { edit([&](ActionItemDraft& d) { d.title = text; }); });
    m_description = new QPlainTextEdit(this);
    m_description->setObjectName(QStringLiteral("actionItemCreateDescription"));
    m_description->setFrameShape(QFrame::NoFrame);
    m_description->setFixedHeight(72);
    m_description->setFont(ActionItemsPaint::font(13));
    m_description->setPlaceholderText(createText("descriptionPlaceholder", "Add a description"));
    m_description->setAccessibleName(createText("descriptionLabel", "Description"));
    m_description->document()->setDocumentMargin(1);
    m_description->setTabChangesFocus(true);
    {
        QPalette p = m_description->palette();
        p.setColor(QPalette::Base, Qt::transparent);
        p.setColor(QPalette::Text, pal.ink);
        p.setColor(QPalette::PlaceholderText, pal.placeholder);
        m_description->setPalette(p);
        m_description->viewport()->setAutoFillBackground(false);
    }
    connect(m_description, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_description->toPlainText();
        if (text != m_in.model->draft().description)
            edit([&](ActionItemDraft& d) { d.description = text; });
    });
    titleBlock->addWidget(m_title);
    titleBlock->addWidget(m_description);
    column->addLayout(titleBlock);

    // Properties.
    auto* properties = new QWidget(this);
    properties->setAccessibleName(createText("properties", "Properties"));
    auto* row = new QHBoxLayout(properties);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_priority = new TaskCardButton(properties, {});
    m_priority->setObjectName(QStringLiteral("actionItemCreatePriority"));
    m_priority->setFixedHeight(28);
    m_priority->setAccessibleName(createText("priority", "Priority"));
    connect(m_priority, &QAbstractButton::clicked, this, &ActionItemCreateDialogView::openPriority);
    row->addWidget(m_priority);

    auto* assignee = new QWidget(properties);
    assignee->setObjectName(QStringLiteral("actionItemCreateAssigneeChip"));
    assignee->setFixedHeight(28);
    auto* assigneeRow = new QHBoxLayout(assignee);
    assigneeRow->setContentsMargins(9, 0, 9, 0);
    assigneeRow->setSpacing(6);
    auto* person = new TaskCardButton(assignee, [pal](QPainter& p, const QRectF& r, bool) {
        TaskCardPaint::symbol(p, r, QStringLiteral("avatar-default-symbolic"), QStringLiteral("@"), pal.faint, 11);
    });
    person->setFixedSize(12, 28);
    person->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_assignee = new QLineEdit(assignee);
    m_assignee->setObjectName(QStringLiteral("actionItemCreateAssignee"));
    plainField(m_assignee, pal, pal.faint, ActionItemsPaint::font(12.5));
    m_assignee->setFixedWidth(74);
    m_assignee->setPlaceholderText(createText("assignee", "Assignee"));
    m_assignee->setAccessibleName(m_assignee->placeholderText());
    connect(m_assignee, &QLineEdit::textEdited, this,
        [this](const QString& text) { edit([&](ActionItemDraft& d) { d.assignee = text; }); });
    assigneeRow->addWidget(person);
    assigneeRow->addWidget(m_assignee);
    if (!m_in.assigneeSuggestions.isEmpty()) {
        auto* more = new QToolButton(assignee);
        more->setObjectName(QStringLiteral("actionItemCreateAssigneeMenu"));
        more->setAutoRaise(true);
        more->setPopupMode(QToolButton::InstantPopup);
        more->setStyleSheet(QStringLiteral("QToolButton { border: none; color: %1; } QToolButton::menu-indicator "
                                           "{ image: none; width: 0; }")
                                .arg(pal.faint.name()));
        more->setText(QStringLiteral("⌄"));
        more->setFont(ActionItemsPaint::font(9, QFont::DemiBold));
        auto* menu = new QMenu(more);
        for (const QString& name : m_in.assigneeSuggestions.mid(0, kSuggestionLimit))
            menu->addAction(name, this, [this, name] { edit([&](ActionItemDraft& d) { d.assignee = name; }); });
        more->setMenu(menu);
        assigneeRow->addWidget(more);
    }
    assignee->installEventFilter(this);
    row->addWidget(assignee);

    m_due = new TaskCardButton(properties, {});
    m_due->setObjectName(QStringLiteral("actionItemCreateDue"));
    m_due->setFixedHeight(28);
    m_due->setAccessibleName(createText("dueDate", "Due date"));
    connect(m_due, &QAbstractButton::clicked, this, &ActionItemCreateDialogView::openDue);
    row->addWidget(m_due);

    auto* linked = new QWidget(properties);
    linked->setMaximumWidth(220);
    auto* linkedRow = new QHBoxLayout(linked);
    linkedRow->setContentsMargins(0, 0, 0, 0);
    linkedRow->setSpacing(4);
    m_linked = new TaskCardButton(linked, {});
    m_linked->setObjectName(QStringLiteral("actionItemCreateLinked"));
    m_linked->setFixedHeight(28);
    m_linked->setAccessibleName(createText("linkedNote", "Linked note"));
    connect(m_linked, &QAbstractButton::clicked, this, &ActionItemCreateDialogView::openPicker);
    m_removeLink = new TaskCardButton(linked, [pal](QPainter& p, const QRectF& r, bool) {
        TaskCardPaint::symbol(p, r, QStringLiteral("window-close-symbolic"), QStringLiteral("✕"), pal.faint, 9);
    });
    m_removeLink->setObjectName(QStringLiteral("actionItemCreateRemoveLink"));
    m_removeLink->setFixedSize(18, 18);
    m_removeLink->setAccessibleName(createText("removeLink", "Remove link"));
    m_removeLink->setToolTip(m_removeLink->accessibleName());
    connect(m_removeLink, &QAbstractButton::clicked, this,
        [this] { edit([](ActionItemDraft& d) { d.linkedNote.clear(); }); });
    linkedRow->addWidget(m_linked, 1);
    linkedRow->addWidget(m_removeLink);
    row->addWidget(linked, 1, Qt::AlignLeft);
    column->addWidget(properties);

    // Footer: a rule from edge to edge, Create at the trailing edge.
    auto* footer = new QVBoxLayout;
    footer->setSpacing(14);
    auto* rule = new QWidget(this);
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    {
        QPalette p = rule->palette();
        p.setColor(QPalette::Window, pal.hairline);
        rule->setPalette(p);
    }
    auto* ruleRow = new QHBoxLayout;
    ruleRow->setContentsMargins(-22, 0, -22, 0);
    ruleRow->addWidget(rule);
    footer->addLayout(ruleRow);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    const QString createTitle = createText("create", "Create");
    m_create = new TaskCardButton(this, [this, pal, createTitle](QPainter& p, const QRectF& r, bool) {
        p.fillPath(ActionItemsPaint::rounded(r, 6), pal.yellow);
        p.setOpacity(m_create && m_create->isEnabled() ? 1.0 : 0.4);
        p.setPen(QColor(20, 20, 20));
        p.setFont(ActionItemsPaint::font(13, QFont::DemiBold));
        p.drawText(r, Qt::AlignCenter, createTitle);
    });
    m_create->setObjectName(QStringLiteral("actionItemCreateButton"));
    m_create->setAccessibleName(createTitle);
    m_create->setToolTip(createTitle + QStringLiteral(" (Ctrl+Return)"));
    m_create->setFixedSize(
        14 + QFontMetrics(ActionItemsPaint::font(13, QFont::DemiBold)).horizontalAdvance(createTitle) + 14 + 2, 30);
    connect(m_create, &QAbstractButton::clicked, this, [this] {
        if (canCreate() && m_in.onCreate)
            m_in.onCreate();
    });
    buttons->addWidget(m_create);
    footer->addLayout(buttons);
    column->addLayout(footer);

    for (QWidget* field :
        {static_cast<QWidget*>(m_title), static_cast<QWidget*>(m_description), static_cast<QWidget*>(m_assignee)})
        watchKeys(field);
    installEventFilter(this);
    connect(m_in.model, &ActionItemCreateModel::changed, this, &ActionItemCreateDialogView::syncFromDraft);
    syncFromDraft();
}

ActionItemCreateDialogView::~ActionItemCreateDialogView()
{
    // An open menu would report its closing to a card half taken apart.
    if (m_popover) {
        m_popover->disconnect(this);
        delete m_popover;
    }
}

void ActionItemCreateDialogView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_popover)
        m_popover->close();
}

QAbstractButton* ActionItemCreateDialogView::createButton() const
{
    return m_create;
}
QAbstractButton* ActionItemCreateDialogView::priorityChip() const
{
    return m_priority;
}
QAbstractButton* ActionItemCreateDialogView::dueChip() const
{
    return m_due;
}
QAbstractButton* ActionItemCreateDialogView::linkedChip() const
{
    return m_linked;
}
QAbstractButton* ActionItemCreateDialogView::closeButton() const
{
    return m_close;
}

template<typename Change> void ActionItemCreateDialogView::edit(Change change)
{
    ActionItemDraft draft = m_in.model->draft();
    change(draft);
    if (draft != m_in.model->draft())
        m_in.model->setDraft(draft);
}

bool ActionItemCreateDialogView::canCreate() const
{
    return !ActionItemDraft::cleanedTitle(m_in.model->draft().title).isEmpty();
}

void ActionItemCreateDialogView::close()
{
    if (m_popover)
        m_popover->close();
    m_in.model->setDialog(std::nullopt);
}

void ActionItemCreateDialogView::syncFromDraft()
{
    const ActionItemDraft& d = m_in.model->draft();
    const QuietPal pal(m_scheme);
    // The fields follow the draft when it changes under them (a failed write put a draft back); typing does not
    // reset the caret.
    if (m_title->text() != d.title)
        m_title->setText(d.title);
    if (m_description->toPlainText() != d.description)
        m_description->setPlainText(d.description);
    if (m_assignee->text() != d.assignee)
        m_assignee->setText(d.assignee);

    const std::optional<QString> priority = d.priority == TaskPriority::normal
        ? std::nullopt
        : std::optional(ActionItemCreateCopy::priorityTitle(d.priority));
    const QString priorityPlaceholder = createText("priority", "Priority");
    m_priority->setFixedWidth(chipWidth(priority.value_or(priorityPlaceholder)));
    m_priority->setAccessibleDescription(ActionItemCreateCopy::priorityTitle(d.priority));
    m_priority->setPainter([pal, priority, priorityPlaceholder](QPainter& p, const QRectF& r, bool) {
        chipFace(p, r, pal, QStringLiteral("view-sort-descending-symbolic"), QStringLiteral("≡"), priority,
            priorityPlaceholder, false);
    });

    const std::optional<QString> due = ActionItemCreateCopy::dueChip(d.due, m_in.today, m_in.zone);
    const QString duePlaceholder = createText("dueDate", "Due date");
    m_due->setFixedWidth(chipWidth(due.value_or(duePlaceholder)));
    m_due->setAccessibleDescription(due.value_or(createText("none", "None")));
    m_due->setPainter([pal, due, duePlaceholder](QPainter& p, const QRectF& r, bool) {
        chipFace(
            p, r, pal, QStringLiteral("x-office-calendar-symbolic"), QStringLiteral("▦"), due, duePlaceholder, false);
    });

    const std::optional<QString> link = d.linkedNote.isEmpty() ? std::nullopt : std::optional(d.linkedNote);
    const QString linkPlaceholder = createText("linkedNote", "Linked note");
    const bool on = m_open == Open::picker || link;
    m_linked->setMinimumWidth(std::min(chipWidth(link.value_or(linkPlaceholder)), 220 - (link ? 22 : 0)));
    m_linked->setMaximumWidth(chipWidth(link.value_or(linkPlaceholder)));
    m_linked->setAccessibleDescription(link.value_or(createText("none", "None")));
    m_linked->setPainter([pal, link, linkPlaceholder, on](QPainter& p, const QRectF& r, bool) {
        chipFace(p, r, pal, QStringLiteral("insert-link-symbolic"), QStringLiteral("⛓"), link, linkPlaceholder, on);
    });
    m_removeLink->setVisible(link.has_value());

    m_create->setEnabled(canCreate());
    m_create->update();
}

void ActionItemCreateDialogView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // On the next turn, once the card is in the window.
    QTimer::singleShot(0, this, [this] {
        if (m_title && isVisible())
            m_title->setFocus(Qt::OtherFocusReason);
    });
}

void ActionItemCreateDialogView::watchKeys(QWidget* field)
{
    field->installEventFilter(this);
}

bool ActionItemCreateDialogView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched->objectName() == QLatin1String("actionItemCreateAssigneeChip") && event->type() == QEvent::Paint) {
        auto* chip = static_cast<QWidget*>(watched);
        QPainter p(chip);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QuietPal(m_scheme).keyline, 1));
        p.drawPath(ActionItemsPaint::rounded(QRectF(chip->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6));
        return false;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // The card alone takes Ctrl+Return and Escape: no window or page shortcut sees them while it has the keyboard,
    // so one press creates one item.
    const bool create = isCreateKey(key) && canCreate();
    const bool escape = key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier;
    if (!create && !escape)
        return QWidget::eventFilter(watched, event);
    event->accept();
    if (event->type() == QEvent::KeyPress) {
        if (create) {
            if (m_in.onCreate)
                m_in.onCreate();
        } else {
            close();
        }
    }
    return true;
}

TaskPopover* ActionItemCreateDialogView::newPopover(QWidget* anchor, int width)
{
    if (m_popover)
        m_popover->close();
    auto* popover = new TaskPopover(anchor, m_scheme, width);
    m_popover = popover;
    connect(popover, &TaskPopover::closed, this, [this, popover] {
        if (m_popover == popover) {
            m_open = Open::none;
            m_pickerSearch = nullptr;
            m_calendar = nullptr;
            syncFromDraft();
        }
    });
    return popover;
}

void ActionItemCreateDialogView::openPriority()
{
    if (m_open == Open::priority) {
        m_popover->close();
        return;
    }
    TaskPopover* popover = newPopover(m_priority, 180);
    m_open = Open::priority;
    for (TaskPriority priority : {TaskPriority::normal, TaskPriority::high, TaskPriority::medium, TaskPriority::low}) {
        auto* row = new TaskMenuRow(popover, m_scheme, ActionItemCreateCopy::priorityTitle(priority),
            priority == m_in.model->draft().priority, 28);
        connect(row, &QAbstractButton::clicked, this, [this, priority, popover] {
            edit([&](ActionItemDraft& d) { d.priority = priority; });
            popover->close();
        });
        popover->content()->addWidget(row);
    }
    popover->showFrom();
}

void ActionItemCreateDialogView::openDue()
{
    m_pickingDate = false;
    if (m_open == Open::due) {
        m_popover->close();
        return;
    }
    newPopover(m_due, 180);
    m_open = Open::due;
    fillDue();
    m_popover->showFrom();
}

void ActionItemCreateDialogView::fillDue()
{
    TaskPopover* popover = m_popover;
    QLayoutItem* item;
    while ((item = popover->content()->takeAt(0))) {
        delete item->widget();
        delete item;
    }
    m_calendar = nullptr;
    const ActionItemDraft& d = m_in.model->draft();
    using Pick = ActionItemDraft::QuickPick;
    for (Pick pick : {Pick::today, Pick::tomorrow, Pick::nextWeek}) {
        const QString day = ActionItemDraft::quickPickDate(pick, m_in.today, m_in.zone);
        auto* row = new TaskMenuRow(popover, m_scheme, ActionItemCreateCopy::quickPickTitle(pick), d.due == day, 28);
        connect(row, &QAbstractButton::clicked, this, [this, day, popover] {
            edit([&](ActionItemDraft& draft) { draft.due = day; });
            popover->close();
        });
        popover->content()->addWidget(row);
    }
    auto* pickDate = new TaskMenuRow(popover, m_scheme, createText("pickDate", "Pick date"), false, 28);
    connect(pickDate, &QAbstractButton::clicked, this, [this] {
        m_pickingDate = !m_pickingDate;
        // Rebuilt after the click has been delivered to the row it deletes.
        QTimer::singleShot(0, this, [this] {
            if (m_popover && m_open == Open::due) {
                fillDue();
                m_popover->fit();
            }
        });
    });
    popover->content()->addWidget(pickDate);
    if (m_pickingDate) {
        auto* calendar = new QCalendarWidget(popover);
        calendar->setObjectName(QStringLiteral("actionItemCreateCalendar"));
        calendar->setAccessibleName(createText("dueDate", "Due date"));
        calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        calendar->setGridVisible(false);
        const std::optional<QDateTime> shown = ActionItemDraft::date(d.due, m_in.zone);
        calendar->setSelectedDate(shown.value_or(m_in.today).toTimeZone(m_in.zone).date());
        connect(calendar, &QCalendarWidget::clicked, this, [this](QDate date) {
            const QDateTime start(date, QTime(0, 0), m_in.zone);
            edit([&](ActionItemDraft& draft) { draft.due = ActionItemDraft::isoDay(start, m_in.zone); });
        });
        auto* holder = new QWidget(popover);
        auto* inset = new QHBoxLayout(holder);
        inset->setContentsMargins(6, 0, 6, 0);
        inset->addWidget(calendar);
        popover->content()->addWidget(holder);
        m_calendar = calendar;
    }
    if (!d.due.isEmpty()) {
        auto* none = new TaskMenuRow(popover, m_scheme, createText("none", "None"), false, 28);
        connect(none, &QAbstractButton::clicked, this, [this, popover] {
            edit([](ActionItemDraft& draft) { draft.due.clear(); });
            popover->close();
        });
        popover->content()->addWidget(none);
    }
    popover->setContentWidth(m_pickingDate ? 260 : 180);
}

void ActionItemCreateDialogView::openPicker()
{
    m_pickerQuery.clear();
    if (m_open == Open::picker) {
        m_popover->close();
        return;
    }
    const QuietPal pal(m_scheme);
    TaskPopover* popover = newPopover(m_linked, 380);
    m_open = Open::picker;
    popover->setAccessibleName(createText("pickNote", "Pick a note"));
    popover->content()->setContentsMargins(1, 1, 1, 1 + 6);

    auto* search = new QWidget(popover);
    search->setFixedHeight(40);
    auto* searchRow = new QHBoxLayout(search);
    searchRow->setContentsMargins(12, 0, 12, 0);
    searchRow->setSpacing(8);
    auto* glass = new TaskCardButton(search, [pal](QPainter& p, const QRectF& r, bool) {
        TaskCardPaint::symbol(p, r, QStringLiteral("system-search-symbolic"), QStringLiteral("⌕"), pal.faint, 12);
    });
    glass->setFixedSize(14, 40);
    glass->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* field = new QLineEdit(search);
    field->setObjectName(QStringLiteral("actionItemCreatePickerSearch"));
    plainField(field, pal, pal.placeholder, ActionItemsPaint::font(13));
    field->setPlaceholderText(createText("searchNotes", "Search notes"));
    searchRow->addWidget(glass);
    searchRow->addWidget(field, 1);
    popover->content()->addWidget(search);
    auto* line = new QWidget(popover);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette lp = line->palette();
    lp.setColor(QPalette::Window, pal.hairline);
    line->setPalette(lp);
    popover->content()->addWidget(line);
    popover->content()->addSpacing(4);
    auto* section = new QLabel(createText("notesAndMeetings", "Notes and meetings").toUpper(), popover);
    QFont sectionFont = ActionItemsPaint::font(10.5, QFont::DemiBold);
    sectionFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    section->setFont(sectionFont);
    section->setStyleSheet(QStringLiteral("color: %1; padding-left: 12px;").arg(pal.faint.name()));
    section->setFixedHeight(26);
    popover->content()->addWidget(section);
    auto* empty = new QLabel(createText("noNoteMatches", "No matching notes"), popover);
    empty->setObjectName(QStringLiteral("actionItemCreatePickerEmpty"));
    empty->setFont(ActionItemsPaint::font(12.5));
    empty->setStyleSheet(QStringLiteral("color: %1; padding-left: 12px;").arg(pal.faint.name()));
    empty->setFixedHeight(36);
    popover->content()->addWidget(empty);
    auto* rows = new QListView(popover);
    rows->setObjectName(QStringLiteral("actionItemCreatePickerRows"));
    rows->setModel(new LinkedNoteRowsModel(rows));
    rows->setItemDelegate(new LinkedNoteRowDelegate(m_scheme, rows));
    rows->setFrameShape(QFrame::NoFrame);
    rows->setFocusPolicy(Qt::NoFocus);
    rows->setMouseTracking(true);
    rows->setAttribute(Qt::WA_Hover);
    rows->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rows->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rows->setSelectionMode(QAbstractItemView::NoSelection);
    rows->setCursor(Qt::PointingHandCursor);
    rows->viewport()->setAutoFillBackground(false);
    rows->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    auto* inset = new QWidget(popover);
    auto* insetRow = new QHBoxLayout(inset);
    insetRow->setContentsMargins(4, 0, 4, 0);
    insetRow->addWidget(rows);
    popover->content()->addWidget(inset);
    connect(rows, &QListView::clicked, this, [this, rows](const QModelIndex& index) {
        pick(static_cast<LinkedNoteRowsModel*>(rows->model())->choice(index.row()));
    });
    m_pickerEmpty = empty;
    m_pickerRows = rows;
    m_pickerSearch = field;
    connect(field, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_pickerQuery = text;
        fillPicker();
    });
    connect(field, &QLineEdit::returnPressed, this, [this] {
        const QList<ActionItemNoteChoice> matches
            = m_in.noteMatches ? m_in.noteMatches(m_pickerQuery) : QList<ActionItemNoteChoice> {};
        if (!matches.isEmpty())
            pick(matches.first());
    });
    watchKeys(field);
    fillPicker();
    syncFromDraft();
    popover->showFrom();
    QTimer::singleShot(0, this, [this] {
        if (m_pickerSearch)
            m_pickerSearch->setFocus(Qt::PopupFocusReason);
    });
}

void ActionItemCreateDialogView::fillPicker()
{
    if (!m_pickerRows)
        return;
    QList<ActionItemNoteChoice> matches
        = m_in.noteMatches ? m_in.noteMatches(m_pickerQuery) : QList<ActionItemNoteChoice> {};
    matches = matches.mid(0, kPickerLimit);
    m_pickerRows->setFixedHeight(int(matches.size()) * 44);
    m_pickerRows->setVisible(!matches.isEmpty());
    if (m_pickerEmpty)
        m_pickerEmpty->setVisible(matches.isEmpty());
    static_cast<LinkedNoteRowsModel*>(m_pickerRows->model())->setChoices(std::move(matches));
    if (m_popover)
        m_popover->fit();
}

void ActionItemCreateDialogView::pick(const ActionItemNoteChoice& choice)
{
    edit([&](ActionItemDraft& d) { d.linkedNote = choice.title; });
    if (m_popover)
        m_popover->close();
    m_title->setFocus(Qt::OtherFocusReason);
}

} // namespace tollvane
