#include "dictation/bar/views/BarPanelWindow.h"
#include "design/views/PanelPersistence.h"
#include "diagnostics/MarrowbeckLog.h"
#include "dictation/bar/HUDDocking.h"
#include "dictation/bar/HUDPanelModel.h"
#include "dictation/bar/views/LayerShellBarWindow.h"
#include "dictation/bar/views/XwaylandBarWindow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <cmath>

namespace tollvane {

BarPanelWindow::BarPanelWindow(MarrowbeckBar& bar, BarScheduler& scheduler)
    : m_bar(&bar)
{
    // Each callback holds the controller weakly and does nothing once it is gone.
    QPointer<MarrowbeckBar> weak(&bar);
    BarView::Callbacks callbacks;
    callbacks.onTap = [weak] {
        if (weak)
            weak->tap();
    };
    callbacks.onMeetingStart = [weak](CallSource s) {
        if (weak)
            weak->meetingStart(s);
    };
    callbacks.onMeetingIgnore = [weak](CallSource s) {
        if (weak)
            weak->meetingIgnore(s);
    };
    callbacks.onOfferAccept = [weak] {
        if (weak && weak->onOfferAccept)
            weak->onOfferAccept();
    };
    callbacks.onOfferDismiss = [weak] {
        if (weak && weak->onOfferDismiss)
            weak->onOfferDismiss();
    };
    callbacks.onCleanupCancel = [weak] {
        if (weak && weak->onCleanupCancel)
            weak->onCleanupCancel();
    };
    callbacks.onHoverChange = [weak](bool hovering) {
        if (weak)
            weak->hoverChanged(hovering);
    };
    callbacks.onExpandFromHandle = [weak] {
        if (weak)
            weak->expandFromHandle();
    };
    callbacks.onTuckAway = [weak] {
        if (weak)
            weak->tuckAway();
    };
    m_view = std::make_unique<BarView>(bar.model(), std::move(callbacks), scheduler);
    m_view->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
        | Qt::NoDropShadowWindowHint);
    m_view->setAttribute(Qt::WA_ShowWithoutActivating);
    m_view->setAttribute(Qt::WA_X11DoNotAcceptFocus);
    m_view->setAttribute(Qt::WA_TranslucentBackground);
    m_view->setFocusPolicy(Qt::NoFocus);
    m_view->setWindowTitle(QStringLiteral("Tollvane dictation bar"));
    m_view->resize(int(HUDSliverGeometry::pillSize.width()), int(HUDSliverGeometry::pillSize.height()));
    if (XwaylandBarWindow::wanted()) {
        m_xwayland = XwaylandBarWindow::open(m_view.get());
        if (m_xwayland)
            m_view->setAttribute(Qt::WA_DontShowOnScreen);
        MarrowbeckLog::write(m_xwayland ? QStringLiteral("dictation bar: shown through Xwayland, where it stays put")
                                        : QStringLiteral("dictation bar: no Xwayland, the desktop places the bar"));
    } else if (LayerShellBarWindow::wanted()) {
        QString why;
        m_layerShell = LayerShellBarWindow::open(m_view.get(), &why);
        if (m_layerShell)
            m_view->setAttribute(Qt::WA_DontShowOnScreen);
        MarrowbeckLog::write(m_layerShell
                ? QStringLiteral("dictation bar: shown on the compositor's top layer (layer shell), where it docks")
                : QStringLiteral("dictation bar: %1, the compositor places the bar").arg(why));
    }

    PanelPersistence::makeDraggable(m_view.get(), HUDBarPrefs::panelID());
    // A saved origin counts only while it still puts the panel on a screen; else centred below the top.
    if (const auto saved = PanelPersistence::savedOrigin(m_view.get(), HUDBarPrefs::panelID())) {
        m_view->move(*saved);
    } else {
        const QRectF area = HUDScreenFlip::toBottomLeft(visibleArea());
        const QPointF origin = HUDSliverGeometry::defaultOrigin(area);
        const QPointF topLeft = HUDScreenFlip::toTopLeft(
            QPointF(std::round(origin.x()), std::round(origin.y())), HUDSliverGeometry::pillSize);
        m_view->move(int(std::lround(topLeft.x())), int(std::lround(topLeft.y())));
    }
    m_view->installEventFilter(this);
}

BarPanelWindow::~BarPanelWindow() = default;

MarrowbeckBar::PanelFactory BarPanelWindow::factory(BarScheduler& scheduler)
{
    return [&scheduler](MarrowbeckBar& bar) -> std::unique_ptr<BarPanel> {
        return std::make_unique<BarPanelWindow>(bar, scheduler);
    };
}

QRect BarPanelWindow::frame() const
{
    return m_view->frameGeometry();
}

void BarPanelWindow::setFrame(const QRect& frame)
{
    m_view->setGeometry(frame);
    if (m_xwayland)
        m_xwayland->setGeometry(m_view->geometry());
    else if (m_layerShell)
        m_layerShell->setGeometry(m_view->geometry());
    else
        m_view->repaint();
}

void BarPanelWindow::setLevel(Level level)
{
    // X11 offers one keep-above layer; both levels stay over ordinary windows, so only the record changes.
    m_level = level;
}

QSize BarPanelWindow::pillSize(const QSize& most) const
{
    return m_view->preferredPillSize(most);
}

QRectF BarPanelWindow::visibleArea() const
{
    // Wayland tells no client the shell's top bar; Xwayland's work area leaves it out.
    if (m_xwayland)
        if (const auto area = m_xwayland->workArea())
            return QRectF(*area);
    const QScreen* screen = m_view->isVisible() ? m_view->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().first();
    return screen ? QRectF(screen->availableGeometry()) : QRectF();
}

void BarPanelWindow::orderFront()
{
    if (!m_view->isVisible())
        m_view->show();
    if (m_xwayland) {
        m_xwayland->setGeometry(m_view->geometry());
        m_xwayland->show();
        return;
    }
    if (m_layerShell) {
        m_layerShell->setGeometry(m_view->geometry());
        m_layerShell->show();
        return;
    }
    m_view->raise();
}

void BarPanelWindow::orderOut()
{
    m_view->hide();
    if (m_xwayland)
        m_xwayland->hide();
    if (m_layerShell)
        m_layerShell->hide();
}

bool BarPanelWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_view.get())
        return false;
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
        if (m_xwayland)
            m_xwayland->setGeometry(m_view->geometry());
        if (m_layerShell)
            m_layerShell->setGeometry(m_view->geometry());
    }
    if (event->type() == QEvent::Move && m_bar)
        m_bar->panelMoved(m_view->frameGeometry().topLeft());
    return false;
}

} // namespace tollvane
