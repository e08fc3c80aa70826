#pragma once
#include "design/ColorScheme.h"
#include "reader/NoteExport.h"
#include "window/library/FolderPageContent.h"
#include "window/library/NotesListWindow.h"
#include "window/nav/WindowNav.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

namespace tollvane {

class FolderPageContextView;
class NotesListHeaderControlsView;
class NotesListTabView;

// The notes list as the main window hosts it: the list view bound to the window's vault browser model and to the
// window's own list state. It rebuilds the list when the model announces a change (a large list's rows come from off
// the main thread: until they do it shows its earlier rows of the same page, or says the notes are loading), warms the
// rows ahead when the notes are replaced (a large list not on screen has its groups built then too, so that showing
// it draws them at once), and turns the list's actions into the window's hooks.
class NotesListPage : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<NoteTabs()> tabs;
        std::function<void(const NoteTabs&)> setTabs;
        std::function<void(const QString& id)> changeSelectedNote;
        std::function<void(const QString& id)> popOutNote;
        std::function<void(const QString& id, NoteExport::Format format)> exportNote;
        // The new-note page, with the folder to preset (none: no preset).
        std::function<void(const std::optional<QString>& folder)> openNewNotePage;
        std::function<void(const QString& identity)> navigateToFolder;
        // A text dropped on a subfolder row that names a known note or folder, as checked against the model.
        std::function<void(const FolderPageContent::DropAction& action)> performFolderDrop;
        std::function<QWidget*(const QString& id)> emojiPicker;
        std::function<QSet<QString>()> ledgerVaultPaths;
        std::function<QWidget*()> searchField; // made once, shown while revealed or searching
    };

    // With `rows`, the list forms its rows in that memo from its first build on (the rows of the list it replaces).
    NotesListPage(VaultBrowserModel& model, const WindowNav& nav, ColorScheme scheme, Hooks hooks,
        QWidget* parent = nullptr, std::shared_ptr<NotesListRowMemo> rows = nullptr);
    ~NotesListPage() override;

    NotesListTabView* view() const;
    NotesListHeaderControlsView* headerControls() const { return m_controls; }
    FolderPageContextView* contextView() const { return m_context; }
    NotesListWindowState& state() { return m_state; }
    const std::optional<QString>& emojiPickerNoteID() const { return m_emojiNoteID; }

    // Builds the list from the model now (the model's signals do this on their own).
    void refresh();
    // Schedules the prewarm of every note's row (the window calls it when shown with notes loaded).
    void warm();
    void setScheme(ColorScheme scheme);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the model's signals run: a list not on screen only notes that it is stale and builds when shown.
    void refreshIfShown();
    // While not on screen: the groups showing the page would build from every note, built now off the main thread.
    void formAhead();
    void open(const QString& id, NotesListWindow::Open how);
    bool importDrop(const QList<QUrl>& urls);

    VaultBrowserModel& m_model;
    const WindowNav& m_nav;
    ColorScheme m_scheme;
    Hooks m_hooks;
    NotesListWindowState m_state;
    QPointer<NotesListTabView> m_view;
    QWidget* m_accessory = nullptr;
    QPointer<QWidget> m_searchField;
    NotesListHeaderControlsView* m_controls = nullptr;
    FolderPageContextView* m_context = nullptr;
    std::optional<QString> m_emojiNoteID;
    bool m_stale = false;
};

} // namespace tollvane
