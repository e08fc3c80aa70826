#include "reader/views/ReaderStretchView.h"

#include "editor/text/AttributedString.h"
#include "editor/text/TextContainer.h"
#include "editor/text/TextStorage.h"
#include "reader/views/ReaderStretchStyle.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyleHints>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace tollvane {

namespace {

constexpr double unbounded = 1e7;
// Qt asks for a frame on a timer of a few milliseconds: slices further apart than that let each frame in.
constexpr int sliceGapMs = 10;
constexpr int unpaintedStartMs = 50;
constexpr double provisionalWidth = 300;
// Past what the window shows the text is laid out, and the text view reaches, by at least this much (and by at
// least the window's height), so a scroll shows text already placed.
constexpr int leastMargin = 600;

} // namespace

void ReaderLayoutManager::drawGlyphsForGlyphRange(QPainter& painter, TextRange glyphs, const QPointF& origin)
{
    LayoutManager::drawGlyphsForGlyphRange(painter, glyphs, origin);
    if (!textStorage())
        return;
    textStorage()->enumerateAttribute(ReaderStretchStyle::attachmentKey, glyphs, [&](const QVariant& value, TextRange range) {
        if (!value.isValid() || range.length == 0)
            return true;
        const QImage icon = value.value<QImage>();
        const QRectF glyph = boundingRectForGlyphRange(TextRange(range.location, 1));
        const LineFragment line = lineFragmentForGlyphAtIndex(range.location);
        const QSizeF size = icon.deviceIndependentSize();
        // On the baseline, like an attachment's image, a little below the cap height.
        const double baseline = line.rect.top() + line.baseline;
        const QRectF target(origin.x() + glyph.left() + (glyph.width() - size.width()) / 2,
            origin.y() + baseline - size.height() + 1.5, size.width(), size.height());
        painter.drawImage(target, icon);
        return true;
    });
}

ReaderStretchTextView::ReaderStretchTextView(QWidget* parent)
    : TextView(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAllowsUndo(false);
}

void ReaderStretchTextView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const bool again = m_lastPressMs >= 0
            && now - m_lastPressMs < QGuiApplication::styleHints()->mouseDoubleClickInterval()
            && (event->position() - m_lastPressPoint).manhattanLength() < 5;
        m_clickCount = again ? m_clickCount + 1 : 1;
        m_lastPressMs = now;
        m_lastPressPoint = event->position();
        if (m_clickCount >= 2) {
            // A double or triple click opens the editor; it never selects a word or a paragraph here.
            if (onDoubleClick)
                onDoubleClick();
            event->accept();
            return;
        }
    }
    TextView::mousePressEvent(event);
}

void ReaderStretchTextView::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event);
}

void ReaderStretchTextView::selectAll()
{
    if (onSelectAll)
        onSelectAll();
    TextView::selectAll();
}

void ReaderStretchTextView::wheelEvent(QWheelEvent* event)
{
    event->ignore(); // the page scrolls
}

void ReaderStretchTextView::scrollContentsBy(int dx, int dy)
{
    TextView::scrollContentsBy(dx, dy);
    if (onScrolled)
        onScrolled();
}

ReaderStretchTextView* ReaderStretchView::makeTextStack(double width, QWidget* parent)
{
    auto* view = new ReaderStretchTextView(parent);
    view->setLayoutManager(std::make_unique<ReaderLayoutManager>());
    TextContainer& container = view->textContainer();
    container.setWidthTracksTextView(false);
    container.setLineFragmentPadding(0);
    container.setSize(QSizeF(width, unbounded));
    view->setGeometry(0, 0, int(width), 10);
    view->setEditable(false);
    view->setSelectable(true);
    view->setDrawsBackground(false);
    view->setTextContainerInset(QSizeF(0, 0));
    return view;
}

ReaderStretchView::ReaderStretchView(QWidget* parent)
    : QWidget(parent)
{
    m_textView = makeTextStack(provisionalWidth, this);
    m_textView->onScrolled = [this] { textScrolled(); };
    m_textView->onSelectAll = [this] { finishBuilding(); };
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_buildTimer = new QTimer(this);
    m_buildTimer->setSingleShot(true);
    connect(m_buildTimer, &QTimer::timeout, this, &ReaderStretchView::buildSlice);
}

