#pragma once
#include "vault/browser/VaultBrowserModel.h"
#include "window/library/NotesListRowsCache.h"
#include "window/nav/WindowNav.h"
#include "window/notechrome/NoteTabs.h"

#include <QColor>
#include <memory>
#include <optional>

namespace tollvane {

// The main window's side of the notes list: the list state it keeps, the groups it asks the rows cache for, and
// what each of the list's actions does to its tabs. Main thread.
class NotesListWindowState {
public:
    static constexpr int cap = 5;
    static const QStringList& folderOrder(); // "dictations", "meetings"
    static QString yesterdayLabel();

    // The groups for the model's current page, search and sort; `now` defaults to the current time. While the rows
    // of a large list are formed off the main thread, the last groups when they are of the same page, else none.
    const QList<NotesListGroup>& groups(
        VaultBrowserModel& model, const QSet<QString>& ledgerVaultPaths, std::optional<NotesListInstant> now = {});
    // The groups a page not on screen would show, built off the main thread now when they are those of a large
    // list that showing it would have to build from every note; whether a build was started. Once in, the page
    // draws them as it shows.
    bool formAhead(VaultBrowserModel& model, const QSet<QString>& ledgerVaultPaths);
    // A row's line under a search: the line around the hit, or where else the words were found; none when the note
    // is gone or nothing matched. Asked as the row is drawn.
    static std::optional<QString> searchContext(VaultBrowserModel& model, const QString& id);
    // Forms every note's row on the prewarm queue ahead of the next build.
    void warm(
        const VaultBrowserModel& model, const QSet<QString>& ledgerVaultPaths, std::function<void()> completion = {});

    // The groups asked for last are still being formed.
    bool rowsPending() const { return m_cache.isBuilding(); }

    bool isGrouped() const { return m_isGrouped; }
    void toggleGrouping() { m_isGrouped = !m_isGrouped; }
    const QSet<QString>& expandedFolders() const { return m_expandedFolders; }
    void toggleGroupExpansion(const QString& folder);
    bool listSearchRevealed() const { return m_listSearchRevealed; }
    void setListSearchRevealed(bool revealed) { m_listSearchRevealed = revealed; }

    NotesListRowsCache& cache() { return m_cache; }

private:
    NotesListRequest request(VaultBrowserModel& model, const QSet<QString>& ledgerVaultPaths,
        std::optional<NotesListInstant> now = {}) const;

    NotesListRowsCache m_cache;
    bool m_isGrouped = true;
    QSet<QString> m_expandedFolders;
    bool m_listSearchRevealed = false;
};

namespace NotesListWindow {

enum class Open { normal, background, promote, newTab };
struct OpenResult {
    NoteTabs tabs;
    bool changesSelection = true;
    QString analyticsSource; // "library_row", "library_row_new_tab" or "library_row_promote"
};
OpenResult open(const NoteTabs& tabs, const QString& id, Open how);
// Records "note_opened" with its source when analytics is configured.
void recordOpened(const QString& source);

// The folder of the open folder page; none on any other page.
std::optional<QString> pageFolder(const WindowNav::Nav& nav);
// "No notebook" for the root's group, else the folder's title.
QString folderDisplayName(const QString& key);
quint32 folderColorHex(const QString& key);
QColor folderDotColor(const QString& key);
bool isSearchActive(const QString& search);
bool showsSearchField(bool revealed, const QString& search);
// The new note's preset destination: the open folder page's folder, else none.
std::optional<QString> composeDestination(const WindowNav::Nav& nav, const QStringList& customNotebookNames);

} // namespace NotesListWindow

} // namespace tollvane
