#include "copilot/views/CopilotHistoryList.h"

#include "copilot/panel/CopilotCopy.h"
#include "copilot/panel/CopilotPanelController.h"
#include "design/Brand.h"
#include "design/Pal.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolTip>
#include <QVBoxLayout>

namespace tollvane {

namespace {

constexpr int historyActionSize = 22;
constexpr int historyPadding = 14;

QColor historyInk(const Pal& pal, double opacity)
{
    QColor c = pal.ink;
    c.setAlphaF(c.alphaF() * opacity);
    return c;
}

QString historyLabel(CopilotHistoryDelegate::Action action, bool archived)
{
    using A = CopilotHistoryDelegate::Action;
    switch (action) {
    case A::rename:
        return CopilotCopy::text("copilot.history.rename", QStringLiteral("Rename"));
    case A::archive:
        return archived ? CopilotCopy::text("copilot.history.unarchive", QStringLiteral("Unarchive"))
                        : CopilotCopy::text("copilot.history.archive", QStringLiteral("Archive"));
    case A::remove:
        return CopilotCopy::text("copilot.history.delete", QStringLiteral("Delete"));
    case A::open:
        break;
    }
    return CopilotCopy::text("copilot.tab.help", QStringLiteral("Open this chat"));
}

QString historyGlyph(CopilotHistoryDelegate::Action action, bool archived)
{
    using A = CopilotHistoryDelegate::Action;
    switch (action) {
    case A::rename:
        return QStringLiteral("✎");
    case A::archive:
        return archived ? QStringLiteral("⇪") : QStringLiteral("▭");
    case A::remove:
        return QStringLiteral("✕");
    case A::open:
        break;
    }
    return {};
}

QFont historyFont(const QFont& base, double points, QFont::Weight weight = QFont::Normal)
{
    QFont f = base;
    f.setPointSizeF(points);
    f.setWeight(weight);
    return f;
}

} // namespace

CopilotHistoryModel::CopilotHistoryModel(CopilotPanelController& controller, QObject* parent)
    : QAbstractListModel(parent)
    , m_controller(controller)
{
    connect(&controller.shelf(), &CopilotSessionShelf::changed, this, &CopilotHistoryModel::reload);
    reload();
}

void CopilotHistoryModel::reload()
{
    const double now = m_controller.now();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    QList<Row> rows;
    for (const CopilotSessionList::Day& day : CopilotSessionList::days(m_controller.shelf().sessions(), zone)) {
        rows << Row{Kind::day, CopilotCopy::historyDayHeader(day.start, now, zone), {}, false};
        for (const CopilotSession& s : day.sessions)
            rows << Row{Kind::chat, s.title.value_or(CopilotCopy::newChatTitle()), s.id, s.isArchived};
    }
    if (rows.size() == m_rows.size()) {
        // The same shape (a rename, an archive): the rows change in place, so an open editor stays where it is.
        bool sameShape = true;
        for (qsizetype i = 0; i < rows.size() && sameShape; ++i)
            sameShape = rows[i].kind == m_rows[i].kind && rows[i].id == m_rows[i].id;
        if (sameShape) {
            m_rows = rows;
            if (!rows.isEmpty())
                emit dataChanged(index(0), index(int(rows.size()) - 1));
            return;
        }
    }
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

int CopilotHistoryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant CopilotHistoryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return row.text;
    case Qt::AccessibleTextRole:
        return row.archived
            ? row.text + QStringLiteral(", ") + CopilotCopy::text("copilot.history.archived", QStringLiteral("Archived"))
            : row.text;
    case KindRole:
        return int(row.kind);
    case IDRole:
        return row.id;
    case ArchivedRole:
        return row.archived;
    default:
        return {};
    }
}

bool CopilotHistoryModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || m_rows[index.row()].kind != Kind::chat)
        return false;
    m_controller.renameSession(m_rows[index.row()].id, value.toString());
    return true;
}

Qt::ItemFlags CopilotHistoryModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || m_rows[index.row()].kind == Kind::day)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

int CopilotHistoryModel::rowOf(const QString& id) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].kind == Kind::chat && m_rows[i].id == id)
            return int(i);
    return -1;
}

