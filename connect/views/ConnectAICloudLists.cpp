#include "connect/views/ConnectAICloudLists.h"
#include "connect/ConnectCopy.h"
#include "connect/views/ConnectAICloudPane.h"
#include "design/L10n.h"
#include "design/QuietComponents.h"
#include "design/QuietPal.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <algorithm>
#include <cmath>

namespace tollvane {

using Item = ConnectCloudListModel::Item;

void ConnectCloudListModel::setItems(const QList<Item>& items)
{
    const bool sameRows = items.size() == m_items.size()
        && std::equal(items.cbegin(), items.cend(), m_items.cbegin(),
            [](const Item& a, const Item& b) { return a.id == b.id && a.action == b.action; });
    if (!sameRows) {
        beginResetModel();
        m_items = items;
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i] == m_items[i])
            continue;
        m_items[i] = items[i];
        emit dataChanged(index(int(i)), index(int(i)));
    }
}

int ConnectCloudListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant ConnectCloudListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const Item& item = m_items[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return item.title;
    case Qt::AccessibleDescriptionRole:
        return item.pill.isEmpty() ? item.detail : item.pill + QStringLiteral(". ") + item.detail;
    case idRole:
        return item.id;
    case detailRole:
        return item.detail;
    case pillRole:
        return item.pill;
    case actionRole:
        return int(item.action);
    case actionEnabledRole:
        return item.actionEnabled;
    default:
        return {};
    }
}

Qt::ItemFlags ConnectCloudListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= m_items.size() || !m_items[index.row()].enabled)
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled;
}

QList<Item> ConnectCloudListModel::tiles(const QList<ConnectClient>& clients)
{
    QList<Item> out;
    for (const ConnectClient& client : clients) {
        Item item;
        item.id = client.id;
        item.title = client.name;
        item.detail = ConnectCopy::clientDescription(client);
        item.enabled = client.kind != ConnectClient::Kind::soon;
        out.append(item);
    }
    return out;
}

QList<Item> ConnectCloudListModel::connectedApps(const QList<ConnectedAppRow>& rows, const QDateTime& now, bool revoking)
{
    QList<Item> out;
    for (const ConnectedAppRow& row : rows) {
        Item item;
        item.id = row.id;
        item.title = row.name;
        item.detail = ConnectedAppDetail::detail(row, now, QLocale());
        item.action = Action::revoke;
        item.actionEnabled = !revoking;
        out.append(item);
    }
    return out;
}

QList<Item> ConnectCloudListModel::chatGPTGrants(const QList<ChatGPTConnect::Row>& rows, bool revoking)
{
    QList<Item> out;
    for (const ChatGPTConnect::Row& row : rows) {
        Item item;
        item.id = row.id;
        item.title = row.label;
        item.detail = row.hint;
        item.pill = row.statusText;
        item.action = row.canRevoke ? Action::revoke : Action::reconnect;
        item.actionEnabled = !row.canRevoke || !revoking;
        out.append(item);
    }
    return out;
}

