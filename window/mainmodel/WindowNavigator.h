#pragma once
#include "vault/browser/VaultBrowserModel.h"
#include "window/notechrome/NoteTabs.h"
#include "window/palette/PaletteRow.h"
#include "settings/SettingsRoute.h"
#include "window/mainmodel/CopilotContext.h"
#include "window/nav/WindowNav.h"

#include <QObject>
#include <functional>
#include <optional>

namespace tollvane {

// The main window's tabs and where they take the library: moving between pages, opening, activating and closing
// tabs, the selection the active tab carries, and the palette's picks. No widgets: the window redraws on the
// signals, which come at the points where the tabs, the page or the content changed. Main thread.
class WindowNavigator : public QObject {
    Q_OBJECT
public:
    // `flushBeforeSelection` saves the open draft before another note is selected; `draftSeeded` says whether the
    // open note's draft holds its text (then the body is not loaded again).
    // A note or folder the library moves keeps its tabs, renamed.
    WindowNavigator(VaultBrowserModel& lib, WindowNav& nav, std::function<void()> flushBeforeSelection,
        std::function<bool()> draftSeeded, QObject* parent = nullptr);

    const NoteTabs& tabs() const { return m_tabs; }
    // The tabs change and the window redraws; a note tab coming to the front selects its note.
    void setTabs(const NoteTabs& tabs);
    // The tabs change without a redraw or a selection (a moved note's tab renamed while the selection still names
    // the old path, a tab index restored on leaving settings).
    void adopt(const NoteTabs& tabs) { m_tabs = tabs; }
    // The selection about to be made is the tab's own (the tabs do not follow it).
    void markTabDriven(const std::optional<QString>& id) { m_tabDrivenSelection = id; }

    void navigate(const WindowNav::Nav& nav);
    void openNote(const QString& id, bool newTab);
    // A note opened from a page, a drop or outside the window: in the active tab unless that tab is kept, then
    // selected.
    void openRespectingPromotion(const QString& id);
    void changeSelectedNote(const std::optional<QString>& id);
    void openPaletteTarget(const PaletteTarget& target, bool newTab);
    // Activating and closing follow the tab that ends up in front: the selection becomes its note (a blank or
    // composer tab clears it, the list tab keeps it) and its page shows.
    void activateTab(int index);
    void closeTab(int index);
    void closeAllTabs();
    void adoptActiveTabSelection();
    // The library's selection changed: the tabs follow it, unless a tab switch made it.
    void followSelection();
    // The settings page, remembering where it returns to (unless settings show already).
    void openSettings(SettingsRoute::EntryPoint entry);
    // Back to the page and tab settings were opened from (Home when there is none).
    void leaveSettings();
    const SettingsRoute& settingsRoute() const { return m_settingsRoute; }
    // A note the copilot's answer links to by its place in the vault; false when no note is there.
    bool openCopilotLink(const QString& relativePath, const std::optional<QString>& vaultRoot);
    // The notes the copilot's answers may name, kept until the note list changes.
    const CopilotNoteIndex& copilotNoteIndex(const std::optional<QString>& vaultRoot);
    // The tab in front stays when it is a preview.
    void keepPreview();
    // A link followed in a note: the editor hands over the note it resolved (its path); a bare link text resolves
    // by the one link rule.
    void openLink(const QString& target, bool newTab);
    // A text dropped on the tab chip at `target`: a dragged tab moves there, a dragged note of this vault opens
    // there; anything else is ignored.
    void dropOnStrip(const QString& text, int target);
    // The chip's title of a tab: the page for the list tab, the chat's for the chat tab, else its note's title.
    QString tabTitle(const NoteTabs::Tab& tab) const;
    // The chat tab's title, from the copilot that fills it; the strip follows `chatTitleChanged`.
    void setChatTabTitle(std::function<QString()> title) { m_chatTabTitle = std::move(title); }
    void chatTitleChanged() { emit stripChanged(); }

    // The tabs across runs: kept at quit, and brought back at launch when their notes are still in `vaultRoot`.
    void rememberTabs() const;
    void restoreTabs(const std::optional<QString>& vaultRoot);
    // A note deleted or moved away by another program leaves the vault between two scans: its tab goes with it.
    void closeTabsOfGoneNotes();

signals:
    void tabsChanged(); // the strip, the sidebar and the content follow
    void pageChanged(); // the content and the list tab's title follow
    void contentChanged();
    void revealActiveTabRequested(); // the tab in front scrolls into view
    void stripChanged(); // the active tab changed without a selection: the strip alone follows
    // The palette's Ask row: the chat page is in front, the question is the host's to put.
    void askRequested(const QString& question);

private:
    VaultBrowserModel& m_lib;
    WindowNav& m_nav;
    std::function<void()> m_flushBeforeSelection;
    std::function<bool()> m_draftSeeded;
    NoteTabs m_tabs;
    std::optional<QString> m_tabDrivenSelection;
    SettingsRoute m_settingsRoute;
    CopilotNoteIndexMemo m_copilotIndex;
    std::function<QString()> m_chatTabTitle;
};

} // namespace tollvane