CopilotHistoryDelegate::CopilotHistoryDelegate(ColorScheme scheme, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_scheme(scheme)
{
}

QRect CopilotHistoryDelegate::actionRect(const QRect& row, Action action)
{
    const int slot = action == Action::rename ? 2 : action == Action::archive ? 1 : 0;
    const int right = row.right() - historyPadding + 1 - slot * (historyActionSize + 6);
    return QRect(right - historyActionSize, row.center().y() - historyActionSize / 2 + 1, historyActionSize,
        historyActionSize);
}

QSize CopilotHistoryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool day = index.data(CopilotHistoryModel::KindRole).toInt() == int(CopilotHistoryModel::Kind::day);
    return QSize(option.rect.width(), day ? 28 : 28);
}

void CopilotHistoryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Pal pal(m_scheme);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect.adjusted(historyPadding, 0, -historyPadding, 0);
    if (index.data(CopilotHistoryModel::KindRole).toInt() == int(CopilotHistoryModel::Kind::day)) {
        painter->setFont(historyFont(option.font, 11, QFont::DemiBold));
        painter->setPen(historyInk(pal, 0.5));
        painter->drawText(r.adjusted(0, 8, 0, -2), Qt::AlignLeft | Qt::AlignBottom, index.data().toString());
        painter->restore();
        return;
    }
    const bool archived = index.data(CopilotHistoryModel::ArchivedRole).toBool();
    const QRect rename = actionRect(option.rect, Action::rename);
    int textRight = rename.left() - 6;
    if (archived) {
        const QFont badgeFont = historyFont(option.font, 11);
        const QString badge = CopilotCopy::text("copilot.history.archived", QStringLiteral("Archived"));
        const int width = QFontMetrics(badgeFont).horizontalAdvance(badge);
        painter->setFont(badgeFont);
        painter->setPen(historyInk(pal, 0.5));
        textRight -= width;
        painter->drawText(QRect(textRight, r.top(), width, r.height()), Qt::AlignVCenter | Qt::AlignLeft, badge);
        textRight -= 6;
    }
    const QFont titleFont = historyFont(option.font, 12);
    painter->setFont(titleFont);
    painter->setPen(pal.ink);
    const QRect titleRect(r.left(), r.top(), std::max(0, textRight - r.left()), r.height());
    if (!(option.state & QStyle::State_Editing))
        painter->drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
            QFontMetrics(titleFont).elidedText(index.data().toString(), Qt::ElideRight, titleRect.width()));
    painter->setFont(historyFont(option.font, 9, QFont::DemiBold));
    painter->setPen(historyInk(pal, 0.55));
    for (Action a : {Action::rename, Action::archive, Action::remove})
        painter->drawText(actionRect(option.rect, a), Qt::AlignCenter, historyGlyph(a, archived));
    painter->restore();
}

QWidget* CopilotHistoryDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    const Pal pal(m_scheme);
    auto* field = new QLineEdit(parent);
    field->setObjectName(QStringLiteral("copilotHistoryRename"));
    field->setFrame(false);
    field->setPlaceholderText(CopilotCopy::text("copilot.history.rename_prompt", QStringLiteral("Chat name")));
    field->setFont(historyFont(field->font(), 12));
    field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; }")
                             .arg(pal.panel.name(), pal.ink.name()));
    return field;
}

void CopilotHistoryDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* field = qobject_cast<QLineEdit*>(editor); field && field->text().isEmpty())
        field->setText(index.data(Qt::EditRole).toString());
}

void CopilotHistoryDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* field = qobject_cast<QLineEdit*>(editor))
        model->setData(index, field->text(), Qt::EditRole);
}

void CopilotHistoryDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const QRect rename = actionRect(option.rect, Action::rename);
    editor->setGeometry(QRect(option.rect.left() + historyPadding - 2, option.rect.top() + 3,
        rename.left() - 6 - option.rect.left() - historyPadding, option.rect.height() - 6));
}

bool CopilotHistoryDelegate::eventFilter(QObject* editor, QEvent* event)
{
    // Only Return ends a rename; leaving the field keeps it open as it is.
    if (event->type() == QEvent::FocusOut)
        return false;
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (auto* field = qobject_cast<QWidget*>(editor))
                emit commitData(field);
            emit renameCommitted();
            return true;
        }
        if (key == Qt::Key_Escape || key == Qt::Key_Tab || key == Qt::Key_Backtab)
            return true;
    }
    return QStyledItemDelegate::eventFilter(editor, event);
}