namespace {

QColor listAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

QFont listFont(const QFont& base, double px, QFont::Weight weight)
{
    QFont font = base;
    font.setPixelSize(int(std::lround(px)));
    font.setWeight(weight);
    return font;
}

QPainterPath listRounded(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// What a row lays out: its texts' column beside the button, inside the row's margins.
constexpr int rowMarginX = 15;
constexpr int rowMarginY = 12;
constexpr int rowSpacing = 16;
constexpr int tileMarginX = 10;
constexpr int tileMarginY = 9;
constexpr int badgeSide = 28;

} // namespace

ConnectCloudListDelegate::ConnectCloudListDelegate(Kind kind, ColorScheme scheme, ButtonMaker makeButton, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_kind(kind)
    , m_scheme(scheme)
    , m_makeButton(std::move(makeButton))
{
}

int ConnectCloudListDelegate::actionWidth(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The row's button, once it stands; before, what it will measure.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
        if (const QWidget* button = view->indexWidget(index))
            return button->sizeHint().width();
    const auto action = ConnectCloudListModel::Action(index.data(ConnectCloudListModel::actionRole).toInt());
    if (action == ConnectCloudListModel::Action::none)
        return 0;
    // The button's own width: its text at 12.5px, 12px padding and a 1px border each side.
    const QString title = action == ConnectCloudListModel::Action::revoke
        ? L10n::string(QStringLiteral("settings.second_brain.revoke_button"), QStringLiteral("Settings"), QStringLiteral("Revoke"))
        : ConnectCopy::text(QStringLiteral("chatgpt_reconnect"));
    QFont font;
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    return QFontMetrics(font).horizontalAdvance(title) + 26;
}

QSize ConnectCloudListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int width = std::max(option.rect.width(), 120);
    const QFontMetrics title(listFont(option.font, 13, m_kind == Kind::tile ? QFont::Medium : QFont::Normal));
    const QFontMetrics detail(listFont(option.font, 12, QFont::Normal));
    if (m_kind == Kind::tile)
        return {width, tileMarginY * 2 + std::max(badgeSide, title.height() + 2 + detail.height())};
    const int textWidth = std::max(40, width - 2 * rowMarginX - rowSpacing - actionWidth(option, index));
    const QString text = index.data(ConnectCloudListModel::detailRole).toString();
    const int detailHeight = text.isEmpty()
        ? 0
        : detail.boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, text).height();
    const int topHeight = m_kind == Kind::chatGPTGrant ? std::max(title.height(), 18) : title.height();
    const int height = rowMarginY * 2 + topHeight + 2 + detailHeight;
    return {width, m_kind == Kind::connectedApp ? std::max(52, height) : height};
}

void ConnectCloudListDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QuietPal pal(m_scheme);
    const QRect r = option.rect;
    const bool enabled = option.state & QStyle::State_Enabled;
    const bool hovered = option.state & QStyle::State_MouseOver;
    const bool focused = option.state & QStyle::State_HasFocus;
    const QString title = index.data(Qt::DisplayRole).toString();
    const QString detail = index.data(ConnectCloudListModel::detailRole).toString();
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QFont titleFont = listFont(option.font, 13, m_kind == Kind::tile ? QFont::Medium : QFont::Normal);
    const QFont detailFont = listFont(option.font, 12, QFont::Normal);
    const QFontMetrics tm(titleFont);
    const QFontMetrics dm(detailFont);

    if (m_kind == Kind::tile) {
        // A coming-soon tile: dimmed, no hover.
        if (!enabled)
            p->setOpacity(0.55);
        const QRectF box = QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5);
        const auto colors
            = QuietHover::colors(QuietHoverRole::card, m_scheme, hovered, enabled, pal.panelSub, std::nullopt, false);
        const QPainterPath path = listRounded(box, 8);
        p->fillPath(path, colors.fill);
        p->setPen(QPen(focused ? listAlpha(pal.ink, 0.5) : pal.keyline, focused ? 1.5 : 1));
        p->drawPath(path);
        const QRect badge(r.left() + tileMarginX, r.top() + (r.height() - badgeSide) / 2, badgeSide, badgeSide);
        p->fillPath(listRounded(badge, 6), listAlpha(pal.ink, 0.08));
        p->setFont(listFont(option.font, 11, QFont::DemiBold));
        p->setPen(pal.ink);
        p->drawText(badge, Qt::AlignCenter, ConnectAICloudPane::initials(title));
        const int textLeft = badge.right() + 1 + 10;
        const int textWidth = std::max(0, r.right() + 1 - tileMarginX - textLeft);
        const int block = tm.height() + 2 + dm.height();
        const int top = r.top() + (r.height() - block) / 2;
        p->setFont(titleFont);
        p->drawText(QRect(textLeft, top, textWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
            tm.elidedText(title, Qt::ElideRight, textWidth));
        p->setFont(detailFont);
        p->setPen(pal.faint);
        p->drawText(QRect(textLeft, top + tm.height() + 2, textWidth, dm.height()), Qt::AlignLeft | Qt::AlignVCenter,
            dm.elidedText(detail, Qt::ElideRight, textWidth));
        p->restore();
        return;
    }

    const int textWidth = std::max(40, r.width() - 2 * rowMarginX - rowSpacing - actionWidth(option, index));
    int y = r.top() + rowMarginY;
    const int left = r.left() + rowMarginX;
    p->setFont(titleFont);
    p->setPen(pal.ink);
    if (m_kind == Kind::chatGPTGrant) {
        const int line = std::max(tm.height(), 18);
        const int titleWidth = std::min(tm.horizontalAdvance(title) + 1, textWidth);
        p->drawText(QRect(left, y, titleWidth, line), Qt::AlignLeft | Qt::AlignVCenter,
            tm.elidedText(title, Qt::ElideRight, titleWidth));
        if (const QString pill = index.data(ConnectCloudListModel::pillRole).toString(); !pill.isEmpty()) {
            const QFont pillFont = listFont(option.font, 11, QFont::Medium);
            const QRect pillRect(
                left + titleWidth + 8, y + (line - 18) / 2, QFontMetrics(pillFont).horizontalAdvance(pill) + 14, 18);
            p->fillPath(listRounded(pillRect, 9), listAlpha(pal.ink, 0.06));
            p->setFont(pillFont);
            p->setPen(pal.soft);
            p->drawText(pillRect, Qt::AlignCenter | Qt::TextSingleLine, pill);
        }
        y += line + 2;
    } else {
        // The texts stand centred in a row kept at its least height.
        const int block = tm.height() + 2
            + (detail.isEmpty() ? 0 : dm.boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, detail).height());
        y = r.top() + std::max(rowMarginY, (r.height() - block) / 2);
        p->drawText(QRect(left, y, textWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
            tm.elidedText(title, Qt::ElideRight, textWidth));
        y += tm.height() + 2;
    }
    p->setFont(detailFont);
    p->setPen(pal.faint);
    p->drawText(QRect(left, y, textWidth, r.bottom() - y), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, detail);
    p->restore();
}

QWidget* ConnectCloudListDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    if (!m_makeButton || index.data(ConnectCloudListModel::actionRole).toInt() == int(ConnectCloudListModel::Action::none))
        return nullptr;
    QPushButton* button = m_makeButton(index, parent);
    if (button)
        button->setEnabled(index.data(ConnectCloudListModel::actionEnabledRole).toBool());
    return button;
}

void ConnectCloudListDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    editor->setEnabled(index.data(ConnectCloudListModel::actionEnabledRole).toBool());
}

void ConnectCloudListDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const QSize size = editor->sizeHint();
    const QRect r = option.rect;
    editor->setGeometry(r.right() + 1 - rowMarginX - size.width(), r.top() + (r.height() - size.height()) / 2,
        size.width(), size.height());
}

bool ConnectCloudListDelegate::eventFilter(QObject* watched, QEvent* event)
{
    return QObject::eventFilter(watched, event);
}

ConnectCloudListView::ConnectCloudListView(int columns, int gap, QColor separator, QWidget* parent)
    : QListView(parent)
    , m_columns(std::max(1, columns))
    , m_gap(gap)
    , m_separator(separator)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (m_choosable && index.isValid() && (index.flags() & Qt::ItemIsEnabled))
            emit chosen(index);
    });
}

void ConnectCloudListView::setChoosable(bool choosable)
{
    m_choosable = choosable;
    // Rows that choose nothing leave the keyboard to their buttons.
    setFocusPolicy(choosable ? Qt::StrongFocus : Qt::NoFocus);
}

