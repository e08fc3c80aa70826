#pragma once
#include "design/ColorScheme.h"
#include "platform/paste/SessionPasteKeys.h"
#include "settings/SettingsPaneRegistry.h"
#include "settings/SettingsRoute.h"
#include "vault/browser/VaultBrowserModel.h"
#include "vault/folders/MenuFolderCreateTarget.h"
#include "window/chrome/TitleBarMetrics.h"
#include "window/host/PageRegistry.h"
#include "window/host/SidePanelRegistry.h"
#include "window/host/WindowOverlayRegistry.h"
#include "window/main/views/SettingsArrowMonitor.h"
#include "window/main/views/WindowFileDrops.h"
#include "window/main/views/WindowMainColumn.h"
#include "window/main/views/WindowTopRowView.h"
#include "window/mainmodel/CopilotContext.h"
#include "window/mainmodel/ShareNote.h"
#include "window/mainmodel/WindowNavigator.h"
#include "window/notepage/NoteDraftSession.h"
#include "window/notepage/views/NoteDraftPresenter.h"
#include "window/notepage/views/NotePageHost.h"
#include "window/notetools/NoteBacklinkSource.h"
#include "window/notetools/NoteToolActions.h"
#include "window/sidebar/ContributionGraph.h"
#include "window/sidebar/SidebarModel.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QDialog;

namespace tollvane {

class GraphIndexController;
class NotesSearchCache;
class SidebarStateStore;
class NotePageHost;
class RecoveryOfferBar;
class SidePanelColumn;
class SidebarView;
class WindowSidebar;

class MainWindowResizeWatcher;
class PalettePresentation;
class ShellStatusBarView;
class VaultRootWatcher;
class NotesListRowMemo;
class NoteDropHandler;
class NoteShareMenu;
class NoteExportRunner;

// What a browser made in another scheme takes over from the one it replaces: the vault's model with its notes,
// search index and sidebar state, so a change of appearance neither reads the vault again nor holds it twice.
struct NotesBrowserCarried {
    NotesBrowserCarried();
    NotesBrowserCarried(NotesBrowserCarried&&) noexcept;
    NotesBrowserCarried& operator=(NotesBrowserCarried&&) noexcept;
    ~NotesBrowserCarried();
    std::unique_ptr<SidebarStateStore> sidebarStore;
    std::unique_ptr<VaultBrowserModel> lib;
    NotesSearchCache* searchCache = nullptr; // the lib's own
    std::unique_ptr<NoteBacklinkSource> links; // with the indexes built for the lib's notes
    std::shared_ptr<NotesListRowMemo> rowMemo; // every note's row as the list formed it
    std::unique_ptr<VaultRootWatcher> watcher; // and the root it watches
    std::optional<QString> watchedRoot;
    bool wasShown = false; // the model was read and its rows warmed by the browser it came from
    std::optional<SidebarModel::KeptFolders> sidebarFolders; // the sidebar's notebook tree
};

// The main window's root view: the sidebar rail, the tab strip and the routed page, the status bar and the
// palette layer. It owns the window's vault model, its tabs and the open note's live draft, and keeps that draft
// safe at every moment it could be lost: a selection in the window, one the model makes by itself, a checkbox
// toggled elsewhere, a pop-out hand-over and termination. The note page shows the note in the reader until its
// body has loaded, then in the Markdown editor; the editor's draft is saved 0.5 s after the last edit.
class NotesBrowserView : public QWidget {
    Q_OBJECT
public:
    // What the window asks of the application; what it tells the application goes out as signals.
    struct Hooks {
        // The dictate button: whether a dictation runs.
        std::function<bool()> isDictating;
        // The record-meeting button; without a meeting capture (no answer here) it stays disabled.
        std::function<MeetingCaptureState()> meetingState;
        // What the session offers for the paste, for the sidebar's chip; asked when the window shows and whenever
        // the application comes to the front. Without it no chip shows.
        std::function<PasteAccess()> pasteAccess;
        // The packaged recognizer's name when it serves this model, for the status bar's engine.
        std::function<std::optional<QString>(const QString& model)> packagedRecognizer;
    };
    using Carried = NotesBrowserCarried;
    explicit NotesBrowserView(ColorScheme scheme, QWidget* parent = nullptr);
    NotesBrowserView(ColorScheme scheme, Carried carried, QWidget* parent = nullptr);
    ~NotesBrowserView() override;
    ColorScheme scheme() const { return m_scheme; }
    // Hands the model over to the browser that replaces this one; this one is deleted next and shows nothing more.
    Carried carryOut();
    // Over a carried model, with its tabs set: the open note's body is in already and no signal brings it, so the
    // note page takes it as the model's loading it would give it.
    void showCarriedNote();

