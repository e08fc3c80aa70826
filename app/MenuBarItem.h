#pragma once
#include "foundation/NotificationCenter.h"

#include <QObject>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace tollvane {

// The tray item with the dictation and meeting menu. It is shown unless the dictation bar is set to docked
// only; a change of that setting inserts or removes it. The menu holds what exists so far; the dictation,
// meeting and copy rows join as their subsystems land. Main thread only.
class MenuBarItem : public QObject {
    Q_OBJECT
public:
    explicit MenuBarItem(QObject* parent = nullptr);
    ~MenuBarItem() override;

    bool isInserted() const { return m_inserted; }
    QMenu* menu() const { return m_menu; }
    QSystemTrayIcon* trayIcon() const { return m_tray; }

    QAction* settingsAction() const { return m_settings; }
    QAction* checkForUpdatesAction() const { return m_checkForUpdates; }
    QAction* quitAction() const { return m_quit; }

    // Re-reads the surface mode and the in-app language.
    void refresh();

private:
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_settings = nullptr;
    QAction* m_checkForUpdates = nullptr;
    QAction* m_quit = nullptr;
    bool m_inserted = false;
    NotificationObservation m_defaultsChanged;
};

} // namespace tollvane