void ConnectCloudListView::setModel(QAbstractItemModel* model)
{
    if (QAbstractItemModel* old = this->model())
        disconnect(old, nullptr, this, nullptr);
    QListView::setModel(model);
    if (!model)
        return;
    // After the view's own reset has dropped the old rows' buttons.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        m_hover = QPersistentModelIndex();
        relayout();
        openEditors();
    });
    relayout();
    openEditors();
}

void ConnectCloudListView::openEditors()
{
    if (!model())
        return;
    for (int row = 0; row < model()->rowCount(rootIndex()); ++row) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        if (!isPersistentEditorOpen(index))
            openPersistentEditor(index);
    }
    // Each editor opens right after the view in the Tab chain; the rows' order instead.
    QWidget* previous = this;
    for (int row = 0; row < model()->rowCount(rootIndex()); ++row)
        if (QWidget* editor = indexWidget(model()->index(row, 0, rootIndex()))) {
            setTabOrder(previous, editor);
            previous = editor;
        }
    updateGeometries();
}

void ConnectCloudListView::relayout()
{
    m_cachedWidth = -1;
    updateGeometry();
    updateGeometries();
    viewport()->update();
}

QList<QRect> ConnectCloudListView::layoutFor(int width) const
{
    if (width == m_cachedWidth)
        return m_cachedRects;
    QList<QRect> rects;
    const QAbstractItemModel* m = model();
    QAbstractItemDelegate* delegate = itemDelegate();
    if (m && delegate && width > 0) {
        const int count = m->rowCount(rootIndex());
        const int cellWidth = std::max(1, (width - (m_columns - 1) * m_gap) / m_columns);
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        int y = 0;
        for (int first = 0; first < count; first += m_columns) {
            const int last = std::min(count, first + m_columns);
            int height = 0;
            for (int i = first; i < last; ++i) {
                option.rect = QRect(0, 0, cellWidth, 0);
                height = std::max(height, delegate->sizeHint(option, m->index(i, 0, rootIndex())).height());
            }
            for (int i = first; i < last; ++i) {
                const int column = i - first;
                const int x = column * (cellWidth + m_gap);
                // The last column takes what the division leaves.
                const int w = column == m_columns - 1 ? width - x : cellWidth;
                rects.append(QRect(x, y, w, height));
            }
            y += height + m_gap;
        }
    }
    m_cachedWidth = width;
    m_cachedRects = rects;
    return rects;
}

QRect ConnectCloudListView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != model())
        return {};
    const QList<QRect> rects = layoutFor(viewport()->width());
    return index.row() < rects.size() ? rects[index.row()] : QRect();
}

QModelIndex ConnectCloudListView::indexAt(const QPoint& point) const
{
    const QList<QRect> rects = layoutFor(viewport()->width());
    for (qsizetype i = 0; i < rects.size(); ++i)
        if (rects[i].contains(point))
            return model()->index(int(i), 0, rootIndex());
    return {};
}

int ConnectCloudListView::heightForWidth(int width) const
{
    const QList<QRect> rects = layoutFor(width);
    int bottom = 0;
    for (const QRect& r : rects)
        bottom = std::max(bottom, r.bottom() + 1);
    return bottom;
}

QSize ConnectCloudListView::sizeHint() const
{
    // Until laid out, the width of what holds it.
    const int width = viewport()->width() > 1 ? viewport()->width()
        : parentWidget()                      ? std::max(parentWidget()->width(), 200)
                                              : 400;
    return {width, heightForWidth(width)};
}

QSize ConnectCloudListView::minimumSizeHint() const
{
    return {100, 0};
}

void ConnectCloudListView::doItemsLayout()
{
    // The layout is this view's own; the list's would only fight it.
    QAbstractItemView::doItemsLayout();
    m_cachedWidth = -1;
    updateGeometry();
}

