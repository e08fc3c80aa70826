#include "window/home/views/HomeTodayRows.h"

#include "design/MacTextMapping.h"
#include "design/QuietComponents.h"
#include "design/QuietPal.h"
#include "design/views/QuietViews.h"
#include "tasks/ActionItemsCopy.h"
#include "tasks/views/TaskRowPieces.h"
#include "window/chrome/views/ChromeSymbols.h"
#include "window/home/HomeQuietCopy.h"

#include <QMouseEvent>
#include <QPainter>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>

namespace tollvane {

void HomeRowPaint::text(QPainter& p, const QRectF& r, const QString& text, const QFont& font, const QColor& color,
    Qt::Alignment align, bool strike)
{
    QFont f = font;
    f.setStrikeOut(strike);
    p.setFont(f);
    p.setPen(color);
    // Cut to the width; a line taller than its rect (a font with long descenders) still shows whole.
    p.drawText(r, int(align) | Qt::TextDontClip, QFontMetricsF(f).elidedText(text, Qt::ElideRight, r.width()));
}

void HomeRowPaint::selectBox(QPainter& p, const QRectF& box, bool on, ColorScheme scheme)
{
    const QuietPal pal(scheme);
    p.save();
    const QPainterPath shape = ActionItemsPaint::rounded(box.adjusted(0.75, 0.75, -0.75, -0.75), 3);
    if (on)
        p.fillPath(shape, pal.yellow);
    p.strokePath(shape, QPen(on ? pal.yellow : ActionItemsPaint::faded(pal.ink, 0.4), 1.5));
    if (on) {
        QPen tick(QColor(20, 20, 20), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(tick);
        const QPointF c = box.center();
        p.drawPolyline(QList<QPointF> {c + QPointF(-3, 0.2), c + QPointF(-0.8, 2.4), c + QPointF(3.2, -2.2)});
    }
    p.restore();
}

void HomeRowPaint::checkbox(QPainter& p, const QRectF& box, bool done, ColorScheme scheme)
{
    const QuietPal pal(scheme);
    p.save();
    if (done) {
        p.setPen(Qt::NoPen);
        p.setBrush(pal.mint);
        p.drawEllipse(box);
        QPen tick(pal.panel, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(tick);
        const QPointF c = box.center();
        p.drawPolyline(QList<QPointF> {c + QPointF(-3.2, 0.2), c + QPointF(-0.8, 2.6), c + QPointF(3.4, -2.4)});
    } else {
        p.setPen(QPen(pal.faint, 1.3));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(box.adjusted(0.65, 0.65, -0.65, -0.65));
    }
    p.restore();
}

QPushButton* HomeRowPaint::button(const QString& text, ColorScheme scheme, QWidget* parent)
{
    const QuietPal pal(scheme);
    auto* button = new QPushButton(text, parent);
    button->setFixedHeight(24);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(ActionItemsPaint::font(12, QFont::Medium));
    button->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 6px; padding: 0 10px;"
                                         " color: %2; background: %3; } QPushButton:hover { background: %4; }")
                              .arg(pal.keyline.name(QColor::HexArgb), pal.ink.name(QColor::HexArgb),
                                  pal.panel.name(QColor::HexArgb), pal.chromeHigh.name(QColor::HexArgb)));
    return button;
}

double HomeRowPaint::trailingShare(double room, double leadWidth, double trailWidth)
{
    room = std::max(0.0, room);
    return std::min(trailWidth, std::max(room / 2, room - leadWidth));
}

QFont HomeRowPaint::headingTitleFont()
{
    QFont f = ActionItemsPaint::font(10.5, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.7875);
    return f;
}

QFont HomeRowPaint::headingTrailingFont()
{
    return ActionItemsPaint::font(11);
}

HomeRowPaint::Heading HomeRowPaint::heading(const QRectF& r, const QString& title, const QString& trailing)
{
    if (trailing.isEmpty())
        return {r, QRectF(r.right(), r.top(), 0, r.height()), r.height()};
    const double titleW = std::ceil(QFontMetricsF(headingTitleFont()).horizontalAdvance(title));
    const double trailingW = std::ceil(QFontMetricsF(headingTrailingFont()).horizontalAdvance(trailing));
    if (titleW + 4 + trailingW <= r.width())
        return {QRectF(r.left(), r.top(), titleW, r.height()),
            QRectF(r.right() - trailingW, r.top(), trailingW, r.height()), r.height()};
    return {QRectF(r.left(), r.top(), std::min(titleW, r.width()), r.height()),
        QRectF(r.left(), r.bottom() + headingLineGap, std::min(trailingW, r.width()), r.height()),
        2 * r.height() + headingLineGap};
}

QFont HomeRowPaint::streakNumberFont()
{
    return ActionItemsPaint::font(26, QFont::DemiBold);
}

QFont HomeRowPaint::streakLabelFont()
{
    return ActionItemsPaint::font(11.5);
}

QFont HomeRowPaint::streakBadgeFont()
{
    return ActionItemsPaint::font(11);
}

HomeRowPaint::StreakHeader HomeRowPaint::streakHeader(
    const QRectF& r, const QString& number, const QString& label, const QString& badge)
{
    StreakHeader out;
    const double numberW = std::ceil(QFontMetricsF(streakNumberFont()).horizontalAdvance(number)) + 2;
    out.number = QRectF(r.left(), r.top(), numberW, r.height());
    const double labelLeft = out.number.right() + 8;
    const double badgeW
        = badge.isEmpty() ? 0 : std::ceil(QFontMetricsF(streakBadgeFont()).horizontalAdvance(badge)) + 1;
    // The label's width wrapped in its 48: a long streak beside the badge would cut it to an ellipsis, so there the
    // badge moves to a line of its own under the number.
    const double labelW = std::ceil(QFontMetricsF(streakLabelFont())
                                        .boundingRect(QRectF(0, 0, 48, 1000), Qt::AlignLeft | Qt::TextWordWrap, label)
                                        .width());
    out.height = r.height();
    double labelRight = r.right();
    if (!badge.isEmpty()) {
        if (labelLeft + std::min(48.0, labelW) + 8 + badgeW <= r.right()) {
            out.badge = QRectF(r.right() - badgeW, r.top(), badgeW, r.height());
            labelRight = out.badge.left() - 8;
        } else {
            out.badge = QRectF(r.left(), r.top() + r.height() + streakBadgeGap, badgeW, streakBadgeLine);
            out.height += streakBadgeGap + streakBadgeLine;
        }
    }
    out.label = QRectF(labelLeft, r.top(), std::clamp(labelRight - labelLeft, 0.0, 48.0), r.height());
    return out;
}

// The model.

HomeTodayRowModel::HomeTodayRowModel(const ActionItemSelection::State& selection, QObject* parent)
    : QAbstractListModel(parent)
    , m_selection(selection)
{
}

void HomeTodayRowModel::setRows(const QList<Row>& rows)
{
    if (rows == m_rows)
        return;
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

void HomeTodayRowModel::selectionChanged()
{
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1));
}

int HomeTodayRowModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int HomeTodayRowModel::heightOf(Kind kind)
{
    switch (kind) {
    case Kind::groupHead:
        return headHeight;
    case Kind::nowLine:
        return nowHeight;
    default:
        return rowHeight;
    }
}

Qt::ItemFlags HomeTodayRowModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || m_rows.at(index.row()).kind == Kind::groupHead || m_rows.at(index.row()).kind == Kind::nowLine)
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant HomeTodayRowModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows.at(index.row());
    if (role == kindRole)
        return int(row.kind);
    switch (row.kind) {
    case Kind::groupHead:
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return TaskRowFocusTarget::label({row.headTitle, QString::number(row.headCount)});
        break;
    case Kind::task:
        if (role == Qt::DisplayRole)
            return row.task.title;
        if (role == idRole)
            return row.task.id;
        if (role == Qt::ToolTipRole)
            return row.task.sourceTitle;
        if (role == Qt::AccessibleTextRole)
            return row.underMeeting ? row.task.title
                                    : TaskRowFocusTarget::label({ActionItemsCopy::priorityLabel(row.task.priority),
                                        row.task.title, row.task.agent.value_or(QString()), row.task.sourceTitle,
                                        row.task.dueText});
        if (role == Qt::AccessibleDescriptionRole)
            return ActionItemsCopy::checkboxLabel(row.task.title, row.task.isDone);
        break;
    case Kind::meeting:
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return row.meeting.title;
        if (role == idRole)
            return row.meeting.id;
        if (role == Qt::AccessibleDescriptionRole)
            return row.meetingOpenText;
        break;
    case Kind::event: {
        if (role == Qt::DisplayRole)
            return row.event.title;
        if (role == idRole)
            return row.event.id;
        if (role == Qt::AccessibleTextRole)
            return TaskRowFocusTarget::label({row.event.timeText, row.event.title, row.event.people,
                HomeQuietCopy::inMinutes(row.event.minutesUntilStart)});
        break;
    }
    case Kind::nowLine:
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return row.nowText;
        break;
    case Kind::note:
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return row.note.title;
        if (role == idRole)
            return row.note.id;
        // The icon shows capture or not; its spoken label gives the kind.
        if (role == Qt::AccessibleDescriptionRole)
            return HomeQuietCopy::kindLabel(row.note.kind);
        break;
    }
    return {};
}

// The delegate.

namespace {

const HomeTodayRowModel::Row& homeRowAt(const QModelIndex& index)
{
    return static_cast<const HomeTodayRowModel*>(index.model())->row(index.row());
}

} // namespace

HomeTodayRowDelegate::HomeTodayRowDelegate(ColorScheme scheme, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_scheme(scheme)
{
}

QSize HomeTodayRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    return QSize(1, HomeTodayRowModel::heightOf(homeRowAt(index).kind));
}

