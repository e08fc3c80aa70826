#include "editor/textview/EditorOutlineChrome.h"

#include "editor/blocks/Folds.h"
#include "editor/text/LayoutManager.h"
#include "editor/text/TextContainer.h"
#include "editor/text/TextStorage.h"
#include "editor/textview/DropAwareTextView.h"
#include "markdown/ListMarkers.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>
#include <limits>

namespace tollvane {

namespace {
QFont systemFont(double points)
{
    QFont font;
    font.setPointSizeF(points);
    return font;
}

QColor labelColor(const QWidget& w, double alpha)
{
    QColor c = w.palette().color(QPalette::WindowText);
    c.setAlphaF(alpha);
    return c;
}
} // namespace

// --- the table-of-contents rows

TOCRowOverlayView::TOCRowOverlayView(std::vector<TableOfContentsScan::EditorEntry> entries, double rowHeight, QWidget* parent)
    : QWidget(parent)
    , m_entries(std::move(entries))
    , m_rowHeight(rowHeight)
{
    setCursor(Qt::PointingHandCursor);
}

void TOCRowOverlayView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QFont font = systemFont(16);
    p.setFont(font);
    p.setPen(labelColor(*this, 0.6));
    const QFontMetricsF metrics(font);
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const double left = m_entries[i].depth * 16.0;
        const QRectF row(left, double(i) * m_rowHeight, std::max(0.0, width() - left), m_rowHeight);
        p.drawText(row, Qt::AlignLeft | Qt::AlignVCenter,
            metrics.elidedText(m_entries[i].title, Qt::ElideRight, row.width()));
    }
}

void TOCRowOverlayView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || m_rowHeight <= 0)
        return;
    const int row = int(e->position().y() / m_rowHeight);
    if (row >= 0 && row < int(m_entries.size()) && onClick)
        onClick(m_entries[size_t(row)].lineIndex);
}

// --- the outline rail

OutlineRailView::OutlineRailView(QWidget* parent)
    : QWidget(parent)
{
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    m_dwell.setSingleShot(true);
    m_dwell.setInterval(int(OutlineRail::revealDwell * 1000));
    connect(&m_dwell, &QTimer::timeout, this, [this] { setRevealed(true); });
}

void OutlineRailView::setRows(std::vector<OutlineRail::Row> rows)
{
    if (rows == m_rows)
        return;
    m_rows = std::move(rows);
    update();
}

void OutlineRailView::setColumn(double left, double width, double height)
{
    m_left = left;
    m_width = width;
    m_height = height;
    applyGeometry();
}

void OutlineRailView::setRevealed(bool revealed)
{
    if (m_revealed == revealed)
        return;
    m_revealed = revealed;
    applyGeometry();
    update();
}

// Outside the interactive strip the rail is not there for the pointer: the widget covers the strip only.
void OutlineRailView::applyGeometry()
{
    const double inset = OutlineRail::interactiveLeft(m_width, m_revealed);
    setGeometry(QRectF(m_left + inset, 0, std::max(0.0, m_width - inset), m_height).toRect());
}

double OutlineRailView::stackTop() const
{
    const double stack = double(m_rows.size()) * rowHeight + std::max(0.0, double(m_rows.size()) - 1) * rowSpacing;
    return std::max(0.0, (height() - stack) / 2);
}

std::optional<int> OutlineRailView::rowAt(double y) const
{
    const double top = stackTop();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const double rowTop = top + double(i) * (rowHeight + rowSpacing);
        if (y >= rowTop && y < rowTop + rowHeight)
            return m_rows[i].lineIndex;
    }
    return std::nullopt;
}

void OutlineRailView::paintEvent(QPaintEvent* event)
{
    const QRectF dirty = event->rect();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = systemFont(11);
    p.setFont(font);
    const QFontMetricsF metrics(font);
    const double top = stackTop();
    const double right = width() - 8 - 6;
    const QPoint pointer = mapFromGlobal(QCursor::pos());
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const auto& row = m_rows[i];
        const QRectF band(0, top + double(i) * (rowHeight + rowSpacing), width() - 8, rowHeight);
        if (band.bottom() < dirty.top())
            continue;
        if (band.top() > dirty.bottom())
            break;
        if (m_revealed && band.contains(pointer)) {
            QPainterPath path;
            path.addRoundedRect(band, 4, 4);
            p.fillPath(path, labelColor(*this, 0.1));
        }
        const double tick = OutlineRail::tickWidth(row.depth);
        p.fillRect(QRectF(right - tick, band.center().y() - 1, tick, 2), labelColor(*this, row.isActive ? 1.0 : 0.3));
        if (m_revealed) {
            const double textRight = right - tick - 6;
            p.setPen(labelColor(*this, row.isActive ? 1.0 : 0.6));
            const QRectF text(6, band.top(), std::max(0.0, textRight - 6), band.height());
            p.drawText(text, Qt::AlignRight | Qt::AlignVCenter, metrics.elidedText(row.title, Qt::ElideRight, text.width()));
        }
    }
}

void OutlineRailView::enterEvent(QEnterEvent*)
{
    m_dwell.start();
}