    void setHooks(Hooks hooks);
    // The graph the backlink rows are read from; the application's shared one unless a test hands its own.
    void setGraphIndex(GraphIndexController& graphIndex) { m_links->setGraphIndex(graphIndex); }
    const NoteBacklinkSource::IndexStore& indexStore() const { return m_links->indexStore(); }
    // The dictation's published state, for the dictate button; repeats change nothing.
    void dictationRecordingChanged(bool recording);
    // The meeting capture changed its state: the record-meeting button reads it again.
    void meetingStateChanged();
    VaultBrowserModel& lib() { return *m_lib; }
    WindowNav& windowNav() { return *m_windowNav; }
    const NoteTabs& noteTabs() const { return m_nav->tabs(); }
    MainContent::Kind content() const { return m_contentKind; }
    PalettePresentation& palette() const { return *m_palette; }
    // The open note's live draft and its saves, and the draft and the find on the note page's widgets.
    NoteDraftSession& draftSession() const { return *m_session; }
    NoteDraftPresenter& draftPresenter() const { return *m_draft; }
    // The refused autosaves' notices, as the cards word them.
    QStringList autoSaveNotices() const;

    // --- what features register: pages of the content area, panels at its right edge, overlays above it all,
    // settings panes
    PageRegistry& pageRegistry() { return m_pageRegistry; }
    SidePanelRegistry& sidePanelRegistry() { return m_sidePanelRegistry; }
    WindowOverlayRegistry& overlayRegistry() { return m_overlayRegistry; }
    SettingsPaneRegistry& settingsPaneRegistry() { return m_settingsPaneRegistry; }
    // The widget the content area shows now.
    QWidget* currentPage() const;

    // --- window functions the pages and menus call
    // Shows the Action Items page and opens the create dialog over it.
    void openNewActionItem();
    // The review of the user's own overdue and due-today tasks; with none, nothing opens.
    void onHomeReview();
    void navigate(const WindowNav::Nav& nav) { m_nav->navigate(nav); }
    void openNote(const QString& id, bool newTab) { m_nav->openNote(id, newTab); }
    void changeSelectedNote(const std::optional<QString>& id) { m_nav->changeSelectedNote(id); }
    void setTabs(const NoteTabs& tabs) { m_nav->setTabs(tabs); }
    // Activating and closing follow the tab that ends up in front: the selection becomes its note (a blank or
    // composer tab clears it, the list tab keeps it) and its page shows.
    void activateTab(int index) { m_nav->activateTab(index); }
    void closeTab(int index) { m_nav->closeTab(index); }
    // A pick of the command palette: a note or a task's note in a tab, or a folder's page.
    void openPaletteTarget(const PaletteTarget& target, bool newTab) { m_nav->openPaletteTarget(target, newTab); }
    // The chip's title of a tab: the page for the list tab, else its note's title.
    QString tabTitle(const NoteTabs::Tab& tab) const { return m_nav->tabTitle(tab); }
    WindowNavigator& navigator() const { return *m_nav; }
    // The list tab alone, and no note selected.
    void closeAllTabs() { m_nav->closeAllTabs(); }
    void openNewNotePage(const std::optional<NewNoteDestination>& presetDestination = std::nullopt,
        const std::optional<QString>& presetTitle = std::nullopt);
    void popOutNote(const QString& id) { m_column->notePage()->popOut(id); }
    void shareNote(const VaultDoc& doc, ShareNote::Format format, const QString& saveTo);
    void handleOpenedFile(const QUrl& url) { m_fileDrops->openFromOutside(url); }
    bool handleImportDrop(const QList<QUrl>& urls) { return m_fileDrops->importMarkdown(urls); }
    // Where the menu bar's new folder goes: the shown folder, else the selected note's folder.
    MenuFolderCreateTarget::Selection menuBarFolderSelection() const;
    // The menu bar's new folder under `parent` (none: the top level); once saved, its page shows.
    void createFolderFromMenu(const std::optional<QString>& parent);
    void openSettingsInWindow(SettingsRoute::EntryPoint entry) { m_nav->openSettings(entry); }
    void leaveSettings() { m_nav->leaveSettings(); }
    void adoptActiveTabSelection() { m_nav->adoptActiveTabSelection(); }
    const SettingsRoute& settingsRoute() const { return m_nav->settingsRoute(); }
    // What the copilot sees and how its answers open notes; its send gate refuses while the surface is off.
    std::optional<CopilotPageContext> copilotPageContext() const;
    bool copilotOpensNote(const QString& relativePath);
    // The copilot panel's way to the notes; its functions do nothing once the browser is gone.
    CopilotNoteRouter copilotNoteRouter();
    // Installed while the settings page shows: bare Up and Down walk the settings rail.
    bool settingsArrowMonitorInstalled() const { return m_settingsArrows->installed(); }
    // The star of the top row while it shows.
    QWidget* topBarStarButton() const;

    // --- the flush points
    void flushLiveDraftOnTerminate() { m_session->flushOnTerminate(); }
    // Where an unsaved draft that could not be written at termination is kept for the next launch.
    static QString recoveryDir();

