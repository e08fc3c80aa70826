#include "window/home/views/HomeTodayView.h"
#include "window/home/views/HomeTodayRows.h"

#include "design/L10n.h"
#include "design/QuietComponents.h"
#include "design/QuietPal.h"
#include "design/views/QuietViews.h"
#include "tasks/ActionItemsCopy.h"
#include "tasks/views/TaskRowPieces.h"
#include "window/chrome/views/ChromeSymbols.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QRegularExpression>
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

// A one-line text that shortens with an ellipsis in a narrow column rather than push the page wider than its window.
class ElidingLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        const QRect r = contentsRect();
        p.drawText(r, int(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
    }
};

template<class Label = QLabel>
Label* todayLabel(const QString& text, double points, QFont::Weight weight, const QColor& color, QWidget* parent)
{
    auto* label = new Label(text, parent);
    label->setFont(ActionItemsPaint::font(points, weight));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    return label;
}

// The tasks' header link to the rest of the week: the sentence cut short with an ellipsis when the header has no
// room for it, the arrow kept, so the link gives up width before the page grows past its window.
class HomeWeekLink : public QPushButton {
public:
    HomeWeekLink(ColorScheme scheme, QWidget* parent)
        : QPushButton(parent)
        , m_scheme(scheme)
    {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setFont(ActionItemsPaint::font(12));
        setFixedHeight(22);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setAttribute(Qt::WA_Hover); // repainted as the pointer comes and goes
    }
    QSize sizeHint() const override
    {
        return {int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + arrowRoom(), 22};
    }
    // The arrow alone.
    QSize minimumSizeHint() const override { return {arrowRoom(), 22}; }
    // Narrower than this, the sentence would be its count and an ellipsis: the arrow shows alone.
    int readableWidth() const { return arrowRoom() + int(std::ceil(8 * QFontMetricsF(font()).averageCharWidth())); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QuietPal pal(m_scheme);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QuietHover::Colors colors = QuietHover::colors(
            QuietHoverRole::chip, m_scheme, underMouse(), isEnabled(), Qt::transparent, pal.soft, false);
        if (colors.fill.alpha() > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(colors.fill);
            p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        }
        const QColor ink = colors.text.value_or(pal.soft);
        const QFont arrowFont = ActionItemsPaint::font(10);
        const double arrowW = QFontMetricsF(arrowFont).horizontalAdvance(arrow());
        const QRectF inner = QRectF(rect()).adjusted(padding, 0, -padding, 0);
        double arrowLeft = inner.left();
        if (width() >= readableWidth()) {
            const QFontMetricsF fm(font());
            const QString words
                = fm.elidedText(text(), Qt::ElideRight, std::max(0.0, inner.width() - arrowW - spacing));
            HomeRowPaint::text(p,
                QRectF(inner.left(), inner.top(), std::ceil(fm.horizontalAdvance(words)) + 1, inner.height()), words,
                font(), ink);
            arrowLeft = inner.left() + fm.horizontalAdvance(words) + spacing;
        }
        HomeRowPaint::text(p, QRectF(arrowLeft, inner.top(), arrowW + 1, inner.height()), arrow(), arrowFont, ink);
        if (hasFocus()) {
            p.setPen(QPen(pal.keyline, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
        }
    }

private:
    static constexpr int padding = 4;
    static constexpr int spacing = 4;
    static QString arrow() { return QStringLiteral("\u2192"); }
    static int arrowRoom()
    {
        return 2 * padding + spacing
            + int(std::ceil(QFontMetricsF(ActionItemsPaint::font(10)).horizontalAdvance(arrow())));
    }

    ColorScheme m_scheme;
};

// A header's row, whose two texts share what its other parts leave them: a section's title and the tasks' link to
// the week (each whole while the other fits in its half, then half each), or the page's date line and summary
// (the date line gives way first). So the main column has no width of its own: it takes what the right column
// leaves, and the texts shorten with an ellipsis.
class HomeHeaderRow : public QHBoxLayout {
public:
    HomeHeaderRow(QWidget* lead, QWidget* trail, bool leadGivesWayFirst)
        : m_lead(lead)
        , m_trail(trail)
        , m_leadGivesWayFirst(leadGivesWayFirst)
    {
    }
    void setTrail(QWidget* trail) { m_trail = trail; }
    void setGeometry(const QRect& rect) override
    {
        const QMargins margins = contentsMargins();
        int others = margins.left() + margins.right();
        int shown = 0;
        for (int i = 0; i < count(); ++i) {
            QLayoutItem* item = itemAt(i);
            if (item->spacerItem()) {
                others += item->sizeHint().width();
                continue;
            }
            if (item->isEmpty())
                continue;
            ++shown;
            if (item->widget() != m_lead && item->widget() != m_trail)
                others += item->sizeHint().width();
        }
        const double room = std::max(0, rect.width() - others - spacing() * std::max(0, shown - 1));
        const double leadIdeal = m_lead->sizeHint().width();
        double trail = 0;
        if (m_trail && !m_trail->isHidden()) {
            const double trailIdeal = m_trail->sizeHint().width();
            if (m_leadGivesWayFirst) {
                trail = std::min(trailIdeal, room);
            } else {
                trail = HomeRowPaint::trailingShare(room, leadIdeal, trailIdeal);
                // Too narrow to read, the link keeps only its arrow and the title has the rest.
                if (auto* link = dynamic_cast<HomeWeekLink*>(m_trail); link && trail < link->readableWidth())
                    trail = std::min<double>(room, link->minimumSizeHint().width());
            }
        }
        const int leadMax = int(std::min(leadIdeal, room - trail));
        const int trailMax = m_trail ? (m_trail->isHidden() ? m_trail->maximumWidth() : int(trail)) : 0;
        if (leadMax != m_lead->maximumWidth() || (m_trail && trailMax != m_trail->maximumWidth())) {
            m_lead->setMaximumWidth(leadMax);
            if (m_trail)
                m_trail->setMaximumWidth(trailMax);
            // Laid out now with the new widths, not with the ones cached before them.
            invalidate();
        }
        QHBoxLayout::setGeometry(rect);
    }

private:
    QWidget* m_lead;
    QWidget* m_trail;
    bool m_leadGivesWayFirst;
};

QLabel* todayEmptyLine(const QString& text, const QuietPal& pal, QWidget* parent)
{
    auto* label = todayLabel(text, 13, QFont::Normal, pal.faint, parent);
    label->setFixedHeight(34);
    label->setContentsMargins(6, 0, 6, 0);
    return label;
}

// The clear day's badge: a mint check in a circle, inside a keyline ring 40 across.
class HomeClearBadge : public QWidget {
public:
    HomeClearBadge(ColorScheme scheme, QWidget* parent)
        : QWidget(parent)
        , m_scheme(scheme)
    {
        setObjectName(QStringLiteral("homeClearBadge"));
        setFixedSize(40, 40);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QuietPal pal(m_scheme);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(pal.keyline, 1));
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        const QRectF glyph(10, 10, 20, 20);
        p.setPen(QPen(pal.mint, 1.6));
        p.drawEllipse(glyph.adjusted(0.8, 0.8, -0.8, -0.8));
        ChromeSymbols::paint(p, QStringLiteral("checkmark"), glyph.adjusted(5, 5, -5, -5), pal.mint, 10);
    }

private:
    ColorScheme m_scheme;
};

} // namespace

