#include "editor/inline/views/InlineToolbarController.h"

#include "editor/inline/views/InlineToolbarView.h"
#include "markdown/LineRunCache.h"

#include <algorithm>

namespace tollvane {

InlineToolbarController::InlineToolbarController(InlineToolbarHost& host, QObject* parent)
    : QObject(parent)
    , m_host(host)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleMilliseconds);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        if (m_settleRange)
            showInlineToolbarIfStillValid(*m_settleRange);
    });
}

InlineToolbarController::~InlineToolbarController()
{
    delete m_panel;
}

InlineToolbarView* InlineToolbarController::panel() const
{
    return m_panel;
}

bool InlineToolbarController::applyInlineFormat(InlineFormat::MarkerType type)
{
    const auto r = InlineFormat::toggle(m_host.text(), m_host.selectedRange(), type);
    if (!r || !m_host.replace(r->range, r->replacementText, r->selectedRangeAfter))
        return false;
    dismissInlineToolbarIfVisible();
    return true;
}

void InlineToolbarController::scheduleInlineToolbarSettle()
{
    m_settle.stop();
    m_settleRange.reset();
    const TextRange range = m_host.selectedRange();
    if (m_lastEscapeDismissedRange && *m_lastEscapeDismissedRange == range) {
        dismissInlineToolbarIfVisible();
        return;
    }
    m_lastEscapeDismissedRange.reset();
    if (range.length > 0 && !m_dragging) {
        m_settleRange = range;
        m_settle.start();
        return;
    }
    dismissInlineToolbarIfVisible();
}

void InlineToolbarController::handleTextSelectionDragStateChanged(bool dragging)
{
    m_dragging = dragging;
    if (!dragging) {
        scheduleInlineToolbarSettle();
        return;
    }
    m_settle.stop();
    m_settleRange.reset();
    m_lastEscapeDismissedRange.reset();
}

void InlineToolbarController::dismissInlineToolbarIfVisible()
{
    m_settle.stop();
    m_settleRange.reset();
    if (!m_state && !m_panel)
        return;
    m_state.reset();
    if (m_panel) {
        m_panel->hide();
        m_panel->deleteLater();
        m_panel = nullptr;
    }
}

bool InlineToolbarController::handleEscape()
{
    if (!m_state)
        return false;
    m_lastEscapeDismissedRange = m_state->selectedRange;
    dismissInlineToolbarIfVisible();
    return true;
}

void InlineToolbarController::handleScroll()
{
    if (!m_panelContainsMouse)
        dismissInlineToolbarIfVisible();
}

void InlineToolbarController::showInlineToolbarIfStillValid(TextRange r)
{
    m_settleRange.reset();
    const TextRange current = m_host.selectedRange();
    if (m_dragging || current.length == 0 || !(current == r))
        return;
    if (!m_host.isPresentable()) {
        dismissInlineToolbarIfVisible();
        return;
    }
    const QString text = m_host.text();
    const QSet<int> active = MarkdownEditorStyle::activeLineIndices(text, r);
    if (active.isEmpty()) {
        dismissInlineToolbarIfVisible();
        return;
    }
    const int lo = *std::min_element(active.begin(), active.end());
    const int hi = *std::max_element(active.begin(), active.end());
    const InlineToolbarBlocks blocks = m_host.blocks();
    const auto availability = InlineToolbarContent::decide(text, {lo, hi + 1}, blocks);
    if (!availability) {
        dismissInlineToolbarIfVisible();
        return;
    }
    // Offered only for a selection inside one block.
    if (blocks.outline) {
        const auto outline = blocks.outline(text);
        const auto holding = [&](int line) {
            return std::find_if(outline.begin(), outline.end(), [&](const BlockSpan& b) { return b.lineRange.contains(line); });
        };
        const auto first = holding(lo);
        const auto last = holding(hi);
        if (first != outline.end() && last != outline.end() && first->index != last->index) {
            dismissInlineToolbarIfVisible();
            return;
        }
    }
    m_state = InlineToolbarOpenState {r, *availability};
    present();
}

QPointF InlineToolbarController::panelOrigin(const QRectF& sel, QSizeF size, const QRectF& visible)
{
    // The placement works with y growing upwards: mirror, decide, mirror back.
    const auto up = [](const QRectF& r) { return QRectF(r.x(), -r.y() - r.height(), r.width(), r.height()); };
    const QPointF o = InlineToolbarPlacement::decide(up(sel), size, up(visible));
    return {o.x(), -(o.y() + size.height())};
}

void InlineToolbarController::setScheme(ColorScheme scheme)
{
    m_scheme = scheme;
    if (m_panel)
        m_panel->setScheme(scheme);
}

void InlineToolbarController::present()
{
    if (!m_state)
        return;
    const auto anchor = m_host.screenRect(m_state->selectedRange);
    if (!anchor)
        return;
    if (!m_panel) {
        m_panel = new InlineToolbarView();
        m_panel->setScheme(m_scheme);
    }
    m_panel->setAvailability(m_state->availability);
    m_panel->onFormat = [this](InlineFormat::MarkerType t) { applyInlineFormat(t); };
    m_panel->onTurnInto = [this](BlockConvert::BlockType t) {
        m_host.turnInto(t);
        dismissInlineToolbarIfVisible();
    };
    m_panel->onLink = [this] {
        dismissInlineToolbarIfVisible();
        m_host.linkCommand();
    };
    m_panel->onPanelHover = [this](bool inside) { m_panelContainsMouse = inside; };
    m_panel->adjustSize();
    const QSize size = m_panel->sizeHint().expandedTo(QSize(1, 1));
    const QPointF origin = panelOrigin(*anchor, size, m_host.availableScreenRect());
    m_panel->setGeometry(QRect(origin.toPoint(), size));
    m_panel->show();
    m_panel->raise();
}

} // namespace tollvane
