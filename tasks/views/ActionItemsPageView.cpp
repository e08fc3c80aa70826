#include "tasks/views/ActionItemsPageView.h"

#include "design/L10n.h"
#include "design/MacTextMapping.h"
#include "design/QuietComponents.h"
#include "design/QuietPal.h"
#include "design/views/QuietViews.h"
#include "tasks/ActionItemCreateModel.h"
#include "tasks/views/ActionItemCreateNotices.h"
#include "tasks/ActionItemsCopy.h"
#include "tasks/views/ActionItemRowAccessible.h"
#include "tasks/views/ActionItemRowDelegate.h"
#include "tasks/views/TaskRowPieces.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QItemSelectionModel>
#include <QTimer>

namespace tollvane {

namespace {

using Options = ActionItemDisplayOptions;
using View = ActionItemViewFilter::View;

QString lib(const char* key, const char* fallback)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Library"), QString::fromUtf8(fallback));
}

const QColor darkText(20, 20, 20);

void colorLabel(QLabel* label, const QColor& color)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

// The key caps of a shortcut as Linux names them: "⌘↩" shows "Ctrl" and "↩", "esc" shows "Esc".
QStringList keyCaps(const QString& mac)
{
    QStringList caps;
    for (const QString& cap : QuietKeycap::split(mac)) {
        if (cap.size() == 1 && QStringLiteral("\u2318\u2325\u21E7\u2303").contains(cap))
            caps << MacTextMapping::keyName(cap);
        else if (cap == QLatin1String("esc"))
            caps << QStringLiteral("Esc");
        else
            caps << cap;
    }
    return caps;
}

} // namespace

// A flat button that paints itself: the toolbar's tabs, ghost buttons, layout segments and New.
class ActionItemsPaintedButton : public QAbstractButton {
public:
    using Painter = std::function<void(QPainter&, const QRectF&, bool hovered)>;
    ActionItemsPaintedButton(QWidget* parent, Painter painter)
        : QAbstractButton(parent)
        , m_painter(std::move(painter))
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_Hover);
    }
    void setWidth(int width, int height)
    {
        setFixedSize(width, height);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        m_painter(p, QRectF(rect()), underMouse());
    }
    void enterEvent(QEnterEvent* e) override
    {
        update();
        QAbstractButton::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override
    {
        update();
        QAbstractButton::leaveEvent(e);
    }

private:
    Painter m_painter;
};

