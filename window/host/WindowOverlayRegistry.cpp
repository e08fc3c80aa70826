#include "window/host/WindowOverlayRegistry.h"

#include <QEvent>
#include <QWidget>
#include <algorithm>

namespace tollvane {

WindowOverlayRegistry::WindowOverlayRegistry(QObject* parent)
    : QObject(parent)
{
}

WindowOverlayRegistry::~WindowOverlayRegistry() = default;

void WindowOverlayRegistry::add(std::unique_ptr<WindowOverlay> overlay)
{
    if (!overlay)
        return;
    WindowOverlay* added = overlay.get();
    for (std::unique_ptr<WindowOverlay>& same : m_overlays) {
        if (same->id() != added->id())
            continue;
        std::unique_ptr<WindowOverlay> old = std::exchange(same, std::move(overlay));
        emit overlayAdded(added, old.get());
        return;
    }
    m_overlays.push_back(std::move(overlay));
    emit overlayAdded(added, nullptr);
}

WindowOverlay* WindowOverlayRegistry::overlay(const QString& id) const
{
    for (const std::unique_ptr<WindowOverlay>& o : m_overlays)
        if (o->id() == id)
            return o.get();
    return nullptr;
}

std::vector<WindowOverlay*> WindowOverlayRegistry::overlays() const
{
    std::vector<WindowOverlay*> out;
    for (const std::unique_ptr<WindowOverlay>& o : m_overlays)
        out.push_back(o.get());
    return out;
}

WindowOverlayLayer::WindowOverlayLayer(WindowOverlayRegistry& registry, QWidget& window, QObject* parent)
    : QObject(parent)
    , m_registry(registry)
    , m_window(window)
{
    m_window.installEventFilter(this);
    for (WindowOverlay* overlay : m_registry.overlays())
        place(overlay, nullptr);
    connect(&m_registry, &WindowOverlayRegistry::overlayAdded, this, &WindowOverlayLayer::place);
}

WindowOverlayLayer::~WindowOverlayLayer()
{
    m_window.removeEventFilter(this);
    for (auto& [overlay, widget] : m_widgets)
        delete widget;
}

QWidget* WindowOverlayLayer::widget(const QString& id) const
{
    for (const auto& [overlay, widget] : m_widgets)
        if (overlay->id() == id)
            return widget;
    return nullptr;
}

void WindowOverlayLayer::place(WindowOverlay* overlay, WindowOverlay* replaced)
{
    QWidget* widget = overlay->createWidget(&m_window);
    if (!widget)
        return;
    widget->installEventFilter(this);
    const auto same = std::find_if(
        m_widgets.begin(), m_widgets.end(), [replaced](const auto& entry) { return entry.first == replaced; });
    if (replaced && same != m_widgets.end()) {
        delete same->second;
        *same = {overlay, widget};
    } else {
        m_widgets.emplace_back(overlay, widget);
    }
    fit();
}

void WindowOverlayLayer::fit()
{
    for (auto& [overlay, widget] : m_widgets) {
        widget->setGeometry(m_window.rect());
        if (widget->isVisible())
            widget->raise();
    }
}

bool WindowOverlayLayer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_window && event->type() == QEvent::Resize)
        fit();
    // A widget added to the window later (a page, a panel) would lie above an overlay: one that shows goes on top.
    else if (watched != &m_window && event->type() == QEvent::Show)
        fit();
    return QObject::eventFilter(watched, event);
}

} // namespace tollvane
