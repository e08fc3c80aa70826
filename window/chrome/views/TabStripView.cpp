#include "window/chrome/views/TabStripView.h"

#include "design/L10n.h"
#include "design/Pal.h"
#include "window/chrome/TabStripDropPayload.h"
#include "window/chrome/TabStripLayout.h"
#include "window/chrome/views/ChromePaint.h"
#include "window/chrome/views/ChromeSymbols.h"
#include "window/chrome/views/ShellIconButton.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFontMetricsF>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QToolButton>

namespace tollvane {

using namespace ChromePaint;

namespace {

QString lib(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Library"), QString::fromUtf8(english));
}

constexpr double kSpacing = 2;

// A title cut in the middle that keeps as much of both ends as the room holds. Qt's middle elision gives up a letter
// on each side at once and left a narrow tab's room half empty ("O…e" where "Ou…ne" fits).
QString elideMiddle(const QString& title, const QFontMetricsF& fm, double width)
{
    if (fm.horizontalAdvance(title) <= width)
        return title;
    QList<qsizetype> breaks; // where a letter (a whole grapheme) may be cut
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, title);
    for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary())
        breaks << at;
    const QString ellipsis(QChar(0x2026));
    const auto shown = [&](qsizetype head, qsizetype tail) {
        const qsizetype start = tail == 0 ? title.size() : breaks[breaks.size() - 1 - tail];
        return title.left(head == 0 ? 0 : breaks[head - 1]) + ellipsis + title.mid(start);
    };
    qsizetype head = 0, tail = 0;
    for (bool grew = true; grew;) {
        grew = false;
        // The start first where the two are even, each side growing while the text fits.
        for (const bool atHead : {head <= tail, head > tail}) {
            const qsizetype h = head + (atHead ? 1 : 0), t = tail + (atHead ? 0 : 1);
            if (h + t < breaks.size() && fm.horizontalAdvance(shown(h, t)) <= width) {
                head = h;
                tail = t;
                grew = true;
                break;
            }
        }
    }
    return head + tail == 0 && fm.horizontalAdvance(ellipsis) > width ? QString() : shown(head, tail);
}

} // namespace

TabStripView::TabStripView(Callbacks callbacks, QWidget* parent)
    : QWidget(parent)
    , m_cb(std::move(callbacks))
{
    setMouseTracking(true);
    setAcceptDrops(true);
    m_newTab = new ShellIconButton({.systemImage = QStringLiteral("plus"), .glyphSize = 14 / 0.82, .size = 26,
                                       .help = lib("library.tabs.new_tab_help", "New tab")},
        this);
    connect(m_newTab, &QAbstractButton::clicked, this, [this] {
        if (m_cb.onNewTab)
            m_cb.onNewTab();
    });
    m_list = new QToolButton(this);
    m_list->setAutoRaise(true);
    m_list->setPopupMode(QToolButton::InstantPopup);
    m_list->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_list->setText(QStringLiteral("⌄"));
    m_list->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    m_list->setToolTip(lib("library.tabs.list_help", "Show all tabs"));
    m_list->setAccessibleName(m_list->toolTip());
    m_list->setFixedSize(20, 26);
    m_list->setCursor(Qt::PointingHandCursor);
    m_list->setMenu(new QMenu(m_list));
    rebuildListMenu();
}

void TabStripView::setItems(const QList<Item>& items, int activeIndex)
{
    m_items = items;
    m_active = activeIndex;
    rebuildListMenu();
    layoutButtons();
    update();
}

void TabStripView::setAvailableWidth(double width)
{
    m_available = width;
    layoutButtons();
    update();
}

void TabStripView::setScheme(ColorScheme scheme)
{
    m_scheme = scheme;
    // Made before the strip knew its scheme, the new-tab button drew its "+" in the light grey on a dark row.
    m_newTab->setDark(scheme == ColorScheme::dark);
    update();
}

QSize TabStripView::sizeHint() const
{
    return {int(m_available), int(TabStripLayout::kChipHeight)};
}

double TabStripView::chipWidth() const
{
    return TabStripLayout::chipWidth(m_available, int(m_items.size()));
}

QRectF TabStripView::chipRect(int index) const
{
    const double w = chipWidth();
    return QRectF(index * (w + kSpacing), height() - TabStripLayout::kChipHeight, w, TabStripLayout::kChipHeight);
}

QRectF TabStripView::closeRect(int index) const
{
    const QRectF chip = chipRect(index);
    return QRectF(chip.right() - 11 - 15, chip.center().y() - 7.5, 15, 15);
}

void TabStripView::layoutButtons()
{
    const double chipsEnd = m_items.isEmpty() ? 0 : chipRect(int(m_items.size()) - 1).right() + kSpacing;
    m_newTab->move(int(chipsEnd), height() - 26 - 3);
    // A flexible space of at least 8 points, then the list menu.
    const double listX = std::max(chipsEnd + 26 + kSpacing + 8, double(width()) - 20);
    m_list->move(int(listX), height() - 26 - 3);
}

