#include "window/library/views/NotesListTabView.h"

#include "design/Brand.h"
#include "design/L10n.h"
#include "design/Pal.h"
#include "window/chrome/views/ChromePaint.h"
#include "window/library/NotesListItemModel.h"
#include "window/notechrome/LibraryCopy.h"
#include "window/sidebar/views/LibrarySymbols.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

namespace tollvane {

namespace {

constexpr int rowHeight = 34;
constexpr int groupHeaderHeight = 31;
constexpr int headerHeight = 46;
constexpr int inset = 16;
constexpr double ruleOpacity = 0.5714285714285714;

QColor white(double alpha)
{
    return QColor::fromRgbF(1, 1, 1, float(alpha));
}

QString countText(qint64 n)
{
    return QString::number(n);
}

bool hasLocalFile(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return false;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            return true;
    return false;
}

} // namespace

QFont notesListDateFont()
{
    QFont font = ChromePaint::systemFont(11.5);
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    return font;
}

int notesListDateWidth(const QString& dateText)
{
    // 74 holds "Dec 31, 2024" at the designed size; fonts here run larger, and a date cut at its left edge reads
    // as another one (". Jan 2024").
    return std::max(74, int(std::ceil(QFontMetricsF(notesListDateFont()).horizontalAdvance(dateText))));
}

void paintNotesListRow(QPainter& p, const QRect& rect, const NotesListRow& row, const QString& dateText, bool selected,
    bool hovered, ColorScheme scheme)
{
    const Pal pal(scheme);
    if (selected)
        p.fillRect(rect, white(0.055));
    else if (hovered)
        p.fillRect(rect, white(0.03));
    int x = rect.left() + inset;
    const int right = rect.right() + 1 - inset;
    const int cy = rect.center().y();
    LibrarySymbols::paint(p, row.icon(), QRectF(x, cy - 7, 14, 14), pal.faint);
    x += 14 + 12;

    const QFont titleFont = ChromePaint::systemFont(13);
    const QFont snippetFont = ChromePaint::systemFont(12.3);
    const QFont dateFont = notesListDateFont();
    const int dateWidth = notesListDateWidth(dateText);
    const int dateLeft = right - dateWidth;

    const auto title = NotesListTitleRun::fit(row.title, std::max(0, dateLeft - 12 - x));
    p.setFont(titleFont);
    p.setPen(pal.ink);
    p.drawText(QRect(x, rect.top(), title.width, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, title.text);
    x += title.width + 12;
    if (row.isPhoneOriginMeeting) {
        LibrarySymbols::paint(p, QStringLiteral("iphone"), QRectF(x, cy - 7, 14, 14), pal.faint);
        x += 14 + 12;
    }
    const int snippetWidth = std::max(0, dateLeft - 12 - x);
    if (snippetWidth > 0) {
        const QFontMetrics sm(snippetFont);
        p.setFont(snippetFont);
        p.setPen(pal.faint);
        p.drawText(QRect(x, rect.top(), snippetWidth, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
            sm.elidedText(row.snippet, Qt::ElideRight, snippetWidth));
    }
    p.setFont(dateFont);
    p.setPen(pal.faint);
    p.drawText(QRect(dateLeft, rect.top(), dateWidth, rect.height()), Qt::AlignRight | Qt::AlignVCenter, dateText);

    if (selected)
        p.fillRect(QRect(rect.left(), rect.top(), 2, rect.height()), Brand::yellow());
    p.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), white(0.032));
}

NotesListTitleRun NotesListTitleRun::fit(const QString& title, int available)
{
    // The advance has fractions: rounded to the nearest point it can fall short of the text, which the elision
    // then cuts ("Pl…" for "Plan").
    const QFontMetricsF metrics(ChromePaint::systemFont(13));
    const int natural = int(std::ceil(metrics.horizontalAdvance(title)));
    const int width = std::min({330, natural, available});
    return {width, width >= natural ? title : metrics.elidedText(title, Qt::ElideRight, width)};
}

// The scrolling part of the list: an item view over the lines' item model, the context content laid over the
// context line at the top, and the row delegate drawing headers and rows. Every line's place follows from the
// lines before it (a header or a row has its fixed height), so a change of a few lines lays out nothing else: a
// list view would measure every line again. The view keeps hover and the keyboard's row; the arrows, Home, End
// and Enter act on the model's notes.
class NotesListCanvas;

class NotesListRowDelegate : public QStyledItemDelegate {
public:
    NotesListRowDelegate(NotesListCanvas* canvas, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_canvas(canvas)
    {
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    NotesListCanvas* m_canvas;
};

class NotesListCanvas : public QAbstractItemView {
public:
    using Kind = NotesListItemModel::LineKind;

    explicit NotesListCanvas(NotesListTabView* owner)
        : QAbstractItemView(owner)
        , m_owner(owner)
        , m_model(new NotesListItemModel(this))
        , m_delegate(new NotesListRowDelegate(this, this))
    {
        setFrameShape(QFrame::NoFrame);
        setObjectName(QStringLiteral("notesListArea"));
        viewport()->setMouseTracking(true);
        viewport()->setAutoFillBackground(false);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setSelectionMode(QAbstractItemView::NoSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setAutoScroll(false);
        setItemDelegate(m_delegate);
        setModel(m_model);
        QObject::connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeContext(); });
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            QObject::connect(m_model, signal, this, [this](const QModelIndex&, int first, int) {
                updateGeometries();
                // The lines from here on moved.
                damage(first < m_model->rowCount() ? lineTop(first) : contentHeight(), belowEverything);
            });
        QObject::connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
            updateGeometries();
            damage(0, belowEverything);
        });
    }

