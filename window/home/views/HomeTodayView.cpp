#include "window/home/views/HomeTodayView.h"

#include "design/L10n.h"
#include "design/QuietPal.h"
#include "tasks/ActionItemsCopy.h"
#include "tasks/views/TaskRowPieces.h"
#include "window/chrome/views/ChromeSymbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <cmath>

namespace tollvane {

namespace {

QString todayText(const char* key, const char* defaultText)
{
    return HomeQuietCopy::text(key, defaultText);
}

QString todayCount(const char* key, const char* defaultText, qint64 n)
{
    return HomeQuietCopy::count(key, defaultText, n);
}

QLabel* todayLabel(const QString& text, double points, QFont::Weight weight, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(ActionItemsPaint::font(points, weight));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    return label;
}

// The page's small bordered button: 24 tall, a one-point keyline edge, 12 pt medium text.
QPushButton* todayButton(const QString& text, const QuietPal& pal, QWidget* parent)
{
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

QLabel* todayEmptyLine(const QString& text, const QuietPal& pal, QWidget* parent)
{
    auto* label = todayLabel(text, 13, QFont::Normal, pal.faint, parent);
    label->setFixedHeight(34);
    label->setContentsMargins(6, 0, 6, 0);
    return label;
}

// One clickable row 32 tall: a hover wash, a selection wash, and what `paintContent` draws on it (told whether the
// pointer is over the row). A row given key actions takes the keyboard: Space and Return run them.
class TodayRow : public QWidget {
public:
    std::function<void(QPainter&, const QRectF&, bool hovered)> paintContent;
    std::function<void(QMouseEvent*)> clicked;
    std::function<void()> onSpace;
    std::function<void()> onReturn;
    bool selected = false;
    bool current = false; // the selection's anchor: a yellow bar on the leading edge

    TodayRow(const QuietPal& pal, QWidget* parent)
        : QWidget(parent)
        , m_pal(pal)
    {
        setFixedHeight(32);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
    }
    void takeKeys()
    {
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0, 1, 0, -1);
        if (selected)
            p.fillPath(ActionItemsPaint::rounded(r, 6), m_pal.homeSelectionWash);
        else if (underMouse())
            p.fillPath(ActionItemsPaint::rounded(r, 6), m_pal.chromeHigh);
        if (hasFocus())
            p.strokePath(ActionItemsPaint::rounded(r.adjusted(0.5, 0.5, -0.5, -0.5), 6), QPen(m_pal.keyline, 1));
        if (paintContent)
            paintContent(p, r, underMouse());
        if (current)
            p.fillRect(QRectF(0, 0, 2, height()), m_pal.yellow);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && clicked)
            clicked(event);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_Space && onSpace) {
            onSpace();
            return;
        }
        if (event->modifiers() == Qt::NoModifier && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            && onReturn) {
            onReturn();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent* event) override
    {
        update();
        QWidget::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        update();
        QWidget::focusOutEvent(event);
    }

private:
    QuietPal m_pal;
};

// The row's select box, 14 square: yellow with a dark tick when on, an ink edge at 40% when off.
void paintTodaySelectBox(QPainter& p, const QRectF& box, bool on, const QuietPal& pal)
{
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

void paintTodayCheckbox(QPainter& p, const QRectF& box, bool done, const QuietPal& pal)
{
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

void paintTodayText(QPainter& p, const QRectF& r, const QString& text, const QFont& font, const QColor& color,
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter, bool strike = false)
{
    QFont f = font;
    f.setStrikeOut(strike);
    p.setFont(f);
    p.setPen(color);
    p.drawText(r, int(align), QFontMetricsF(f).elidedText(text, Qt::ElideRight, r.width()));
}

} // namespace

// The ring, streak and heat cards, drawn in one widget 260 wide.
class HomeRightColumn : public QWidget {
public:
    HomeRightColumn(ColorScheme scheme, QWidget* parent)
        : QWidget(parent)
        , m_scheme(scheme)
    {
        setFixedWidth(260);
        setToolTip(todayText("library.home.today.ring_help",
            "Counts the items you ticked in Tollvane today, since the app opened."));
    }
    void set(const HomeTodayModel::Ring& ring, const HomeStreakCard& streak, const HomeHeatGrid& heat, const QDateTime& now,
        const QTimeZone& zone)
    {
        m_ring = ring;
        m_streak = streak;
        m_heat = heat;
        m_now = now;
        m_zone = zone;
        setFixedHeight(int(todayHeight() + 12 + streakHeight() + 12 + heatHeight()));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QuietPal pal(m_scheme);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        double y = 0;
        y = paintToday(p, pal, y) + 12;
        y = paintStreak(p, pal, y) + 12;
        paintHeat(p, pal, y);
    }

private:
    static double todayHeight() { return 14 + 23 + 96 + 14; }
    double streakHeight() const { return 14 + 32 + (m_streak.stats.isEmpty() ? 0 : 12 + 1 + 10 + 34) + 14; }
    static double heatHeight() { return 14 + 23 + 12 + 77 + 8 + 14 + 14; }

    double card(QPainter& p, const QuietPal& pal, double y, double height)
    {
        ActionItemsPaint::card(p, QRectF(0.5, y + 0.5, width() - 1, height - 1), 10, pal.panelSub, pal.keyline);
        return y + height;
    }
    void heading(QPainter& p, const QuietPal& pal, double y, const QString& title, const QString& trailing = {})
    {
        QFont f = ActionItemsPaint::font(10.5, QFont::DemiBold);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.7875);
        paintTodayText(p, QRectF(16, y, width() - 32, 13), title.toUpper(), f, pal.faint);
        if (!trailing.isEmpty())
            paintTodayText(p, QRectF(16, y, width() - 32, 13), trailing, ActionItemsPaint::font(11), pal.faint,
                Qt::AlignRight | Qt::AlignVCenter);
    }
    double paintToday(QPainter& p, const QuietPal& pal, double y)
    {
        const double end = card(p, pal, y, todayHeight());
        heading(p, pal, y + 14, todayText("library.home.today.title", "Today"));
        const QRectF ring(16 + 8, y + 14 + 23 + 8, 80, 80);
        p.setPen(QPen(pal.homeBarOff, 6, Qt::SolidLine, Qt::FlatCap));
        p.drawEllipse(ring);
        const int total = m_ring.total();
        const double f = total > 0 ? double(m_ring.done) / total : 0;
        if (f > 0) {
            p.setPen(QPen(pal.mint, 6, Qt::SolidLine, Qt::RoundCap));
            p.drawArc(ring, 90 * 16, -int(std::lround(f * 360 * 16)));
        }
        QFont big = ActionItemsPaint::font(17, QFont::DemiBold);
        const QString of = L10n::format(todayText("library.home.today.ring_of", "%1$d of %2$d"), {qint64(m_ring.done), qint64(total)});
        for (double size = 17; size > 17 * 0.6 && QFontMetricsF(big).horizontalAdvance(of) > 62; size -= 0.5)
            big.setPointSizeF(size);
        paintTodayText(p, QRectF(ring.center().x() - 31, ring.center().y() - 16, 62, 20), of, big, pal.ink, Qt::AlignCenter);
        paintTodayText(p, QRectF(ring.center().x() - 31, ring.center().y() + 4, 62, 14),
            todayText("library.home.today.ring_done", "done"), ActionItemsPaint::font(10.5), pal.faint, Qt::AlignCenter);
        const QList<std::pair<int, QString>> lines = {
            {m_ring.done, todayText("library.home.today.ring_done", "done")},
            {m_ring.lateLeft, todayText("library.home.today.ring_late_left", "late left")},
            {m_ring.dueLeft, todayText("library.home.today.ring_due_left", "due left")},
        };
        double ly = ring.center().y() - 27;
        for (const auto& [count, label] : lines) {
            const QString n = QString::number(count);
            const QFont nf = ActionItemsPaint::font(12, QFont::Medium);
            const double nw = QFontMetricsF(nf).horizontalAdvance(n);
            paintTodayText(p, QRectF(136, ly, nw + 1, 16), n, nf, pal.ink);
            paintTodayText(p, QRectF(136 + nw + 4, ly, width() - 152 - nw, 16), label, ActionItemsPaint::font(12), pal.soft);
            ly += 19;
        }
        return end;
    }
    double paintStreak(QPainter& p, const QuietPal& pal, double y)
    {
        const double end = card(p, pal, y, streakHeight());
        const double top = y + 14;
        // The flame, drawn as two curves.
        QPainterPath flame;
        const QPointF o(16, top + 7);
        flame.moveTo(o + QPointF(7, 0));
        flame.cubicTo(o + QPointF(12, 6), o + QPointF(15, 10), o + QPointF(12, 15));
        flame.cubicTo(o + QPointF(10, 19), o + QPointF(4, 19), o + QPointF(2, 15));
        flame.cubicTo(o + QPointF(0, 11), o + QPointF(3, 7), o + QPointF(5, 9));
        flame.cubicTo(o + QPointF(5, 5), o + QPointF(6, 2), o + QPointF(7, 0));
        p.fillPath(flame, pal.homeCoral);
        const QFont nf = ActionItemsPaint::font(26, QFont::DemiBold);
        const QString n = QString::number(m_streak.streak);
        const double nw = QFontMetricsF(nf).horizontalAdvance(n);
        paintTodayText(p, QRectF(16 + 14 + 8, top, nw + 2, 32), n, nf, pal.ink);
        QFont lf = ActionItemsPaint::font(11.5);
        p.setFont(lf);
        p.setPen(pal.faint);
        p.drawText(QRectF(16 + 14 + 8 + nw + 8, top, 48, 32), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
            todayText("library.hero.stat_day_streak", "day streak"));
        if (m_streak.keptToday)
            paintTodayText(p, QRectF(16, top, width() - 32, 32),
                QStringLiteral("\u2713 ") + todayText("library.home.today.kept_today", "Kept today"),
                ActionItemsPaint::font(11), pal.mint, Qt::AlignRight | Qt::AlignVCenter);
        if (!m_streak.stats.isEmpty()) {
            const double lineY = top + 32 + 12;
            p.fillRect(QRectF(16, lineY, width() - 32, 1), pal.hairline);
            double x = 16;
            for (const HomeStreakCard::Stat& stat : m_streak.stats) {
                const QFont vf = ActionItemsPaint::font(15, QFont::DemiBold);
                const QFont sf = ActionItemsPaint::font(11);
                const double w = std::max(QFontMetricsF(vf).horizontalAdvance(stat.value), QFontMetricsF(sf).horizontalAdvance(stat.label));
                paintTodayText(p, QRectF(x, lineY + 11, w + 1, 19), stat.value, vf, pal.ink);
                paintTodayText(p, QRectF(x, lineY + 31, w + 1, 14), stat.label, sf, pal.faint);
                x += w + 18;
            }
        }
        return end;
    }
    void paintHeat(QPainter& p, const QuietPal& pal, double y)
    {
        card(p, pal, y, heatHeight());
        heading(p, pal, y + 14, todayText("library.home.today.last_20_weeks", "Last 20 weeks"), HomeQuietCopy::captures(m_heat.captures));
        const double gridX = 16;
        const double monthsY = y + 14 + 23;
        const HomeCalendar calendar = HomeCalendar::current();
        for (const HomeHeatMonths::Label& label :
            HomeHeatMonths::labels(int(m_heat.columns.size()), m_now, m_zone, calendar.firstWeekday, calendar.locale))
            paintTodayText(p, QRectF(gridX + 11 * label.column, monthsY, 40, 12), label.text, ActionItemsPaint::font(10), pal.faint);
        const bool dark = m_scheme == ColorScheme::dark;
        const double gridY = monthsY + 12;
        for (qsizetype i = 0; i < m_heat.columns.size(); ++i)
            for (qsizetype j = 0; j < m_heat.columns[i].size(); ++j) {
                const auto& cell = m_heat.columns[i][j];
                if (!cell)
                    continue;
                const QRectF r(gridX + 11 * i, gridY + 11 * j, 9, 9);
                p.fillPath(ActionItemsPaint::rounded(r, 2), fill(cell->level, pal, dark));
                if (cell->isToday) {
                    p.setPen(QPen(dark ? pal.yellow : pal.ink, 1.5));
                    p.setBrush(Qt::NoBrush);
                    p.drawPath(ActionItemsPaint::rounded(r.adjusted(-0.75, -0.75, 0.75, 0.75), 2.75));
                }
            }
        // The legend, pushed to the trailing edge.
        const double legendY = gridY + 77 + 8;
        const QFont lf = ActionItemsPaint::font(10.5);
        const QString more = todayText("library.hero.contribution_legend_more", "More");
        const QString less = todayText("library.hero.contribution_legend_less", "Less");
        double x = width() - 16 - QFontMetricsF(lf).horizontalAdvance(more);
        paintTodayText(p, QRectF(x, legendY, 40, 14), more, lf, pal.faint);
        x -= 4;
        for (int level = 4; level >= 0; --level) {
            x -= 11;
            p.fillPath(ActionItemsPaint::rounded(QRectF(x + 1, legendY + 2.5, 9, 9), 2), fill(level, pal, dark));
        }
        const double lw = QFontMetricsF(lf).horizontalAdvance(less);
        paintTodayText(p, QRectF(x - 4 - lw, legendY, lw + 1, 14), less, lf, pal.faint);
    }

public:
    static QColor fill(int level, const QuietPal& pal, bool dark)
    {
        static const double light[] = {0.06, 0.14, 0.34, 0.58, 0.88};
        static const double darkOpacity[] = {0.06, 0.12, 0.32, 0.55, 0.85};
        const int l = std::clamp(level, 0, 4);
        return ActionItemsPaint::faded(l == 0 ? pal.ink : pal.mint, dark ? darkOpacity[l] : light[l]);
    }

private:
    ColorScheme m_scheme;
    HomeTodayModel::Ring m_ring;
    HomeStreakCard m_streak;
    HomeHeatGrid m_heat;
    QDateTime m_now;
    QTimeZone m_zone;
};

HomeTodayView::HomeTodayView(Actions actions, ColorScheme scheme, QWidget* parent)
    : QScrollArea(parent)
    , m_actions(std::move(actions))
    , m_scheme(scheme)
{
    setObjectName(QStringLiteral("homeToday"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    QPalette p = palette();
    p.setColor(QPalette::Window, QuietPal(scheme).panel);
    setPalette(p);
    setAutoFillBackground(true);
    auto addKey = [this](const QKeySequence& keys, std::function<void()> run) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, std::move(run));
        m_shortcuts << shortcut;
    };
    addKey(QKeySequence::SelectAll, [this] { select(ActionItemSelection::Event::selectAll()); });
    addKey(QKeySequence(Qt::CTRL | Qt::Key_Return), [this] { bulkDone(); });
    addKey(QKeySequence(Qt::CTRL | Qt::Key_Enter), [this] { bulkDone(); });
    addKey(QKeySequence(Qt::Key_Escape), [this] { select(ActionItemSelection::Event::clear()); });
    setFocusPolicy(Qt::StrongFocus);
}

void HomeTodayView::updateShortcuts()
{
    const bool on = !(m_actions.paletteOpen && m_actions.paletteOpen());
    for (QShortcut* shortcut : std::as_const(m_shortcuts))
        shortcut->setEnabled(on);
}

void HomeTodayView::setInputs(const Inputs& inputs)
{
    // A redraw of the minute or of an unrelated change keeps the rows (and the hover and focus on them).
    if (m_hasInputs && inputs.model == m_in.model && inputs.streak == m_in.streak && inputs.heat == m_in.heat
        && inputs.tasks == m_in.tasks && inputs.completedIDs == m_in.completedIDs
        && inputs.now.date() == m_in.now.date()) {
        m_in.now = inputs.now;
        updateShortcuts();
        return;
    }
    const bool orderChanged = m_hasInputs && inputs.model.shownOrder() != m_in.model.shownOrder();
    m_in = inputs;
    m_hasInputs = true;
    if (orderChanged) {
        const QStringList order = m_in.model.shownOrder();
        m_selection = ActionItemSelection::reduce(
            m_selection, ActionItemSelection::Event::keepOnly(QSet<QString>(order.begin(), order.end())), order);
    }
    updateShortcuts();
    rebuild();
}

void HomeTodayView::select(const ActionItemSelection::Event& event)
{
    m_selection = ActionItemSelection::reduce(m_selection, event, m_in.model.shownOrder());
    rebuild();
}

std::optional<SourcedTask> HomeTodayView::taskFor(const QString& id) const
{
    for (const SourcedTask& task : m_in.tasks)
        if (task.id == id)
            return task;
    return std::nullopt;
}

void HomeTodayView::bulkDone()
{
    QList<SourcedTask> picked;
    QSet<QString> ids;
    for (const SourcedTask& task : m_in.tasks)
        if (m_selection.selected.contains(task.id) && !m_in.completedIDs.contains(task.id) && !ids.contains(task.id)) {
            picked << task;
            ids.insert(task.id);
        }
    m_selection = {};
    // Only ticked rows selected: the selection clears and the last failure notice stays as it was.
    if (picked.isEmpty() || !m_actions.onBulkDone) {
        rebuild();
        return;
    }
    m_bulkFailed = 0;
    rebuild();
    QPointer<HomeTodayView> self(this);
    m_actions.onBulkDone(picked, [self, ids](const QStringList& done) {
        if (!self)
            return;
        int failed = 0;
        for (const QString& id : ids)
            failed += done.contains(id) ? 0 : 1;
        self->m_bulkFailed = failed;
        self->rebuild();
    });
}

QWidget* HomeTodayView::taskRow(const HomeTodayModel::TaskRow& row, QWidget* parent, bool underMeeting)
{
    const QuietPal pal(m_scheme);
    auto* widget = new TodayRow(pal, parent);
    widget->setObjectName(QStringLiteral("homeTaskRow"));
    widget->setProperty("taskId", row.id);
    widget->setProperty("rowTitle", row.title);
    // Done earlier in the session: the row is no longer among the open tasks.
    const bool earlier = row.isDone && !taskFor(row.id).has_value();
    const bool selected = m_selection.selected.contains(row.id);
    const bool anySelected = !m_selection.selected.isEmpty();
    widget->selected = selected;
    widget->current = selected && m_selection.anchor == row.id;
    widget->setAccessibleName(underMeeting ? row.title
                                           : TaskRowFocusTarget::label({ActionItemsCopy::priorityLabel(row.priority),
                                               row.title, row.agent.value_or(QString()), row.sourceTitle, row.dueText}));
    widget->setAccessibleDescription(ActionItemsCopy::checkboxLabel(row.title, row.isDone));
    widget->takeKeys();
    const bool red = row.isLate && !row.isDone && HomeLateTint::isRed(row.due, m_in.now, m_in.zone);
    const ColorScheme scheme = m_scheme;
    // Where each part sits in a row of this width: select box, priority, check, title, source, due.
    struct Parts {
        QRectF box, priority, check, title, chip, source, due;
    };
    const auto parts = [row](const QRectF& r) {
        Parts out;
        const double y = r.center().y() - 7;
        out.box = QRectF(r.left() + 6, y, 14, 14);
        out.priority = QRectF(out.box.right() + 10, y, 14, 14);
        out.check = QRectF(out.priority.right() + 10, y, 14, 14);
        const QFont sf = ActionItemsPaint::font(11.5);
        // 52 wide, or as wide as a month's name takes in this font.
        const double dueW = std::max(52.0, QFontMetricsF(sf).horizontalAdvance(row.dueText) + 2);
        out.due = QRectF(r.right() - 8 - dueW, r.top(), dueW, r.height());
        const double sourceW = std::min(210.0, 15 + QFontMetricsF(sf).horizontalAdvance(row.sourceTitle) + 2);
        out.source = QRectF(out.due.left() - 10 - sourceW, r.top(), sourceW, r.height());
        const double titleLeft = out.check.right() + 10;
        double titleRight = out.source.left() - 10;
        if (row.agent && !row.agent->isEmpty()) {
            const QFont base = ActionItemsPaint::font(13);
            const double chipW = QuietAgentChip::width(*row.agent, base);
            const double titleW = QFontMetricsF(base).horizontalAdvance(row.title);
            const double chipLeft = std::min(titleLeft + titleW + 10, titleRight - chipW);
            out.chip = QRectF(std::max(titleLeft, chipLeft), r.center().y() - QuietAgentChip::height / 2, chipW,
                QuietAgentChip::height);
            titleRight = out.chip.left() - 10;
        }
        out.title = QRectF(titleLeft, r.top(), std::max(0.0, titleRight - titleLeft), r.height());
        return out;
    };
    widget->paintContent = [row, pal, red, earlier, selected, anySelected, scheme, parts](
                               QPainter& p, const QRectF& r, bool hovered) {
        const Parts at = parts(r);
        if (earlier ? selected : (selected || hovered || anySelected))
            paintTodaySelectBox(p, at.box, selected, pal);
        for (const HomePriorityGlyph::Bar& bar : HomePriorityGlyph::bars(HomePriorityGlyph::filled(row.priority)))
            p.fillPath(ActionItemsPaint::rounded(bar.rect.translated(at.priority.topLeft()), bar.radius),
                bar.isOn ? pal.soft : pal.homeBarOff);
        paintTodayCheckbox(p, at.check, row.isDone, pal);
        paintTodayText(p, at.title, row.title, ActionItemsPaint::font(13), row.isDone ? pal.faint : pal.ink,
            Qt::AlignLeft | Qt::AlignVCenter, row.isDone);
        if (!at.chip.isEmpty())
            QuietAgentChip::paint(p, at.chip, *row.agent, ActionItemsPaint::font(13), scheme);
        const QFont sf = ActionItemsPaint::font(11.5);
        ChromeSymbols::paint(p, QStringLiteral("doc.text"), QRectF(at.source.left(), r.center().y() - 5, 10, 10),
            pal.faint, 10);
        paintTodayText(p, at.source.adjusted(15, 0, 0, 0), row.sourceTitle, sf, pal.faint);
        if (!row.dueText.isEmpty())
            paintTodayText(p, at.due, row.dueText, sf, red ? pal.homeCoral : pal.faint, Qt::AlignRight | Qt::AlignVCenter);
    };
    widget->setToolTip(row.sourceTitle);
    const auto tick = [this, row, earlier] {
        if (earlier) {
            if (m_actions.onUndoDone)
                m_actions.onUndoDone(row.id);
            return;
        }
        const auto task = taskFor(row.id);
        if (!task)
            return;
        if (m_in.completedIDs.contains(row.id)) {
            if (m_actions.onUntoggleTask)
                m_actions.onUntoggleTask(*task);
        } else if (m_actions.onToggleTask) {
            m_actions.onToggleTask(*task);
        }
    };
    const auto openSource = [this, row] {
        if (const auto task = taskFor(row.id)) {
            if (m_actions.onOpenTask)
                m_actions.onOpenTask(*task);
        } else if (!row.sourcePath.isEmpty() && m_actions.onOpenNote) {
            m_actions.onOpenNote(row.sourcePath);
        }
    };
    widget->onSpace = tick;
    if (!underMeeting)
        widget->onReturn = openSource;
    widget->clicked = [this, widget, row, earlier, tick, openSource, parts](QMouseEvent* event) {
        const Parts at = parts(QRectF(widget->rect()).adjusted(0, 1, 0, -1));
        const QPointF at0 = event->position();
        if (at.box.adjusted(-3, -6, 3, 6).contains(at0) && (!earlier || m_selection.selected.contains(row.id))) {
            select(ActionItemSelection::Event::selectBoxToggle(row.id));
            return;
        }
        if (at.check.adjusted(-3, -6, 3, 6).contains(at0)) {
            tick();
            return;
        }
        if (at.source.contains(at0)) {
            openSource();
            return;
        }
        if (event->modifiers() & Qt::ShiftModifier)
            select(ActionItemSelection::Event::shiftClick(row.id));
        else if (event->modifiers() & Qt::ControlModifier)
            select(ActionItemSelection::Event::commandClick(row.id));
        else
            select(ActionItemSelection::Event::click(row.id));
    };
    return widget;
}

QWidget* HomeTodayView::sectionHeader(const QString& title, const QString& count, QWidget* parent)
{
    const QuietPal pal(m_scheme);
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(6, 0, 0, 6);
    row->setSpacing(8);
    QFont f = ActionItemsPaint::font(10.5, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.7875);
    auto* label = todayLabel(title.toUpper(), 10.5, QFont::DemiBold, pal.faint, header);
    label->setFont(f);
    row->addWidget(label);
    if (!count.isEmpty())
        row->addWidget(todayLabel(count, 11, QFont::Normal, pal.faint, header));
    row->addStretch(1);
    return header;
}

void HomeTodayView::addTasksSection(QVBoxLayout* column, QWidget* parent)
{
    const QuietPal pal(m_scheme);
    const HomeTodayModel& model = m_in.model;
    const int open = model.ring.lateLeft + model.ring.dueLeft;
    auto* header = sectionHeader(todayText("library.home.today.section_late_due", "Late and due today"),
        open > 0 ? todayCount("library.home.today.open_count", "%d open", open) : QString(), parent);
    auto* headerRow = static_cast<QHBoxLayout*>(header->layout());
    if (model.moreThisWeek > 0) {
        auto* week = new QPushButton(
            todayCount("library.home.today.more_this_week", "%d more this week, open Action items", model.moreThisWeek)
                + QStringLiteral(" \u2192"),
            header);
        week->setFlat(true);
        week->setCursor(Qt::PointingHandCursor);
        week->setFont(ActionItemsPaint::font(12));
        week->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; padding: 0 4px; }"
                                           " QPushButton:hover { color: %2; }")
                                .arg(pal.soft.name(), pal.ink.name()));
        connect(week, &QPushButton::clicked, this, [this] {
            if (m_actions.onOpenActionItems)
                m_actions.onOpenActionItems();
        });
        headerRow->addWidget(week);
    }
    auto* add = todayButton(QStringLiteral("+"), pal, header);
    add->setToolTip(todayText("library.action_items.create.dialogTitle", "New action item"));
    add->setAccessibleName(add->toolTip());
    add->setFixedWidth(24);
    add->setStyleSheet(add->styleSheet() + QStringLiteral(" QPushButton { border: none; padding: 0; }"));
    connect(add, &QPushButton::clicked, this, [this] {
        if (m_actions.onNewActionItem)
            m_actions.onNewActionItem();
    });
    headerRow->addWidget(add);
    if (open > 0) {
        auto* review = todayButton(todayText("library.home.today.review", "Review"), pal, header);
        review->setObjectName(QStringLiteral("homeReview"));
        connect(review, &QPushButton::clicked, this, [this] {
            if (m_actions.onReview)
                m_actions.onReview();
        });
        headerRow->addWidget(review);
    }
    column->addWidget(header);

    if (!m_selection.selected.isEmpty() || m_bulkFailed > 0) {
        auto* bar = new QWidget(parent);
        bar->setObjectName(QStringLiteral("homeSelectionBar"));
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(6, 0, 0, 6);
        if (!m_selection.selected.isEmpty()) {
            row->addWidget(todayLabel(todayCount("library.action_items.selected", "%d selected", m_selection.selected.size()),
                12, QFont::Medium, pal.ink, bar));
            auto* done = todayButton(todayText("library.action_items.mark_done", "Mark done"), pal, bar);
            connect(done, &QPushButton::clicked, this, &HomeTodayView::bulkDone);
            row->addWidget(done);
            auto* clear = todayButton(todayText("library.action_items.clear", "Clear"), pal, bar);
            connect(clear, &QPushButton::clicked, this, [this] { select(ActionItemSelection::Event::clear()); });
            row->addWidget(clear);
        }
        if (m_bulkFailed > 0) {
            auto* failed = todayLabel(
                todayText("library.action_items.mark_done_failed", "Some items were not marked done."), 12, QFont::Normal,
                pal.homeCoral, bar);
            failed->setObjectName(QStringLiteral("homeBulkFailed"));
            row->addWidget(failed);
        }
        row->addStretch(1);
        column->addWidget(bar);
    }

    if (model.late.isEmpty() && model.dueToday.isEmpty())
        column->addWidget(todayEmptyLine(todayText("library.home.today.empty_tasks", "Nothing late or due today."), pal, parent));
    const QList<HomeTodayModel::TaskRow> shown = HomeTodayModel::shownTaskRows(model.late, model.dueToday);
    QSet<QString> shownIDs;
    for (const auto& row : shown)
        shownIDs.insert(row.id);
    auto group = [&](const QList<HomeTodayModel::TaskRow>& rows, const QString& title, const QColor& dot) {
        QList<HomeTodayModel::TaskRow> mine;
        for (const auto& row : rows)
            if (shownIDs.contains(row.id))
                mine << row;
        if (mine.isEmpty())
            return;
        auto* head = new QWidget(parent);
        head->setFixedHeight(26);
        auto* h = new QHBoxLayout(head);
        h->setContentsMargins(6, 0, 6, 0);
        h->setSpacing(7);
        auto* dotLabel = new QLabel(head);
        dotLabel->setFixedSize(7, 7);
        dotLabel->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(dot.name()));
        h->addWidget(dotLabel);
        h->addWidget(todayLabel(title, 11.5, QFont::DemiBold, pal.soft, head));
        h->addWidget(todayLabel(QString::number(rows.size()), 11.5, QFont::Normal, pal.faint, head));
        h->addStretch(1);
        column->addWidget(head);
        for (const auto& row : mine)
            column->addWidget(taskRow(row, parent));
    };
    group(model.late, todayText("library.home.today.group_late", "Late"), pal.homeCoral);
    group(model.dueToday, todayText("library.action_items.group.today", "Today"), pal.yellow);
    const qsizetype hidden = model.late.size() + model.dueToday.size() - shown.size();
    if (hidden > 0) {
        auto* all = new QPushButton(todayCount("library.home.today.show_all", "Show all %d", open), parent);
        all->setObjectName(QStringLiteral("homeShowAll"));
        all->setFlat(true);
        all->setCursor(Qt::PointingHandCursor);
        all->setFixedHeight(32);
        all->setFont(ActionItemsPaint::font(12));
        all->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; padding: 0 6px; text-align: left; }")
                               .arg(pal.soft.name()));
        connect(all, &QPushButton::clicked, this, [this] {
            if (m_actions.onOpenActionItems)
                m_actions.onOpenActionItems();
        });
        column->addWidget(all, 0, Qt::AlignLeft);
    }
    if (!model.doneEarlier.isEmpty()) {
        auto* line = new QWidget(parent);
        line->setFixedHeight(26);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(6, 0, 6, 0);
        row->setSpacing(6);
        row->addWidget(todayLabel(todayCount("library.home.today.done_earlier", "%d more done earlier in this session.",
                                      model.doneEarlier.size()),
            11.5, QFont::Normal, pal.faint, line));
        auto* toggle = new QPushButton(m_showDoneEarlier ? todayText("library.home.today.hide", "Hide")
                                                         : todayText("library.home.today.show", "Show"),
            line);
        toggle->setFlat(true);
        toggle->setCursor(Qt::PointingHandCursor);
        toggle->setFont(ActionItemsPaint::font(11.5));
        toggle->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; padding: 0; }").arg(pal.soft.name()));
        connect(toggle, &QPushButton::clicked, this, [this] {
            m_showDoneEarlier = !m_showDoneEarlier;
            rebuild();
        });
        row->addWidget(toggle);
        row->addStretch(1);
        column->addWidget(line);
        if (m_showDoneEarlier)
            for (const auto& r : model.doneEarlier)
                column->addWidget(taskRow(r, parent));
    }
}

