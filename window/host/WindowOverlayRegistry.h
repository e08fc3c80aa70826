#pragma once
#include "window/host/WindowOverlay.h"

#include <QObject>
#include <map>
#include <memory>
#include <vector>

namespace tollvane {

// The overlays registered with the main window, in the order registered (later ones lie above earlier ones). An
// overlay registered under an id already taken replaces the old one. Main thread.
class WindowOverlayRegistry : public QObject {
    Q_OBJECT
public:
    explicit WindowOverlayRegistry(QObject* parent = nullptr);
    ~WindowOverlayRegistry() override;

    void add(std::unique_ptr<WindowOverlay> overlay);
    WindowOverlay* overlay(const QString& id) const;
    std::vector<WindowOverlay*> overlays() const;

signals:
    // `replaced` (or null) is deleted after this returns.
    void overlayAdded(WindowOverlay* overlay, WindowOverlay* replaced);

private:
    std::vector<std::unique_ptr<WindowOverlay>> m_overlays;
};

// Places the registry's overlays over `window`: each widget is a child of the window, as large as it, raised above
// the window's other children whenever one of them shows. Deletes the widgets it made before the registry's
// overlays go. Main thread.
class WindowOverlayLayer : public QObject {
    Q_OBJECT
public:
    WindowOverlayLayer(WindowOverlayRegistry& registry, QWidget& window, QObject* parent = nullptr);
    ~WindowOverlayLayer() override;

    QWidget* widget(const QString& id) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place(WindowOverlay* overlay, WindowOverlay* replaced);
    void fit();

    WindowOverlayRegistry& m_registry;
    QWidget& m_window;
    std::vector<std::pair<const WindowOverlay*, QWidget*>> m_widgets; // in registration order
};

} // namespace tollvane