void ConnectCloudListView::resizeEvent(QResizeEvent* event)
{
    // Past the list's own handling, which may skip the editors: the buttons follow their rows at every width.
    QAbstractItemView::resizeEvent(event);
    relayout();
}

void ConnectCloudListView::updateGeometries()
{
    m_cachedWidth = -1;
    QAbstractItemView::updateGeometries();
}

void ConnectCloudListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    relayout();
}

QModelIndex ConnectCloudListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const QAbstractItemModel* m = model();
    if (!m || m->rowCount(rootIndex()) == 0)
        return {};
    const int count = m->rowCount(rootIndex());
    const QModelIndex current = currentIndex();
    const int at = current.isValid() ? current.row() : -1;
    int step = 0;
    int from = at;
    switch (cursorAction) {
    case MoveNext:
    case MoveRight:
        step = 1;
        break;
    case MovePrevious:
    case MoveLeft:
        step = -1;
        break;
    case MoveDown:
        step = m_columns;
        break;
    case MoveUp:
        step = -m_columns;
        break;
    case MoveHome:
    case MovePageUp:
        from = -1;
        step = 1;
        break;
    case MoveEnd:
    case MovePageDown:
        from = count;
        step = -1;
        break;
    }
    if (from < 0 && step < 0)
        from = count;
    // Past the dimmed items to the next that answers.
    for (int row = from + step; row >= 0 && row < count; row += step) {
        const QModelIndex index = m->index(row, 0, rootIndex());
        if (index.flags() & Qt::ItemIsEnabled)
            return index;
    }
    return current;
}

void ConnectCloudListView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (const QModelIndex index = currentIndex(); m_choosable && index.isValid() && (index.flags() & Qt::ItemIsEnabled)) {
            emit chosen(index);
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

bool ConnectCloudListView::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove: {
        const QModelIndex index = indexAt(static_cast<QHoverEvent*>(event)->position().toPoint());
        if (index != m_hover) {
            m_hover = index;
            viewport()->setCursor(
                m_choosable && index.isValid() && (index.flags() & Qt::ItemIsEnabled) ? Qt::PointingHandCursor
                    : Qt::ArrowCursor);
            viewport()->update();
        }
        break;
    }
    case QEvent::HoverLeave:
    case QEvent::Leave:
        if (m_hover.isValid()) {
            m_hover = QPersistentModelIndex();
            viewport()->update();
        }
        break;
    default:
        break;
    }
    return QListView::viewportEvent(event);
}

void ConnectCloudListView::paintEvent(QPaintEvent* event)
{
    const QAbstractItemModel* m = model();
    QAbstractItemDelegate* delegate = itemDelegate();
    if (!m || !delegate)
        return;
    QPainter painter(viewport());
    const QList<QRect> rects = layoutFor(viewport()->width());
    QStyleOptionViewItem base;
    initViewItemOption(&base);
    for (qsizetype i = 0; i < rects.size(); ++i) {
        const QModelIndex index = m->index(int(i), 0, rootIndex());
        if (!rects[i].intersects(event->rect()) && !(m_separator.alpha() > 0 && i > 0))
            continue;
        QStyleOptionViewItem option = base;
        option.rect = rects[i];
        option.index = index;
        option.state &= ~(QStyle::State_MouseOver | QStyle::State_HasFocus | QStyle::State_Selected);
        if (index.flags() & Qt::ItemIsEnabled)
            option.state |= QStyle::State_Enabled;
        else
            option.state &= ~QStyle::State_Enabled;
        if (index == m_hover)
            option.state |= QStyle::State_MouseOver;
        if (hasFocus() && index == currentIndex())
            option.state |= QStyle::State_HasFocus;
        // One rule between rows, none above the first.
        if (m_separator.alpha() > 0 && i > 0 && rects[i].left() == 0)
            painter.fillRect(QRect(0, rects[i].top() - m_gap, viewport()->width(), m_gap), m_separator);
        delegate->paint(&painter, option, index);
    }
}

} // namespace tollvane