QRectF HomeTodayRowDelegate::meetingOpenRect(const HomeTodayRowModel::Row&, const QRectF& r)
{
    const double w = std::ceil(QFontMetricsF(ActionItemsPaint::font(12, QFont::Medium))
                                   .horizontalAdvance(HomeQuietCopy::text("library.home.today.open", "Open")))
        + 18;
    return QRectF(r.right() - 8 - w, r.center().y() - 12, w, 24);
}

QRectF HomeTodayRowDelegate::paintedRect(const HomeTodayRowModel::Row& row, const QRect& itemRect)
{
    return QRectF(itemRect).adjusted(row.underMeeting ? HomeTodayRowModel::itemIndent : 0, 1, 0, -1);
}

HomeTodayRowDelegate::TaskParts HomeTodayRowDelegate::taskParts(const HomeTodayModel::TaskRow& row, const QRectF& r)
{
    TaskParts out;
    const double y = r.center().y() - 7;
    out.box = QRectF(r.left() + 6, y, 14, 14);
    out.priority = QRectF(out.box.right() + 10, y, 14, 14);
    out.check = QRectF(out.priority.right() + 10, y, 14, 14);
    const QFont sf = ActionItemsPaint::font(11.5);
    // 52 wide, or as wide as a month's name takes in this font.
    const double dueW = std::max(52.0, QFontMetricsF(sf).horizontalAdvance(row.dueText) + 2);
    out.due = QRectF(r.right() - 8 - dueW, r.top(), dueW, r.height());
    const double titleLeft = out.check.right() + 10;
    // The title block and the source share the row's middle; the title takes what the source leaves.
    const QFont base = ActionItemsPaint::font(13);
    const double chipW = row.agent && !row.agent->isEmpty() ? QuietAgentChip::width(*row.agent, base) : 0;
    const double titleW = QFontMetricsF(base).horizontalAdvance(row.title);
    const double sourceW
        = HomeRowPaint::trailingShare(out.due.left() - 10 - 10 - titleLeft, titleW + (chipW > 0 ? 10 + chipW : 0),
            std::min(210.0, 15 + QFontMetricsF(sf).horizontalAdvance(row.sourceTitle) + 2));
    out.source = QRectF(out.due.left() - 10 - sourceW, r.top(), sourceW, r.height());
    double titleRight = out.source.left() - 10;
    if (chipW > 0) {
        const double chipLeft = std::min(titleLeft + titleW + 10, titleRight - chipW);
        out.chip = QRectF(std::max(titleLeft, chipLeft), r.center().y() - QuietAgentChip::height / 2, chipW,
            QuietAgentChip::height);
        titleRight = out.chip.left() - 10;
    }
    out.title = QRectF(titleLeft, r.top(), std::max(0.0, titleRight - titleLeft), r.height());
    return out;
}

HomeTodayRowDelegate::NoteParts HomeTodayRowDelegate::noteParts(const HomeTodayModel::NoteRow& note, const QRectF& r)
{
    NoteParts out;
    out.symbol = QRectF(r.left() + 8, r.center().y() - 6, 12, 12);
    const double timeW = 62;
    const QFont ff = ActionItemsPaint::font(11.5);
    out.time = QRectF(r.right() - 8 - timeW, r.top(), timeW, r.height());
    const double titleLeft = r.left() + 6 + 16 + 10;
    // The title and the folder share the row's middle; the title takes what the folder leaves.
    const double folderW = note.folderText.isEmpty()
        ? 0
        : HomeRowPaint::trailingShare(out.time.left() - 10 - 10 - titleLeft,
            QFontMetricsF(ActionItemsPaint::font(13)).horizontalAdvance(note.title),
            std::min(180.0, QFontMetricsF(ff).horizontalAdvance(note.folderText) + 2));
    out.folder = QRectF(out.time.left() - (folderW > 0 ? 10 + folderW : 0), r.top(), folderW, r.height());
    out.title = QRectF(titleLeft, r.top(), std::max(0.0, out.folder.left() - 10 - titleLeft), r.height());
    return out;
}

void HomeTodayRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QuietPal pal(m_scheme);
    const auto* model = static_cast<const HomeTodayRowModel*>(index.model());
    const HomeTodayRowModel::Row& row = model->row(index.row());
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = paintedRect(row, option.rect);
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    const bool focused = option.state.testFlag(QStyle::State_HasFocus);
    switch (row.kind) {
    case HomeTodayRowModel::Kind::groupHead: {
        const QRectF line = QRectF(option.rect).adjusted(6, 0, -6, 0);
        p.setPen(Qt::NoPen);
        p.setBrush(row.headLate ? pal.homeCoral : pal.yellow);
        p.drawRoundedRect(QRectF(line.left(), line.center().y() - 3.5, 7, 7), 3, 3);
        const QFont tf = ActionItemsPaint::font(11.5, QFont::DemiBold);
        const double tw = QFontMetricsF(tf).horizontalAdvance(row.headTitle) + 1;
        HomeRowPaint::text(p, QRectF(line.left() + 7 + 7, line.top(), tw, line.height()), row.headTitle, tf, pal.soft);
        HomeRowPaint::text(p, QRectF(line.left() + 7 + 7 + tw + 7, line.top(), 60, line.height()),
            QString::number(row.headCount), ActionItemsPaint::font(11.5), pal.faint);
        break;
    }
    case HomeTodayRowModel::Kind::task: {
        const ActionItemSelection::State& selection = model->selection();
        const bool selected = selection.selected.contains(row.task.id);
        if (selected)
            p.fillPath(ActionItemsPaint::rounded(r, 6), pal.homeSelectionWash);
        else if (hovered)
            p.fillPath(ActionItemsPaint::rounded(r, 6), pal.chromeHigh);
        if (focused)
            p.strokePath(ActionItemsPaint::rounded(r.adjusted(0.5, 0.5, -0.5, -0.5), 6), QPen(pal.keyline, 1));
        paintTask(p, row, r, hovered, selection);
        // The selection's anchor: a yellow bar on the leading edge.
        if (selected && selection.anchor == row.task.id)
            p.fillRect(QRectF(r.left(), option.rect.top(), 2, option.rect.height()), pal.yellow);
        break;
    }
    case HomeTodayRowModel::Kind::meeting: {
        if (hovered)
            p.fillPath(ActionItemsPaint::rounded(r, 6), pal.chromeHigh);
        if (focused)
            p.strokePath(ActionItemsPaint::rounded(r.adjusted(0.5, 0.5, -0.5, -0.5), 6), QPen(pal.keyline, 1));
        HomeRowPaint::text(p, QRectF(r.left() + 6, r.top(), 62, r.height()), row.meeting.timeText,
            ActionItemsPaint::font(12), pal.faint);
        ChromeSymbols::paint(p, QStringLiteral("video"), QRectF(r.left() + 6 + 62 + 10 + 2, r.center().y() - 6, 12, 12),
            pal.faint, 12);
        // Hovered, the open-items text gives way to an Open button in the same place.
        const QRectF open = meetingOpenRect(row, r);
        if (hovered) {
            const QPainterPath edge = ActionItemsPaint::rounded(open.adjusted(0.5, 0.5, -0.5, -0.5), 6);
            p.strokePath(edge, QPen(pal.keyline, 1));
            HomeRowPaint::text(p, open, HomeQuietCopy::text("library.home.today.open", "Open"),
                ActionItemsPaint::font(12, QFont::Medium), pal.soft, Qt::AlignCenter);
        } else {
            HomeRowPaint::text(p, QRectF(r.left(), r.top(), r.width() - 8, r.height()), row.meetingOpenText,
                ActionItemsPaint::font(11.5), pal.faint, Qt::AlignRight | Qt::AlignVCenter);
        }
        const double titleLeft = r.left() + 6 + 62 + 10 + 16 + 10;
        const double trailing = std::max(open.width(),
            QFontMetricsF(ActionItemsPaint::font(11.5)).horizontalAdvance(row.meetingOpenText) + 2);
        HomeRowPaint::text(p, QRectF(titleLeft, r.top(), std::max(0.0, r.right() - 8 - trailing - 10 - titleLeft), r.height()),
            row.meeting.title, ActionItemsPaint::font(13), pal.ink);
        break;
    }
    case HomeTodayRowModel::Kind::nowLine: {
        const QRectF line = QRectF(option.rect).adjusted(6, 2, 0, -2);
        p.setPen(Qt::NoPen);
        p.setBrush(pal.yellow);
        p.drawEllipse(QRectF(line.left(), line.center().y() - 3, 6, 6));
        const QFont nf = ActionItemsPaint::font(11);
        const double tw = std::ceil(QFontMetricsF(nf).horizontalAdvance(row.nowText)) + 1;
        HomeRowPaint::text(p, QRectF(line.left() + 6 + 8, line.top(), tw, line.height()), row.nowText, nf, pal.faint);
        const double ruleLeft = line.left() + 6 + 8 + tw + 8;
        p.fillRect(QRectF(ruleLeft, std::round(line.center().y()), std::max(0.0, line.right() - ruleLeft), 1), pal.keyline);
        break;
    }
    case HomeTodayRowModel::Kind::event:
        if (focused)
            p.strokePath(ActionItemsPaint::rounded(r.adjusted(0.5, 0.5, -0.5, -0.5), 6), QPen(pal.keyline, 1));
        paintCalendarEvent(p, row, QRectF(option.rect));
        break;
    case HomeTodayRowModel::Kind::note: {
        if (hovered)
            p.fillPath(ActionItemsPaint::rounded(r, 6), pal.chromeHigh);
        if (focused)
            p.strokePath(ActionItemsPaint::rounded(r.adjusted(0.5, 0.5, -0.5, -0.5), 6), QPen(pal.keyline, 1));
        const HomeTodayModel::NoteRow& note = row.note;
        const NoteParts at = noteParts(note, r);
        ChromeSymbols::paint(
            p, note.isCapture ? QStringLiteral("mic") : QStringLiteral("doc.text"), at.symbol, pal.faint, 12);
        HomeRowPaint::text(p, at.title, note.title, ActionItemsPaint::font(13), pal.ink);
        if (!at.folder.isEmpty())
            HomeRowPaint::text(p, at.folder, note.folderText, ActionItemsPaint::font(11.5), pal.faint);
        HomeRowPaint::text(
            p, at.time, note.timeText, ActionItemsPaint::font(12), pal.faint, Qt::AlignRight | Qt::AlignVCenter);
        break;
    }
    }
    p.restore();
}