    // --- parts for tests and the shell
    SidebarView* sidebarView() const { return m_sidebarView; }
    // The heat map of the notes' creation days, rebuilt only when a note's stamp or the day changes.
    const ContributionGraph& contributionGraph();
    // The sheets the sidebar opens; the last one stays reachable while it is open.
    QDialog* openSheet() const;
    WindowTopRowView* topRow() const { return m_topRow; }
    // The notices and the pages under the top row, and of them the note page.
    WindowMainColumn* mainColumn() const { return m_column; }
    NotePageHost* notePageHost() const { return m_column->notePage(); }
    NoteToolActions& noteTools() { return *m_tools; }
    QWidget* sidebar() const { return m_sidebar; }
    ShellStatusBarView* statusBar() const { return m_status; }
    QWidget* dropOverlay() const { return m_fileDrops->overlay(); }

signals:
    // The empty vault's action and the dictate button: start a dictation, or stop and process the one running.
    void startDictationRequested();
    void stopDictationRequested();
    // The record-meeting button.
    void meetingToggleRequested();
    // The page or the selected note changed, so the menu bar's folder selection may have.
    void menuBarFolderSelectionChanged();
    // The palette's Ask row was picked; the chat page is in front.
    void askRequested(const QString& question);

protected:
    void showEvent(QShowEvent*) override;

private:
    // Shows the page that suits the active tab: the composer for its tab, else a notes page.
    void revealActiveTab();
    // The empty tab's "Open a note": a notes page, the sidebar open, and the keyboard to the search.
    void openNoteFromEmptyTab();
    void toggleSidebar();
    // Asks the paste report again and passes it to the sidebar.
    void refreshPasteAccess();
    // Stores measured metrics field by field; unchanged ones redraw nothing.
    void applyTitleBarMetrics(const TitleBarMetrics& metrics);
    // Share and star show for a note tab whose note is selected, on All Notes and folder pages.
    bool topBarShareVisible() const;
    void reconcileLiveDraftAfterCheckboxToggle(const QString& path, const QString& toggledLine);
    void buildSidebar(std::optional<SidebarModel::KeptFolders> keptFolders);
    WindowTopRowView* buildTopRow();
    void refreshTopRow();
    void installShortcuts();
    void setUp();
    void restartVaultRootWatcher();
    void onSelectionChanged();
    // `reshowPage` false: the page in front stays as it is unless the content changes kind (a change of the notes
    // is each page's own to follow).
    void refreshAll(bool reshowPage = true);
    void refreshSidebar();
    void refreshTabStrip();
    void refreshContent(bool reshowPage = true);
    void showNotice(const QString& text);
    // A dropped note that stayed where it was: the reason, in the window's alert.
    void showNoteMoveRefused(const QString& message);

    ColorScheme m_scheme;
    bool m_carried = false; // over a model a browser shown before read and kept current
    Hooks m_hooks;
    // Over the standard defaults as they are when the window is made; every store sees the others' writes.
    std::unique_ptr<SidebarStateStore> m_sidebarStore;
    std::unique_ptr<VaultBrowserModel> m_lib;
    std::unique_ptr<WindowNav> m_windowNav; // the page shown; narrows m_lib to a folder page's folder
    std::unique_ptr<PalettePresentation> m_palette;
    std::unique_ptr<VaultRootWatcher> m_watcher;
    std::optional<QString> m_watchedRoot;
    std::unique_ptr<WindowNavigator> m_nav;
    MainContent::Kind m_contentKind = MainContent::Kind::noVault;
    bool m_contentShown = false;
    std::unique_ptr<QtNotePageClock> m_clock;
    std::unique_ptr<NoteDraftSession> m_session; // the live draft and its saves
    std::unique_ptr<NoteDraftPresenter> m_draft; // the draft and the find on the note page's widgets
    std::unique_ptr<NoteFooterCaptionModel> m_footerCaptionModel;
    bool m_setUp = false;
    bool m_sidebarCollapsed = false;
    TitleBarMetrics m_metrics;
    SettingsArrowMonitor* m_settingsArrows = nullptr;

    QWidget* m_sidebar = nullptr;
    SidebarView* m_sidebarView = nullptr;
    ContributionGraphCache m_contributionGraph;
    WindowSidebar* m_sidebarHost = nullptr; // the sidebar's view and its sheets
    WindowTopRowView* m_topRow = nullptr;
    MainWindowResizeWatcher* m_resizeWatcher = nullptr;
    PageRegistry m_pageRegistry;
    WindowMainColumn* m_column = nullptr; // the notices and the pages; deleted before the registry
    SidePanelRegistry m_sidePanelRegistry;
    QWidget* m_sidePanelColumn = nullptr;
    std::unique_ptr<SidePanelColumn> m_sidePanels;
    WindowOverlayRegistry m_overlayRegistry;
    std::unique_ptr<WindowOverlayLayer> m_overlays;
    SettingsPaneRegistry m_settingsPaneRegistry;
    std::unique_ptr<NoteToolActions> m_tools;
    std::unique_ptr<NoteDropHandler> m_drops;
    std::unique_ptr<NoteExportRunner> m_export;
    NotesSearchCache* m_searchCache = nullptr;
    // The footer's backlink count and rows, and the list's search index.
    std::unique_ptr<NoteBacklinkSource> m_links;
    ShellStatusBarView* m_status = nullptr;
    WindowFileDrops* m_fileDrops = nullptr;
    NoteShareMenu* m_shareMenu = nullptr;
};

} // namespace tollvane
