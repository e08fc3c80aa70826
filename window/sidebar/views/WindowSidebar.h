#pragma once
#include "design/ColorScheme.h"
#include "window/sidebar/SidebarModel.h"
#include "window/nav/WindowNav.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class QDialog;
class QWidget;

namespace tollvane {

class SidebarStateStore;
class SidebarView;
class VaultBrowserModel;

// The main window's sidebar: the header block (brand, search, compose and "Search or ask") over the sidebar's rows,
// and the notebook sheets it opens (new, edit, and the menu bar's new folder), which it keeps while they are open.
// What leaves the sidebar (a page, a note, settings, the palette, a refused move) goes out as signals. Main thread.
class WindowSidebar : public QObject {
    Q_OBJECT
public:
    // The view and the sheets are made as children of `window`.
    // `keptFolders`: the notebook tree of the sidebar this one replaces.
    WindowSidebar(VaultBrowserModel& lib, WindowNav& nav, SidebarStateStore& store, ColorScheme scheme,
        std::function<std::optional<QString>()> vaultRoot, QWidget* window,
        std::optional<SidebarModel::KeptFolders> keptFolders = std::nullopt);

    SidebarView* view() const { return m_view; }
    // The sheet open now, if any.
    QDialog* openSheet() const { return m_openSheet.data(); }
    // A new folder under `parent` (none: the top level); once saved, folderCreated.
    void createFolder(const std::optional<QString>& parent);

signals:
    void navigateRequested(const WindowNav::Nav& nav);
    void noteOpenRequested(const QString& id, bool newTab);
    void popOutRequested(const QString& id);
    void accountSettingsRequested(); // the brand or the account row
    void settingsRequested(); // the settings row
    void paletteRequested();
    void pinPaletteRequested(); // the palette in pin mode
    void newNoteRequested(const std::optional<QString>& folder);
    void folderCreated(const QString& identity);
    void folderMoveRefused(const QString& message);
    void noteMoveRefused(const QString& message);

private:
    void showSheet(QDialog* sheet);

    VaultBrowserModel& m_lib;
    SidebarStateStore& m_store;
    ColorScheme m_scheme;
    std::function<std::optional<QString>()> m_vaultRoot;
    QWidget* m_window;
    SidebarView* m_view = nullptr;
    QPointer<QDialog> m_openSheet;
};

} // namespace tollvane