void HomeTodayView::addMeetingsSection(QVBoxLayout* column, QWidget* parent)
{
    const QuietPal pal(m_scheme);
    const HomeTodayModel& model = m_in.model;
    const qsizetype count = model.meetings.size() + (model.upcomingEvents ? model.upcomingEvents->size() : 0);
    column->addWidget(sectionHeader(todayText("library.home.today.section_meetings", "Meetings today"),
        count > 0 ? QString::number(count) : QString(), parent));
    if (count == 0)
        column->addWidget(todayEmptyLine(todayText("library.home.today.empty_meetings", "No meetings today."), pal, parent));
    for (const HomeTodayModel::MeetingRow& meeting : model.meetings) {
        auto* row = new TodayRow(pal, parent);
        row->setObjectName(QStringLiteral("homeMeetingRow"));
        row->setProperty("rowTitle", meeting.title);
        row->setAccessibleName(meeting.title);
        int open = 0;
        for (const auto& item : meeting.items)
            open += item.isDone ? 0 : 1;
        const QString openText = open > 0 ? todayCount("library.home.today.open_count", "%d open", open)
                                          : todayText("library.home.today.no_open_items", "No open items");
        row->paintContent = [meeting, openText, pal](QPainter& p, const QRectF& r, bool) {
            const QFont tf = ActionItemsPaint::font(12);
            paintTodayText(p, QRectF(r.left() + 6, r.top(), 60, r.height()), meeting.timeText, tf, pal.faint);
            paintTodayText(p, QRectF(r.left() + 72, r.top(), r.width() - 72 - 150, r.height()), meeting.title,
                ActionItemsPaint::font(13, QFont::Medium), pal.ink);
            paintTodayText(p, QRectF(r.right() - 146, r.top(), 140, r.height()), openText, tf, pal.soft,
                Qt::AlignRight | Qt::AlignVCenter);
        };
        row->clicked = [this, path = meeting.id](QMouseEvent*) {
            if (m_actions.onOpenNote)
                m_actions.onOpenNote(path);
        };
        column->addWidget(row);
        for (const auto& item : meeting.items) {
            auto* itemRow = taskRow(item, parent, true);
            itemRow->setContentsMargins(24, 0, 0, 0);
            auto* indent = new QWidget(parent);
            auto* h = new QHBoxLayout(indent);
            h->setContentsMargins(66, 0, 0, 0);
            itemRow->setParent(indent);
            h->addWidget(itemRow);
            column->addWidget(indent);
        }
    }
    if (model.upcomingEvents)
        for (const HomeTodayModel::EventRow& event : *model.upcomingEvents) {
            auto* line = new QWidget(parent);
            line->setObjectName(QStringLiteral("homeEventRow"));
            line->setFixedHeight(32);
            auto* h = new QHBoxLayout(line);
            h->setContentsMargins(6, 0, 0, 0);
            h->setSpacing(8);
            auto* time = todayLabel(event.timeText, 12, QFont::Normal, pal.faint, line);
            time->setFixedWidth(58);
            h->addWidget(time);
            h->addWidget(todayLabel(event.title, 13, QFont::Medium, pal.ink, line), 1);
            if (!event.people.isEmpty())
                h->addWidget(todayLabel(event.people, 12, QFont::Normal, pal.faint, line));
            const bool soon = event.minutesUntilStart <= 60;
            h->addWidget(todayLabel(soon ? HomeQuietCopy::inMinutes(event.minutesUntilStart) : QString(), 12, QFont::Normal,
                soon ? pal.homeCoral : pal.faint, line));
            auto* record = todayButton(todayText("library.home.today.record", "Record"), pal, line);
            record->setObjectName(QStringLiteral("homeRecord"));
            connect(record, &QPushButton::clicked, this, [this] {
                if (m_actions.onRecordMeeting)
                    m_actions.onRecordMeeting();
            });
            h->addWidget(record);
            column->addWidget(line);
        }
    auto* foot = todayLabel(HomeQuietCopy::calendarLine(model.calendarHint), 11.5, QFont::Normal, pal.faint, parent);
    foot->setObjectName(QStringLiteral("homeCalendarFoot"));
    foot->setContentsMargins(6, 6, 6, 0);
    foot->setWordWrap(true);
    column->addWidget(foot);
}

