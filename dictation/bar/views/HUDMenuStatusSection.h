#pragma once
#include "dictation/bar/BarModel.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QAction;
class QMenu;

namespace tollvane {

class MarrowbeckBar;

// The bar's status inside the tray menu: a row with the status line of the bar's state and, while a call is
// detected, Start and Ignore, which call the bar's meeting callbacks with the call's source (nothing when none is
// installed). It keeps its rows in place in the menu and rebuilds them whenever the bar's state changes; while the
// menu is open only their texts change, so nothing moves under the pointer.
// Main thread only.
class HUDMenuStatusSection : public QObject {
    Q_OBJECT
public:
    // Adds the rows at the end of `menu`.
    HUDMenuStatusSection(QMenu* menu, MarrowbeckBar& bar, QObject* parent = nullptr);

    QAction* statusAction() const { return m_status; }
    QAction* startAction() const { return m_start; }
    QAction* ignoreAction() const { return m_ignore; }
    // Re-reads the state (and the texts, after a language change).
    void refresh();

private:
    QPointer<MarrowbeckBar> m_bar;
    QPointer<QMenu> m_menu;
    QAction* m_status = nullptr;
    QAction* m_start = nullptr;
    QAction* m_ignore = nullptr;
};

} // namespace tollvane