    NotesListItemModel& lines() { return *m_model; }
    const NotesListItemModel& lines() const { return *m_model; }
    ColorScheme scheme() const { return m_owner->m_scheme; }
    const std::function<std::optional<QString>(const QString&)>& searchContextHook() const
    {
        return m_owner->m_callbacks.searchContext;
    }

    // The lines at the top of the view stay where they are: a note that came above them moves nothing in view.
    // Only the lines that changed or moved are drawn again. Whether any did.
    bool setGroups(const QList<NotesListGroup>& groups)
    {
        const int scrolled = verticalScrollBar()->value();
        std::optional<std::pair<QString, bool>> anchor; // the top line's note or group, once scrolled
        int offset = 0;
        if (scrolled > 0) {
            const int at = lineAtY(scrolled);
            if (const NotesListRow* row = m_model->rowAt(at))
                anchor = {row->id, true};
            else if (at >= 0 && m_model->line(at).kind == Kind::header)
                anchor = {m_model->groups()[m_model->line(at).group].folder, false};
            if (anchor)
                offset = scrolled - lineTop(at);
        }
        m_damage.emplace();
        if (!m_model->setGroups(groups)) {
            m_damage.reset();
            return false;
        }
        updateGeometries();
        if (anchor) {
            const auto at = anchor->second ? m_model->lineOfNote(anchor->first) : m_model->lineOfHeader(anchor->first);
            if (at)
                verticalScrollBar()->setValue(lineTop(*at) + offset);
        }
        placeContext();
        const QRegion damaged = std::exchange(m_damage, std::nullopt).value();
        // Scrolled to keep the top line: every line in view stands elsewhere in the content.
        if (verticalScrollBar()->value() != scrolled)
            viewport()->update();
        else
            viewport()->update(damaged.translated(0, -scrolled) & viewport()->rect());
        return true;
    }

    // --- where the lines are, in the content's coordinates
    int contextLines() const { return m_model->hasContext() ? 1 : 0; }
    int lineTop(int at) const
    {
        if (at < contextLines())
            return 0;
        const int headers = m_model->headersBefore(at);
        return m_contextHeight + headers * groupHeaderHeight + (at - contextLines() - headers) * rowHeight;
    }
    int lineHeight(int at) const
    {
        switch (m_model->line(at).kind) {
        case Kind::context:
            return m_contextHeight;
        case Kind::header:
            return groupHeaderHeight;
        case Kind::row:
            break;
        }
        return rowHeight;
    }
    int groupTop(int g) const
    {
        const int headers = m_model->headersBeforeGroup(g);
        return m_contextHeight + headers * groupHeaderHeight
            + (m_model->groupStart(g) - contextLines() - headers) * rowHeight;
    }
    int contentHeight() const
    {
        const int headers = m_model->headerCount();
        return m_contextHeight + headers * groupHeaderHeight
            + (m_model->rowCount() - contextLines() - headers) * rowHeight;
    }
    // The line at `y`, -1 past the last.
    int lineAtY(int y) const
    {
        if (y < 0 || y >= contentHeight())
            return -1;
        if (contextLines() && y < m_contextHeight)
            return 0;
        // The last group that starts at or above `y`.
        int low = 0, high = int(m_model->groups().size());
        while (high - low > 1) {
            const int mid = (low + high) / 2;
            if (groupTop(mid) <= y)
                low = mid;
            else
                high = mid;
        }
        if (m_model->groups().isEmpty())
            return -1;
        const NotesListGroup& g = m_model->groups()[low];
        int offset = y - groupTop(low);
        int first = m_model->groupStart(low);
        if (g.showsHeader) {
            if (offset < groupHeaderHeight)
                return first;
            offset -= groupHeaderHeight;
            ++first;
        }
        const int row = offset / rowHeight;
        return row < g.rows.size() ? first + row : -1;
    }