// The Filter and Display popovers: titled sections of rows, each a toggle or a choice; a click changes the options
// and the popover stays open. Each row is a button of its own (checked while its value is chosen).
class ActionItemsMenuPopup : public QWidget {
public:
    struct Item {
        enum class Kind { section, row, divider, clear } kind = Kind::row;
        QString title;
        bool on = false;
        bool check = false;
        bool enabled = true;
        std::function<void()> action;
    };
    ActionItemsMenuPopup(QWidget* parent, ColorScheme scheme, std::function<QList<Item>()> items,
        std::function<void()> closed)
        : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
        , m_scheme(scheme)
        , m_items(std::move(items))
        , m_closed(std::move(closed))
    {
        setAttribute(Qt::WA_DeleteOnClose);
        setFixedWidth(200);
        rebuild();
    }
    // Draws the rows again from the current options, keeping the widgets while the rows stay the same.
    void rebuild()
    {
        m_current = m_items();
        if (m_rows.size() != m_current.size()) {
            qDeleteAll(m_rows);
            m_rows.clear();
            double y = 8;
            for (int i = 0; i < m_current.size(); ++i) {
                auto* row = new ActionItemsPaintedButton(this, [this, i](QPainter& p, const QRectF& r, bool hovered) {
                    paintItem(p, r, m_current.value(i), hovered);
                });
                const int h = int(heightOf(m_current[i]));
                row->setWidth(width() - 16, h);
                row->move(8, int(y));
                y += h;
                const Item& item = m_current[i];
                if (item.kind == Item::Kind::section || item.kind == Item::Kind::divider)
                    row->setAttribute(Qt::WA_TransparentForMouseEvents);
                else
                    row->setCheckable(item.kind == Item::Kind::row);
                connect(row, &QAbstractButton::clicked, this, [this, i] {
                    const Item item = m_current.value(i);
                    if (item.enabled && item.action)
                        item.action();
                    rebuild();
                });
                row->show();
                m_rows << row;
            }
            setFixedHeight(int(y + 8));
        }
        for (int i = 0; i < m_rows.size(); ++i) {
            const Item& item = m_current[i];
            m_rows[i]->setText(item.title);
            m_rows[i]->setAccessibleName(item.title);
            m_rows[i]->setEnabled(item.kind != Item::Kind::clear || item.enabled);
            if (item.kind == Item::Kind::row)
                m_rows[i]->setChecked(item.on);
            m_rows[i]->update();
        }
    }

protected:
    static double heightOf(const Item& item)
    {
        switch (item.kind) {
        case Item::Kind::section:
            return 22;
        case Item::Kind::divider:
            return 9;
        case Item::Kind::row:
        case Item::Kind::clear:
            return 26;
        }
        return 0;
    }
    void paintItem(QPainter& p, const QRectF& r, const Item& item, bool hovered) const
    {
        const QuietPal pal(m_scheme);
        switch (item.kind) {
        case Item::Kind::section:
            p.setFont(ActionItemsPaint::font(10.5, QFont::DemiBold));
            p.setPen(pal.faint);
            p.drawText(r.adjusted(8, 0, -8, -2), Qt::AlignBottom | Qt::AlignLeft, item.title);
            break;
        case Item::Kind::divider:
            p.fillRect(QRectF(r.left(), r.top() + 4, r.width(), 1), pal.hairline);
            break;
        case Item::Kind::clear:
            p.setFont(ActionItemsPaint::font(12.5));
            p.setPen(item.enabled ? pal.ink : pal.faint);
            p.drawText(r.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, item.title);
            break;
        case Item::Kind::row: {
            if (hovered)
                p.fillPath(ActionItemsPaint::rounded(r, 6),
                    QuietHover::colors(QuietHoverRole::row, m_scheme, true, true, Qt::transparent, std::nullopt, false)
                        .fill);
            // The mark keeps its 14 points when the row is not chosen, so the titles line up.
            const QRectF mark(r.left() + 8, r.top(), 14, r.height());
            if (item.on) {
                const QPointF c = mark.center();
                if (item.check) {
                    QPainterPath tick;
                    tick.moveTo(c.x() - 4, c.y());
                    tick.lineTo(c.x() - 1.2, c.y() + 3);
                    tick.lineTo(c.x() + 4, c.y() - 3.2);
                    p.setPen(QPen(pal.yellow, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                    p.setBrush(Qt::NoBrush);
                    p.drawPath(tick);
                } else {
                    p.setPen(Qt::NoPen);
                    p.setBrush(pal.yellow);
                    p.drawEllipse(c, 3, 3);
                }
            }
            p.setFont(ActionItemsPaint::font(12.5));
            p.setPen(item.on ? pal.ink : pal.soft);
            p.drawText(QRectF(mark.right() + 8, r.top(), r.right() - mark.right() - 16, r.height()),
                Qt::AlignVCenter | Qt::AlignLeft, item.title);
            break;
        }
        }
    }
    void paintEvent(QPaintEvent*) override
    {
        const QuietPal pal(m_scheme);
        QPainter p(this);
        p.fillRect(rect(), pal.chrome);
        p.setPen(QPen(pal.keyline, 1));
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    void hideEvent(QHideEvent* e) override
    {
        QWidget::hideEvent(e);
        if (m_closed)
            m_closed();
    }

private:
    ColorScheme m_scheme;
    std::function<QList<Item>()> m_items;
    std::function<void()> m_closed;
    QList<Item> m_current;
    QList<ActionItemsPaintedButton*> m_rows;
};

namespace {

// The view tabs, 4 points apart after 8 points: the tabs that do not fit the width the row leaves are hidden.
class TabStrip : public QWidget {
public:
    explicit TabStrip(QWidget* parent)
        : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(26);
    }
    void setTabs(const QList<QWidget*>& tabs)
    {
        m_tabs = tabs;
        int width = 8;
        for (QWidget* tab : tabs)
            width += tab->width() + 4;
        setMaximumWidth(width);
        place();
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    void place()
    {
        int x = 8;
        for (QWidget* tab : std::as_const(m_tabs)) {
            tab->move(x, 0);
            tab->setVisible(x + tab->width() <= width());
            x += tab->width() + 4;
        }
    }
    QList<QWidget*> m_tabs;
};

// A rounded card the bottom bar and the notice sit on: `chrome`, a 1-point `keyline` edge.
class BottomCard : public QWidget {
public:
    BottomCard(QWidget* parent, ColorScheme scheme)
        : QWidget(parent)
        , m_scheme(scheme)
    {
    }
    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QuietPal pal(m_scheme);
        QPainter p(this);
        ActionItemsPaint::card(p, QRectF(rect()), 10, pal.chrome, pal.keyline);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (onClick && e->button() == Qt::LeftButton)
            onClick();
    }

private:
    ColorScheme m_scheme;
};

// The quick-add row: the ring in the checkbox column and the field; washed and edged in yellow while focused.
class QuickAddRow : public QWidget {
public:
    QuickAddRow(QWidget* parent, ColorScheme scheme, std::function<bool()> focused)
        : QWidget(parent)
        , m_scheme(scheme)
        , m_focused(std::move(focused))
    {
        setFixedHeight(40);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QuietPal pal(m_scheme);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_focused()) {
            p.fillRect(rect(), pal.chromeHigh);
            p.setPen(QPen(ActionItemsPaint::faded(pal.yellow, 0.4), 1));
            p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
        p.setPen(QPen(ActionItemsPaint::faded(pal.ink, 0.25), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(16 + 14 + 12 + 0.75, height() / 2.0 - 8 + 0.75, 14.5, 14.5));
    }

private:
    ColorScheme m_scheme;
    std::function<bool()> m_focused;
};

// A board column: the rounded `panelSub` card with its header (dot, title, count) over a list of compact rows.
class BoardColumn : public QWidget {
public:
    BoardColumn(QWidget* parent, ColorScheme scheme)
        : QWidget(parent)
        , m_scheme(scheme)
    {
        setFixedWidth(360);
    }
    ActionItemDisplayOptions::Group::Key key;
    QString title;
    int count = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QuietPal pal(m_scheme);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        ActionItemsPaint::card(p, QRectF(rect()), 10, pal.panelSub, pal.keyline);
        p.fillRect(QRectF(1, 30, width() - 2, 1), pal.hairline);
        p.setPen(Qt::NoPen);
        p.setBrush(ActionItemRowDelegate::dotColor(key, m_scheme));
        p.drawEllipse(QRectF(12, 15.5 - 3.5, 7, 7));
        const QFont titleFont = ActionItemsPaint::font(11.5, QFont::DemiBold);
        p.setFont(titleFont);
        p.setPen(pal.soft);
        const double tw = QFontMetricsF(titleFont).horizontalAdvance(title);
        p.drawText(QRectF(27, 0, tw + 1, 31), Qt::AlignVCenter | Qt::AlignLeft, title);
        p.setFont(ActionItemsPaint::font(11.5));
        p.setPen(pal.faint);
        p.drawText(QRectF(27 + tw + 8, 0, 80, 31), Qt::AlignVCenter | Qt::AlignLeft, QString::number(count));
    }

private:
    ColorScheme m_scheme;
};

// The list of one layout: header hover follows the pointer; Space ticks and Return opens the focused row.
class RowsListView : public QListView {
public:
    RowsListView(QWidget* parent, ActionItemsPageState& state)
        : QListView(parent)
        , m_state(state)
    {
    }
    void setBottomRoom(int room) { setViewportMargins(0, 0, 0, room); }

protected:
    const ActionItemDisplayOptions::ListRow* rowAt(const QModelIndex& index) const
    {
        const auto* model = dynamic_cast<const ActionItemRowsModel*>(this->model());
        return model && index.isValid() ? model->row(index.row()) : nullptr;
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        const auto* row = rowAt(indexAt(e->position().toPoint()));
        const auto* group = row ? std::get_if<ActionItemDisplayOptions::Group>(&row->kind) : nullptr;
        if (group && m_state.hoveredHeader() != group->id())
            m_state.headerEntered(group->id());
        else if (!group && m_state.hoveredHeader())
            m_state.headerLeft(*m_state.hoveredHeader());
        QListView::mouseMoveEvent(e);
    }
    void leaveEvent(QEvent* e) override
    {
        if (m_state.hoveredHeader())
            m_state.headerLeft(*m_state.hoveredHeader());
        QListView::leaveEvent(e);
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        const auto* row = rowAt(currentIndex());
        const auto* task = row ? std::get_if<SourcedTask>(&row->kind) : nullptr;
        if (task && e->modifiers() == Qt::NoModifier) {
            if (e->key() == Qt::Key_Space) {
                m_state.checkbox(*task); // also on a cancelled row, where it does nothing
                return;
            }
            if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
                m_state.openNote(*task);
                return;
            }
        }
        QListView::keyPressEvent(e);
    }

private:
    ActionItemsPageState& m_state;
};

} // namespace


ActionItemsPageView::ActionItemsPageView(ActionItemsPageState& state, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_scheme(scheme)
{
    setObjectName(QStringLiteral("actionItemsPage"));
    const QuietPal pal(scheme);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("actionItemsToolbar"));
    toolbar->setFixedHeight(46);
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(12);
    m_toolbarRow = row;
    buildToolbar(row);
    column->addWidget(toolbar);
    auto* rule = new QWidget(this);
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette rp = rule->palette();
    rp.setColor(QPalette::Window, pal.hairline);
    rule->setPalette(rp);
    column->addWidget(rule);

    m_content = new QWidget(this);
    auto* content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    column->addWidget(m_content, 1);

    if (m_state.hasCreate()) {
        m_quickAdd = new QuickAddRow(m_content, scheme, [this] { return m_state.quickAddFocused(); });
        m_quickAdd->setObjectName(QStringLiteral("actionItemsQuickAdd"));
        auto* quickRow = new QHBoxLayout(m_quickAdd);
        quickRow->setContentsMargins(16 + 14 + 12 + 16 + 12, 0, 16, 0);
        m_field = new QLineEdit(m_quickAdd);
        m_field->setObjectName(QStringLiteral("actionItemsQuickAddField"));
        m_field->setFrame(false);
        m_field->setFont(ActionItemsPaint::font(13));
        m_field->setPlaceholderText(
            lib("library.action_items.quick_add", "Add an action item, press Enter. Type @ to assign, ! for a date"));
        m_field->setAccessibleName(lib("library.action_items.quick_add_label", "Add an action item"));
        QPalette fp = m_field->palette();
        fp.setColor(QPalette::Base, Qt::transparent);
        fp.setColor(QPalette::Text, pal.ink);
        fp.setColor(QPalette::PlaceholderText, pal.faint);
        m_field->setPalette(fp);
        m_field->installEventFilter(this);
        quickRow->addWidget(m_field);
        connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) { m_state.setDraft(text); });
        connect(m_field, &QLineEdit::returnPressed, this, [this] {
            if (m_state.submitQuickAdd())
                m_field->clear();
        });
        content->addWidget(m_quickAdd);
        content->addWidget(new ActionItemCreateNotices(*m_state.create(), scheme, m_content));
    }

    m_listModel = new ActionItemRowsModel(this);
    m_listDelegate = new ActionItemRowDelegate(m_state, scheme, false, this);
    m_boardDelegate = new ActionItemRowDelegate(m_state, scheme, true, this);
    const auto labeler = [this](const ActionItemDisplayOptions::ListRow& row) {
        if (const auto* task = std::get_if<SourcedTask>(&row.kind))
            return m_listDelegate->label(*task);
        // A header says its title and its count, as it shows them.
        const auto& group = std::get<ActionItemDisplayOptions::Group>(row.kind);
        return ActionItemsCopy::groupTitle(group.key) + u' '
            + QString::number(m_state.page().groupOpenCounts.value(group.id(), 0));
    };
    m_listModel->setLabeler(labeler);
    m_listModel->setDescriber([this](const ActionItemDisplayOptions::ListRow& row) {
        const auto* group = std::get_if<ActionItemDisplayOptions::Group>(&row.kind);
        if (!group)
            return QString();
        return m_state.collapsed().contains(group->id()) ? QStringLiteral("collapsed") : QStringLiteral("expanded");
    });
    // Room below the last row so it scrolls clear of the bottom bar.
    m_list = makeListView(m_listModel, m_listDelegate, m_content, 72);
    m_list->setObjectName(QStringLiteral("actionItemsList"));
    content->addWidget(m_list, 1);

    m_empty = new QLabel(m_content);
    m_empty->setObjectName(QStringLiteral("actionItemsEmpty"));
    m_empty->setFont(ActionItemsPaint::font(13));
    m_empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_empty->setContentsMargins(0, 24, 0, 24);
    colorLabel(m_empty, pal.faint);
    content->addWidget(m_empty, 1, Qt::AlignTop);

    m_boardScroll = new QScrollArea(m_content);
    m_boardScroll->setObjectName(QStringLiteral("actionItemsBoard"));
    m_boardScroll->setFrameShape(QFrame::NoFrame);
    m_boardScroll->setWidgetResizable(true);
    m_boardScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_boardScroll->horizontalScrollBar()->setPalette(quietWidgetPalette(scheme));
    m_boardScroll->viewport()->setAutoFillBackground(false);
    m_board = new QWidget;
    auto* boardRow = new QHBoxLayout(m_board);
    boardRow->setContentsMargins(16, 16, 16, 16);
    boardRow->setSpacing(12);
    boardRow->addStretch(1);
    m_boardScroll->setWidget(m_board);
    m_board->setAutoFillBackground(false); // the scroll area turned it on: the page's panel shows behind the columns
    content->addWidget(m_boardScroll, 1);

    buildBottomBar();

    const auto key = [this](std::initializer_list<QKeySequence> keys) {
        auto* shortcut = new QShortcut(this);
        shortcut->setKeys(keys);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        return shortcut;
    };
    m_selectAllKey = key({QKeySequence(Qt::CTRL | Qt::Key_A)});
    m_markDoneKey = key({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    // Escape is taken from the focused widget of the page (eventFilter), not by a shortcut: the window has an
    // Escape shortcut of its own, and of two live shortcuts on one key Qt fires neither.
    installEventFilter(this);
    m_list->installEventFilter(this);
    // The conditions are read again at the key: the palette or the dialog may have opened since the last draw.
    connect(m_selectAllKey, &QShortcut::activated, this, [this] {
        if (m_state.selectAllEnabled())
            m_state.selectAll();
    });
    connect(m_markDoneKey, &QShortcut::activated, this, [this] {
        if (m_state.barKeysEnabled())
            m_state.markSelectedDone();
    });

    connect(&m_state, &ActionItemsPageState::changed, this, &ActionItemsPageView::scheduleRefresh);
    refresh();
}

ActionItemsPageView::~ActionItemsPageView()
{
    if (m_popup)
        m_popup->close();
}

QListView* ActionItemsPageView::makeListView(
    ActionItemRowsModel* model, ActionItemRowDelegate* delegate, QWidget* parent, int bottomRoom)
{
    auto* view = new RowsListView(parent, m_state);
    view->setBottomRoom(bottomRoom);
    ActionItemRowsAccessible::mark(view, m_state);
    view->setModel(model);
    view->setItemDelegate(delegate);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setMouseTracking(true);
    view->viewport()->setAttribute(Qt::WA_Hover);
    view->setFrameShape(QFrame::NoFrame);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setFocusPolicy(Qt::StrongFocus);
    view->viewport()->setAutoFillBackground(false);
    // The scheme's palette for the scroll bars, with no ground of its own: the page's panel shows through.
    QPalette vp = quietWidgetPalette(m_scheme);
    vp.setColor(QPalette::Base, Qt::transparent);
    view->setPalette(vp);
    return view;
}

void ActionItemsPageView::buildToolbar(QHBoxLayout* row)
{
    const ColorScheme scheme = m_scheme;
    auto* mark = new ActionItemsPaintedButton(this, [scheme](QPainter& p, const QRectF& r, bool) {
        const QuietPal pal(scheme);
        p.setPen(QPen(pal.soft, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        for (int i = 0; i < 3; ++i) {
            const double y = r.top() + 3.5 + i * 4.5;
            QPainterPath tick;
            tick.moveTo(r.left() + 1, y);
            tick.lineTo(r.left() + 2.5, y + 1.5);
            tick.lineTo(r.left() + 5, y - 1.5);
            p.drawPath(tick);
            p.drawLine(QPointF(r.left() + 7.5, y), QPointF(r.right() - 1, y));
        }
    });
    mark->setWidth(15, 15);
    m_mark = mark;
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(mark);
    auto* title = new QLabel(lib("library.action_items.title", "Action items"), this);
    m_title = title;
    title->setFont(ActionItemsPaint::font(13.5, QFont::DemiBold));
    colorLabel(title, QuietPal(scheme).ink);
    row->addWidget(title);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("actionItemsCount"));
    m_count->setFont(ActionItemsPaint::font(12.5));
    colorLabel(m_count, QuietPal(scheme).faint);
    row->addWidget(m_count);

    // The tabs give way when the window is narrow: the row keeps its controls and cuts the last tabs, where a row
    // of fixed widths would push the window wider or draw the tabs over each other.
    auto* tabStrip = new TabStrip(this);
    for (View view : ActionItemViewFilter::allViews()) {
        const QString text = ActionItemsCopy::viewTitle(view);
        auto* tab = new ActionItemsPaintedButton(tabStrip, [this, view, text](QPainter& p, const QRectF& r, bool hovered) {
            const QuietPal pal(m_scheme);
            const bool selected = m_state.view() == view;
            const QRectF shape = r.adjusted(0.5, 0.5, -0.5, -0.5);
            const double radius = shape.height() / 2;
            QColor textColor = pal.soft;
            if (selected) {
                p.fillPath(ActionItemsPaint::rounded(shape, radius), pal.activeNavWash);
                p.setPen(QPen(ActionItemsPaint::faded(pal.yellow, 0.3), 1));
                p.drawPath(ActionItemsPaint::rounded(shape, radius));
                textColor = pal.activeNavText;
            } else if (hovered) {
                const QuietHover::Colors c = QuietHover::colors(
                    QuietHoverRole::pill, m_scheme, true, true, Qt::transparent, std::nullopt, false);
                p.fillPath(ActionItemsPaint::rounded(shape, radius), c.fill);
                textColor = c.text.value_or(pal.ink);
            }
            p.setFont(ActionItemsPaint::font(12.5, QFont::Medium));
            p.setPen(textColor);
            p.drawText(r, Qt::AlignCenter, text);
        });
        tab->setObjectName(QStringLiteral("actionItemsTab.") + ActionItemViewFilter::toRaw(view));
        tab->setAccessibleName(text);
        tab->setText(text);
        tab->setCheckable(true); // checked: the view shown
        tab->setWidth(int(QFontMetricsF(ActionItemsPaint::font(12.5, QFont::Medium)).horizontalAdvance(text) + 23), 26);
        connect(tab, &QAbstractButton::clicked, this, [this, view] { m_state.selectView(view); });
        m_tabs << tab;
    }
    tabStrip->setTabs({m_tabs.begin(), m_tabs.end()});
    row->addWidget(tabStrip, 1);

    const auto ghost = [this](QPainter& p, const QRectF& r, bool hovered, QuietToolbarGlyph::Kind glyph,
                           const QString& text, bool accent, int badge) {
        const QuietPal pal(m_scheme);
        const QFont font = ActionItemsPaint::font(12.5, QFont::Medium);
        const double labelWidth
            = m_toolbarLevel >= 1 ? 10 + 14 + 10 : 10 + 14 + 6 + QFontMetricsF(font).horizontalAdvance(text) + 10;
        const QRectF label(r.left(), r.center().y() - 14, labelWidth, 28);
        if (hovered)
            p.fillPath(ActionItemsPaint::rounded(label, 6),
                QuietHover::colors(QuietHoverRole::row, m_scheme, true, true, Qt::transparent, std::nullopt, false).fill);
        const QColor color = accent ? pal.yellow : pal.soft;
        QuietToolbarGlyph::paint(p, glyph, QRectF(label.left() + 10, label.center().y() - 7, 14, 14), color);
        p.setFont(font);
        p.setPen(color);
        if (m_toolbarLevel == 0)
            p.drawText(label.adjusted(30, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
        if (badge > 0) {
            const QFont bf = ActionItemsPaint::font(11.5, QFont::DemiBold);
            const QString digits = QString::number(badge);
            const QRectF pill(label.right() + 4, r.center().y() - 9, QFontMetricsF(bf).horizontalAdvance(digits) + 12, 18);
            p.fillPath(ActionItemsPaint::rounded(pill, 9), pal.yellow);
            p.setFont(bf);
            p.setPen(darkText);
            p.drawText(pill, Qt::AlignCenter, digits);
        }
    };
    const QString filterText = lib("library.action_items.filter", "Filter");
    m_filterButton = new ActionItemsPaintedButton(this, [this, ghost, filterText](QPainter& p, const QRectF& r, bool h) {
        const int count = m_state.activeFilterCount();
        ghost(p, r, h, QuietToolbarGlyph::Kind::funnel, filterText, count > 0, count);
    });
    m_filterButton->setObjectName(QStringLiteral("actionItemsFilter"));
    m_filterButton->setAccessibleName(filterText);
    connect(m_filterButton, &QAbstractButton::clicked, this, [this] { togglePopup(true); });
    row->addWidget(m_filterButton);
    const QString displayText = lib("library.action_items.display", "Display");
    m_displayButton = new ActionItemsPaintedButton(this, [ghost, displayText](QPainter& p, const QRectF& r, bool h) {
        ghost(p, r, h, QuietToolbarGlyph::Kind::sliders, displayText, false, 0);
    });
    m_displayButton->setObjectName(QStringLiteral("actionItemsDisplay"));
    m_displayButton->setAccessibleName(displayText);
    m_displayButton->setToolTip(displayText);
    connect(m_displayButton, &QAbstractButton::clicked, this, [this] { togglePopup(false); });
    row->addWidget(m_displayButton);

    // The list/board toggle: two 28-point segments and a keyline rule in one rounded frame.
    auto* toggle = new ActionItemsPaintedButton(this, [this](QPainter& p, const QRectF& r, bool) {
        const QuietPal pal(m_scheme);
        const QRectF edge = r.adjusted(0.5, 0.5, -0.5, -0.5);
        p.save();
        p.setClipPath(ActionItemsPaint::rounded(edge, 6));
        const bool board = m_state.options().layout == Options::Layout::board;
        p.fillRect(board ? QRectF(29, 0, 28, 28) : QRectF(0, 0, 28, 28), pal.chromeHigh);
        p.fillRect(QRectF(28, 0, 1, 28), pal.keyline);
        QuietToolbarGlyph::paint(p, QuietToolbarGlyph::Kind::list, QRectF(7, 7, 14, 14), board ? pal.soft : pal.ink);
        QuietToolbarGlyph::paint(p, QuietToolbarGlyph::Kind::board, QRectF(36, 7, 14, 14), board ? pal.ink : pal.soft);
        p.restore();
        p.setPen(QPen(pal.keyline, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(ActionItemsPaint::rounded(edge, 6));
    });
    toggle->setWidth(57, 28);
    toggle->setAttribute(Qt::WA_TransparentForMouseEvents);
    const auto segment = [this](Options::Layout layout, int x, const char* tipKey, const char* tip,
                             const char* labelKey, const char* labelText) {
        auto* button = new ActionItemsPaintedButton(this, [](QPainter&, const QRectF&, bool) { });
        button->setWidth(28, 28);
        button->setToolTip(lib(tipKey, tip));
        button->setAccessibleName(lib(labelKey, labelText));
        button->setCheckable(true);
        connect(button, &QAbstractButton::clicked, this, [this, layout] {
            Options options = m_state.options();
            options.layout = layout;
            m_state.setOptions(options);
        });
        return std::make_pair(button, x);
    };
    auto* toggleHolder = new QWidget(this);
    toggleHolder->setFixedSize(57, 28);
    toggle->setParent(toggleHolder);
    toggle->move(0, 0);
    auto [list, lx] = segment(Options::Layout::list, 0, "library.action_items.layout.list", "List",
        "library.action_items.layout.list_label", "List layout");
    auto [board, bx] = segment(Options::Layout::board, 29, "library.action_items.layout.board", "Board",
        "library.action_items.layout.board_label", "Board layout");
    for (auto [button, x] : {std::make_pair(list, lx), std::make_pair(board, bx)}) {
        button->setParent(toggleHolder);
        button->move(x, 0);
        button->raise();
    }
    m_listButton = list;
    m_boardButton = board;
    m_listButton->setObjectName(QStringLiteral("actionItemsLayout.list"));
    m_boardButton->setObjectName(QStringLiteral("actionItemsLayout.board"));
    row->addWidget(toggleHolder);

    if (m_state.hasCreate()) {
        const QString newText = lib("library.action_items.new", "New");
        m_newButton = new ActionItemsPaintedButton(this, [this, newText](QPainter& p, const QRectF& r, bool hovered) {
            const QuietPal pal(m_scheme);
            const QuietHover::Colors c
                = QuietHover::colors(QuietHoverRole::primary, m_scheme, hovered, true, pal.yellow, std::nullopt, false);
            p.fillPath(ActionItemsPaint::rounded(r.adjusted(0.5, 0.5, -0.5, -0.5), 6), c.fill);
            p.setPen(QPen(darkText, 1.6, Qt::SolidLine, Qt::RoundCap));
            const double cx = r.left() + 10 + 4.5;
            p.drawLine(QPointF(cx - 4, r.center().y()), QPointF(cx + 4, r.center().y()));
            p.drawLine(QPointF(cx, r.center().y() - 4), QPointF(cx, r.center().y() + 4));
            if (m_toolbarLevel < 3) {
                p.setFont(ActionItemsPaint::font(13, QFont::DemiBold));
                p.drawText(r.adjusted(10 + 9 + 4, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft, newText);
            }
        });
        m_newButton->setObjectName(QStringLiteral("actionItemsNew"));
        m_newButton->setToolTip(lib("library.action_items.quick_add_label", "Add an action item"));
        m_newButton->setAccessibleName(newText);
        connect(m_newButton, &QAbstractButton::clicked, this, [this] { m_state.openNewItem(); });
        row->addWidget(m_newButton);
    }
}

void ActionItemsPageView::buildBottomBar()
{
    const QuietPal pal(m_scheme);
    auto* bar = new BottomCard(this, m_scheme);
    bar->setObjectName(QStringLiteral("actionItemsSelectionBar"));
    bar->setFixedHeight(40);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 0, 6, 0);
    row->setSpacing(12);
    m_selectedCount = new QLabel(bar);
    m_selectedCount->setObjectName(QStringLiteral("actionItemsSelectedCount"));
    m_selectedCount->setFont(ActionItemsPaint::font(12.5, QFont::Medium));
    colorLabel(m_selectedCount, pal.ink);
    row->addWidget(m_selectedCount);

    const auto paintCaps = [this](QPainter& p, double x, double cy, const QStringList& caps, const QColor& color) {
        const QuietPal pal(m_scheme);
        const QFont font = ActionItemsPaint::font(10.5, QFont::Medium);
        p.setFont(font);
        for (const QString& cap : caps) {
            const double w = std::max(18.0, QFontMetricsF(font).horizontalAdvance(cap) + 10);
            const QRectF r(x, cy - 9, w, 18);
            p.fillPath(ActionItemsPaint::rounded(r, 4), ActionItemsPaint::faded(pal.ink, 0.08));
            p.setPen(color);
            p.drawText(r, Qt::AlignCenter, cap);
            x += w + 3;
        }
    };
    const auto capsWidth = [](const QStringList& caps) {
        double w = 0;
        for (const QString& cap : caps)
            w += std::max(18.0, QFontMetricsF(ActionItemsPaint::font(10.5, QFont::Medium)).horizontalAdvance(cap) + 10) + 3;
        return w - 3;
    };
    const QString doneText = lib("library.action_items.mark_done", "Mark done");
    const QStringList doneCaps = keyCaps(QStringLiteral("\u2318\u21A9"));
    auto* done = new ActionItemsPaintedButton(
        bar, [this, doneText, doneCaps, paintCaps](QPainter& p, const QRectF& r, bool hovered) {
            const QuietPal pal(m_scheme);
            p.fillPath(ActionItemsPaint::rounded(r.adjusted(0.5, 0.5, -0.5, -0.5), 6), hovered ? pal.keyline : pal.chromeHigh);
            const double cy = r.center().y();
            p.setPen(QPen(pal.ink, 1.2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(r.left() + 16, cy), 5.5, 5.5);
            QPainterPath tick;
            tick.moveTo(r.left() + 13.5, cy);
            tick.lineTo(r.left() + 15.3, cy + 1.8);
            tick.lineTo(r.left() + 18.6, cy - 1.8);
            p.drawPath(tick);
            const QFont font = ActionItemsPaint::font(12.5, QFont::DemiBold);
            p.setFont(font);
            p.setPen(pal.ink);
            const double tw = QFontMetricsF(font).horizontalAdvance(doneText);
            p.drawText(QRectF(r.left() + 28, r.top(), tw + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft, doneText);
            paintCaps(p, r.left() + 28 + tw + 6, cy, doneCaps, pal.soft);
        });
    done->setObjectName(QStringLiteral("actionItemsMarkDone"));
    done->setAccessibleName(doneText);
    done->setWidth(int(28 + QFontMetricsF(ActionItemsPaint::font(12.5, QFont::DemiBold)).horizontalAdvance(doneText) + 6
                       + capsWidth(doneCaps) + 10 + 1),
        28);
    connect(done, &QAbstractButton::clicked, this, [this] { m_state.markSelectedDone(); });
    row->addWidget(done);
    const QString clearText = lib("library.action_items.clear", "Clear");
    const QStringList clearCaps = keyCaps(QStringLiteral("esc"));
    auto* clear = new ActionItemsPaintedButton(
        bar, [this, clearText, clearCaps, paintCaps](QPainter& p, const QRectF& r, bool hovered) {
            const QuietPal pal(m_scheme);
            const QFont font = ActionItemsPaint::font(12.5);
            p.setFont(font);
            p.setPen(hovered ? pal.ink : pal.soft);
            const double tw = QFontMetricsF(font).horizontalAdvance(clearText);
            p.drawText(QRectF(r.left() + 8, r.top(), tw + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft, clearText);
            paintCaps(p, r.left() + 8 + tw + 6, r.center().y(), clearCaps, pal.soft);
        });
    clear->setObjectName(QStringLiteral("actionItemsClear"));
    clear->setAccessibleName(clearText);
    clear->setWidth(int(8 + QFontMetricsF(ActionItemsPaint::font(12.5)).horizontalAdvance(clearText) + 6 + capsWidth(clearCaps) + 8 + 1), 28);
    connect(clear, &QAbstractButton::clicked, this, [this] { m_state.clearSelection(); });
    row->addWidget(clear);
    m_selectionBar = bar;
    m_selectionBar->hide();

    auto* notice = new BottomCard(this, m_scheme);
    notice->setObjectName(QStringLiteral("actionItemsFailureNotice"));
    notice->setFixedHeight(32);
    notice->onClick = [this] { m_state.noticeClicked(); };
    auto* noticeRow = new QHBoxLayout(notice);
    noticeRow->setContentsMargins(14, 0, 14, 0);
    noticeRow->setSpacing(6);
    auto* symbol = new ActionItemsPaintedButton(notice, [this](QPainter& p, const QRectF& r, bool) {
        const QuietPal pal(m_scheme);
        p.setPen(QPen(pal.coral, 1.3));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(r.center(), 5.5, 5.5);
        p.drawLine(QPointF(r.center().x(), r.center().y() - 3), QPointF(r.center().x(), r.center().y() + 0.8));
        p.setBrush(pal.coral);
        p.drawEllipse(QPointF(r.center().x(), r.center().y() + 2.8), 0.6, 0.6);
    });
    symbol->setWidth(13, 13);
    symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
    noticeRow->addWidget(symbol);
    auto* text = new QLabel(lib("library.action_items.mark_done_failed", "Some items were not marked done."), notice);
    text->setFont(ActionItemsPaint::font(12.5));
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    colorLabel(text, pal.coral);
    noticeRow->addWidget(text);
    notice->setAccessibleName(text->text());
    m_notice = notice;
    m_notice->hide();
}

void ActionItemsPageView::scheduleRefresh()
{
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] { refresh(); });
}

void ActionItemsPageView::refresh()
{
    m_refreshQueued = false;
    const ActionItemsPageData page = m_state.page();
    m_count->setText(QString::number(m_state.titleCount()));
    m_count->setToolTip(lib("library.action_items.open_summary", "%1$d open from %2$d notes")
                            .replace(QLatin1String("%1$d"), QString::number(page.openCount))
                            .replace(QLatin1String("%2$d"), QString::number(page.noteCount)));
    for (int i = 0; i < m_tabs.size(); ++i) {
        m_tabs[i]->setChecked(ActionItemViewFilter::allViews().value(i) == m_state.view());
        m_tabs[i]->update();
    }
    m_listButton->setChecked(m_state.options().layout == Options::Layout::list);
    m_boardButton->setChecked(m_state.options().layout == Options::Layout::board);
    const int filters = m_state.activeFilterCount();
    const QString filterText = lib("library.action_items.filter", "Filter");
    fitToolbar();
    const double ghostText = QFontMetricsF(ActionItemsPaint::font(12.5, QFont::Medium)).horizontalAdvance(filterText);
    double filterWidth = m_toolbarLevel >= 1 ? 10 + 14 + 10 : 10 + 14 + 6 + ghostText + 10;
    if (filters > 0)
        filterWidth += 4 + QFontMetricsF(ActionItemsPaint::font(11.5, QFont::DemiBold)).horizontalAdvance(QString::number(filters)) + 12;
    m_filterButton->setWidth(int(filterWidth + 1), 28);
    m_filterButton->setToolTip(filterText);
    const QString displayText = lib("library.action_items.display", "Display");
    m_displayButton->setWidth(m_toolbarLevel >= 1
            ? 10 + 14 + 10 + 1
            : int(10 + 14 + 6 + QFontMetricsF(ActionItemsPaint::font(12.5, QFont::Medium)).horizontalAdvance(displayText) + 10 + 1),
        28);
    m_displayButton->update();
    // The badge's count is part of what the button says.
    m_filterButton->setText(filters > 0 ? filterText + u' ' + QString::number(filters) : filterText);
    m_filterButton->update();
    if (m_listButton->parentWidget())
        m_listButton->parentWidget()->update();

    const bool board = m_state.isBoard();
    m_empty->setText(m_state.emptyText());
    m_empty->setVisible(page.hasNoRows);
    m_list->setVisible(!board && !page.hasNoRows);
    m_boardScroll->setVisible(board && !page.hasNoRows);
    if (!board)
        m_listModel->setRows(m_state.listRows());
    else
        refreshBoard();
    mirrorSelection(m_list, m_listModel);
    for (int i = 0; i < m_columnViews.size(); ++i)
        mirrorSelection(m_columnViews[i], m_columnModels[i]);
    m_list->viewport()->update();

    if (m_quickAdd) {
        if (m_field->text() != m_state.draft())
            m_field->setText(m_state.draft());
        m_quickAdd->update();
    }

    const bool barShown = m_state.selectionBarShown();
    m_selectedCount->setText(lib("library.action_items.selected", "%d selected")
                                 .replace(QLatin1String("%d"), QString::number(m_state.selection().selected.size())));
    m_selectionBar->setVisible(barShown);
    m_notice->setVisible(m_state.failureNoticeShown());
    placeBottomBar();
    updateShortcuts();
    if (m_popup)
        m_popup->rebuild();
}

void ActionItemsPageView::refreshBoard()
{
    const ActionItemsPageData page = m_state.page();
    QStringList ids;
    for (const ActionItemDisplayOptions::Group& group : page.groups)
        ids << group.id();
    auto* row = static_cast<QHBoxLayout*>(m_board->layout());
    if (ids != m_boardIDs) {
        for (QListView* view : std::as_const(m_columnViews))
            view->parentWidget()->deleteLater();
        for (QListView* view : std::as_const(m_columnViews))
            row->removeWidget(view->parentWidget());
        m_columnViews.clear();
        m_columnModels.clear();
        for (int i = 0; i < ids.size(); ++i) {
            auto* column = new BoardColumn(m_board, m_scheme);
            column->setObjectName(QStringLiteral("actionItemsColumn.") + ids[i]);
            auto* stack = new QVBoxLayout(column);
            stack->setContentsMargins(1, 31, 1, 1);
            auto* model = new ActionItemRowsModel(column);
            model->setLabeler([this](const ActionItemDisplayOptions::ListRow& r) {
                const auto* task = std::get_if<SourcedTask>(&r.kind);
                return task ? m_boardDelegate->label(*task) : QString();
            });
            QListView* view = makeListView(model, m_boardDelegate, column, 56);
            view->installEventFilter(this);
            stack->addWidget(view);
            row->insertWidget(i, column);
            m_columnModels << model;
            m_columnViews << view;
        }
        m_boardIDs = ids;
    }
    for (int i = 0; i < page.groups.size(); ++i) {
        const ActionItemDisplayOptions::Group& group = page.groups[i];
        QList<ActionItemDisplayOptions::ListRow> rows;
        for (const SourcedTask& task : group.tasks)
            rows.append({QStringLiteral("t:") + task.id, task});
        m_columnModels[i]->setRows(rows);
        auto* column = static_cast<BoardColumn*>(m_columnViews[i]->parentWidget());
        column->key = group.key;
        column->title = ActionItemsCopy::groupTitle(group.key);
        column->count = page.groupOpenCounts.value(group.id(), 0);
        column->update();
        m_columnViews[i]->viewport()->update();
    }
}

// The page's selection in the view's own selection model, for accessibility and for whoever reads the view; the
// view takes no selection of its own.
void ActionItemsPageView::mirrorSelection(QListView* view, ActionItemRowsModel* model)
{
    QItemSelection selection;
    const auto& rows = model->rows();
    for (int i = 0; i < rows.size(); ++i)
        if (const auto* task = std::get_if<SourcedTask>(&rows[i].kind); task && m_state.isSelected(task->id))
            selection.select(model->index(i), model->index(i));
    view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void ActionItemsPageView::placeBottomBar()
{
    for (QWidget* card : {m_selectionBar, m_notice}) {
        if (!card->isVisible())
            continue;
        card->adjustSize();
        const QSize size = card->sizeHint();
        card->setGeometry((width() - size.width()) / 2, height() - 16 - card->height(), size.width(), card->height());
        card->raise();
    }
}

void ActionItemsPageView::updateShortcuts()
{
    m_selectAllKey->setEnabled(m_state.selectAllEnabled());
    m_markDoneKey->setEnabled(m_state.barKeysEnabled());
}

void ActionItemsPageView::togglePopup(bool filter)
{
    if (m_popup) {
        const bool same = m_popupIsFilter == filter;
        m_popup->close();
        if (same)
            return;
    }
    using Item = ActionItemsMenuPopup::Item;
    std::function<QList<Item>()> items;
    if (filter) {
        items = [this] {
            QList<Item> out;
            const Options& o = m_state.options();
            const auto toggle = [this](auto member, auto value) {
                return [this, member, value] {
                    Options next = m_state.options();
                    auto& set = next.*member;
                    if (!set.remove(value))
                        set.insert(value);
                    m_state.setOptions(next);
                };
            };
            out.append({Item::Kind::section, lib("library.action_items.option.priority", "Priority")});
            for (TaskPriority p : ActionItemGrouping::priorityOrder())
                out.append({Item::Kind::row, ActionItemsCopy::priorityName(p), o.priorities.contains(p), true, true,
                    toggle(&Options::priorities, p)});
            out.append({Item::Kind::section, lib("library.action_items.option.source", "Source")});
            for (auto [s, key, text] : {std::tuple(ActionItemGrouping::Source::meetings,
                                            "library.action_items.source.meetings", "Meetings"),
                     std::tuple(ActionItemGrouping::Source::manual, "library.action_items.source.manual", "Manual")})
                out.append({Item::Kind::row, lib(key, text), o.sources.contains(s), true, true,
                    toggle(&Options::sources, s)});
            out.append({Item::Kind::section, lib("library.action_items.option.due", "Due")});
            for (ActionItemGrouping::Kind k : ActionItemGrouping::allKinds())
                out.append({Item::Kind::row, ActionItemsCopy::groupTitle(k), o.dues.contains(k), true, true,
                    toggle(&Options::dues, k)});
            out.append({Item::Kind::divider});
            out.append({Item::Kind::clear, lib("library.action_items.clear_filters", "Clear filters"), false, false,
                m_state.activeFilterCount() > 0, [this] {
                    Options next = m_state.options();
                    next.priorities.clear();
                    next.sources.clear();
                    next.dues.clear();
                    m_state.setOptions(next);
                }});
            return out;
        };
    } else {
        items = [this] {
            QList<Item> out;
            const Options& o = m_state.options();
            out.append({Item::Kind::section, lib("library.action_items.group_by", "Group by")});
            for (Options::GroupBy g : {Options::GroupBy::due, Options::GroupBy::priority, Options::GroupBy::source})
                out.append({Item::Kind::row, ActionItemsCopy::groupByName(g), o.groupBy == g, false, true, [this, g] {
                                Options next = m_state.options();
                                next.groupBy = g;
                                m_state.setOptions(next);
                            }});
            out.append({Item::Kind::section, lib("library.action_items.sort", "Sort")});
            for (auto [s, key, text] :
                {std::tuple(Options::Sort::due, "library.action_items.option.due_date", "Due date"),
                    std::tuple(Options::Sort::priority, "library.action_items.option.priority", "Priority")})
                out.append({Item::Kind::row, lib(key, text), o.sort == s, false, true, [this, sort = s] {
                                Options next = m_state.options();
                                next.sort = sort;
                                m_state.setOptions(next);
                            }});
            return out;
        };
    }
    QAbstractButton* anchor = filter ? static_cast<QAbstractButton*>(m_filterButton) : m_displayButton;
    m_popup = new ActionItemsMenuPopup(this, m_scheme, items, [this] { m_popup = nullptr; });
    m_popup->setObjectName(filter ? QStringLiteral("actionItemsFilterMenu") : QStringLiteral("actionItemsDisplayMenu"));
    m_popupIsFilter = filter;
    m_popup->move(anchor->mapToGlobal(QPoint(0, anchor->height() + 4)));
    m_popup->show();
}

QListView* ActionItemsPageView::listView() const
{
    return m_list;
}

QList<QListView*> ActionItemsPageView::boardColumns() const
{
    return m_columnViews;
}

QLineEdit* ActionItemsPageView::quickAddField() const
{
    return m_field;
}

// In a narrow window the toolbar gives way step by step so the five tabs keep their room: the Filter and Display
// buttons show their glyphs alone, then the title goes, then the icon, New's word and some of the spacing.
void ActionItemsPageView::fitToolbar()
{
    int tabs = 8;
    for (ActionItemsPaintedButton* tab : std::as_const(m_tabs))
        tabs += tab->width() + 4;
    const QFontMetricsF ghost(ActionItemsPaint::font(12.5, QFont::Medium));
    const int ghostText = int(ghost.horizontalAdvance(lib("library.action_items.filter", "Filter"))
        + ghost.horizontalAdvance(lib("library.action_items.display", "Display")) + 2 * 6);
    const int badge = m_state.activeFilterCount() > 0 ? 30 : 0;
    const int newWord = int(QFontMetricsF(ActionItemsPaint::font(13, QFont::DemiBold))
                                .horizontalAdvance(lib("library.action_items.new", "New")) + 4);
    const int newButton = m_newButton ? 10 + 9 + 12 + 1 : 0;
    const int items = 7 + (m_newButton ? 1 : 0);
    const auto needed = [&](int level) {
        int w = 32 + m_count->sizeHint().width() + tabs + 2 * 34 + badge + 57 + newButton;
        w += level < 1 ? ghostText : 0;
        w += level < 2 ? m_title->sizeHint().width() + 12 : 0;
        w += level < 3 ? 15 + 12 + (m_newButton ? newWord : 0) + 12 * items : 8 * (items - 1);
        return w;
    };
    int level = 0;
    while (level < 3 && width() < needed(level))
        ++level;
    m_toolbarLevel = level;
    m_title->setVisible(level < 2);
    m_mark->setVisible(level < 3);
    m_toolbarRow->setSpacing(level < 3 ? 12 : 8);
    if (m_newButton)
        m_newButton->setWidth(newButton + (level < 3 ? newWord : 0), 28);
}

void ActionItemsPageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int level = m_toolbarLevel;
    fitToolbar();
    if (level != m_toolbarLevel)
        scheduleRefresh();
    placeBottomBar();
}

void ActionItemsPageView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QuietPal(m_scheme).panel);
}

bool ActionItemsPageView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && m_state.barKeysEnabled()) {
            if (event->type() == QEvent::ShortcutOverride)
                event->accept(); // the key comes here as a press, not to the window's shortcut
            else
                m_state.clearSelection();
            return true;
        }
    }
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        m_state.setQuickAddFocused(event->type() == QEvent::FocusIn);
    return QWidget::eventFilter(watched, event);
}

} // namespace tollvane