void HomeTodayView::addNotesSection(QVBoxLayout* column, QWidget* parent)
{
    const QuietPal pal(m_scheme);
    const HomeTodayModel& model = m_in.model;
    auto* header = sectionHeader(todayText("library.home.today.section_notes", "Notes from today"),
        model.notes.isEmpty() ? QString() : QString::number(model.notes.size()), parent);
    auto* all = todayButton(todayText("library.home.today.all_notes", "All Notes"), pal, header);
    connect(all, &QPushButton::clicked, this, [this] {
        if (m_actions.onOpenAllNotes)
            m_actions.onOpenAllNotes();
    });
    static_cast<QHBoxLayout*>(header->layout())->addWidget(all);
    column->addWidget(header);
    if (model.notes.isEmpty())
        column->addWidget(todayEmptyLine(todayText("library.home.today.empty_notes", "No notes yet today."), pal, parent));
    for (const HomeTodayModel::NoteRow& note : model.notes) {
        auto* row = new TodayRow(pal, parent);
        row->setObjectName(QStringLiteral("homeNoteRow"));
        row->setProperty("rowTitle", note.title);
        row->setAccessibleName(note.title);
        // The icon shows capture or not; its spoken label gives the kind.
        row->setAccessibleDescription(HomeQuietCopy::kindLabel(note.kind));
        row->paintContent = [note, pal](QPainter& p, const QRectF& r, bool) {
            ChromeSymbols::paint(p, note.isCapture ? QStringLiteral("mic") : QStringLiteral("doc.text"),
                QRectF(r.left() + 8, r.center().y() - 6, 12, 12), pal.faint, 12);
            const double timeW = 62;
            const QFont ff = ActionItemsPaint::font(11.5);
            const double folderW = note.folderText.isEmpty()
                ? 0
                : std::min(180.0, QFontMetricsF(ff).horizontalAdvance(note.folderText) + 2);
            const QRectF time(r.right() - 8 - timeW, r.top(), timeW, r.height());
            const QRectF folder(time.left() - 10 - folderW, r.top(), folderW, r.height());
            const double titleLeft = r.left() + 6 + 16 + 10;
            paintTodayText(p, QRectF(titleLeft, r.top(), std::max(0.0, folder.left() - 10 - titleLeft), r.height()),
                note.title, ActionItemsPaint::font(13), pal.ink);
            if (folderW > 0)
                paintTodayText(p, folder, note.folderText, ff, pal.faint);
            paintTodayText(p, time, note.timeText, ActionItemsPaint::font(12), pal.faint, Qt::AlignRight | Qt::AlignVCenter);
        };
        row->clicked = [this, path = note.id](QMouseEvent*) {
            if (m_actions.onOpenNote)
                m_actions.onOpenNote(path);
        };
        column->addWidget(row);
    }
}