    // --- the item view's geometry
    QRect visualRect(const QModelIndex& index) const override
    {
        if (!index.isValid() || index.row() >= m_model->rowCount())
            return {};
        return QRect(
            0, lineTop(index.row()) - verticalScrollBar()->value(), viewport()->width(), lineHeight(index.row()));
    }
    QModelIndex indexAt(const QPoint& point) const override
    {
        const int at = lineAtY(point.y() + verticalScrollBar()->value());
        return at < 0 || point.x() < 0 || point.x() >= viewport()->width() ? QModelIndex() : m_model->index(at);
    }
    void scrollTo(const QModelIndex& index, ScrollHint hint) override
    {
        const QRect r = visualRect(index);
        if (r.isEmpty())
            return;
        QScrollBar* bar = verticalScrollBar();
        const int height = viewport()->height();
        switch (hint) {
        case PositionAtTop:
            bar->setValue(bar->value() + r.top());
            break;
        case PositionAtBottom:
            bar->setValue(bar->value() + r.bottom() + 1 - height);
            break;
        case PositionAtCenter:
            bar->setValue(bar->value() + r.center().y() - height / 2);
            break;
        case EnsureVisible:
            if (r.top() < 0)
                bar->setValue(bar->value() + r.top());
            else if (r.bottom() >= height)
                bar->setValue(bar->value() + r.bottom() + 1 - height);
            break;
        }
    }
    QModelIndex moveCursor(CursorAction, Qt::KeyboardModifiers) override { return {}; }
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override { return verticalScrollBar()->value(); }
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect&, QItemSelectionModel::SelectionFlags) override { }
    QRegion visualRegionForSelection(const QItemSelection&) const override { return {}; }
    const QList<NotesListGroup>& groups() const { return m_model->groups(); }
    void setSelected(const std::optional<QString>& id)
    {
        if (id == m_selected)
            return;
        for (const std::optional<QString>& row : {m_selected, id})
            if (row)
                if (const auto r = rowRect(*row))
                    viewport()->update(*r);
        m_selected = id;
    }
    void setContext(QWidget* content)
    {
        delete m_context;
        m_context = content;
        if (m_context) {
            m_context->setParent(viewport());
            m_context->installEventFilter(this);
            m_context->show();
        }
        m_model->setHasContext(m_context != nullptr);
        relayout();
    }
    void relayout()
    {
        m_contextHeight = 0;
        if (m_context) {
            const int w = viewport()->width();
            m_contextHeight
                = m_context->hasHeightForWidth() ? m_context->heightForWidth(w) : m_context->sizeHint().height();
            m_contextHeight = std::max(0, m_contextHeight);
        }
        updateGeometries();
        placeContext();
        viewport()->update();
    }
    // The context widget moves itself; the lines below it are drawn where the scroll or a change moved them.
    void placeContext()
    {
        if (m_context)
            m_context->setGeometry(0, -verticalScrollBar()->value(), viewport()->width(), m_contextHeight);
    }
    int contextHeight() const { return m_contextHeight; }

    std::optional<QRect> rowRect(const QString& id) const
    {
        if (const auto at = m_model->lineOfNote(id))
            return visualRect(m_model->index(*at));
        return std::nullopt;
    }
    std::optional<QRect> headerRect(const QString& folder) const
    {
        if (const auto at = m_model->lineOfHeader(folder))
            return visualRect(m_model->index(*at));
        return std::nullopt;
    }

    // The group's control: its text, whether it is a button, and where it sits.
    struct More {
        QString text;
        bool isButton = false;
        QRect rect;
    };
    static std::optional<More> more(const NotesListGroup& g, const QRect& header)
    {
        QString text;
        bool button = false;
        if (g.isExpanded) {
            text = LibraryCopy::text("library.noteslist.group_show_less", "Show less");
            button = true;
        } else {
            const int hidden = g.total - int(g.rows.size());
            if (hidden < 1)
                return std::nullopt;
            text = L10n::format(LibraryCopy::text("library.noteslist.group_more", "%d more"), {qint64(hidden)});
            button = g.matchedCount - int(g.rows.size()) >= 1;
        }
        const QFontMetrics fm(ChromePaint::systemFont(11));
        const int w = fm.horizontalAdvance(text) + 2;
        return More {text, button, QRect(header.right() + 1 - inset - w, header.top(), w, header.height())};
    }
    std::optional<More> moreOf(const QString& folder) const
    {
        if (const auto at = m_model->lineOfHeader(folder))
            return more(m_model->groups()[m_model->line(*at).group], visualRect(m_model->index(*at)));
        return std::nullopt;
    }
    void scrollToNote(const QString& id)
    {
        if (const auto r = rowRect(id)) {
            const int top = r->top() + verticalScrollBar()->value();
            if (r->top() < 0)
                verticalScrollBar()->setValue(top);
            else if (r->bottom() > viewport()->height())
                verticalScrollBar()->setValue(top + rowHeight - viewport()->height());
        }
    }

    int painted = 0;
    // The row the arrows moved to, while they did and the list has the keyboard.
    std::optional<QString> keyboardRow() const
    {
        if (!m_keyboard || !hasFocus() || !rowRect(m_cursor))
            return std::nullopt;
        return m_cursor;
    }
    bool isSelected(const QString& id) const { return m_selected && *m_selected == id; }
    bool isHovered(const QString& id) const { return m_hovered == id || (m_keyboard && hasFocus() && m_cursor == id); }

    void paintHeader(QPainter& p, const QRect& r, const NotesListGroup& g) const
    {
        const Pal pal(m_owner->m_scheme);
        const auto& c = m_owner->m_callbacks;
        p.fillRect(r, pal.panel);
        p.fillRect(r, white(0.024));
        QColor rule = pal.keyline;
        rule.setAlphaF(float(rule.alphaF() * ruleOpacity));
        p.fillRect(QRect(r.left(), r.top(), r.width(), 1), rule);
        p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), rule);
        int x = r.left() + inset;
        const int cy = r.center().y();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(c.folderDotColor ? c.folderDotColor(g.folder) : Brand::yellow());
        p.drawRoundedRect(QRectF(x, cy - 3.5, 7, 7), 2, 2);
        x += 7 + 1 + 8;
        const QString name = c.folderDisplayName ? c.folderDisplayName(g.folder) : g.folder;
        const QFont nameFont = ChromePaint::systemFont(11.5, QFont::DemiBold);
        p.setFont(nameFont);
        p.setPen(pal.soft);
        const int nameWidth = QFontMetrics(nameFont).horizontalAdvance(name);
        p.drawText(QRect(x, r.top(), nameWidth + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
        x += nameWidth + 8;
        const QFont countFont = ChromePaint::systemFont(11.5);
        p.setFont(countFont);
        p.setPen(pal.faint);
        p.drawText(QRect(x, r.top(), 80, r.height()), Qt::AlignLeft | Qt::AlignVCenter, countText(g.total));
        if (const auto m = more(g, r)) {
            p.setFont(ChromePaint::systemFont(11));
            p.setPen(pal.faint);
            p.drawText(m->rect, Qt::AlignRight | Qt::AlignVCenter, m->text);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_context && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize))
            if (m_context && !m_relayingOut) {
                const int w = viewport()->width();
                const int h
                    = m_context->hasHeightForWidth() ? m_context->heightForWidth(w) : m_context->sizeHint().height();
                if (h != m_contextHeight) {
                    m_relayingOut = true;
                    relayout();
                    m_relayingOut = false;
                }
            }
        return QAbstractItemView::eventFilter(watched, event);
    }

    void resizeEvent(QResizeEvent* e) override
    {
        QAbstractItemView::resizeEvent(e);
        relayout();
    }

    void updateGeometries() override
    {
        QAbstractItemView::updateGeometries();
        verticalScrollBar()->setRange(0, std::max(0, contentHeight() - viewport()->height()));
        verticalScrollBar()->setPageStep(viewport()->height());
        verticalScrollBar()->setSingleStep(rowHeight);
    }

    void scrollContentsBy(int dx, int dy) override
    {
        QAbstractItemView::scrollContentsBy(dx, dy);
        placeContext();
    }

    void paintEvent(QPaintEvent* e) override
    {
        QPainter p(viewport());
        p.fillRect(viewport()->rect(), Pal(m_owner->m_scheme).panel);
        const QRect area = e->rect();
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        for (int at = lineAtY(verticalScrollBar()->value() + std::max(0, area.top()));
             at >= 0 && at < m_model->rowCount(); ++at) {
            const QModelIndex index = m_model->index(at);
            option.rect = visualRect(index);
            if (option.rect.top() > area.bottom())
                break;
            if (option.rect.height() > 0)
                itemDelegate()->paint(&p, option, index);
        }
    }

    void dataChanged(const QModelIndex& first, const QModelIndex& last, const QList<int>&) override
    {
        if (first.isValid() && last.isValid())
            damage(lineTop(first.row()), lineTop(last.row()) + lineHeight(last.row()));
    }

    void mouseMoveEvent(QMouseEvent* e) override
    {
        const QPoint at = e->position().toPoint();
        const QModelIndex hit = indexAt(at);
        QString hovered;
        bool pointer = false;
        if (const NotesListRow* row = m_model->rowAt(hit.row()); hit.isValid() && row)
            hovered = row->id;
        if (hit.isValid() && m_model->line(hit.row()).kind == Kind::header)
            if (const auto m = more(m_model->groups()[m_model->line(hit.row()).group], visualRect(hit)))
                pointer = m->isButton && m->rect.contains(at);
        viewport()->setCursor(pointer ? Qt::PointingHandCursor : Qt::ArrowCursor);
        if (hovered != m_hovered) {
            m_hovered = hovered;
            viewport()->update();
        }
        if ((e->buttons() & Qt::LeftButton) && !m_pressID.isEmpty()
            && (at - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
            const QString id = m_pressID;
            m_pressID.clear();
            auto* drag = new QDrag(viewport());
            drag->setMimeData(NotesListItemModel::dragData(id));
            drag->exec(Qt::MoveAction | Qt::CopyAction);
        }
    }
    bool viewportEvent(QEvent* e) override
    {
        if (e->type() == QEvent::Leave && !m_hovered.isEmpty()) {
            m_hovered.clear();
            viewport()->update();
        }
        return QAbstractItemView::viewportEvent(e);
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        const QStringList ids = m_model->noteIDs();
        if (ids.isEmpty())
            return QAbstractScrollArea::keyPressEvent(e);
        // The arrows start from the selected note when the keyboard has not moved yet.
        const qsizetype from = ids.indexOf(m_keyboard ? m_cursor : m_selected.value_or(QString()));
        const std::optional<qsizetype> at = from < 0 ? std::nullopt : std::optional(from);
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            if (!at)
                return e->accept();
            const auto& c = m_owner->m_callbacks;
            const auto& action = e->modifiers() & Qt::ControlModifier ? c.onOpenInBackground : c.onOpen;
            if (action)
                action(ids[*at]);
            return e->accept();
        }
        const auto to = NotesListItemModel::keyTarget(ids, at, e->key());
        if (!to)
            return QAbstractScrollArea::keyPressEvent(e);
        m_cursor = ids[*to];
        m_keyboard = true;
        scrollToNote(m_cursor);
        viewport()->update();
        e->accept();
    }
    void focusInEvent(QFocusEvent* e) override
    {
        // Focus moves no current item here: the keyboard's row starts from the selected note.
        QAbstractScrollArea::focusInEvent(e);
        viewport()->update();
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        m_keyboard = false;
        viewport()->update();
        QAbstractScrollArea::focusOutEvent(e);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (m_keyboard) {
            m_keyboard = false;
            viewport()->update();
        }
        m_pressID.clear();
        if (e->button() != Qt::LeftButton)
            return;
        const int pressed = indexAt(e->position().toPoint()).row();
        if (const NotesListRow* row = m_model->rowAt(pressed)) {
            m_pressID = row->id;
            m_pressAt = e->position().toPoint();
            m_pressRow = pressed;
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton)
            return;
        // The rows changed under the pointer between the press and the release (a cleared search's list landing,
        // an outside change): the click is for the note that was pressed. Left to the row under the release, it
        // opened nothing, or another note.
        if (!m_pressID.isEmpty()) {
            const NotesListRow* was = m_model->rowAt(m_pressRow);
            if (!was || was->id != m_pressID) {
                openPressed(e->modifiers());
                return;
            }
        }
        const QModelIndex hit = indexAt(e->position().toPoint());
        if (!hit.isValid())
            return;
        const auto& l = m_model->line(hit.row());
        if (l.kind == Kind::header) {
            const NotesListGroup& g = m_model->groups()[l.group];
            if (const auto m = more(g, visualRect(hit)); m && m->isButton && m->rect.contains(e->position().toPoint()))
                if (m_owner->m_callbacks.onToggleGroupExpansion)
                    m_owner->m_callbacks.onToggleGroupExpansion(g.folder);
            return;
        }
        const NotesListRow* row = m_model->rowAt(hit.row());
        if (!row || row->id != m_pressID)
            return;
        openPressed(e->modifiers());
    }
    // A click opens at once; the second click of a double click then promotes the tab the first one opened.
    void openPressed(Qt::KeyboardModifiers modifiers)
    {
        const QString id = std::exchange(m_pressID, QString());
        const bool background = (QGuiApplication::queryKeyboardModifiers() | modifiers) & Qt::ControlModifier;
        const auto& c = m_owner->m_callbacks;
        if (const auto& action = background ? c.onOpenInBackground : c.onOpen)
            action(id);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        const NotesListRow* row = m_model->rowAt(indexAt(e->position().toPoint()).row());
        if (e->button() == Qt::LeftButton && row)
            if (m_owner->m_callbacks.onOpenAndPromote)
                m_owner->m_callbacks.onOpenAndPromote(row->id);
    }
    void contextMenuEvent(QContextMenuEvent* e) override
    {
        const NotesListRow* row = m_model->rowAt(indexAt(e->pos()).row());
        if (!row)
            return;
        QMenu menu(this);
        menu.setObjectName(QStringLiteral("notesListRowMenu"));
        buildMenu(menu, row->id);
        menu.exec(e->globalPos());
    }
    // The list starts its own drags (a row's note id), never the view's.
    void startDrag(Qt::DropActions) override { }