void OutlineRailView::leaveEvent(QEvent*)
{
    m_dwell.stop();
    setRevealed(false);
}

void OutlineRailView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    if (const auto line = rowAt(e->position().y()); line && onClick)
        onClick(*line);
}

// --- the coordinator side

EditorOutlineChrome::EditorOutlineChrome(DropAwareTextView& view, QObject* parent)
    : QObject(parent)
    , m_view(view)
    , m_storage(&view.textStorage())
{
    m_storage->addObserver(this);
    m_update.setSingleShot(true);
    m_update.setInterval(0);
    connect(&m_update, &QTimer::timeout, this, [this] { updateNow(); });
    connect(m_view.verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { handleScroll(); });
}

void EditorOutlineChrome::scheduleUpdate()
{
    if (!m_update.isActive())
        m_update.start();
}

EditorOutlineChrome::~EditorOutlineChrome()
{
    if (m_storage)
        m_storage->removeObserver(this);
}

bool EditorOutlineChrome::outlineSignificant(QStringView line)
{
    const QStringView t = line.trimmed();
    return t.startsWith(u'#') || t.startsWith(u"```") || t.startsWith(u"~~~") || t.contains(u'<')
        || t.contains(u'>');
}

// An edit inside one line that is not and does not become a heading (nor a fence, a quote, a toggle or a
// marker) leaves the headings' lines and titles as they were.
void EditorOutlineChrome::textStorageDidEdit(TextStorage& storage, const TextEdit& edit)
{
    if (&storage != m_storage || m_entriesStale || !(edit.mask & TextStorage::editedCharacters))
        return;
    const int line = edit.firstParagraph;
    if (edit.paragraphsRemoved != 1 || edit.paragraphsInserted != 1
        || std::binary_search(m_significantLines.begin(), m_significantLines.end(), line)
        || outlineSignificant(storage.paragraphText(line)))
        m_entriesStale = true;
}

void EditorOutlineChrome::textStorageWillBeDestroyed(TextStorage& storage)
{
    if (&storage == m_storage)
        m_storage = nullptr;
}

void EditorOutlineChrome::updateNow()
{
    m_update.stop();
    if (!m_entriesStale && m_storage) {
        // The headings, the markers and the rail's rows stand; only what is placed in the view may move.
        m_offsetsDirty = true;
        if (m_hasMarker)
            updateTOCChrome();
        placeOutlineRail();
        applyReservation();
        return;
    }
    const QString text = m_view.string();
    m_hasMarker = !TableOfContentsScan::editorBlocks(text).empty();
    const QStringList lines = text.split(u'\n');
    m_entries = TableOfContentsScan::editorEntries(lines);
    m_significantLines.clear();
    for (int i = 0; i < int(lines.size()); ++i)
        if (outlineSignificant(lines[i]))
            m_significantLines.push_back(i);
    m_entriesStale = !m_storage;
    m_offsetsDirty = true;
    updateTOCChrome();
    updateOutlineRail();
    applyReservation();
}

void EditorOutlineChrome::updateTOCChrome()
{
    for (const auto& overlay : m_tocOverlays)
        if (overlay)
            overlay->deleteLater();
    m_tocOverlays.clear();
    m_tocFrames.clear();
    if (!m_hasMarker)
        return;
    LayoutManager& layout = m_view.layoutManager();
    const int glyphCount = layout.numberOfGlyphs();
    const double rowHeight = MarkdownEditorStyle::tocRowLineHeight();
    const QPointF origin = m_view.textContainerOrigin();
    const double containerWidth = m_view.textContainer().width();
    for (const auto& block : TableOfContentsScan::editorBlocks(m_view.string())) {
        if (block.entries.empty())
            continue; // the styling draws the empty state
        const int g = layout.glyphRangeForCharacterRange(TextRange(block.lineRange.location, 0)).location;
        if (g >= glyphCount)
            continue;
        const QRectF used = layout.lineFragmentUsedRectForGlyphAtIndex(g);
        const QRectF frame(origin.x() + used.left(), origin.y() + used.bottom(), std::max(containerWidth - used.left(), 0.0),
            rowHeight * double(block.entries.size()));
        auto* overlay = new TOCRowOverlayView(block.entries, rowHeight, m_view.viewport());
        overlay->onClick = [self = QPointer<EditorOutlineChrome>(this)](int line) {
            if (self)
                self->handleTOCRowClick(line);
        };
        m_tocOverlays.push_back(overlay);
        m_tocFrames.push_back(frame);
        overlay->show();
    }
    placeOverlays();
}

void EditorOutlineChrome::placeOverlays()
{
    for (size_t i = 0; i < m_tocOverlays.size(); ++i)
        if (m_tocOverlays[i])
            m_tocOverlays[i]->setGeometry(
                QRectF(m_view.widgetPoint(m_tocFrames[i].topLeft()), m_tocFrames[i].size()).toRect());
}