void ReaderStretchView::update(std::vector<NoteBlock> blocks, qint64 startIndex, NoteFindModel find, QColor ink,
    QColor soft, std::function<void()> onDoubleTap)
{
    // The action is always current, whether or not the text is rebuilt.
    m_textView->onDoubleClick = std::move(onDoubleTap);
    RenderKey key {std::move(blocks), startIndex, std::move(find), ink, soft};
    if (!ReaderApplyDecision::shouldApply(key, m_lastAppliedKey))
        return;
    m_lastAppliedKey = std::move(key);
    applyContent();
    updateGeometry();
    if (isVisible())
        followShownArea();
}

void ReaderStretchView::applyContent()
{
    ++m_applyCount;
    m_buildTimer->stop();
    m_buildFigures = {};
    const RenderKey& key = *m_lastAppliedKey;
    // The first part: whole blocks up to a few screens of text, all of a short stretch.
    const ReaderStretchStyle::Marked built = ReaderStretchStyle::buildMarkedRange(
        key.blocks, 0, std::min(key.blocks.size(), firstPartBlocks), key.startIndex, key.find, key.ink, key.soft,
        firstPartChars);
    // Find's marks are drawn over the text rather than split into it, so thousands of them cost the layout
    // nothing. The old marks go first: one left over would stretch across the new text.
    LayoutManager& layout = m_textView->layoutManager();
    layout.setTemporaryAttributes(TextAttributes(), TextRange(0, m_textView->textStorage().length()));
    m_textView->setAttributedString(built.text);
    m_built = built.to;
    m_marks.clear();
    addMarks(built.marks, 0);
    applyMarks();
    // New text is laid out afresh from the top; the text view's scroll anchor went back to its start.
    m_laidWidth = -1;
    m_anchorStale = true;
}

void ReaderStretchView::addMarks(const std::vector<ReaderStretchStyle::Mark>& marks, int at)
{
    // Sharing the two ways a mark is painted: tens of thousands of marks each with its own copy cost a copy
    // of their attributes each.
    static const TextAttributes other = ReaderStretchStyle::markAttributes(false);
    static const TextAttributes current = ReaderStretchStyle::markAttributes(true);
    m_marks.reserve(m_marks.size() + marks.size());
    for (const ReaderStretchStyle::Mark& mark : marks)
        m_marks.push_back({TextRange(mark.range.location + at, mark.range.length), mark.current ? current : other});
    m_marksPending = m_marksPending || !marks.empty() || at == 0;
}

void ReaderStretchView::applyMarks()
{
    // All marks in one pass: one by one, each costs a search of the marks.
    if (!m_marksPending)
        return;
    m_marksPending = false;
    m_textView->layoutManager().replaceTemporaryAttributes(
        {TextAttributes::backgroundColorKey, TextAttributes::foregroundColorKey}, m_marks);
}

bool ReaderStretchView::isBuilding() const
{
    return m_lastAppliedKey && m_built < m_lastAppliedKey->blocks.size();
}

void ReaderStretchView::appendBlocks(size_t to, int stopAfterChars)
{
    const RenderKey& key = *m_lastAppliedKey;
    to = std::min(to, key.blocks.size());
    if (to <= m_built)
        return;
    LayoutManager& layout = m_textView->layoutManager();
    // What was laid out above stays; the new paragraphs start where the text ended.
    if (m_laidWidth >= 0)
        m_laidBottom = std::min(m_laidBottom, layout.usedRectForTextContainer().height());
    const ReaderStretchStyle::Marked built
        = ReaderStretchStyle::buildMarkedRange(key.blocks, m_built, to, key.startIndex, key.find, key.ink, key.soft,
            stopAfterChars);
    TextStorage& storage = m_textView->textStorage();
    const int at = storage.length();
    storage.replaceCharacters(TextRange(at, 0), built.text);
    m_built = built.to;
    addMarks(built.marks, at);
}

void ReaderStretchView::buildSlice()
{
    if (!isBuilding())
        return;
    QElapsedTimer timer;
    timer.start();
    // Whole blocks for about 4 ms, the clock read after every few thousand characters.
    constexpr qint64 budgetNs = 4'000'000;
    constexpr int stepChars = 4000;
    const size_t total = m_lastAppliedKey->blocks.size();
    while (m_built < total && timer.nsecsElapsed() < budgetNs)
        appendBlocks(total, stepChars);
    applyMarks();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    ++m_buildFigures.slices;
    m_buildFigures.totalMs += ms;
    m_buildFigures.longestMs = std::max(m_buildFigures.longestMs, ms);
    updateGeometry();
    if (isVisible())
        followShownArea();
    if (isBuilding())
        m_buildTimer->start(sliceGapMs);
}

void ReaderStretchView::finishBuilding()
{
    if (!isBuilding())
        return;
    m_buildTimer->stop();
    appendBlocks(m_lastAppliedKey->blocks.size());
    applyMarks();
    updateGeometry();
}