public:
    void buildMenu(QMenu& menu, const QString& id)
    {
        const NotesListTabView::Callbacks& c = m_owner->m_callbacks;
        const auto add = [&](const QString& text, const std::function<void(const QString&)>& action) {
            QAction* a = menu.addAction(text);
            QObject::connect(a, &QAction::triggered, &menu, [action, id] {
                if (action)
                    action(id);
            });
            return a;
        };
        add(LibraryCopy::text("library.notes.open_in_new_tab", "Open in new tab"), c.onOpenInNewTab);
        add(LibraryCopy::text("library.notes.open_in_new_window", "Open in new window"), c.onOpenInNewWindow);
        menu.addSeparator();
        add(LibraryCopy::text("library.export.as_markdown", "Export as Markdown…"), c.onExportMarkdown);
        add(LibraryCopy::text("library.export.as_pdf", "Export as PDF…"), c.onExportPDF);
        menu.addSeparator();
        const PinnedNotesState::MenuItem pin = c.pinMenuItem ? c.pinMenuItem(id) : PinnedNotesState::MenuItem::pin;
        switch (pin) {
        case PinnedNotesState::MenuItem::pin:
            add(LibraryCopy::text("library.sidebar.pin_menu_item", "Pin to sidebar"), c.onTogglePin);
            break;
        case PinnedNotesState::MenuItem::unpin:
            add(LibraryCopy::text("library.sidebar.unpin_menu_item", "Unpin from sidebar"), c.onTogglePin);
            break;
        case PinnedNotesState::MenuItem::full:
            menu.addAction(
                    LibraryCopy::text("library.sidebar.pins_full", "Sidebar is full. Unpin a note to add another."))
                ->setEnabled(false);
            break;
        }
        add(LibraryCopy::text("library.emoji.set_menu_item", "Set emoji…"), c.onSetEmoji);
    }

