#pragma once
#include "vault/folders/MenuFolderCreateTarget.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace tollvane {

// Opens the command palette of the window that published it.
struct PaletteOpenAction {
    std::function<void()> open;
};

// What the publishing window has selected, and how it starts a new folder under a parent (none: the vault root).
struct FolderCreateAction {
    MenuFolderCreateTarget::Selection selection;
    std::function<void(const std::optional<QString>& parent)> perform;
};

// The values each window publishes for the main menu's commands, read for the window that is active now. A
// pop-out note window, the onboarding flow or no active window publish nothing, so the commands are off there.
// Main thread only.
class FocusedValues : public QObject {
    Q_OBJECT
public:
    static FocusedValues& shared();
    explicit FocusedValues(QObject* parent = nullptr);

    // Nothing withdraws the window's value; a destroyed window's values go with it.
    void publishPaletteOpenAction(QWidget* window, std::optional<PaletteOpenAction> action);
    void publishFolderCreateAction(QWidget* window, std::optional<FolderCreateAction> action);

    std::optional<PaletteOpenAction> paletteOpenAction() const;
    std::optional<FolderCreateAction> folderCreateAction() const;

signals:
    // A value was published or the active window changed.
    void changed();

private:
    QWidget* activeWindow() const;
    void forget(QObject* window);

    QHash<QObject*, PaletteOpenAction> m_palette;
    QHash<QObject*, FolderCreateAction> m_folders;
};

// "Search or ask" (Ctrl+K) in the Edit menu, "New Folder" (Shift+Ctrl+N) and "New Subfolder" (Alt+Shift+Ctrl+N)
// in the File menu, "Settings…" and "Quit Tollvane" in the application menu. The folder commands decide from the selection published when the menu was last refreshed and
// act through the action published at click time. Main thread only.
class AppMenuCommands : public QObject {
    Q_OBJECT
public:
    static constexpr int maxFolderDepth = 8;

    explicit AppMenuCommands(FocusedValues& values = FocusedValues::shared(), QObject* parent = nullptr);

    QAction* searchOrAskAction() const { return m_searchOrAsk; }
    QAction* newFolderAction() const { return m_newFolder; }
    QAction* newSubfolderAction() const { return m_newSubfolder; }
    // "Settings…" (Ctrl+,) and "Quit Tollvane" (Ctrl+Q): always on, their keys answered in every window.
    QAction* settingsAction() const { return m_settings; }
    QAction* quitAction() const { return m_quit; }
    // The application menu ("Tollvane") once installed.
    QMenu* applicationMenu() const { return m_applicationMenu; }
    // What the two application commands do; the settings opener and the application's quit unless set.
    void setApplicationActions(std::function<void()> openSettings, std::function<void()> quit);

    // Adds a File, an Edit and the application menu holding the commands to `bar`.
    void installInto(QMenuBar* bar);
    void refresh();

    // Where New Folder creates: beside the shown folder, so under its parent; the vault root for a top-level
    // folder, a note at the root, or nothing selected.
    static std::optional<QString> newFolderParent(const MenuFolderCreateTarget::Selection& selection);

private:
    FocusedValues& m_values;
    QAction* m_searchOrAsk = nullptr;
    QAction* m_newFolder = nullptr;
    QAction* m_newSubfolder = nullptr;
    QAction* m_settings = nullptr;
    QAction* m_quit = nullptr;
    QMenu* m_applicationMenu = nullptr;
    std::function<void()> m_openSettings;
    std::function<void()> m_quitApplication;
    MenuFolderCreateTarget::Selection m_selection; // as published when the menu was refreshed
};

} // namespace tollvane