void HomeTodayRowDelegate::paintTask(QPainter& p, const HomeTodayRowModel::Row& row, const QRectF& r, bool hovered,
    const ActionItemSelection::State& selection) const
{
    const QuietPal pal(m_scheme);
    const HomeTodayModel::TaskRow& task = row.task;
    const bool selected = selection.selected.contains(task.id);
    const TaskParts at = taskParts(task, r);
    if (row.earlier ? selected : (selected || hovered || !selection.selected.isEmpty()))
        HomeRowPaint::selectBox(p, at.box, selected, m_scheme);
    // A meeting's item is its title alone: no priority, no source (the meeting above is it), no due text.
    if (!row.underMeeting)
        for (const HomePriorityGlyph::Bar& bar : HomePriorityGlyph::bars(HomePriorityGlyph::filled(task.priority)))
            p.fillPath(ActionItemsPaint::rounded(bar.rect.translated(at.priority.topLeft()), bar.radius),
                bar.isOn ? pal.soft : pal.homeBarOff);
    HomeRowPaint::checkbox(p, at.check, task.isDone, m_scheme);
    const QRectF title = row.underMeeting ? QRectF(at.title.left(), r.top(), std::max(0.0, r.right() - 8 - at.title.left()), r.height())
                                          : at.title;
    HomeRowPaint::text(p, title, task.title, ActionItemsPaint::font(13), task.isDone ? pal.faint : pal.ink,
        Qt::AlignLeft | Qt::AlignVCenter, task.isDone);
    if (row.underMeeting)
        return;
    if (!at.chip.isEmpty())
        QuietAgentChip::paint(p, at.chip, *task.agent, ActionItemsPaint::font(13), m_scheme);
    const QFont sf = ActionItemsPaint::font(11.5);
    ChromeSymbols::paint(p, QStringLiteral("doc.text"), QRectF(at.source.left(), r.center().y() - 5, 10, 10), pal.faint, 10);
    HomeRowPaint::text(p, at.source.adjusted(15, 0, 0, 0), task.sourceTitle, sf, pal.faint);
    if (!task.dueText.isEmpty())
        HomeRowPaint::text(p, at.due, task.dueText, sf, row.red ? pal.homeCoral : pal.faint, Qt::AlignRight | Qt::AlignVCenter);
}

namespace {

// The room of an event title's first `chars` characters and the ellipsis after them, or of the whole title when it
// is shorter. The title keeps seven before its people or the first row's key cap take room from it, and five before
// its pill does. Measured on the title itself: a font's average width and its ellipsis vary too much to count on.
double eventTitleFloor(const QString& title, int chars = 7)
{
    const QFontMetricsF fm(ActionItemsPaint::font(13));
    const double whole = std::ceil(fm.horizontalAdvance(title)) + 1;
    if (title.size() > chars && title.at(chars - 1).isHighSurrogate())
        ++chars; // a character outside the basic plane stays whole
    if (title.size() <= chars)
        return whole;
    const double head = fm.horizontalAdvance(title.left(chars)) + fm.horizontalAdvance(QChar(0x2026));
    return std::min(whole, std::ceil(head) + 1);
}

// Less than this and the people are left out rather than shown as a letter and an ellipsis.
double eventPeopleFloor()
{
    return 4 * QFontMetricsF(ActionItemsPaint::font(11.5)).averageCharWidth();
}

constexpr double eventTitleLeft = 6 + 62 + 10 + 16 + 10;

} // namespace

double HomeTodayRowDelegate::eventPillWidth(const HomeTodayRowModel::Row& row)
{
    const QFont pf = ActionItemsPaint::font(11);
    return std::ceil(QFontMetricsF(pf).horizontalAdvance(HomeQuietCopy::inMinutes(row.event.minutesUntilStart))) + 14;
}

double HomeTodayRowDelegate::eventTextRoom(
    const HomeTodayRowModel::Row& row, double rowWidth, bool keycap, bool pill) const
{
    const double recordW = row.firstEvent && keycap ? m_firstRecordWidth : m_recordWidth;
    return rowWidth - 8 - recordW - 10 - (pill ? eventPillWidth(row) + 10 : 0) - eventTitleLeft;
}

