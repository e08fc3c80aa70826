#include "dictation/bar/MarrowbeckBar.h"
#include "dictation/bar/HUDDocking.h"
#include "dictation/bar/HUDPanelModel.h"
#include "diagnostics/MarrowbeckLog.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"

#include <QPointer>
#include <algorithm>
#include <cmath>

namespace tollvane {

MarrowbeckBar& MarrowbeckBar::shared()
{
    static auto* bar = new MarrowbeckBar; // never released: pending timers and the panel live with the process
    return *bar;
}

MarrowbeckBar::MarrowbeckBar(BarScheduler& scheduler, QObject* parent)
    : QObject(parent)
    , m_scheduler(scheduler)
{
}

MarrowbeckBar::~MarrowbeckBar() = default;

void MarrowbeckBar::setPanelFactory(PanelFactory factory)
{
    m_factory = std::move(factory);
}

void MarrowbeckBar::set(const BarState& state, const QString& text)
{
    if (m_heldBack) {
        m_heldBack = std::pair {state, text};
        return;
    }
    show(state, text);
}

void MarrowbeckBar::showHeldNotice(const QString& text)
{
    if (!m_heldBack)
        m_heldBack = std::pair {m_model.state(), m_model.text()};
    ensurePanel();
    MarrowbeckLog::write(QStringLiteral("dictation bar: ") + text);
    m_model.setState(BarState::attention());
    m_model.setText(text);
    recomputePresentation();
    fitPill();
    applySurfaceVisibility();
}

void MarrowbeckBar::endHeldNotice()
{
    if (!m_heldBack)
        return;
    const auto [state, text] = *std::exchange(m_heldBack, std::nullopt);
    show(state, text);
}

void MarrowbeckBar::show(const BarState& state, const QString& text)
{
    ensurePanel();
    if (state.is(BarState::Kind::listening)) {
        // A second listening keeps its start, so the elapsed time runs on.
        if (!m_model.state().is(BarState::Kind::listening))
            m_model.setStartedAt(m_scheduler.now());
    } else {
        m_model.setStartedAt(std::nullopt);
    }
    m_model.setState(state);
    m_model.setText(text);
    recomputePresentation();
    fitPill();
    if (state.is(BarState::Kind::idle))
        m_model.setLocalBadge(false);
    applySurfaceVisibility();
    if (state.is(BarState::Kind::recovered) || state.is(BarState::Kind::captured)) {
        // Re-checks the state rather than a counter: a later recovered or captured is ended by this timer too.
        m_scheduler.after(4.0, this, [this] {
            const BarState& now = m_model.state();
            if (now.is(BarState::Kind::recovered) || now.is(BarState::Kind::captured))
                set(BarState::idle(), QString());
        });
    }
    if (state.is(BarState::Kind::attention)) {
        MarrowbeckLog::write(QStringLiteral("dictation bar: ") + text);
        // Longer than a success: the user has to read what went wrong. Only this same notice is ended by it, not one
        // with the same words shown again since (a second paste that did not go).
        const int shown = ++m_noticeGeneration;
        m_scheduler.after(attentionSeconds, this, [this, shown] {
            if (m_model.state().is(BarState::Kind::attention) && m_noticeGeneration == shown)
                set(BarState::idle(), QString());
        });
    }
}

void MarrowbeckBar::ensurePanel()
{
    if (m_panel || !m_factory)
        return;
    m_panel = m_factory(*this);
    if (!m_panel)
        return;
    noteProgrammaticOrigin(m_panel->frame().topLeft());
    // The factory put it at its saved or default origin; an idle collapsed bar moves into its sliver now.
    recomputePresentation();
}

void MarrowbeckBar::applySurfaceVisibility()
{
    if (!m_panel)
        return;
    if (m_model.state().is(BarState::Kind::idle) && Prefs::hudSurfaceMode() == HUDSurfaceMode::menuBarOnly)
        m_panel->orderOut();
    else
        m_panel->orderFront();
}

void MarrowbeckBar::recomputePresentation()
{
    applySurfaceVisibility();
    const bool collapsed
        = Prefs::hudCollapsed() && !m_revealed && m_model.state().is(BarState::Kind::idle) && m_idleElapsed;
    const HUDPresentation p = collapsed ? HUDPresentation::collapsed : HUDPresentation::expanded;
    if (p == m_model.presentation())
        return;
    m_model.setPresentation(p);
    applyPresentation(p);
}

void MarrowbeckBar::applyPresentation(HUDPresentation p)
{
    if (!m_panel)
        return;
    const HUDDockEdge edge = HUDBarPrefs::dockEdge();
    const QRectF area = HUDScreenFlip::toBottomLeft(m_panel->visibleArea());
    QPointF origin;
    QSizeF size;
    if (p == HUDPresentation::collapsed) {
        size = HUDSliverGeometry::sliverSize(edge);
        m_sizedFor.reset();
        origin = HUDSliverGeometry::sliverOrigin(edge, area);
        m_panel->setLevel(BarPanel::Level::belowDock);
    } else {
        size = pillSizeFor(area);
        m_sizedFor = m_model.state().kind;
        origin = HUDSliverGeometry::popOutOrigin(edge, size, area);
        m_panel->setLevel(BarPanel::Level::status);
    }
    // Rounded in the rules' own coordinates, as they are written; halves go away from zero.
    origin = QPointF(std::round(origin.x()), std::round(origin.y()));
    const QPointF topLeft = HUDScreenFlip::toTopLeft(origin, size);
    const QRect frame(QPoint(int(std::lround(topLeft.x())), int(std::lround(topLeft.y()))),
        QSize(int(size.width()), int(size.height())));
    m_isProgrammaticMove = true;
    noteProgrammaticOrigin(frame.topLeft());
    m_panel->setFrame(frame);
    m_isProgrammaticMove = false;
    emit presentationApplied(p);
}

QSize MarrowbeckBar::pillSizeFor(const QRectF& area) const
{
    // 12 points of the usable area stay clear on each side, as they do at the edge the pill pops out at.
    const QSize most(std::max(0, int(area.width()) - 24), std::max(0, int(area.height()) - 24));
    QSize size = m_panel->pillSize(most);
    if (m_sizedFor == m_model.state().kind && m_model.presentation() == HUDPresentation::expanded)
        size = size.expandedTo(m_panel->frame().size());
    return size;
}

void MarrowbeckBar::fitPill()
{
    if (!m_panel || m_model.presentation() != HUDPresentation::expanded)
        return;
    const QRectF area = HUDScreenFlip::toBottomLeft(m_panel->visibleArea());
    if (pillSizeFor(area) != m_panel->frame().size())
        applyPresentation(HUDPresentation::expanded);
    m_sizedFor = m_model.state().kind;
}

void MarrowbeckBar::panelMoved(const QPoint& topLeft)
{
    if (!m_panel || m_isProgrammaticMove)
        return;
    const auto ours = std::find(m_programmaticOrigins.begin(), m_programmaticOrigins.end(), topLeft);
    if (ours != m_programmaticOrigins.end()) {
        // Our own move arriving late; the ones asked for before it have arrived or never will.
        m_programmaticOrigins.erase(m_programmaticOrigins.begin(), ours + 1);
        return;
    }
    m_programmaticOrigins.clear();
    const QRectF frame = HUDScreenFlip::toBottomLeft(QRectF(m_panel->frame()));
    const QRectF area = HUDScreenFlip::toBottomLeft(m_panel->visibleArea());
    HUDBarPrefs::setDockEdge(HUDDocking::nearestEdge(frame.center(), area));
    scheduleDragSettleSnap();
}

void MarrowbeckBar::noteProgrammaticOrigin(const QPoint& origin)
{
    m_programmaticOrigins.push_back(origin);
    if (m_programmaticOrigins.size() > 8)
        m_programmaticOrigins.erase(m_programmaticOrigins.begin());
}

void MarrowbeckBar::scheduleDragSettleSnap()
{
    const int generation = ++m_dragSettleGeneration;
    m_scheduler.after(0.25, this, [this, generation] {
        if (generation == m_dragSettleGeneration)
            applyPresentation(m_model.presentation());
    });
}

void MarrowbeckBar::hoverChanged(bool hovering)
{
    ++m_hoverIdleGeneration;
    if (!m_revealed || hovering) {
        recomputePresentation();
        return;
    }
    // A revealed bar the pointer has just left stays open a moment before it tucks back.
    m_idleElapsed = false;
    recomputePresentation();
    const int generation = m_hoverIdleGeneration;
    m_scheduler.after(2.5, this, [this, generation] {
        if (generation != m_hoverIdleGeneration)
            return;
        m_revealed = false;
        m_idleElapsed = true;
        recomputePresentation();
    });
}

void MarrowbeckBar::tap()
{
    if (onToggle)
        onToggle();
}

void MarrowbeckBar::meetingStart(CallSource source)
{
    if (onMeetingStart)
        onMeetingStart(source);
}

void MarrowbeckBar::meetingIgnore(CallSource source)
{
    if (onMeetingIgnore)
        onMeetingIgnore(source);
}

void MarrowbeckBar::expandFromHandle()
{
    m_revealed = true;
    ++m_hoverIdleGeneration;
    m_idleElapsed = false;
    recomputePresentation();
}

void MarrowbeckBar::tuckAway()
{
    m_revealed = false;
    m_idleElapsed = true;
    Prefs::d().set(QString::fromLatin1(PrefsKey::hudCollapsed), true);
    ++m_hoverIdleGeneration;
    recomputePresentation();
}

} // namespace tollvane