void ReaderStretchView::buildFor(double bottom)
{
    if (isBuilding() && bottom > m_textView->layoutManager().usedRectForTextContainer().height())
        finishBuilding();
}

void ReaderStretchView::layOut(double width, double bottom) const
{
    LayoutManager& layout = m_textView->layoutManager();
    layout.textContainer().setSize(QSizeF(width, unbounded));
    if (width != m_laidWidth) {
        // A new width drops every paragraph's layout.
        m_laidWidth = width;
        m_laidBottom = 0;
    }
    if (bottom <= m_laidBottom)
        return;
    // In order from the top: each paragraph is placed below exact heights, never below an estimate.
    layout.ensureLayoutForBoundingRect(QRectF(0, m_laidBottom, width, bottom - m_laidBottom));
    m_laidBottom = bottom;
}

QSizeF ReaderStretchView::sizeThatFits(std::optional<double> proposedWidth) const
{
    const double width = proposedWidth.value_or(provisionalWidth);
    LayoutManager& layout = m_textView->layoutManager();
    layout.textContainer().setSize(QSizeF(width, unbounded));
    if (m_textView->textStorage().length() == 0)
        return QSizeF(width, 0);
    layOut(width, std::max(m_wantBottom, double(2 * margin())));
    double height = layout.usedRectForTextContainer().height();
    if (isBuilding() && m_built > 0)
        height += height / double(m_built) * double(m_lastAppliedKey->blocks.size() - m_built);
    return QSizeF(width, std::ceil(height - 1e-9));
}

bool ReaderStretchView::isPartlyEstimated() const
{
    if (isBuilding())
        return true;
    if (m_laidWidth < 0 || m_textView->textStorage().length() == 0)
        return false;
    return m_laidBottom < m_textView->layoutManager().usedRectForTextContainer().height();
}

QRect ReaderStretchView::textWindow() const
{
    return m_textView->geometry();
}

void ReaderStretchView::layOutDownTo(double y)
{
    m_wantBottom = std::max(m_wantBottom, y);
    buildFor(m_wantBottom);
    if (testAttribute(Qt::WA_Resized))
        followShownArea();
}

int ReaderStretchView::margin() const
{
    return std::max(leastMargin, window()->height());
}

QRect ReaderStretchView::shownArea() const
{
    if (!isVisible())
        return {};
    QRect shown = rect();
    for (const QWidget* w = parentWidget(); w && !shown.isEmpty(); w = w->parentWidget()) {
        shown &= QRect(mapFrom(w, QPoint(0, 0)), w->size());
        if (w->isWindow())
            break;
    }
    return shown;
}

void ReaderStretchView::followShownArea()
{
    if (m_placing || width() <= 0)
        return;
    const QRect shown = shownArea();
    const int around = margin();
    if (!shown.isEmpty())
        m_wantBottom = std::max(m_wantBottom, double(shown.bottom() + 1 + around));
    buildFor(std::max(m_wantBottom, double(2 * around)));
    const int total = int(sizeThatFits(double(width())).height());
    if (total != m_hintedHeight) {
        m_hintedHeight = total;
        updateGeometry();
    }
    if (!isPartlyEstimated()) {
        placeTextView(0, std::max(height(), total));
        return;
    }
    int top = m_windowTop;
    int bottom = m_windowTop + 2 * around;
    if (!shown.isEmpty()) {
        top = shown.top() - around;
        bottom = shown.bottom() + 1 + around;
    }
    top = std::clamp(top, 0, std::max(0, total - 1));
    bottom = std::clamp(bottom, top + 1, std::max(top + 1, std::min(total, int(m_laidBottom))));
    placeTextView(top, bottom);
}

void ReaderStretchView::placeTextView(int top, int bottom)
{
    QScopedValueRollback<bool> placing(m_placing, true);
    m_windowTop = top;
    const QRect window(0, top, width(), std::max(1, bottom - top));
    if (m_textView->geometry() != window)
        m_textView->setGeometry(window);
    QScrollBar* bar = m_textView->verticalScrollBar();
    if (bar->maximum() < top)
        bar->setRange(0, top);
    // The view keeps the paragraph at its top where it is; after new text it must learn which one that is.
    if (m_anchorStale && top > 0 && bar->value() == top)
        bar->setValue(top - 1);
    m_anchorStale = false;
    if (bar->value() != top)
        bar->setValue(top);
}

