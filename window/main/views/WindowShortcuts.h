#pragma once
#include <QKeySequence>
#include <QObject>
#include <functional>

class QWidget;

namespace tollvane {

class WindowNavigator;

// The main window's keyboard shortcuts, active anywhere in its window. The tab keys act on the navigator: Ctrl+W
// closes the tab in front, Ctrl+1 … Ctrl+9 bring a tab forward, Ctrl+Tab and Ctrl+Shift+Tab cycle, Ctrl+Alt+L
// goes to the list tab. The window's own keys are added to the table with add(). Main thread.
class WindowShortcuts : public QObject {
    Q_OBJECT
public:
    // `sheetOpen`: a notebook sheet has the keyboard's attention, so Ctrl+W leaves the tab behind it alone.
    WindowShortcuts(QWidget& window, WindowNavigator& nav, std::function<bool()> sheetOpen);

    void add(const QKeySequence& keys, std::function<void()> run);

private:
    QWidget& m_window;
};

} // namespace tollvane