// The ring, streak and heat cards, drawn in one widget 260 wide.
class HomeRightColumn : public QWidget {
public:
    HomeRightColumn(ColorScheme scheme, QWidget* parent)
        : QWidget(parent)
        , m_scheme(scheme)
    {
        setObjectName(QStringLiteral("homeRightColumn"));
        setFixedWidth(260);
        setToolTip(todayText("library.home.today.ring_help",
            "Counts the items you ticked in Tollvane today, since the app opened."));
    }
    void set(const HomeTodayModel::Ring& ring, const HomeStreakCard& streak, const HomeHeatGrid& heat, const QDateTime& now,
        const QTimeZone& zone)
    {
        // The same cards are not drawn again: each vault change refreshes Home, and shaping the cards' text was
        // most of what a change cost the main thread in paint. The month labels follow the day, the text the
        // language.
        const QDate day = now.toTimeZone(zone).date();
        const QString language = L10n::inAppLanguage();
        if (m_drawn && ring == m_ring && streak == m_streak && heat == m_heat && day == m_day && zone == m_zone
            && language == m_language)
            return;
        m_drawn = true;
        m_ring = ring;
        m_streak = streak;
        m_heat = heat;
        m_now = now;
        m_day = day;
        m_zone = zone;
        m_language = language;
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
    static QString streakLabel() { return todayText("library.hero.stat_day_streak", "day streak"); }
    QString streakBadge() const
    {
        return m_streak.keptToday ? QStringLiteral("\u2713 ") + todayText("library.home.today.kept_today", "Kept today")
                                  : QString();
    }
    HomeRowPaint::StreakHeader streakHeader(double top) const
    {
        return HomeRowPaint::streakHeader(QRectF(16 + 14 + 8, top, width() - 32 - 14 - 8, 32),
            QString::number(m_streak.streak), streakLabel(), streakBadge());
    }
    double streakHeight() const
    {
        return 14 + streakHeader(0).height + (m_streak.stats.isEmpty() ? 0 : 12 + 1 + 10 + 34) + 14;
    }
    HomeRowPaint::Heading heatHeading(double y) const
    {
        return HomeRowPaint::heading(QRectF(16, y, width() - 32, 13),
            todayText("library.home.today.last_20_weeks", "Last 20 weeks").toUpper(),
            HomeQuietCopy::captures(m_heat.captures));
    }
    // The heading's second line, when its count takes one.
    double heatHeadingExtra() const { return heatHeading(0).height - 13; }
    double heatHeight() const { return 14 + 23 + heatHeadingExtra() + 12 + 77 + 8 + 14 + 14; }

    double card(QPainter& p, const QuietPal& pal, double y, double height)
    {
        ActionItemsPaint::card(p, QRectF(0.5, y + 0.5, width() - 1, height - 1), 10, pal.panelSub, pal.keyline);
        return y + height;
    }
    void heading(QPainter& p, const QuietPal& pal, double y, const QString& title, const QString& trailing = {})
    {
        const QString upper = title.toUpper();
        const HomeRowPaint::Heading at = HomeRowPaint::heading(QRectF(16, y, width() - 32, 13), upper, trailing);
        HomeRowPaint::text(p, at.title, upper, HomeRowPaint::headingTitleFont(), pal.faint);
        if (!trailing.isEmpty())
            HomeRowPaint::text(p, at.trailing, trailing, HomeRowPaint::headingTrailingFont(), pal.faint,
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
        HomeRowPaint::text(p, QRectF(ring.center().x() - 31, ring.center().y() - 16, 62, 20), of, big, pal.ink, Qt::AlignCenter);
        HomeRowPaint::text(p, QRectF(ring.center().x() - 31, ring.center().y() + 4, 62, 14),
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
            HomeRowPaint::text(p, QRectF(136, ly, nw + 1, 16), n, nf, pal.ink);
            HomeRowPaint::text(p, QRectF(136 + nw + 4, ly, width() - 152 - nw, 16), label, ActionItemsPaint::font(12), pal.soft);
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
        const QString n = QString::number(m_streak.streak);
        const QString badge = streakBadge();
        const HomeRowPaint::StreakHeader at = streakHeader(top);
        HomeRowPaint::text(p, at.number, n, HomeRowPaint::streakNumberFont(), pal.ink);
        // Two lines where its words fit the width it has, else one line cut short.
        const QString label = streakLabel();
        const QFont lf = HomeRowPaint::streakLabelFont();
        const QFontMetricsF lm(lf);
        const QRectF wrapped = lm.boundingRect(at.label, Qt::AlignLeft | Qt::TextWordWrap, label);
        if (wrapped.width() <= at.label.width() && wrapped.height() <= 2 * lm.lineSpacing() + 1) {
            p.setFont(lf);
            p.setPen(pal.faint);
            p.drawText(at.label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, label);
        } else {
            HomeRowPaint::text(p, at.label, label, lf, pal.faint);
        }
        if (!badge.isEmpty())
            HomeRowPaint::text(
                p, at.badge, badge, HomeRowPaint::streakBadgeFont(), pal.mint, Qt::AlignRight | Qt::AlignVCenter);
        if (!m_streak.stats.isEmpty()) {
            const double lineY = top + at.height + 12;
            p.fillRect(QRectF(16, lineY, width() - 32, 1), pal.hairline);
            double x = 16;
            for (const HomeStreakCard::Stat& stat : m_streak.stats) {
                const QFont vf = ActionItemsPaint::font(15, QFont::DemiBold);
                const QFont sf = ActionItemsPaint::font(11);
                const double w = std::max(QFontMetricsF(vf).horizontalAdvance(stat.value), QFontMetricsF(sf).horizontalAdvance(stat.label));
                HomeRowPaint::text(p, QRectF(x, lineY + 11, w + 1, 19), stat.value, vf, pal.ink);
                HomeRowPaint::text(p, QRectF(x, lineY + 31, w + 1, 14), stat.label, sf, pal.faint);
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
        const double monthsY = y + 14 + 23 + heatHeadingExtra();
        const HomeCalendar calendar = HomeCalendar::current();
        for (const HomeHeatMonths::Label& label :
            HomeHeatMonths::labels(int(m_heat.columns.size()), m_now, m_zone, calendar.firstWeekday, calendar.locale))
            HomeRowPaint::text(p, QRectF(gridX + 11 * label.column, monthsY, 40, 12), label.text, ActionItemsPaint::font(10), pal.faint);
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
        HomeRowPaint::text(p, QRectF(x, legendY, 40, 14), more, lf, pal.faint);
        x -= 4;
        for (int level = 4; level >= 0; --level) {
            x -= 11;
            p.fillPath(ActionItemsPaint::rounded(QRectF(x + 1, legendY + 2.5, 9, 9), 2), fill(level, pal, dark));
        }
        const double lw = QFontMetricsF(lf).horizontalAdvance(less);
        HomeRowPaint::text(p, QRectF(x - 4 - lw, legendY, lw + 1, 14), less, lf, pal.faint);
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
    QDate m_day;
    QTimeZone m_zone;
    QString m_language;
    bool m_drawn = false;
};


// The page's widgets, made once; `populate` sets their texts and shows or hides them.
struct HomeTodayView::Widgets {
    QLabel* dateLine = nullptr;
    QLabel* summary = nullptr;
    QWidget* clearGap = nullptr;
    QWidget* clearBlock = nullptr;
    QLabel* clearMore = nullptr;
    bool clearDayShown = false;
    bool sectionsHidden = false; // the clear day, or the counts still coming
    QLabel* loading = nullptr;
    QWidget* clearMoreGap = nullptr;
    QPushButton* clearWeek = nullptr;
    // The sections' parts that show whenever the sections do: the gaps, the headers, the calendar's foot line.
    QList<QWidget*> sectionFrame;
    // Late and due.
    QLabel* tasksCount = nullptr;
    QPushButton* week = nullptr;
    QPushButton* review = nullptr;
    QWidget* selectionBar = nullptr;
    QLabel* selectedCount = nullptr;
    QPushButton* markDone = nullptr;
    QPushButton* clear = nullptr;
    QLabel* failed = nullptr;
    QLabel* tasksEmpty = nullptr;
    HomeTodayRowModel* taskModel = nullptr;
    HomeTodayRowsView* taskRows = nullptr;
    QPushButton* showAll = nullptr;
    QWidget* doneEarlierLine = nullptr;
    QLabel* doneEarlierText = nullptr;
    QPushButton* doneEarlierToggle = nullptr;
    HomeTodayRowModel* earlierModel = nullptr;
    HomeTodayRowsView* earlierRows = nullptr;
    // Meetings and events.
    QLabel* meetingsCount = nullptr;
    QLabel* meetingsEmpty = nullptr;
    HomeTodayRowModel* meetingModel = nullptr;
    HomeTodayRowsView* meetingRows = nullptr;
    QLabel* foot = nullptr;
    // Notes.
    QLabel* notesCount = nullptr;
    QLabel* notesEmpty = nullptr;
    HomeTodayRowModel* noteModel = nullptr;
    HomeTodayRowsView* noteRows = nullptr;
    HomeRightColumn* right = nullptr;
};

HomeTodayView::HomeTodayView(Actions actions, ColorScheme scheme, QWidget* parent)
    : QScrollArea(parent)
    , m_actions(std::move(actions))
    , m_scheme(scheme)
    , m_w(std::make_unique<Widgets>())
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
    build();
}

HomeTodayView::~HomeTodayView() = default;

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
        && inputs.now.date() == m_in.now.date() && inputs.countsKnown == m_in.countsKnown) {
        m_in.now = inputs.now;
        // The now line follows the minute; the other rows stay as they are.
        populateMeetings();
        settleLayout();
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
    populate();
}

void HomeTodayView::select(const ActionItemSelection::Event& event)
{
    m_selection = ActionItemSelection::reduce(m_selection, event, m_in.model.shownOrder());
    showSelection();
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
        showSelection();
        return;
    }
    m_bulkFailed = 0;
    showSelection();
    QPointer<HomeTodayView> self(this);
    m_actions.onBulkDone(picked, [self, ids](const QStringList& done) {
        if (!self)
            return;
        int failed = 0;
        for (const QString& id : ids)
            failed += done.contains(id) ? 0 : 1;
        self->m_bulkFailed = failed;
        self->showSelection();
    });
}

HomeTodayRowModel::Row HomeTodayView::taskRowOf(const HomeTodayModel::TaskRow& task, bool underMeeting) const
{
    HomeTodayRowModel::Row row;
    row.kind = HomeTodayRowModel::Kind::task;
    row.task = task;
    row.underMeeting = underMeeting;
    row.earlier = task.isDone && !taskFor(task.id).has_value();
    row.red = task.isLate && !task.isDone && HomeLateTint::isRed(task.due, m_in.now, m_in.zone);
    return row;
}

HomeTodayRowsView* HomeTodayView::rowsView(HomeTodayRowModel*& model, const char* objectName, QWidget* parent)
{
    model = new HomeTodayRowModel(m_selection, this);
    HomeTodayRowsView::Actions actions;
    actions.tick = [this](const HomeTodayRowModel::Row& row) {
        if (row.earlier) {
            if (m_actions.onUndoDone)
                m_actions.onUndoDone(row.task.id);
            return;
        }
        const auto task = taskFor(row.task.id);
        if (!task)
            return;
        if (m_in.completedIDs.contains(row.task.id)) {
            if (m_actions.onUntoggleTask)
                m_actions.onUntoggleTask(*task);
        } else if (m_actions.onToggleTask) {
            m_actions.onToggleTask(*task);
        }
    };
    actions.openSource = [this](const HomeTodayRowModel::Row& row) {
        if (const auto task = taskFor(row.task.id)) {
            if (m_actions.onOpenTask)
                m_actions.onOpenTask(*task);
        } else if (!row.task.sourcePath.isEmpty() && m_actions.onOpenNote) {
            m_actions.onOpenNote(row.task.sourcePath);
        }
    };
    actions.select = [this](const ActionItemSelection::Event& event) { select(event); };
    actions.openNote = [this](const QString& path) {
        if (m_actions.onOpenNote)
            m_actions.onOpenNote(path);
    };
    actions.record = [this] {
        if (m_actions.onRecordMeeting)
            m_actions.onRecordMeeting();
    };
    auto* view = new HomeTodayRowsView(model, m_scheme, std::move(actions), parent);
    view->setObjectName(QString::fromLatin1(objectName));
    return view;
}

QWidget* HomeTodayView::sectionHeader(const QString& title, QLabel*& count, QWidget* parent)
{
    const QuietPal pal(m_scheme);
    auto* header = new QWidget(parent);
    auto* label = todayLabel<ElidingLabel>(title.toUpper(), 10.5, QFont::DemiBold, pal.faint, header);
    label->setFont(HomeRowPaint::headingTitleFont());
    auto* row = new HomeHeaderRow(label, nullptr, false);
    header->setLayout(row);
    row->setContentsMargins(6, 0, 0, 6);
    row->setSpacing(8);
    row->addWidget(label);
    count = todayLabel(QString(), 11, QFont::Normal, pal.faint, header);
    row->addWidget(count);
    row->addStretch(1);
    return header;
}

void HomeTodayView::buildTasksSection(QVBoxLayout* column, QWidget* parent)
{
    const QuietPal pal(m_scheme);
    Widgets& w = *m_w;
    auto* header = sectionHeader(todayText("library.home.today.section_late_due", "Late and due today"), w.tasksCount, parent);
    auto* headerRow = static_cast<HomeHeaderRow*>(header->layout());
    w.week = new HomeWeekLink(m_scheme, header);
    w.week->setObjectName(QStringLiteral("homeMoreThisWeek"));
    headerRow->setTrail(w.week);
    connect(w.week, &QPushButton::clicked, this, [this] {
        if (m_actions.onOpenActionItems)
            m_actions.onOpenActionItems();
    });
    headerRow->addWidget(w.week);
    auto* add = HomeRowPaint::button(QStringLiteral("+"), m_scheme, header);
    add->setToolTip(todayText("library.action_items.create.dialogTitle", "New action item"));
    add->setAccessibleName(add->toolTip());
    add->setFixedWidth(24);
    add->setStyleSheet(add->styleSheet() + QStringLiteral(" QPushButton { border: none; padding: 0; }"));
    connect(add, &QPushButton::clicked, this, [this] {
        if (m_actions.onNewActionItem)
            m_actions.onNewActionItem();
    });
    headerRow->addWidget(add);
    w.review = HomeRowPaint::button(todayText("library.home.today.review", "Review"), m_scheme, header);
    w.review->setObjectName(QStringLiteral("homeReview"));
    connect(w.review, &QPushButton::clicked, this, [this] {
        if (m_actions.onReview)
            m_actions.onReview();
    });
    headerRow->addWidget(w.review);
    column->addWidget(header);
    w.sectionFrame << header;

    w.selectionBar = new QWidget(parent);
    w.selectionBar->setObjectName(QStringLiteral("homeSelectionBar"));
    auto* bar = new QHBoxLayout(w.selectionBar);
    bar->setContentsMargins(6, 0, 0, 6);
    w.selectedCount = todayLabel(QString(), 12, QFont::Medium, pal.ink, w.selectionBar);
    bar->addWidget(w.selectedCount);
    w.markDone = HomeRowPaint::button(todayText("library.action_items.mark_done", "Mark done"), m_scheme, w.selectionBar);
    connect(w.markDone, &QPushButton::clicked, this, &HomeTodayView::bulkDone);
    bar->addWidget(w.markDone);
    w.clear = HomeRowPaint::button(todayText("library.action_items.clear", "Clear"), m_scheme, w.selectionBar);
    connect(w.clear, &QPushButton::clicked, this, [this] { select(ActionItemSelection::Event::clear()); });
    bar->addWidget(w.clear);
    w.failed = todayLabel(todayText("library.action_items.mark_done_failed", "Some items were not marked done."), 12,
        QFont::Normal, pal.homeCoral, w.selectionBar);
    w.failed->setObjectName(QStringLiteral("homeBulkFailed"));
    w.failed->setWordWrap(true);
    bar->addWidget(w.failed);
    bar->addStretch(1);
    column->addWidget(w.selectionBar);

    w.tasksEmpty = todayEmptyLine(todayText("library.home.today.empty_tasks", "Nothing late or due today."), pal, parent);
    column->addWidget(w.tasksEmpty);
    w.taskRows = rowsView(w.taskModel, "homeTaskRows", parent);
    w.taskRows->setAccessibleName(todayText("library.home.today.section_late_due", "Late and due today"));
    column->addWidget(w.taskRows);
    w.showAll = new QPushButton(parent);
    w.showAll->setObjectName(QStringLiteral("homeShowAll"));
    w.showAll->setFlat(true);
    w.showAll->setCursor(Qt::PointingHandCursor);
    w.showAll->setFixedHeight(32);
    w.showAll->setFont(ActionItemsPaint::font(12));
    w.showAll->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; padding: 0 6px; text-align: left; }")
                                 .arg(pal.soft.name()));
    connect(w.showAll, &QPushButton::clicked, this, [this] {
        if (m_actions.onOpenActionItems)
            m_actions.onOpenActionItems();
    });
    column->addWidget(w.showAll, 0, Qt::AlignLeft);

    w.doneEarlierLine = new QWidget(parent);
    w.doneEarlierLine->setFixedHeight(26);
    auto* line = new QHBoxLayout(w.doneEarlierLine);
    line->setContentsMargins(6, 0, 6, 0);
    line->setSpacing(6);
    w.doneEarlierText = todayLabel<ElidingLabel>(QString(), 11.5, QFont::Normal, pal.faint, w.doneEarlierLine);
    line->addWidget(w.doneEarlierText);
    w.doneEarlierToggle = new QPushButton(w.doneEarlierLine);
    w.doneEarlierToggle->setObjectName(QStringLiteral("homeDoneEarlierToggle"));
    w.doneEarlierToggle->setFlat(true);
    w.doneEarlierToggle->setCursor(Qt::PointingHandCursor);
    w.doneEarlierToggle->setFont(ActionItemsPaint::font(11.5));
    w.doneEarlierToggle->setStyleSheet(
        QStringLiteral("QPushButton { border: none; color: %1; padding: 0; }").arg(pal.soft.name()));
    connect(w.doneEarlierToggle, &QPushButton::clicked, this, [this] {
        m_showDoneEarlier = !m_showDoneEarlier;
        populateTasks();
    });
    line->addWidget(w.doneEarlierToggle);
    line->addStretch(1);
    column->addWidget(w.doneEarlierLine);
    w.earlierRows = rowsView(w.earlierModel, "homeDoneEarlierRows", parent);
    column->addWidget(w.earlierRows);
}

void HomeTodayView::buildMeetingsSection(QVBoxLayout* column, QWidget* parent)
{
    const QuietPal pal(m_scheme);
    Widgets& w = *m_w;
    auto* header = sectionHeader(todayText("library.home.today.section_meetings", "Meetings today"), w.meetingsCount, parent);
    column->addWidget(header);
    w.sectionFrame << header;
    w.meetingsEmpty = todayEmptyLine(todayText("library.home.today.empty_meetings", "No meetings today."), pal, parent);
    column->addWidget(w.meetingsEmpty);
    w.meetingRows = rowsView(w.meetingModel, "homeMeetingRows", parent);
    w.meetingRows->setAccessibleName(todayText("library.home.today.section_meetings", "Meetings today"));
    column->addWidget(w.meetingRows);
    w.foot = todayLabel(QString(), 11.5, QFont::Normal, pal.faint, parent);
    w.foot->setObjectName(QStringLiteral("homeCalendarFoot"));
    w.foot->setContentsMargins(6, 6, 6, 0);
    w.foot->setWordWrap(true);
    column->addWidget(w.foot);
    w.sectionFrame << w.foot;
}

void HomeTodayView::buildNotesSection(QVBoxLayout* column, QWidget* parent)
{
    const QuietPal pal(m_scheme);
    Widgets& w = *m_w;
    auto* header = sectionHeader(todayText("library.home.today.section_notes", "Notes from today"), w.notesCount, parent);
    auto* all = HomeRowPaint::button(todayText("library.home.today.all_notes", "All Notes"), m_scheme, header);
    connect(all, &QPushButton::clicked, this, [this] {
        if (m_actions.onOpenAllNotes)
            m_actions.onOpenAllNotes();
    });
    static_cast<QHBoxLayout*>(header->layout())->addWidget(all);
    column->addWidget(header);
    w.sectionFrame << header;
    w.notesEmpty = todayEmptyLine(todayText("library.home.today.empty_notes", "No notes yet today."), pal, parent);
    column->addWidget(w.notesEmpty);
    w.noteRows = rowsView(w.noteModel, "homeNoteRows", parent);
    w.noteRows->setAccessibleName(todayText("library.home.today.section_notes", "Notes from today"));
    column->addWidget(w.noteRows);
}

void HomeTodayView::build()
{
    const QuietPal pal(m_scheme);
    Widgets& w = *m_w;
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("homeTodayPage"));
    QPalette bg = page->palette();
    bg.setColor(QPalette::Window, pal.panel);
    page->setPalette(bg);
    page->setAutoFillBackground(true);
    // Beside a side panel the cards go under the day rather than push the page wider than its window.
    auto* row = new QuietStackingRow(page);
    row->setContentsMargins(28, 26, 28, 40);
    row->setSpacing(28);
    auto* main = new QVBoxLayout;
    main->setSpacing(0);
    row->addLayout(main, 1);