// In a narrow row the parts give way to the title in this order: the first row's key cap (the menus give the
// shortcut too), the people, and last the time-to-start pill (the time column says when).
bool HomeTodayRowDelegate::showsKeycap(const HomeTodayRowModel::Row& row, double rowWidth) const
{
    const double needed = eventTitleFloor(row.event.title) + (row.event.people.isEmpty() ? 0 : 10 + eventPeopleFloor());
    return row.firstEvent && eventTextRoom(row, rowWidth, true, true) >= needed;
}

// Laid out as a row of labels would be: the time 62 wide, the calendar symbol, the title taking what is left, then
// the people and the time-to-start pill, 10 apart, and the Record button (a widget of the view) at the trailing edge.
// The title and the people share what the pill and the button leave, both cut short with an ellipsis.
HomeTodayRowDelegate::EventParts HomeTodayRowDelegate::eventParts(
    const HomeTodayRowModel::Row& row, const QRectF& r) const
{
    const HomeTodayModel::EventRow& event = row.event;
    EventParts out;
    const bool keycap = showsKeycap(row, r.width());
    const double titleFloor = eventTitleFloor(event.title);
    const bool pill = eventTextRoom(row, r.width(), keycap, true) >= eventTitleFloor(event.title, 5);
    double right = r.right() + 1 - 8 - (row.firstEvent && keycap ? m_firstRecordWidth : m_recordWidth) - 10;
    if (pill) {
        const double pillW = eventPillWidth(row);
        const double pillH = QFontMetricsF(ActionItemsPaint::font(11)).height() + 2;
        out.pill = QRectF(right - pillW, r.center().y() - pillH / 2, pillW, pillH);
        right -= pillW + 10;
    }
    out.time = QRectF(r.left() + 6, r.top(), 62, r.height());
    out.symbol = QRectF(r.left() + 6 + 62 + 10 + 2, r.center().y() - 6, 12, 12);
    const double titleLeft = r.left() + eventTitleLeft;
    const double room = std::max(0.0, right - titleLeft);
    double peopleW = 0;
    if (!event.people.isEmpty()) {
        const double shared = room - 10;
        const double titleW = std::ceil(QFontMetricsF(ActionItemsPaint::font(13)).horizontalAdvance(event.title)) + 1;
        const double ideal = std::ceil(QFontMetricsF(ActionItemsPaint::font(11.5)).horizontalAdvance(event.people)) + 1;
        peopleW = std::min(HomeRowPaint::trailingShare(shared, titleW, ideal), shared - titleFloor);
        if (peopleW < std::min(ideal, eventPeopleFloor()))
            peopleW = 0;
        // Cut short, the people take only the width of what they show; the title takes the rest.
        if (peopleW > 0 && peopleW < ideal) {
            const QFontMetricsF people(ActionItemsPaint::font(11.5));
            peopleW = std::min(peopleW,
                std::ceil(people.horizontalAdvance(people.elidedText(event.people, Qt::ElideRight, peopleW))) + 1);
        }
    }
    out.title = QRectF(titleLeft, r.top(), peopleW > 0 ? room - 10 - peopleW : room, r.height());
    if (peopleW > 0)
        out.people = QRectF(out.title.right() + 10, r.top(), peopleW, r.height());
    return out;
}

void HomeTodayRowDelegate::paintCalendarEvent(QPainter& p, const HomeTodayRowModel::Row& row, const QRectF& r) const
{
    const QuietPal pal(m_scheme);
    const HomeTodayModel::EventRow& event = row.event;
    const EventParts at = eventParts(row, r);
    if (!at.pill.isEmpty()) {
        p.setPen(Qt::NoPen);
        // The dark chrome tone lies just under the row's panel: there the capsule is the hairline's wash over it,
        // standing off the row as much as the light capsule does.
        p.setBrush(m_scheme == ColorScheme::dark ? pal.hairline : pal.chromeHigh);
        p.drawRoundedRect(at.pill, at.pill.height() / 2, at.pill.height() / 2);
        HomeRowPaint::text(p, at.pill, HomeQuietCopy::inMinutes(event.minutesUntilStart), ActionItemsPaint::font(11),
            pal.soft, Qt::AlignCenter);
    }
    if (!at.people.isEmpty())
        HomeRowPaint::text(p, at.people, event.people, ActionItemsPaint::font(11.5), pal.faint);
    HomeRowPaint::text(p, at.time, event.timeText, ActionItemsPaint::font(12), pal.faint);
    paintCalendarSymbol(p, at.symbol, pal.faint);
    HomeRowPaint::text(p, at.title, event.title, ActionItemsPaint::font(13), pal.ink);
}

void HomeTodayRowDelegate::paintCalendarSymbol(QPainter& p, const QRectF& box, const QColor& color)
{
    p.save();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, 1.2));
    const QRectF page = box.adjusted(0.6, 1.6, -0.6, -0.6);
    p.drawRoundedRect(page, 2, 2);
    p.drawLine(QPointF(page.left(), page.top() + 3), QPointF(page.right(), page.top() + 3));
    p.drawLine(QPointF(page.left() + 3, box.top()), QPointF(page.left() + 3, page.top() + 1.5));
    p.drawLine(QPointF(page.right() - 3, box.top()), QPointF(page.right() - 3, page.top() + 1.5));
    p.restore();
}

