#pragma once
#include "settings/SettingsRoute.h"
#include "vault/browser/VaultBrowserModel.h"
#include "window/notechrome/NoteTabs.h"
#include "window/nav/WindowNav.h"

#include <QSet>
#include <QString>
#include <optional>

namespace tollvane {

// What the main area shows, first rule first: settings, no vault, a vault whose folder is gone, an empty vault, then
// the page; the notes pages show the tab canvas, whose content follows the active tab.
struct MainContent {
    enum class Kind {
        settings, noVault, emptyVault, dashboard, notesList, notePage, composer, chat, actionItems, newNote, graph,
        secondBrain, phoneNotes, tag, help, ask, vaultGone
    };
    // `rootGone`: a vault is set and its folder is not there; it shows in place of every page but settings.
    static Kind decide(const WindowNav::Nav& nav, bool hasVaultRoot, bool docsEmpty, NoteTabs::Kind activeTab,
        bool rootGone = false);
    static bool isListPage(const WindowNav::Nav& nav);
    // All Notes and folder pages: the pages that show the note tabs.
    static bool showsTabStrip(const WindowNav::Nav& nav);
};

// How the tabs follow the page and the selection.
struct WindowTabsFollow {
    // A selection opens (or reuses) a tab unless a tab switch made it, or the model made it by itself while the
    // list tab is in front.
    static NoteTabs afterSelection(
        const NoteTabs& tabs, const std::optional<QString>& id, bool tabDriven, bool automatic);
    // A list page always brings the list tab to the front.
    static NoteTabs afterNavigate(const NoteTabs& tabs, const WindowNav::Nav& nav);
};

// The tab strip's symbol for a tab of each kind.
struct TabStripItems {
    static QString icon(NoteTabs::Kind kind);
};

// Drops onto the window and onto notebook rows. Plain text can come from any application, so only identities of
// notes and folders this window knows are acted on.
struct WindowDrop {
    // Markdown files: every dropped URL a local file ending in ".md" or ".markdown" (any case).
    static bool allMarkdownFiles(const QList<QUrl>& urls);

    struct RowAction {
        enum class Kind { moveNote, reparentFolder, ignore };
        Kind kind = Kind::ignore;
        QString source; // the note path or the folder identity
        QString target;
        bool operator==(const RowAction&) const = default;
    };
    // "note-id:<path>" of a known note, or "folder-id:<identity>" of a known folder other than the target and not
    // above it; anything else is ignored.
    static RowAction onNotebookRow(const QString& text, const QString& targetFolder, const QSet<QString>& knownNotes,
        const QSet<QString>& knownFolders);
};

// The notes list's search field: a search typed on a page that shows no notes list switches to All Notes; a
// search emptied (or left as spaces) drops the note's pending find seed and closes find.
struct ListSearchReaction {
    bool showAllNotes = false;
    bool closeFind = false;
    bool operator==(const ListSearchReaction&) const = default;
    static ListSearchReaction onChange(const WindowNav::Nav& nav, const QString& search);
};

// Which tabs the strip shows. Every chip keeps a readable title: when the tabs would squeeze below that, the
// list tab and a run of tabs around the active one show, and the rest are counted on a badge that lists them.
struct TabStripShown {
    // A chip's width that leaves its title about 64 points beside the icon and the close button.
    static constexpr double minimumChipWidth = 150;
    // What the badge of hidden tabs takes from the strip's width.
    static constexpr double badgeWidth = 40;
    QList<int> shown; // tab indexes, left to right
    int hidden = 0;
    bool operator==(const TabStripShown&) const = default;
    static TabStripShown decide(int count, int active, double availableWidth);
};

// Up and Down walk the settings rail while settings show in the main window.
struct SettingsArrowKeys {
    struct Event {
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        bool hasWindow = true;
        bool windowIsPanel = false;
        bool inHostWindow = true; // the window that shows the settings pane
        bool navIsSettings = true;
        bool textHasFocus = false; // a text field or editor of that window is being edited
    };
    // The step the key takes (-1 or +1), or none when the event passes on to the views.
    static std::optional<int> step(const Event& event);
    // The section to store after the step, or none when the rail stays where it is (at either end).
    static std::optional<SettingsSection> next(SettingsSection current, int step);
};

} // namespace tollvane