bool CopilotHistoryDelegate::editorEvent(
    QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease
        || index.data(CopilotHistoryModel::KindRole).toInt() != int(CopilotHistoryModel::Kind::chat))
        return false;
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    for (Action a : {Action::rename, Action::archive, Action::remove})
        if (actionRect(option.rect, a).contains(at)) {
            emit actionChosen(a, index);
            return true;
        }
    if (at.x() < actionRect(option.rect, Action::rename).left() - 3) {
        emit actionChosen(Action::open, index);
        return true;
    }
    return false;
}

bool CopilotHistoryDelegate::helpEvent(
    QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (index.data(CopilotHistoryModel::KindRole).toInt() != int(CopilotHistoryModel::Kind::chat))
        return false;
    const bool archived = index.data(CopilotHistoryModel::ArchivedRole).toBool();
    Action over = Action::open;
    for (Action a : {Action::rename, Action::archive, Action::remove})
        if (actionRect(option.rect, a).contains(event->pos()))
            over = a;
    QToolTip::showText(event->globalPos(), historyLabel(over, archived), view);
    return true;
}

CopilotHistoryList::CopilotHistoryList(
    CopilotPanelController& controller, ColorScheme scheme, std::function<void()> onRestore, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_onRestore(std::move(onRestore))
{
    setObjectName(QStringLiteral("copilotHistory"));
    const Pal pal(scheme);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("copilotHistorySetAside"));
    m_notice->setWordWrap(true);
    m_notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_notice->setContentsMargins(14, 10, 14, 10);
    m_notice->setFont(historyFont(m_notice->font(), 12));
    m_notice->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(historyInk(pal, 0.8).name(QColor::HexArgb)));
    m_notice->hide();
    column->addWidget(m_notice);
    auto* stack = new QStackedLayout;
    m_empty = new QLabel(CopilotCopy::text("copilot.history.empty", QStringLiteral("Your past chats will show up here.")), this);
    m_empty->setObjectName(QStringLiteral("copilotHistoryEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setContentsMargins(24, 0, 24, 0);
    m_empty->setFont(historyFont(m_empty->font(), 12));
    m_empty->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(historyInk(pal, 0.6).name(QColor::HexArgb)));
    stack->addWidget(m_empty);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("copilotHistoryList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setMouseTracking(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_model = new CopilotHistoryModel(controller, this);
    auto* delegate = new CopilotHistoryDelegate(scheme, this);
    m_list->setModel(m_model);
    m_list->setItemDelegate(delegate);
    stack->addWidget(m_list);
    column->addLayout(stack, 1);

    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("copilotDeleteBar"));
    m_bar->setAutoFillBackground(true);
    QPalette barPalette = m_bar->palette();
    barPalette.setColor(QPalette::Window, pal.chrome);
    m_bar->setPalette(barPalette);
    auto* barColumn = new QVBoxLayout(m_bar);
    barColumn->setContentsMargins(14, 10, 14, 10);
    barColumn->setSpacing(8);
    auto* question = new QLabel(
        CopilotCopy::text("copilot.history.delete_question", QStringLiteral("Delete this chat? This cannot be undone.")), m_bar);
    question->setFont(historyFont(question->font(), 12));
    question->setWordWrap(true);
    question->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(pal.ink.name()));
    barColumn->addWidget(question);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto confirmButton = [&](const QString& title, const QColor& tint, const QString& name) {
        auto* b = new QPushButton(title, m_bar);
        b->setObjectName(name);
        b->setCursor(Qt::PointingHandCursor);
        b->setAccessibleName(title);
        b->setFont(historyFont(b->font(), 12, QFont::Medium));
        QColor fill = pal.keyline;
        fill.setAlphaF(fill.alphaF() * 0.14);
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 8px; "
                                        "padding: 4px 10px; }")
                             .arg(tint.name(), fill.name(QColor::HexArgb)));
        buttons->addWidget(b);
        return b;
    };
    m_cancel = confirmButton(CopilotCopy::text("copilot.history.cancel", QStringLiteral("Cancel")), pal.ink,
        QStringLiteral("copilotDeleteCancel"));
    m_delete = confirmButton(CopilotCopy::text("copilot.history.delete_confirm", QStringLiteral("Delete chat")),
        Brand::coral(), QStringLiteral("copilotDeleteConfirm"));
    barColumn->addLayout(buttons);
    column->addWidget(m_bar);

    connect(m_cancel, &QPushButton::clicked, this, [this] { m_controller.shelf().setPendingDeletion(std::nullopt); });
    connect(m_delete, &QPushButton::clicked, this, [this] { m_controller.confirmDelete(); });
    connect(delegate, &CopilotHistoryDelegate::actionChosen, this,
        [this](CopilotHistoryDelegate::Action action, const QModelIndex& index) {
            choose(action, index.data(CopilotHistoryModel::IDRole).toString());
        });
    connect(delegate, &CopilotHistoryDelegate::renameCommitted, this, &CopilotHistoryList::endRename);
    connect(&controller.shelf(), &CopilotSessionShelf::changed, this, &CopilotHistoryList::refresh);
    connect(m_model, &QAbstractItemModel::modelReset, this, &CopilotHistoryList::refresh);
    refresh();
}