// The view.

HomeTodayRowsView::HomeTodayRowsView(HomeTodayRowModel* model, ColorScheme scheme, Actions actions, QWidget* parent)
    : QListView(parent)
    , m_model(model)
    , m_scheme(scheme)
    , m_actions(std::move(actions))
{
    setModel(model);
    m_delegate = new HomeTodayRowDelegate(scheme, this);
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setUniformItemSizes(false);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const QuietPal pal(scheme);
    QPalette p = palette();
    p.setColor(QPalette::Base, pal.panel);
    p.setColor(QPalette::Window, pal.panel);
    setPalette(p);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this,
        [this] { m_currentId = currentIndex().data(HomeTodayRowModel::idRole).toString(); });
    connect(model, &QAbstractItemModel::modelReset, this, &HomeTodayRowsView::afterReset);
    afterReset();
}

int HomeTodayRowsView::contentHeight() const
{
    int height = 0;
    for (const HomeTodayRowModel::Row& row : m_model->rows())
        height += HomeTodayRowModel::heightOf(row.kind);
    return height;
}

void HomeTodayRowsView::afterReset()
{
    setFixedHeight(contentHeight());
    if (!m_currentId.isEmpty())
        for (int i = 0; i < m_model->rowCount(); ++i)
            if (m_model->index(i).data(HomeTodayRowModel::idRole).toString() == m_currentId) {
                selectionModel()->setCurrentIndex(m_model->index(i), QItemSelectionModel::NoUpdate);
                break;
            }
    m_currentId.clear();
    int events = 0;
    for (const HomeTodayRowModel::Row& row : m_model->rows())
        events += row.kind == HomeTodayRowModel::Kind::event ? 1 : 0;
    while (m_record.size() > events)
        delete m_record.takeLast();
    while (m_record.size() < events) {
        QPushButton* record = HomeRowPaint::button(HomeQuietCopy::text("library.home.today.record", "Record"), m_scheme, viewport());
        record->setObjectName(QStringLiteral("homeRecord"));
        // The coral dot before the word, drawn at the screen's scale.
        const qreal dpr = devicePixelRatioF();
        QPixmap dot(QSize(7, 7) * dpr);
        dot.setDevicePixelRatio(dpr);
        dot.fill(Qt::transparent);
        {
            QPainter dp(&dot);
            dp.setRenderHint(QPainter::Antialiasing);
            dp.setPen(Qt::NoPen);
            dp.setBrush(QuietPal(m_scheme).homeCoral);
            dp.drawEllipse(QRectF(0, 0, 7, 7));
        }
        record->setIcon(QIcon(dot));
        record->setIconSize(QSize(7, 7));
        connect(record, &QPushButton::clicked, this, [this] {
            if (m_actions.record)
                m_actions.record();
        });
        record->show();
        m_record << record;
    }
    // The first event's button also shows the meeting shortcut, as a key cap after the word, where its row has room.
    if (!m_record.isEmpty() && !m_record.front()->findChild<QuietKeycapView*>()) {
        QPushButton* first = m_record.front();
        auto* cap = new QuietKeycapView(MacTextMapping::apply(QStringLiteral("\u2318\u2325M")), QuietKeycap::Variant::help, first);
        cap->setObjectName(QStringLiteral("homeRecordKeycap"));
        cap->setScheme(m_scheme);
        cap->setAttribute(Qt::WA_TransparentForMouseEvents);
        const QSize label = first->sizeHint();
        const QSize capSize = cap->sizeHint();
        first->setStyleSheet(first->styleSheet() + QStringLiteral(" QPushButton { text-align: left; }"));
        cap->setGeometry(label.width() - 4, (24 - capSize.height()) / 2, capSize.width(), capSize.height());
        m_delegate->setRecordWidth(label.width());
        m_delegate->setFirstRecordWidth(label.width() + 6 + capSize.width());
    }
    placeRecordButtons();
}

void HomeTodayRowsView::placeRecordButtons()
{
    int next = 0;
    for (int i = 0; i < m_model->rowCount(); ++i) {
        const HomeTodayRowModel::Row& row = m_model->row(i);
        if (row.kind != HomeTodayRowModel::Kind::event)
            continue;
        QPushButton* record = m_record.value(next++);
        if (!record)
            return;
        int w = m_delegate->recordWidth(false);
        if (auto* cap = record->findChild<QuietKeycapView*>()) {
            const bool shown = m_delegate->showsKeycap(row, viewport()->width());
            cap->setVisible(shown);
            w = m_delegate->recordWidth(shown);
            record->setFixedWidth(w);
        }
        // The view lays its rows out on the next pass: the rows above are all a row tall or a head tall.
        int top = 0;
        for (int j = 0; j < i; ++j)
            top += HomeTodayRowModel::heightOf(m_model->row(j).kind);
        record->setGeometry(viewport()->width() - 8 - w, top + (HomeTodayRowModel::rowHeight - 24) / 2, w, 24);
    }
}