void TabStripView::resizeEvent(QResizeEvent*)
{
    layoutButtons();
}

void TabStripView::rebuildListMenu()
{
    QMenu* menu = m_list->menu();
    menu->clear();
    for (int i = 0; i < m_items.size(); ++i) {
        QAction* a = menu->addAction(m_items[i].title);
        a->setCheckable(i == m_active);
        a->setChecked(i == m_active);
        connect(a, &QAction::triggered, this, [this, i] {
            if (m_cb.onActivate)
                m_cb.onActivate(i);
        });
    }
    menu->addSeparator();
    connect(menu->addAction(lib("library.tabs.close_all", "Close all tabs")), &QAction::triggered, this, [this] {
        if (m_cb.onCloseAll)
            m_cb.onCloseAll();
    });
}

QList<QAction*> TabStripView::contextMenuActions(int index)
{
    QList<QAction*> out;
    const auto add = [&](const QString& text, std::function<void()> run) {
        auto* a = new QAction(text, this);
        connect(a, &QAction::triggered, this, std::move(run));
        out << a;
        return a;
    };
    if (m_items[index].isClosable) {
        add(lib("library.tabs.close_help", "Close tab"), [this, index] {
            if (m_cb.onClose)
                m_cb.onClose(index);
        });
    }
    add(lib("library.tabs.close_others", "Close other tabs"), [this, index] {
        if (m_cb.onCloseOthers)
            m_cb.onCloseOthers(index);
    });
    add(lib("library.tabs.close_all", "Close all tabs"), [this] {
        if (m_cb.onCloseAll)
            m_cb.onCloseAll();
    });
    auto* divider = new QAction(this);
    divider->setSeparator(true);
    out << divider;
    add(lib("library.tabs.promote", "Promote tab"), [this, index] {
        if (m_cb.onPromote)
            m_cb.onPromote(index);
    })->setEnabled(m_items[index].isPreview);
    return out;
}

int TabStripView::chipAt(const QPointF& pos) const
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (chipRect(i).contains(pos))
            return i;
    }
    return -1;
}

QStringList TabStripView::elideTitles(const QList<TitleRoom>& titles)
{
    QStringList shown;
    for (const TitleRoom& t : titles)
        shown << (t.width > 0 ? elideMiddle(t.title, QFontMetricsF(t.font), t.width) : QString());
    // Titles that share a start and would hide where they differ: keep a short start, then the differing part.
    const QStringList middle = shown;
    for (int i = 0; i < titles.size(); ++i) {
        const QString& mine = titles[i].title;
        int differ = -1;
        for (int j = 0; j < titles.size(); ++j) {
            if (j == i || titles[j].title == mine)
                continue;
            int k = 0;
            while (k < mine.size() && k < titles[j].title.size() && mine[k] == titles[j].title[k])
                ++k;
            differ = std::max(differ, k);
        }
        if (differ < 0)
            continue;
        differ = int(mine.lastIndexOf(QLatin1Char(' '), std::max(0, differ - 1))) + 1; // from the word's start
        const QString ellipsis(QChar(0x2026));
        const QString full = mine.mid(differ).trimmed();
        if (differ == 0 || middle[i].contains(full.left(5)) || titles[i].width <= 0)
            continue;
        const QFontMetricsF fm(titles[i].font);
        // The differing part keeps room for its first few letters; the start gives way first.
        for (int head = std::min<int>(differ, 6); head >= 0; --head) {
            const QString start = mine.left(head).trimmed() + ellipsis;
            const QString rest
                = fm.elidedText(full, Qt::ElideRight, std::max(0.0, titles[i].width - fm.horizontalAdvance(start)));
            if (rest == full || rest.size() - 1 >= std::min<qsizetype>(full.size(), 5) || head == 0) {
                shown[i] = start + rest;
                break;
            }
        }
    }
    return shown;
}

QStringList TabStripView::shownTitles() const
{
    QList<TitleRoom> rooms;
    for (const Item& item : m_items)
        rooms.append({item.title, systemFont(12.5, QFont::Medium, item.isPreview),
            TabStripLayout::titleWidth(chipWidth(), item.isClosable)});
    return elideTitles(rooms);
}