void CopilotHistoryList::choose(CopilotHistoryDelegate::Action action, const QString& id)
{
    using A = CopilotHistoryDelegate::Action;
    const int row = m_model->rowOf(id);
    switch (action) {
    case A::open:
        m_controller.restoreSession(id);
        if (m_onRestore)
            m_onRestore();
        return;
    case A::rename:
        if (row < 0)
            return;
        // Another row's field closes unsaved; this row's field starts again from the stored title.
        endRename();
        m_renaming = m_model->index(row);
        m_list->openPersistentEditor(m_renaming);
        // The field takes the keyboard at once with the name selected, so the first letter typed is its own.
        if (auto* field = qobject_cast<QLineEdit*>(m_list->indexWidget(m_renaming))) {
            field->setFocus(Qt::MouseFocusReason);
            field->selectAll();
        }
        return;
    case A::archive:
        if (const std::optional<CopilotSession> s = m_controller.shelf().session(id))
            m_controller.setArchived(!s->isArchived, id);
        return;
    case A::remove:
        m_controller.shelf().setPendingDeletion(id);
        return;
    }
}

void CopilotHistoryList::endRename()
{
    if (m_renaming.isValid())
        m_list->closePersistentEditor(m_renaming);
    m_renaming = QPersistentModelIndex();
}

QLineEdit* CopilotHistoryList::renameField() const
{
    return m_renaming.isValid() ? qobject_cast<QLineEdit*>(m_list->indexWidget(m_renaming)) : nullptr;
}

std::optional<QString> CopilotHistoryList::renamingID() const
{
    if (!m_renaming.isValid())
        return std::nullopt;
    return m_renaming.data(CopilotHistoryModel::IDRole).toString();
}

namespace {
// A file name is one long word to the line breaker, which breaks neither after a dot nor before a digit: a narrow
// panel would cut it. A zero-width space after each dot, dash, underscore and slash lets it wrap there.
QString breakable(const QString& name)
{
    QString out;
    out.reserve(name.size() * 2);
    for (const QChar c : name) {
        out += c;
        if (c == u'.' || c == u'-' || c == u'_' || c == u'/')
            out += QChar(0x200B);
    }
    return out;
}
} // namespace

void CopilotHistoryList::refresh()
{
    auto* stack = static_cast<QStackedLayout*>(static_cast<QVBoxLayout*>(layout())->itemAt(1)->layout());
    stack->setCurrentIndex(m_model->rowCount() == 0 ? 0 : 1);
    m_bar->setVisible(m_controller.shelf().pendingDeletionID.has_value());
    const std::optional<QString>& aside = m_controller.shelf().setAsideName();
    if (aside)
        m_notice->setText(CopilotCopy::text("copilot.history.set_aside",
            QStringLiteral("The stored chats could not be read, so they are not listed here. The file was kept as "
                           "\u201c%1\u201d beside the new one.")
                .arg(breakable(*aside))));
    m_notice->setVisible(aside.has_value());
    m_noticeShown = m_noticeShown || (aside && isVisible());
}

void CopilotHistoryList::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_noticeShown = m_noticeShown || m_controller.shelf().setAsideName().has_value();
}

// Said once: leaving History after it showed the notice is having seen it.
void CopilotHistoryList::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (std::exchange(m_noticeShown, false))
        m_controller.shelf().setAsideSeen();
}

} // namespace tollvane