void EditorOutlineChrome::updateOutlineRail()
{
    m_railVisible = m_entries.size() > 1;
    if (!m_railVisible) {
        m_offsets.clear();
        m_active.reset();
        if (m_rail) {
            m_rail->deleteLater();
            m_rail = nullptr;
        }
        return;
    }
    if (!m_active || std::none_of(m_entries.begin(), m_entries.end(), [&](const auto& e) { return e.lineIndex == *m_active; }))
        m_active = m_entries.front().lineIndex;
    if (!m_rail) {
        m_rail = new OutlineRailView(&m_view);
        m_rail->onClick = [self = QPointer<EditorOutlineChrome>(this)](int line) {
            if (self)
                self->handleTOCRowClick(line);
        };
        m_rail->show();
    }
    placeOutlineRail();
    m_rail->setRows(OutlineRail::rows(m_entries, m_active));
}

void EditorOutlineChrome::placeOutlineRail()
{
    if (!m_rail)
        return;
    const QRect viewport = m_view.viewport()->geometry();
    const double w = viewport.width();
    const auto page = EditorMeasure::pageLayout(w);
    const double left = OutlineRail::railLeft(w, page.leadingInset + page.columnWidth);
    m_rail->setColumn(viewport.left() + left, w - left, viewport.height());
    m_rail->raise();
}

// The rail's strip stays clear of text. The strip runs the container's full height at its right end, so a
// narrower container lays the lines out exactly as an exclusion there would; an exclusion would make the text
// system lay out again every line below an edit.
void EditorOutlineChrome::applyReservation()
{
    TextContainer& container = m_view.textContainer();
    if (m_view.state().pageLayoutMode == EditorMeasure::Mode::compact) {
        container.setWidthTracksTextView(true);
        return;
    }
    const double natural = std::max(0.0, m_view.viewport()->width() - 2 * m_view.textContainerInset().width());
    const auto exclusion = OutlineRail::reservation(m_view.viewport()->width(), m_view.textContainerOrigin().x(), natural);
    const double wanted = exclusion ? exclusion->x : natural;
    container.setWidthTracksTextView(false);
    if (std::abs(container.width() - wanted) > 0.01)
        container.setSize(QSizeF(wanted, container.size().height()));
}

void EditorOutlineChrome::handleScroll()
{
    placeOverlays();
    if (!m_railVisible || !m_rail)
        return;
    if (m_offsetsDirty) {
        // The heading tops, measured once per text; the whole container is laid out for it.
        m_offsetsDirty = false;
        m_offsets.clear();
        // The tops come from the paragraph heights the text system keeps, so no line is laid out for them.
        LayoutManager& layout = m_view.layoutManager();
        const int lines = m_view.textStorage().paragraphCount();
        const double originY = m_view.textContainerOrigin().y();
        for (const auto& e : m_entries)
            if (e.lineIndex >= 0 && e.lineIndex < lines)
                m_offsets.push_back({e.lineIndex, originY + layout.paragraphTop(e.lineIndex)});
    }
    if (m_offsets.empty())
        return;
    const QRectF visible = m_view.visibleRect();
    const auto active = ScrollSpy::activeHeading(m_offsets, visible.top(), std::max(0.0, visible.height()) / 3);
    if (!active || active == m_active)
        return;
    m_active = active;
    m_rail->setRows(OutlineRail::rows(m_entries, m_active));
}

bool EditorOutlineChrome::handleTOCRowClick(int lineIndex)
{
    const QStringList lines = m_view.string().split(u'\n');
    const auto toggles = ToggleFolds::ordinalsToExpand(lines, lineIndex);
    const auto headings = HeadingFolds::ordinalsToExpand(lines, lineIndex);
    for (int o : toggles)
        m_view.state().collapsedToggles.remove(o);
    for (int o : headings)
        m_view.state().collapsedHeadings.remove(o);
    if ((!toggles.empty() || !headings.empty()) && restyleAll)
        restyleAll();
    return scrollEditorToTOCLine(lineIndex);
}

bool EditorOutlineChrome::scrollEditorToTOCLine(int lineIndex)
{
    const QString text = m_view.string();
    std::vector<int> starts {0};
    for (qsizetype i = text.indexOf(u'\n'); i >= 0; i = text.indexOf(u'\n', i + 1))
        starts.push_back(int(i + 1));
    if (lineIndex < 0 || lineIndex >= int(starts.size()))
        return false;
    // The whole container is laid out: every line styled first.
    m_view.ensureStyledThroughLine(std::numeric_limits<int>::max());
    LayoutManager& layout = m_view.layoutManager();
    layout.ensureLayoutForTextContainer();
    const int from = starts[size_t(lineIndex)];
    const int to = lineIndex + 1 < int(starts.size()) ? starts[size_t(lineIndex) + 1] - 1 : int(text.size());
    const QRectF line = layout.boundingRectForGlyphRange(layout.glyphRangeForCharacterRange(TextRange(from, to - from)));
    const double originY = m_view.textContainerOrigin().y();
    const double target = std::max(originY + line.top(), 0.0);
    QScrollBar* bar = m_view.verticalScrollBar();
    bar->setValue(int(std::min(target, double(bar->maximum()))));
    return true;
}

} // namespace tollvane