private:
    static constexpr int belowEverything = std::numeric_limits<int>::max() / 4;
    // Lines from `top` to `bottom` in the content changed: drawn again at once, or once a change of groups is in.
    void damage(int top, int bottom)
    {
        const QRect lines(0, top, viewport()->width(), bottom - top);
        if (m_damage)
            *m_damage += lines;
        else
            viewport()->update(lines.translated(0, -verticalScrollBar()->value()) & viewport()->rect());
    }

    NotesListTabView* m_owner;
    NotesListItemModel* m_model;
    NotesListRowDelegate* m_delegate;
    std::optional<QString> m_selected;
    QString m_hovered;
    QString m_cursor;
    bool m_keyboard = false;
    QWidget* m_context = nullptr;
    int m_contextHeight = 0;
    bool m_relayingOut = false;
    QString m_pressID;
    int m_pressRow = -1;
    QPoint m_pressAt;
    std::optional<QRegion> m_damage; // while groups are taken in: the content the change touched
};

void NotesListRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto& lines = m_canvas->lines();
    const auto& line = lines.line(index.row());
    if (line.kind == NotesListItemModel::LineKind::header) {
        m_canvas->paintHeader(*p, option.rect, lines.groups()[line.group]);
        return;
    }
    const NotesListRow* row = lines.rowAt(index.row());
    if (!row)
        return; // the context line: its widget draws itself
    const QString dateText = lines.groups()[line.group].dateText(*row);
    const auto& contextOf = m_canvas->searchContextHook();
    if (row->contextWhenDrawn && contextOf) {
        if (const std::optional<QString> context = contextOf(row->id)) {
            NotesListRow shown = *row;
            shown.snippet = *context;
            paintNotesListRow(*p, option.rect, shown, dateText, m_canvas->isSelected(row->id),
                m_canvas->isHovered(row->id), m_canvas->scheme());
            ++m_canvas->painted;
            return;
        }
    }
    paintNotesListRow(*p, option.rect, *row, dateText, m_canvas->isSelected(row->id), m_canvas->isHovered(row->id),
        m_canvas->scheme());
    ++m_canvas->painted;
}