void TabStripView::paintEvent(QPaintEvent*)
{
    const Pal pal(m_scheme);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = chipWidth();
    const QStringList titles = shownTitles();
    for (int i = 0; i < m_items.size(); ++i) {
        const Item& item = m_items[i];
        const QRectF chip = chipRect(i);
        const bool active = i == m_active;
        const bool hovered = m_hovered == item.id;
        const QColor fill = active ? pal.paper : hovered ? pal.chromeHigh : QColor(Qt::transparent);
        const QColor text = active || hovered ? pal.ink : pal.soft;
        // Rounded top corners, square bottom ones.
        QPainterPath bg;
        bg.addRoundedRect(chip, 8, 8);
        QPainterPath bottom;
        bottom.addRect(chip.adjusted(0, chip.height() / 2, 0, 0));
        p.fillPath(bg.united(bottom), fill);
        if (active) {
            p.setPen(QPen(pal.keyline, 1));
            p.setBrush(Qt::NoBrush);
            p.drawPath(TabStripLayout::topOutline(chip, 8));
        }
        // Icon or emoji, then the title.
        const QRectF glyph(chip.left() + 11, chip.center().y() - 7, 14, 14);
        if (item.emoji) {
            p.setFont(systemFont(12.5));
            p.setPen(text);
            p.drawText(glyph, Qt::AlignCenter, *item.emoji);
        } else {
            p.setOpacity(active ? 1 : 0.9);
            ChromeSymbols::paint(p, item.icon, glyph, text, 11.9);
            p.setOpacity(1);
        }
        const double titleWidth = TabStripLayout::titleWidth(w, item.isClosable);
        if (titleWidth > 0) {
            p.setFont(systemFont(12.5, QFont::Medium, item.isPreview));
            p.setPen(text);
            p.drawText(QRectF(glyph.right() + 7, chip.top(), titleWidth, chip.height()), Qt::AlignVCenter | Qt::AlignLeft,
                titles.value(i));
        }
        if (item.isClosable) {
            p.setOpacity(0.55);
            ChromeSymbols::paint(p, QStringLiteral("xmark"), closeRect(i), text, 8);
            p.setOpacity(1);
        }
        if (const auto seam = TabSeamCover::rect(active, i, int(m_items.size()), w))
            p.fillRect(seam->translated(chip.topLeft()), pal.paper);
    }
}

void TabStripView::mouseMoveEvent(QMouseEvent* e)
{
    const int at = chipAt(e->position());
    const std::optional<QUuid> id = at >= 0 ? std::optional(m_items[at].id) : std::nullopt;
    if (id != m_hovered) {
        m_hovered = id;
        update();
    }
    setCursor(at >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (m_pressAt && m_pressChip >= 0 && (e->buttons() & Qt::LeftButton)
        && (e->position() - *m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
        auto* mime = new QMimeData;
        mime->setText(TabStripDropPayload::tabIndexText(m_pressChip));
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        m_pressAt.reset();
        drag->exec(Qt::MoveAction | Qt::CopyAction);
    }
}

void TabStripView::mousePressEvent(QMouseEvent* e)
{
    m_pressChip = chipAt(e->position());
    m_pressAt = e->button() == Qt::LeftButton ? std::optional(e->position()) : std::nullopt;
}

void TabStripView::mouseReleaseEvent(QMouseEvent* e)
{
    const int at = chipAt(e->position());
    const bool wasPress = m_pressAt.has_value();
    m_pressAt.reset();
    if (e->button() != Qt::LeftButton || at < 0 || at != m_pressChip || !wasPress)
        return;
    if (m_items[at].isClosable && closeRect(at).contains(e->position())) {
        if (m_cb.onClose)
            m_cb.onClose(at);
        return;
    }
    if (m_cb.onActivate)
        m_cb.onActivate(at);
}

void TabStripView::mouseDoubleClickEvent(QMouseEvent* e)
{
    // The second click of a double click: activate, then promote.
    const int at = chipAt(e->position());
    if (e->button() != Qt::LeftButton || at < 0)
        return;
    if (m_items[at].isClosable && closeRect(at).contains(e->position()))
        return;
    if (m_cb.onActivate)
        m_cb.onActivate(at);
    if (m_cb.onPromote)
        m_cb.onPromote(at);
}

void TabStripView::leaveEvent(QEvent*)
{
    if (m_hovered) {
        m_hovered.reset();
        update();
    }
}

void TabStripView::contextMenuEvent(QContextMenuEvent* e)
{
    const int at = chipAt(e->pos());
    if (at < 0)
        return;
    QMenu menu(this);
    menu.addActions(contextMenuActions(at));
    menu.exec(e->globalPos());
    qDeleteAll(menu.actions());
}

void TabStripView::dragEnterEvent(QDragEnterEvent* e)
{
    if (e->mimeData()->hasText())
        e->acceptProposedAction();
}

void TabStripView::dragMoveEvent(QDragMoveEvent* e)
{
    // Only the chips take drops; the buttons and the free space refuse them.
    if (e->mimeData()->hasText() && chipAt(e->position()) >= 0)
        e->acceptProposedAction();
    else
        e->ignore();
}

void TabStripView::dropEvent(QDropEvent* e)
{
    const int at = chipAt(e->position());
    if (at < 0 || !e->mimeData()->hasText()) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    if (m_cb.onDrop)
        m_cb.onDrop(e->mimeData()->text(), at);
}

} // namespace tollvane