    w.dateLine = todayLabel<ElidingLabel>(QString(), 13, QFont::Normal, pal.faint, page);
    w.summary = todayLabel<ElidingLabel>(QString(), 12, QFont::Normal, pal.faint, page);
    auto* header = new HomeHeaderRow(w.dateLine, w.summary, true);
    header->setSpacing(12);
    header->addWidget(todayLabel(todayText("library.home.today.title", "Today"), 24, QFont::DemiBold, pal.ink, page), 0,
        Qt::AlignBaseline);
    header->addWidget(w.dateLine, 0, Qt::AlignBaseline);
    header->addSpacing(8);
    header->addStretch(1);
    w.summary->setObjectName(QStringLiteral("homeSummary"));
    header->addWidget(w.summary, 0, Qt::AlignBaseline);
    main->addLayout(header);

    w.loading = todayLabel(todayText("library.home.today.counting", "Reading your notes… today's counts are on their way."),
        13, QFont::Normal, pal.faint, page);
    w.loading->setObjectName(QStringLiteral("homeCounting"));
    w.loading->setContentsMargins(6, 26, 6, 0);
    main->addWidget(w.loading);

    // The clear day, in place of the sections. The parts sit in the page's own column, as laid out in one pass.
    w.clearGap = new QWidget(page);
    w.clearGap->setFixedHeight(44);
    main->addWidget(w.clearGap);
    auto* block = new QWidget(page);
    w.clearBlock = block;
    block->setObjectName(QStringLiteral("homeClearDay"));
    block->setMaximumWidth(420);
    auto* v = new QVBoxLayout(block);
    v->setSpacing(0);
    v->setContentsMargins(0, 0, 0, 0);
    auto* badge = new HomeClearBadge(m_scheme, block);
    v->addWidget(badge, 0, Qt::AlignHCenter);
    v->addSpacing(14);
    auto* title = todayLabel(todayText("library.home.today.clear_title", "Clear day"), 17, QFont::DemiBold, pal.ink, block);
    title->setObjectName(QStringLiteral("homeClearTitle"));
    title->setAlignment(Qt::AlignHCenter);
    v->addWidget(title);
    v->addSpacing(6);
    w.clearMore = todayLabel(QString(), 13, QFont::Normal, pal.soft, block);
    w.clearMore->setObjectName(QStringLiteral("homeClearLine"));
    w.clearMore->setAlignment(Qt::AlignHCenter);
    v->addWidget(w.clearMore);
    w.clearMoreGap = new QWidget(block);
    w.clearMoreGap->setFixedHeight(4);
    v->addWidget(w.clearMoreGap);
    auto* body = todayLabel(todayText("library.home.today.clear_body",
                                "Nothing else is late or due today, and your meetings are over. Capture a thought above, or plan ahead."),
        13, QFont::Normal, pal.faint, block);
    body->setObjectName(QStringLiteral("homeClearBody"));
    body->setAlignment(Qt::AlignHCenter);
    body->setWordWrap(true);
    v->addWidget(body);
    v->addSpacing(16);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    w.clearWeek = HomeRowPaint::button(QString(), m_scheme, block);
    w.clearWeek->setObjectName(QStringLiteral("homeClearDueThisWeek"));
    auto* open = HomeRowPaint::button(todayText("library.home.today.open_action_items", "Open Action items"), m_scheme, block);
    open->setObjectName(QStringLiteral("homeClearOpenActionItems"));
    for (QPushButton* button : {w.clearWeek, open}) {
        connect(button, &QPushButton::clicked, this, [this] {
            if (m_actions.onOpenActionItems)
                m_actions.onOpenActionItems();
        });
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    v->addLayout(buttons);
    // Centred by stretches, not by alignment, so the layout asks the block its height for its width.
    auto* centred = new QHBoxLayout;
    // The block takes the width first, up to its 420; the stretches share what is left.
    centred->addStretch(1);
    centred->addWidget(block, 1000);
    centred->addStretch(1);
    main->addLayout(centred);

    const auto gap = [&] {
        auto* spacer = new QWidget(page);
        spacer->setFixedHeight(26);
        main->addWidget(spacer);
        w.sectionFrame << spacer;
    };
    gap();
    buildTasksSection(main, page);
    gap();
    buildMeetingsSection(main, page);
    gap();
    buildNotesSection(main, page);
    main->addStretch(1);

    w.right = new HomeRightColumn(m_scheme, page);
    row->addWidget(w.right, 0, Qt::AlignTop);
    setWidget(page);
    populate();
}

void HomeTodayView::populate()
{
    Widgets& w = *m_w;
    const HomeTodayModel& model = m_in.model;
    w.dateLine->setText(model.dateLine);
    w.summary->setText(HomeQuietCopy::summary(
        model.ring.lateLeft, model.ring.dueLeft, model.upcomingEvents ? int(model.upcomingEvents->size()) : 0));
    // Before the first scan of the vault the counts would all read zero: the page says they are coming.
    const bool loading = !m_hasInputs || !m_in.countsKnown;
    w.clearDayShown = !loading && model.isClearDay();
    w.sectionsHidden = w.clearDayShown || loading;
    w.loading->setVisible(loading);
    w.right->setVisible(!loading);
    w.summary->setVisible(!loading);
    w.clearGap->setVisible(w.clearDayShown);
    w.clearBlock->setVisible(w.clearDayShown);
    for (QWidget* part : std::as_const(w.sectionFrame))
        part->setVisible(!w.sectionsHidden);
    QStringList extra;
    if (model.ring.done > 0)
        extra << todayCount("library.home.today.clear_all_done", "All %d done.", model.ring.done);
    if (m_in.heat.keptToday && m_in.streak.streak > 0)
        extra << todayCount("library.home.today.clear_streak", "Your %d day streak is safe.", m_in.streak.streak);
    w.clearMore->setText(extra.join(QLatin1Char(' ')));
    w.clearMore->setVisible(!extra.isEmpty());
    w.clearMoreGap->setVisible(!extra.isEmpty());
    w.clearWeek->setText(todayCount("library.home.today.due_this_week", "%d due this week", model.moreThisWeek));
    w.clearWeek->setVisible(model.moreThisWeek > 0);
    populateTasks();
    populateMeetings();
    populateNotes();
    w.right->set(model.ring, m_in.streak, m_in.heat, m_in.now, m_in.zone);
    settleLayout();
}

void HomeTodayView::settleLayout()
{
    // The sections' rows changed height: place what follows them now, not on a later turn with one frame drawn
    // over the other.
    if (widget() && widget()->layout())
        widget()->layout()->activate();
}

void HomeTodayView::showSelection()
{
    Widgets& w = *m_w;
    const bool any = !m_selection.selected.isEmpty();
    w.selectedCount->setText(todayCount("library.action_items.selected", "%d selected", m_selection.selected.size()));
    w.selectedCount->setVisible(any);
    w.markDone->setVisible(any);
    w.clear->setVisible(any);
    w.failed->setVisible(m_bulkFailed > 0);
    w.selectionBar->setVisible(!w.sectionsHidden && (any || m_bulkFailed > 0));
    for (HomeTodayRowModel* rows : {w.taskModel, w.earlierModel, w.meetingModel})
        rows->selectionChanged();
}

void HomeTodayView::populateTasks()
{
    const QuietPal pal(m_scheme);
    Widgets& w = *m_w;
    const HomeTodayModel& model = m_in.model;
    const int open = model.ring.lateLeft + model.ring.dueLeft;
    w.tasksCount->setText(open > 0 ? todayCount("library.home.today.open_count", "%d open", open) : QString());
    w.tasksCount->setVisible(open > 0);
    w.week->setText(
        todayCount("library.home.today.more_this_week", "%d more this week, open Action items", model.moreThisWeek));
    w.week->setVisible(model.moreThisWeek > 0);
    w.review->setVisible(open > 0);
    w.tasksEmpty->setVisible(!w.sectionsHidden && model.late.isEmpty() && model.dueToday.isEmpty());

    const QList<HomeTodayModel::TaskRow> shown = HomeTodayModel::shownTaskRows(model.late, model.dueToday);
    QSet<QString> shownIDs;
    for (const auto& row : shown)
        shownIDs.insert(row.id);
    QList<HomeTodayRowModel::Row> rows;
    const auto group = [&](const QList<HomeTodayModel::TaskRow>& tasks, const QString& title, bool late) {
        QList<HomeTodayRowModel::Row> mine;
        for (const auto& task : tasks)
            if (shownIDs.contains(task.id))
                mine << taskRowOf(task);
        if (mine.isEmpty())
            return;
        HomeTodayRowModel::Row head;
        head.kind = HomeTodayRowModel::Kind::groupHead;
        head.headTitle = title;
        head.headCount = int(tasks.size());
        head.headLate = late;
        rows << head << mine;
    };
    group(model.late, todayText("library.home.today.group_late", "Late"), true);
    group(model.dueToday, todayText("library.action_items.group.today", "Today"), false);
    w.taskModel->setRows(rows);
    w.taskRows->setVisible(!w.sectionsHidden && !rows.isEmpty());

    const qsizetype hidden = model.late.size() + model.dueToday.size() - shown.size();
    w.showAll->setText(todayCount("library.home.today.show_all", "Show all %d", open));
    w.showAll->setVisible(!w.sectionsHidden && hidden > 0);

    w.doneEarlierLine->setVisible(!w.sectionsHidden && !model.doneEarlier.isEmpty());
    w.doneEarlierText->setText(todayCount(
        "library.home.today.done_earlier", "%d more done earlier in this session.", model.doneEarlier.size()));
    w.doneEarlierToggle->setText(
        m_showDoneEarlier ? todayText("library.home.today.hide", "Hide") : todayText("library.home.today.show", "Show"));
    QList<HomeTodayRowModel::Row> earlier;
    if (m_showDoneEarlier)
        for (const auto& task : model.doneEarlier)
            earlier << taskRowOf(task);
    w.earlierModel->setRows(earlier);
    w.earlierRows->setVisible(!w.sectionsHidden && !earlier.isEmpty());
    showSelection();
}

void HomeTodayView::populateMeetings()
{
    Widgets& w = *m_w;
    const HomeTodayModel& model = m_in.model;
    const qsizetype count = model.meetings.size() + (model.upcomingEvents ? model.upcomingEvents->size() : 0);
    w.meetingsCount->setText(count > 0 ? QString::number(count) : QString());
    w.meetingsCount->setVisible(count > 0);
    w.meetingsEmpty->setVisible(!w.sectionsHidden && count == 0);
    QList<HomeTodayRowModel::Row> rows;
    for (const HomeTodayModel::MeetingRow& meeting : model.meetings) {
        HomeTodayRowModel::Row row;
        row.kind = HomeTodayRowModel::Kind::meeting;
        row.meeting = meeting;
        int open = 0;
        for (const auto& item : meeting.items)
            open += item.isDone ? 0 : 1;
        row.meetingOpenText = open > 0 ? todayCount("library.home.today.open_count", "%d open", open)
                                       : todayText("library.home.today.no_open_items", "No open items");
        rows << row;
        for (const auto& item : meeting.items)
            rows << taskRowOf(item, true);
    }
    // Between what was captured and what is still to come.
    if (count > 0) {
        HomeTodayRowModel::Row now;
        now.kind = HomeTodayRowModel::Kind::nowLine;
        // Hours and minutes in the locale's 12- or 24-hour style, never the seconds.
        QString format = QLocale().timeFormat(QLocale::ShortFormat);
        format.remove(QRegularExpression(QStringLiteral("[:.]ss?")));
        now.nowText = L10n::format(todayText("library.home.today.now_line", "Now, %@"),
            {QLocale().toString(m_in.now.toTimeZone(m_in.zone).time(), format)});
        rows << now;
    }
    if (model.upcomingEvents)
        for (const HomeTodayModel::EventRow& event : *model.upcomingEvents) {
            HomeTodayRowModel::Row row;
            row.kind = HomeTodayRowModel::Kind::event;
            row.event = event;
            row.firstEvent = event.id == model.upcomingEvents->first().id;
            rows << row;
        }
    w.meetingModel->setRows(rows);
    w.meetingRows->setVisible(!w.sectionsHidden && !rows.isEmpty());
    w.foot->setText(HomeQuietCopy::calendarLine(model.calendarHint));
}

void HomeTodayView::populateNotes()
{
    Widgets& w = *m_w;
    const HomeTodayModel& model = m_in.model;
    w.notesCount->setText(model.notes.isEmpty() ? QString() : QString::number(model.notes.size()));
    w.notesCount->setVisible(!model.notes.isEmpty());
    w.notesEmpty->setVisible(!w.sectionsHidden && model.notes.isEmpty());
    QList<HomeTodayRowModel::Row> rows;
    for (const HomeTodayModel::NoteRow& note : model.notes) {
        HomeTodayRowModel::Row row;
        row.kind = HomeTodayRowModel::Kind::note;
        row.note = note;
        rows << row;
    }
    w.noteModel->setRows(rows);
    w.noteRows->setVisible(!w.sectionsHidden && !rows.isEmpty());
}

} // namespace tollvane