void HomeTodayView::rebuild()
{
    const QuietPal pal(m_scheme);
    const HomeTodayModel& model = m_in.model;
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("homeTodayPage"));
    QPalette bg = page->palette();
    bg.setColor(QPalette::Window, pal.panel);
    page->setPalette(bg);
    page->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(28, 26, 28, 40);
    row->setSpacing(28);
    auto* main = new QVBoxLayout;
    main->setSpacing(0);
    row->addLayout(main, 1);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(todayLabel(todayText("library.home.today.title", "Today"), 24, QFont::DemiBold, pal.ink, page), 0, Qt::AlignBaseline);
    header->addWidget(todayLabel(model.dateLine, 13, QFont::Normal, pal.faint, page), 0, Qt::AlignBaseline);
    header->addSpacing(8);
    header->addStretch(1);
    auto* summary = todayLabel(HomeQuietCopy::summary(model.ring.lateLeft, model.ring.dueLeft,
                                   model.upcomingEvents ? int(model.upcomingEvents->size()) : 0),
        12, QFont::Normal, pal.faint, page);
    summary->setObjectName(QStringLiteral("homeSummary"));
    header->addWidget(summary, 0, Qt::AlignBaseline);
    main->addLayout(header);

    if (model.isClearDay()) {
        main->addSpacing(44);
        auto* block = new QWidget(page);
        block->setObjectName(QStringLiteral("homeClearDay"));
        // A fixed width, so the wrapped sentence is measured at the width it is drawn at.
        block->setFixedWidth(420);
        auto* v = new QVBoxLayout(block);
        v->setSpacing(6);
        auto* title = todayLabel(todayText("library.home.today.clear_title", "Clear day"), 20, QFont::DemiBold, pal.ink, block);
        title->setAlignment(Qt::AlignHCenter);
        v->addWidget(title);
        auto* body = todayLabel(todayText("library.home.today.clear_body",
                                    "Nothing else is late or due today, and your meetings are over. Capture a thought above, or plan ahead."),
            13, QFont::Normal, pal.soft, block);
        body->setAlignment(Qt::AlignHCenter);
        body->setWordWrap(true);
        v->addWidget(body);
        QStringList extra;
        if (model.ring.done > 0)
            extra << todayCount("library.home.today.clear_all_done", "All %d done.", model.ring.done);
        if (m_in.heat.keptToday && m_in.streak.streak > 0)
            extra << todayCount("library.home.today.clear_streak", "Your %d day streak is safe.", m_in.streak.streak);
        if (!extra.isEmpty()) {
            auto* more = todayLabel(extra.join(QLatin1Char(' ')), 12, QFont::Normal, pal.mint, block);
            more->setAlignment(Qt::AlignHCenter);
            v->addWidget(more);
        }
        auto* open = todayButton(todayText("library.home.today.open_action_items", "Open Action items"), pal, block);
        connect(open, &QPushButton::clicked, this, [this] {
            if (m_actions.onOpenActionItems)
                m_actions.onOpenActionItems();
        });
        v->addWidget(open, 0, Qt::AlignHCenter);
        // Centred by stretches, not by alignment, so the layout asks the block its height for its width.
        auto* centred = new QHBoxLayout;
        centred->addStretch(1);
        centred->addWidget(block);
        centred->addStretch(1);
        main->addLayout(centred);
    } else {
        main->addSpacing(26);
        addTasksSection(main, page);
        main->addSpacing(26);
        addMeetingsSection(main, page);
        main->addSpacing(26);
        addNotesSection(main, page);
    }
    main->addStretch(1);

    m_right = new HomeRightColumn(m_scheme, page);
    m_right->set(model.ring, m_in.streak, m_in.heat, m_in.now, m_in.zone);
    row->addWidget(m_right, 0, Qt::AlignTop);
    const int scroll = verticalScrollBar() ? verticalScrollBar()->value() : 0;
    setWidget(page);
    verticalScrollBar()->setValue(scroll);
}

} // namespace tollvane
