#include "tasks/views/ActionItemRowDelegate.h"

#include "design/L10n.h"
#include "design/QuietPal.h"
#include "tasks/ActionItemsCopy.h"
#include "tasks/ActionItemsPageState.h"
#include "tasks/views/TaskRowPieces.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace tollvane {

namespace {

using Row = ActionItemDisplayOptions::ListRow;
using Group = ActionItemDisplayOptions::Group;

int priorityLevel(TaskPriority priority)
{
    switch (priority) {
    case TaskPriority::high:
        return 3;
    case TaskPriority::medium:
        return 2;
    case TaskPriority::low:
        return 1;
    case TaskPriority::normal:
        return 0;
    }
    return 0;
}

void paintDocSymbol(QPainter& p, const QRectF& r, const QColor& color)
{
    // A page with a folded corner and two lines of text, 10 points high.
    const double w = r.width() * 0.75;
    const QRectF page(r.center().x() - w / 2, r.top(), w, r.height());
    QPainterPath path;
    path.moveTo(page.topLeft());
    path.lineTo(page.right() - 2.5, page.top());
    path.lineTo(page.right(), page.top() + 2.5);
    path.lineTo(page.bottomRight());
    path.lineTo(page.bottomLeft());
    path.closeSubpath();
    path.moveTo(page.left() + 2, page.top() + 4.5);
    path.lineTo(page.right() - 2, page.top() + 4.5);
    path.moveTo(page.left() + 2, page.top() + 7);
    path.lineTo(page.right() - 2, page.top() + 7);
    p.setPen(QPen(color, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

} // namespace

// --- model

void ActionItemRowsModel::setRows(const QList<Row>& rows)
{
    bool sameIDs = rows.size() == m_rows.size();
    for (qsizetype i = 0; sameIDs && i < rows.size(); ++i)
        sameIDs = rows[i].id == m_rows[i].id;
    if (sameIDs) {
        m_rows = rows;
        if (!m_rows.isEmpty())
            emit dataChanged(index(0), index(int(m_rows.size()) - 1));
        return;
    }
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

const Row* ActionItemRowsModel::row(int i) const
{
    return i >= 0 && i < m_rows.size() ? &m_rows[i] : nullptr;
}

QVariant ActionItemRowsModel::data(const QModelIndex& index, int role) const
{
    const Row* r = row(index.row());
    if (!r)
        return {};
    if (role == rowIDRole)
        return r->id;
    if ((role == Qt::AccessibleTextRole || role == Qt::DisplayRole) && m_labeler)
        return m_labeler(*r);
    if (role == Qt::AccessibleDescriptionRole && m_describer)
        return m_describer(*r);
    return {};
}

// --- delegate

ActionItemRowDelegate::ActionItemRowDelegate(
    ActionItemsPageState& state, ColorScheme scheme, bool compact, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_state(state)
    , m_scheme(scheme)
    , m_compact(compact)
{
}

QString ActionItemRowDelegate::hintText()
{
    return L10n::string(QStringLiteral("library.action_items.open_note"), QStringLiteral("Library"),
               QStringLiteral("Open note"))
        + QStringLiteral(" \u2197");
}

QString ActionItemRowDelegate::dueText(const SourcedTask& task, const QDateTime& today, const QTimeZone& zone)
{
    if (!task.due)
        return {};
    if (task.due->toTimeZone(zone).date() == today.toTimeZone(zone).date())
        return ActionItemsCopy::groupTitle(ActionItemGrouping::Kind::today);
    return TemplateDateFormatterCache::formatter(QStringLiteral("MMMd"), zone, QLocale())->format(*task.due);
}

QColor ActionItemRowDelegate::dotColor(const Group::Key& key, ColorScheme scheme)
{
    const QuietPal pal(scheme);
    if (const auto* kind = std::get_if<ActionItemGrouping::Kind>(&key)) {
        switch (*kind) {
        case ActionItemGrouping::Kind::overdue:
            return pal.coral;
        case ActionItemGrouping::Kind::today:
            return pal.yellow;
        case ActionItemGrouping::Kind::thisWeek:
            return pal.sky;
        case ActionItemGrouping::Kind::later:
            return pal.pond;
        case ActionItemGrouping::Kind::noDate:
            return pal.faint;
        }
    }
    if (const auto* priority = std::get_if<TaskPriority>(&key)) {
        switch (*priority) {
        case TaskPriority::high:
            return pal.coral;
        case TaskPriority::medium:
            return pal.yellow;
        case TaskPriority::normal:
            return pal.sky;
        case TaskPriority::low:
            return pal.faint;
        }
    }
    if (const auto* source = std::get_if<ActionItemGrouping::Source>(&key))
        return *source == ActionItemGrouping::Source::meetings ? pal.pond : pal.faint;
    return pal.faint;
}

QString ActionItemRowDelegate::label(const SourcedTask& task) const
{
    return TaskRowFocusTarget::label({ActionItemsCopy::priorityLabel(task.priority), task.text,
        m_state.showsAgentChip(task) ? QuietAgentChip::text() : QString(), task.sourceTitle,
        dueText(task, m_state.today(), m_state.zone())});
}

ActionItemRowGeometry ActionItemRowDelegate::geometry(const SourcedTask& task, const QRectF& rect, const QFont& font) const
{
    ActionItemRowGeometry::Input in;
    in.rect = rect;
    in.compact = m_compact;
    in.titleWidth = QFontMetricsF(ActionItemsPaint::font(13)).horizontalAdvance(task.text) + 1;
    in.chipWidth = m_state.showsAgentChip(task) ? QuietAgentChip::width(QuietAgentChip::text(), font) : 0;
    const QFontMetricsF small(ActionItemsPaint::font(11.5));
    in.hintWidth = small.horizontalAdvance(hintText()) + 1;
    in.sourceTextWidth = small.horizontalAdvance(task.sourceTitle) + 1;
    in.dueTextWidth = small.horizontalAdvance(dueText(task, m_state.today(), m_state.zone())) + 2;
    return ActionItemRowGeometry::of(in);
}

QSize ActionItemRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const ActionItemRowsModel*>(index.model());
    const Row* row = model ? model->row(index.row()) : nullptr;
    const bool header = row && std::holds_alternative<Group>(row->kind);
    return {option.rect.width(), header ? 31 : (m_compact ? 30 : 36)};
}

void ActionItemRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const ActionItemRowsModel*>(index.model());
    const Row* row = model ? model->row(index.row()) : nullptr;
    if (!row)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (const auto* group = std::get_if<Group>(&row->kind))
        paintHeader(*painter, option.rect, *group, option.font);
    else
        paintTask(*painter, option.rect, std::get<SourcedTask>(row->kind), option.state & QStyle::State_MouseOver,
            option.font);
    if ((option.state & QStyle::State_HasFocus) && !std::holds_alternative<Group>(row->kind)) {
        const QuietPal pal(m_scheme);
        painter->setPen(QPen(ActionItemsPaint::faded(pal.yellow, 0.6), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    painter->restore();
}

void ActionItemRowDelegate::paintHeader(QPainter& p, const QRectF& r, const Group& group, const QFont& base) const
{
    const QuietPal pal(m_scheme);
    const QString id = group.id();
    const bool collapsed = m_state.collapsed().contains(id);
    if (m_state.hoveredHeader() == id)
        p.fillRect(r, pal.chromeHigh);
    p.fillRect(QRectF(r.left(), r.top(), r.width(), 1), pal.hairline);
    if (!collapsed)
        p.fillRect(QRectF(r.left(), r.bottom() - 1, r.width(), 1), pal.hairline);

    double x = r.left() + 16;
    const double cy = r.center().y();
    // The chevron points down, or right while folded.
    QPainterPath chevron;
    if (collapsed) {
        chevron.moveTo(x + 5.5, cy - 4);
        chevron.lineTo(x + 9, cy);
        chevron.lineTo(x + 5.5, cy + 4);
    } else {
        chevron.moveTo(x + 3, cy - 1.75);
        chevron.lineTo(x + 7, cy + 1.75);
        chevron.lineTo(x + 11, cy - 1.75);
    }
    p.setPen(QPen(pal.faint, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(chevron);
    x += 14 + 8;
    p.setPen(Qt::NoPen);
    p.setBrush(dotColor(group.key, m_scheme));
    p.drawEllipse(QRectF(x, cy - 3.5, 7, 7));
    x += 7 + 8;
    const QFont title = ActionItemsPaint::font(11.5, QFont::DemiBold);
    const QString titleText = ActionItemsCopy::groupTitle(group.key);
    p.setFont(title);
    p.setPen(pal.soft);
    const double tw = QFontMetricsF(title).horizontalAdvance(titleText);
    p.drawText(QRectF(x, r.top(), tw + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft, titleText);
    x += tw + 8;
    p.setFont(ActionItemsPaint::font(11.5));
    p.setPen(pal.faint);
    p.drawText(QRectF(x, r.top(), r.right() - x, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
        QString::number(m_state.page().groupOpenCounts.value(id, 0)));
}

void ActionItemRowDelegate::paintTask(
    QPainter& p, const QRectF& r, const SourcedTask& task, bool hovered, const QFont& base) const
{
    const QuietPal pal(m_scheme);
    const bool checked = m_state.isChecked(task);
    if (m_state.isSelected(task.id))
        p.fillRect(r, pal.activeNavWash);
    else if (hovered)
        p.fillRect(r, pal.chromeHigh);
    const ActionItemRowGeometry g = geometry(task, r, base);

    // Priority bars, 5, 8 and 11 points high; a normal task keeps the empty slot.
    const int level = priorityLevel(task.priority);
    if (level > 0) {
        const double totalWidth = 3 * 3 + 2 * 1.5;
        double bx = g.priority.center().x() - totalWidth / 2;
        const double bottom = g.priority.center().y() + 5.5;
        p.setPen(Qt::NoPen);
        for (int i = 1; i <= 3; ++i) {
            const double h = 3.0 * i + 2;
            p.setBrush(i <= level ? pal.faint : ActionItemsPaint::faded(pal.faint, 0.3));
            p.drawRoundedRect(QRectF(bx, bottom - h, 3, h), 0.8, 0.8);
            bx += 3 + 1.5;
        }
    }

    // Checkbox, or the cancelled glyph.
    const QRectF box = g.checkbox.adjusted(0.75, 0.75, -0.75, -0.75);
    if (task.cancelled) {
        p.setPen(QPen(ActionItemsPaint::faded(pal.faint, 0.6), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(box);
        p.fillRect(QRectF(g.checkbox.center().x() - 3.5, g.checkbox.center().y() - 0.75, 7, 1.5), pal.faint);
    } else if (checked) {
        p.setPen(QPen(pal.mint, 1.5));
        p.setBrush(pal.mint);
        p.drawEllipse(box);
        QPainterPath tick;
        const QPointF c = g.checkbox.center();
        tick.moveTo(c.x() - 3.5, c.y() + 0.2);
        tick.lineTo(c.x() - 1, c.y() + 2.6);
        tick.lineTo(c.x() + 3.6, c.y() - 2.4);
        p.setPen(QPen(QColor(20, 20, 20), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    } else {
        p.setPen(QPen(ActionItemsPaint::faded(pal.ink, 0.4), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(box);
    }

    // Title, struck through when done or cancelled.
    QFont titleFont = ActionItemsPaint::font(13);
    const bool struck = checked || task.cancelled;
    titleFont.setStrikeOut(struck);
    p.setFont(titleFont);
    p.setPen(struck ? pal.faint : pal.ink);
    p.drawText(g.title, Qt::AlignVCenter | Qt::AlignLeft,
        QFontMetricsF(titleFont).elidedText(task.text, Qt::ElideRight, g.title.width()));
    if (!g.chip.isEmpty())
        QuietAgentChip::paint(p, g.chip, QuietAgentChip::text(), base, m_scheme);

    const QFont small = ActionItemsPaint::font(11.5);
    p.setFont(small);
    if (hovered && !g.hint.isEmpty()) {
        p.setPen(pal.soft);
        p.drawText(g.hint, Qt::AlignVCenter | Qt::AlignLeft, hintText());
    }
    // A narrow board row may leave the source out to keep the title readable.
    if (g.source.width() > 0) {
        paintDocSymbol(p, QRectF(g.source.left(), g.source.center().y() - 5, 10, 10), pal.soft);
        p.setPen(pal.soft);
        p.setFont(small);
        const QRectF sourceText = g.source.adjusted(14, 0, 0, 0);
        p.drawText(sourceText, Qt::AlignVCenter | Qt::AlignLeft,
            QFontMetricsF(small).elidedText(task.sourceTitle, Qt::ElideRight, sourceText.width()));
    }

    const QString due = dueText(task, m_state.today(), m_state.zone());
    const bool late = ActionItemGrouping::kind(task.due, m_state.today(), m_state.zone())
            == ActionItemGrouping::Kind::overdue
        && !checked;
    p.setPen(late ? pal.coral : pal.faint);
    p.drawText(g.due, Qt::AlignVCenter | Qt::AlignRight, due);
}

bool ActionItemRowDelegate::editorEvent(
    QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease
        && type != QEvent::MouseButtonDblClick)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto* rows = qobject_cast<const ActionItemRowsModel*>(model);
    const Row* row = rows ? rows->row(index.row()) : nullptr;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (!row || mouse->button() != Qt::LeftButton)
        return false;
    // Each press acts once, here; its release and a double click's second press are swallowed so the view adds no
    // action of its own.
    if (type != QEvent::MouseButtonPress)
        return true;
    if (const auto* group = std::get_if<Group>(&row->kind)) {
        if (!m_compact)
            m_state.toggleCollapsed(group->id());
        return true;
    }
    const SourcedTask task = std::get<SourcedTask>(row->kind);
    const ActionItemRowGeometry g = geometry(task, option.rect, option.font);
    switch (g.hit(mouse->position(), true, task.cancelled)) {
    case ActionItemRowGeometry::Hit::checkbox:
        m_state.checkbox(task);
        break;
    case ActionItemRowGeometry::Hit::openNote:
    case ActionItemRowGeometry::Hit::source:
        m_state.openNote(task);
        break;
    case ActionItemRowGeometry::Hit::row:
        m_state.rowClicked(task.id, mouse->modifiers());
        break;
    }
    return true;
}

} // namespace tollvane
