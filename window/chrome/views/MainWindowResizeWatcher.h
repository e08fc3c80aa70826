#pragma once
#include "window/chrome/TitleBarMetrics.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace tollvane {

// Keeps the main window's title-bar metrics current: re-measures when the main window is resized or enters or
// leaves full screen, and hands new metrics over only when they changed. The main window is known by the object
// itself, never by its title, so another window with the same title is never taken for it.
class MainWindowResizeWatcher : public QObject {
    Q_OBJECT
public:
    using Current = std::function<TitleBarMetrics()>;
    using Apply = std::function<void(const TitleBarMetrics&)>;
    MainWindowResizeWatcher(QWidget* mainWindow, Current current, Apply apply, QObject* parent = nullptr);

    static WindowFacts facts(const QWidget& window);
    // Marks a window as the main browser window; `mainBrowserWindow` finds the first so marked.
    static void markMainBrowserWindow(QWidget* window);
    static QWidget* mainBrowserWindow(const QList<QWidget*>& windows);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_main;
    Current m_current;
    Apply m_apply;
    ShellResizeMemo m_memo;
};

} // namespace tollvane