QSize NotesListRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const int width = m_canvas->viewport()->width();
    switch (m_canvas->lines().line(index.row()).kind) {
    case NotesListItemModel::LineKind::context:
        return {width, m_canvas->contextHeight()};
    case NotesListItemModel::LineKind::header:
        return {width, groupHeaderHeight};
    case NotesListItemModel::LineKind::row:
        break;
    }
    return {width, rowHeight};
}

NotesListTabView::NotesListTabView(ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_scheme(scheme)
{
    setObjectName(QStringLiteral("notesListTab"));
    setAcceptDrops(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new QWidget(this);
    m_header->setFixedHeight(headerHeight);
    m_headerRow = new QHBoxLayout(m_header);
    m_headerRow->setContentsMargins(inset, 0, inset, 0);
    m_headerRow->setSpacing(8);
    m_title = new QLabel(m_header);
    m_title->setObjectName(QStringLiteral("notesListTitle"));
    m_title->setFont(ChromePaint::systemFont(13.5, QFont::DemiBold));
    m_count = new QLabel(m_header);
    m_count->setObjectName(QStringLiteral("notesListCount"));
    m_count->setFont(ChromePaint::systemFont(11.5));
    m_headerRow->addWidget(m_title);
    m_headerRow->addWidget(m_count);
    m_headerRow->addStretch(1);
    column->addWidget(m_header);
    m_canvas = new NotesListCanvas(this);
    column->addWidget(m_canvas, 1);
    setScheme(scheme);
}

NotesListTabView::~NotesListTabView() = default;

void NotesListTabView::setCallbacks(Callbacks callbacks)
{
    m_callbacks = std::move(callbacks);
    m_canvas->viewport()->update();
}

void NotesListTabView::setScheme(ColorScheme scheme)
{
    m_scheme = scheme;
    const Pal pal(scheme);
    QPalette tp = m_title->palette();
    tp.setColor(QPalette::WindowText, pal.ink);
    m_title->setPalette(tp);
    QPalette cp = m_count->palette();
    cp.setColor(QPalette::WindowText, pal.faint);
    m_count->setPalette(cp);
    update();
    m_canvas->viewport()->update();
}

void NotesListTabView::setTitle(const QString& title, int totalCount, bool counting)
{
    m_title->setText(title);
    m_totalCount = totalCount;
    m_count->setText(counting && totalCount == 0 ? QStringLiteral("…") : countText(totalCount));
}

void NotesListTabView::setGroups(const QList<NotesListGroup>& groups)
{
    if (m_canvas->setGroups(groups))
        showEmojiPopover();
}

void NotesListTabView::setSelectedID(const std::optional<QString>& id)
{
    m_canvas->setSelected(id);
}

void NotesListTabView::setEmojiPickerNoteID(const std::optional<QString>& id)
{
    if (id == m_emojiNoteID)
        return;
    m_emojiNoteID = id;
    showEmojiPopover();
}

void NotesListTabView::showEmojiPopover()
{
    if (!m_emojiNoteID) {
        if (m_emojiPopover) {
            QWidget* old = std::exchange(m_emojiPopover, nullptr);
            old->hide();
            old->deleteLater();
        }
        return;
    }
    const auto rect = m_canvas->rowRect(*m_emojiNoteID);
    if (!rect || m_emojiPopover || !m_callbacks.emojiPicker)
        return;
    QWidget* content = m_callbacks.emojiPicker(*m_emojiNoteID);
    if (!content)
        return;
    auto* popover = new QFrame(this, Qt::Popup);
    popover->setObjectName(QStringLiteral("emojiPopover"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    auto* box = new QVBoxLayout(popover);
    box->setContentsMargins(6, 6, 6, 6);
    content->setParent(popover);
    box->addWidget(content);
    m_emojiPopover = popover;
    // The platform closing it (a click outside) dismisses the picker.
    connect(popover, &QObject::destroyed, this, [this, popover] {
        if (m_emojiPopover != popover)
            return;
        m_emojiPopover = nullptr;
        if (m_emojiNoteID && m_callbacks.onDismissEmojiPicker)
            m_callbacks.onDismissEmojiPicker();
    });
    popover->adjustSize();
    const QPoint anchor = m_canvas->viewport()->mapToGlobal(QPoint(rect->right(), rect->top()));
    popover->move(anchor.x() - popover->width(), anchor.y() + rect->height());
    popover->show();
}

void NotesListTabView::setHeaderAccessory(QWidget* accessory)
{
    delete m_accessory;
    m_accessory = accessory;
    if (m_accessory)
        m_headerRow->addWidget(m_accessory);
}

void NotesListTabView::setContextContent(QWidget* content)
{
    m_canvas->setContext(content);
}

QString NotesListTabView::title() const
{
    return m_title->text();
}

const QList<NotesListGroup>& NotesListTabView::groups() const
{
    return m_canvas->groups();
}

QAbstractScrollArea* NotesListTabView::listArea() const
{
    return m_canvas;
}

std::optional<QRect> NotesListTabView::rowRect(const QString& id) const
{
    return m_canvas->rowRect(id);
}

std::optional<QRect> NotesListTabView::groupHeaderRect(const QString& folder) const
{
    return m_canvas->headerRect(folder);
}

std::optional<QRect> NotesListTabView::groupMoreRect(const QString& folder) const
{
    if (const auto m = m_canvas->moreOf(folder))
        return m->rect;
    return std::nullopt;
}

std::optional<QString> NotesListTabView::groupMoreText(const QString& folder) const
{
    if (const auto m = m_canvas->moreOf(folder))
        return m->text;
    return std::nullopt;
}

bool NotesListTabView::groupMoreIsButton(const QString& folder) const
{
    const auto m = m_canvas->moreOf(folder);
    return m && m->isButton;
}

void NotesListTabView::scrollToRow(const QString& id)
{
    m_canvas->scrollToNote(id);
}

std::optional<QString> NotesListTabView::keyboardRow() const
{
    return m_canvas->keyboardRow();
}

int NotesListTabView::paintedRows() const
{
    return m_canvas->painted;
}

void NotesListTabView::resetPaintedRows()
{
    m_canvas->painted = 0;
}

QWidget* NotesListTabView::emojiPopover() const
{
    return m_emojiPopover;
}

void NotesListTabView::fillRowMenu(QMenu& menu, const QString& id) const
{
    m_canvas->buildMenu(menu, id);
}

QMimeData* NotesListTabView::dragData(const QString& id)
{
    return NotesListItemModel::dragData(id);
}

void NotesListTabView::dragEnterEvent(QDragEnterEvent* event)
{
    if (hasLocalFile(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void NotesListTabView::dragMoveEvent(QDragMoveEvent* event)
{
    if (hasLocalFile(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void NotesListTabView::dropEvent(QDropEvent* event)
{
    if (!hasLocalFile(event->mimeData()) || !m_callbacks.onImportDrop) {
        event->ignore();
        return;
    }
    if (m_callbacks.onImportDrop(event->mimeData()->urls()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void NotesListTabView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const Pal pal(m_scheme);
    p.fillRect(rect(), pal.panel);
    QColor rule = pal.keyline;
    rule.setAlphaF(float(rule.alphaF() * ruleOpacity));
    p.fillRect(QRect(0, headerHeight - 1, width(), 1), rule);
}

} // namespace tollvane