void HomeTodayRowsView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    placeRecordButtons();
}

void HomeTodayRowsView::focusInEvent(QFocusEvent* event)
{
    // Tabbed into, the first row that takes keys is current.
    if (!currentIndex().isValid())
        for (int i = 0; i < m_model->rowCount(); ++i)
            if (m_model->flags(m_model->index(i)).testFlag(Qt::ItemIsEnabled)) {
                selectionModel()->setCurrentIndex(m_model->index(i), QItemSelectionModel::NoUpdate);
                break;
            }
    QListView::focusInEvent(event);
}

QModelIndex HomeTodayRowsView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    if (action != MoveUp && action != MoveDown)
        return QListView::moveCursor(action, modifiers);
    const int step = action == MoveDown ? 1 : -1;
    for (int row = currentIndex().row() + step; row >= 0 && row < m_model->rowCount(); row += step)
        if (m_model->flags(m_model->index(row)).testFlag(Qt::ItemIsEnabled))
            return m_model->index(row);
    return currentIndex();
}

void HomeTodayRowsView::mousePressEvent(QMouseEvent* event)
{
    // A press only marks the row the keys act on; the click acts on release, as a button does.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && m_model->flags(index).testFlag(Qt::ItemIsEnabled))
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    event->accept();
}

void HomeTodayRowsView::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}

void HomeTodayRowsView::mouseMoveEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    const bool takes = index.isValid() && m_model->flags(index).testFlag(Qt::ItemIsEnabled)
        && m_model->row(index.row()).kind != HomeTodayRowModel::Kind::event;
    viewport()->setCursor(takes ? Qt::PointingHandCursor : Qt::ArrowCursor);
    event->accept();
}

void HomeTodayRowsView::mouseReleaseEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid())
        clickAt(index, event);
    event->accept();
}

void HomeTodayRowsView::clickAt(const QModelIndex& index, QMouseEvent* event)
{
    const HomeTodayRowModel::Row row = m_model->row(index.row());
    switch (row.kind) {
    case HomeTodayRowModel::Kind::groupHead:
    case HomeTodayRowModel::Kind::event:
    case HomeTodayRowModel::Kind::nowLine:
        return;
    case HomeTodayRowModel::Kind::meeting:
        if (m_actions.openNote)
            m_actions.openNote(row.meeting.id);
        return;
    case HomeTodayRowModel::Kind::note:
        if (m_actions.openNote)
            m_actions.openNote(row.note.id);
        return;
    case HomeTodayRowModel::Kind::task:
        break;
    }
    const QRectF r = HomeTodayRowDelegate::paintedRect(row, visualRect(index));
    if (row.underMeeting && event->position().x() < r.left())
        return;
    const HomeTodayRowDelegate::TaskParts at = HomeTodayRowDelegate::taskParts(row.task, r);
    const QPointF point = event->position();
    const auto select = [this](const ActionItemSelection::Event& e) {
        if (m_actions.select)
            m_actions.select(e);
    };
    if (at.box.adjusted(-3, -6, 3, 6).contains(point)
        && (!row.earlier || m_model->selection().selected.contains(row.task.id))) {
        select(ActionItemSelection::Event::selectBoxToggle(row.task.id));
        return;
    }
    if (at.check.adjusted(-3, -6, 3, 6).contains(point)) {
        if (m_actions.tick)
            m_actions.tick(row);
        return;
    }
    if (!row.underMeeting && at.source.contains(point)) {
        if (m_actions.openSource)
            m_actions.openSource(row);
        return;
    }
    if (event->modifiers() & Qt::ShiftModifier)
        select(ActionItemSelection::Event::shiftClick(row.task.id));
    else if (event->modifiers() & Qt::ControlModifier)
        select(ActionItemSelection::Event::commandClick(row.task.id));
    else
        select(ActionItemSelection::Event::click(row.task.id));
}

void HomeTodayRowsView::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex index = currentIndex();
    const bool isTask = index.isValid() && m_model->row(index.row()).kind == HomeTodayRowModel::Kind::task;
    if (isTask && event->modifiers() == Qt::NoModifier) {
        // A copy: the action may reset the model under it.
        const HomeTodayRowModel::Row row = m_model->row(index.row());
        if (event->key() == Qt::Key_Space) {
            if (m_actions.tick)
                m_actions.tick(row);
            return;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            if (!row.underMeeting && m_actions.openSource)
                m_actions.openSource(row);
            return;
        }
    }
    // Keys the rows do not take go to the page (its shortcuts, its scrolling).
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        QListView::keyPressEvent(event);
        return;
    }
    event->ignore();
}

} // namespace tollvane
