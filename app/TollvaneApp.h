#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

namespace tollvane {

class AppDelegate;
class AppServices;
class MainWindow;
class MenuBarItem;

// The root of the process, created once on the main thread after the QApplication. The constructor is the
// first of the program's own start-up code: it creates the delegate, reads the settings that decide the first
// frame, and installs the process-wide hooks other layers call. start() declares the scenes and runs the
// launch. It owns the services that run threads or hold models (AppServices), made before anything else and torn
// down last, after the main window, the tray item and the delegate that use them.
class TollvaneApp : public QObject {
    Q_OBJECT
public:
    TollvaneApp();
    ~TollvaneApp() override;

    // Shows the main window and the tray item, then runs the delegate's launch; termination runs when the
    // application is about to quit.
    void start();
    // Links and files from this start's command line or from a later start: raises the main window and routes
    // each, files through the delegate's open handler, links through the main window.
    void handleRequests(const QStringList& requests);

    AppDelegate& delegate() const { return *m_delegate; }
    MainWindow* mainWindow() const { return m_mainWindow.get(); }
    MenuBarItem* menuBarItem() const { return m_menuBarItem; }

    const QString& appearance() const { return m_appearance; }
    const QString& hudSurfaceModeRaw() const { return m_hudSurfaceModeRaw; }
    bool showOnboarding() const { return m_showOnboarding; }

private:
    void installHooks();
    static void installAccountHooks();

    std::unique_ptr<AppServices> m_services;
    AppDelegate* m_delegate = nullptr;
    QString m_appearance;
    QString m_hudSurfaceModeRaw;
    bool m_showOnboarding = true;
    std::unique_ptr<MainWindow> m_mainWindow;
    MenuBarItem* m_menuBarItem = nullptr;
};

} // namespace tollvane