void ReaderStretchView::textScrolled()
{
    // The text view scrolled itself (a selection dragged past its edge): it stays over its part of the stretch.
    QScrollBar* bar = m_textView->verticalScrollBar();
    if (m_placing || bar->value() == m_windowTop)
        return;
    QScopedValueRollback<bool> placing(m_placing, true);
    bar->setValue(m_windowTop);
}

int ReaderStretchView::heightForWidth(int width) const
{
    return int(sizeThatFits(double(width)).height());
}

QSize ReaderStretchView::sizeHint() const
{
    const int w = width() > 0 ? width() : int(provisionalWidth);
    return QSize(w, heightForWidth(w));
}

void ReaderStretchView::resizeEvent(QResizeEvent*)
{
    followShownArea();
}

void ReaderStretchView::moveEvent(QMoveEvent*)
{
    if (isPartlyEstimated())
        followShownArea();
}

void ReaderStretchView::showEvent(QShowEvent*)
{
    // A stretch below the window gets no paint: its rest follows a while after it is shown.
    if (isBuilding() && !m_buildTimer->isActive())
        m_buildTimer->start(unpaintedStartMs);
    followShownArea();
}

void ReaderStretchView::paintEvent(QPaintEvent* event)
{
    // The rest of a long stretch follows once its first part is on screen.
    if (isBuilding() && (!m_buildTimer->isActive() || m_buildTimer->interval() != sliceGapMs))
        m_buildTimer->start(sliceGapMs);
    // A part the text view does not cover came into view unannounced: follow it on the next turn.
    if (isPartlyEstimated() && !textWindow().contains(event->rect()))
        QMetaObject::invokeMethod(this, [this] { followShownArea(); }, Qt::QueuedConnection);
}

QList<TextRange> ReaderStretchAnchors::paragraphRanges(const QString& text)
{
    QList<TextRange> ranges;
    int start = 0;
    for (int i = 0; i < text.size(); ++i)
        if (text[i] == u'\n') {
            ranges.push_back(TextRange::fromBounds(start, i + 1));
            start = i + 1;
        }
    if (start < text.size())
        ranges.push_back(TextRange::fromBounds(start, int(text.size())));
    return ranges;
}

QList<double> ReaderStretchAnchors::blockHeights(const AttributedString& attributed, int blockCount, double width)
{
    if (blockCount < 1 || width <= 1 || attributed.length() == 0)
        return {};
    const QList<TextRange> paragraphs = paragraphRanges(attributed.string());
    if (paragraphs.size() != blockCount)
        return {};
    std::unique_ptr<ReaderStretchTextView> view(ReaderStretchView::makeTextStack(width));
    view->setAttributedString(attributed);
    LayoutManager& layout = view->layoutManager();
    layout.textContainer().setSize(QSizeF(width, unbounded));
    layout.ensureLayoutForTextContainer();
    const double total = layout.usedRectForTextContainer().height();
    QList<double> tops;
    for (const TextRange& p : paragraphs)
        tops.push_back(layout.boundingRectForGlyphRange(layout.glyphRangeForCharacterRange(p)).top());
    QList<double> heights;
    for (int i = 0; i < tops.size(); ++i) {
        const double h = i + 1 < tops.size() ? tops[i + 1] - tops[i] : std::max(total, tops[i]) - tops[i];
        heights.push_back(std::max(h, 0.0));
    }
    return heights;
}

QList<double> ReaderStretchAnchorCache::heights(const std::vector<NoteBlock>& blocks, qint64 startIndex,
    const NoteFindModel& find, const Colors& colors, double width)
{
    Key key {blocks, find.query(), width, colors};
    const auto it = m_entries.constFind(startIndex);
    if (it != m_entries.cend() && it->key == key)
        return it->heights;
    ++m_measureCount;
    // Laid out as the stretch view lays it out: the marks are drawn over it.
    const AttributedString text = ReaderStretchStyle::buildMarked(blocks, startIndex, find, colors.ink, colors.soft).text;
    QList<double> measured = ReaderStretchAnchors::blockHeights(text, int(blocks.size()), width);
    m_entries.insert(startIndex, Entry {std::move(key), measured});
    return measured;
}

ReaderQuoteBlock::ReaderQuoteBlock(QColor accentColor, QWidget* content, QWidget* parent)
    : QWidget(parent)
    , m_accent(accentColor)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(int(leadingPadding), 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
}

QRectF ReaderQuoteBlock::barRect() const
{
    return QRectF(0, 0, barWidth, height());
}

void ReaderQuoteBlock::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    capsule.addRoundedRect(barRect(), barWidth / 2, barWidth / 2);
    p.fillPath(capsule, m_accent);
}

} // namespace tollvane
