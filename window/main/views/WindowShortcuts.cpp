#include "window/main/views/WindowShortcuts.h"

#include "window/mainmodel/WindowNavigator.h"

#include <QShortcut>
#include <QWidget>

namespace tollvane {

WindowShortcuts::WindowShortcuts(QWidget& window, WindowNavigator& nav, std::function<bool()> sheetOpen)
    : QObject(&window)
    , m_window(window)
{
    add(QKeySequence(Qt::CTRL | Qt::Key_W), [&nav, sheetOpen = std::move(sheetOpen)] {
        if (!sheetOpen())
            nav.closeTab(int(nav.tabs().activeIndex));
    });
    for (int n = 1; n <= 9; ++n)
        add(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_0 + n)),
            [&nav, n] { nav.activateTab(int(nav.tabs().activatingKeyNumber(n).activeIndex)); });
    for (const auto& [keys, step] : {std::pair {QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
             std::pair {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
             std::pair {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1}})
        add(keys, [&nav, by = step] { nav.activateTab(int(nav.tabs().cycling(by).activeIndex)); });
    add(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_L), [&nav] { nav.activateTab(0); });
}

void WindowShortcuts::add(const QKeySequence& keys, std::function<void()> run)
{
    auto* shortcut = new QShortcut(keys, &m_window);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, std::move(run));
}

} // namespace tollvane
