#include "window/library/NotesListWindow.h"

#include "diagnostics/Analytics.h"
#include "diagnostics/AnalyticsEvent.h"
#include "vault/folders/FolderDisplayName.h"
#include "vault/folders/NotebookDeletePlan.h"
#include "vault/folders/NotebookRowMenu.h"
#include "window/notechrome/LibraryCopy.h"

#include <QDateTime>

namespace tollvane {

const QStringList& NotesListWindowState::folderOrder()
{
    static const QStringList order {QStringLiteral("dictations"), QStringLiteral("meetings")};
    return order;
}

QString NotesListWindowState::yesterdayLabel()
{
    return LibraryCopy::text("library.noteslist.date_yesterday", "Yesterday");
}

NotesListRequest NotesListWindowState::request(
    VaultBrowserModel& model, const QSet<QString>& ledgerVaultPaths, std::optional<NotesListInstant> now) const
{
    NotesListRequest r;
    // The notes as the search named them: a broad answer's rows are formed from the docs, no note copied first.
    r.docs = model.hits();
    r.positionInBase = model.hitPositions();
    r.docsGeneration = model.docsGeneration();
    // The query the list was made for: the rows of an answer worked out off the main thread are formed once it is in.
    r.query = model.answeredSearch();
    // Under a search a row shows why it matched: the line around the hit, or where else the words were found, asked
    // as the row is drawn. Marked as the rows are formed, so a key whose answer is still worked out gives the view
    // the very list it has.
    r.rowsShowContext = NotesListWindow::isSearchActive(r.query);
    r.folder = model.folderFilter();
    r.folderOrder = folderOrder();
    r.now = now.value_or(QDateTime::currentMSecsSinceEpoch());
    r.zone = QTimeZone::systemTimeZone();
    r.locale = QLocale();
    r.yesterdayLabel = yesterdayLabel();
    // While a search narrows the list, a group counts the notes that match: the folder's own count would promise
    // rows the search left out and a "more" that has nothing to open.
    if (!NotesListWindow::isSearchActive(r.query)) {
        const QHash<QString, int> counts = model.folderNoteCounts();
        r.folderTotal = [counts](const QString& key) { return counts.value(key.toLower(), 0); };
    }
    r.sortMode = model.sortMode();
    r.isGrouped = m_isGrouped;
    r.cap = cap;
    r.expandedFolders = m_expandedFolders;
    r.ledgerVaultPaths = ledgerVaultPaths;
    return r;
}

const QList<NotesListGroup>& NotesListWindowState::groups(
    VaultBrowserModel& model, const QSet<QString>& ledgerVaultPaths, std::optional<NotesListInstant> now)
{
    const NotesListRequest r = request(model, ledgerVaultPaths, now);
    const QList<NotesListGroup>& groups = m_cache.resolve(r);
    // Rows of another folder would be notes this page does not list. A search's earlier rows stay until the new ones
    // come, as its earlier answer stays until the new one is in.
    if (m_cache.isBuilding() && !m_cache.lastListed(r.folder)) {
        static const QList<NotesListGroup> none;
        return none;
    }
    return groups;
}

bool NotesListWindowState::formAhead(VaultBrowserModel& model, const QSet<QString>& ledgerVaultPaths)
{
    const NotesListRequest r = request(model, ledgerVaultPaths);
    if (r.docs.size() < NotesListRowsCache::offMainFrom || !m_cache.wouldBuild(r))
        return false;
    m_cache.resolve(r);
    return true;
}

namespace {

// Past this many notes an answer is not read through for a row's note.
constexpr qsizetype shortAnswer = 4096;

} // namespace

std::optional<QString> NotesListWindowState::searchContext(VaultBrowserModel& model, const QString& id)
{
    // A row of the answer is found where the index says it stands in the answer's docs: each row drawn under a new
    // answer would otherwise be looked for by a walk over every note.
    const VaultDocsView& hits = model.hits();
    if (const auto positionOf = model.hitPositions()) {
        const qsizetype at = positionOf(id);
        if (at >= 0 && at < hits.base().size() && hits.base().at(at).path == id)
            return model.searchContext(hits.base().at(at));
    } else if (hits.size() <= shortAnswer) {
        // An answer made before its docs' index was in: a short one is read through, which costs less than a walk.
        for (const VaultDoc& doc : hits)
            if (doc.path == id)
                return model.searchContext(doc);
    }
    if (const VaultDoc* doc = model.generationCache().selected(id, model.docsGeneration(), model.docs()))
        return model.searchContext(*doc);
    return std::nullopt;
}

void NotesListWindowState::warm(
    const VaultBrowserModel& model, const QSet<QString>& ledgerVaultPaths, std::function<void()> completion)
{
    NotesListPrewarm::Input in;
    in.docs = model.docs();
    in.docsGeneration = model.docsGeneration();
    in.now = QDateTime::currentMSecsSinceEpoch();
    in.zone = QTimeZone::systemTimeZone();
    in.locale = QLocale();
    in.yesterdayLabel = yesterdayLabel();
    in.ledgerVaultPaths = ledgerVaultPaths;
    in.titleKeys = model.sortMode() == NoteSortMode::title;
    in.change = m_cache.warmChange(in.docsGeneration);
    NotesListPrewarm::schedule(m_cache.memo(), std::move(in), std::move(completion));
}

void NotesListWindowState::toggleGroupExpansion(const QString& folder)
{
    if (!m_expandedFolders.remove(folder))
        m_expandedFolders.insert(folder);
}

namespace NotesListWindow {

OpenResult open(const NoteTabs& tabs, const QString& id, Open how)
{
    switch (how) {
    case Open::normal:
        return {tabs.openReplacingActive(id), true, QStringLiteral("library_row")};
    case Open::background:
        return {tabs.openInBackground(id), false, QStringLiteral("library_row_new_tab")};
    case Open::promote: {
        const NoteTabs opened = tabs.openReplacingActive(id);
        return {opened.promote(opened.activeIndex), true, QStringLiteral("library_row_promote")};
    }
    case Open::newTab:
        break;
    }
    return {tabs.openInNew(id), true, QStringLiteral("library_row_new_tab")};
}

void recordOpened(const QString& source)
{
    if (Analytics::shared().isConfigured())
        Analytics::shared().capture(AnalyticsEvent::noteOpened(source));
}

std::optional<QString> pageFolder(const WindowNav::Nav& nav)
{
    if (nav.kind == WindowNav::Case::folder)
        return nav.folder;
    return std::nullopt;
}

QString folderDisplayName(const QString& key)
{
    if (key.isEmpty())
        return LibraryCopy::text("library.noteslist.no_notebook", "No notebook");
    return FolderDisplayName::title(key);
}

quint32 folderColorHex(const QString& key)
{
    const QString k = key.toLower();
    if (k == QLatin1String("dictations") || k == QLatin1String("notes"))
        return 0x7CC4F2;
    if (k == QLatin1String("decisions"))
        return 0xB08CFF;
    if (k == QLatin1String("meetings"))
        return 0xFF5A5F;
    if (k == QLatin1String("conversations"))
        return 0x2E86DE;
    if (k == QLatin1String("projects"))
        return 0x3DD68C;
    return 0xFFC300;
}

QColor folderDotColor(const QString& key)
{
    const quint32 hex = folderColorHex(key);
    return QColor::fromRgbF(
        float((hex >> 16) & 0xFF) / 255.f, float((hex >> 8) & 0xFF) / 255.f, float(hex & 0xFF) / 255.f, 1.f);
}

bool isSearchActive(const QString& search)
{
    return !search.trimmed().isEmpty();
}

bool showsSearchField(bool revealed, const QString& search)
{
    return revealed || isSearchActive(search);
}

std::optional<QString> composeDestination(const WindowNav::Nav& nav, const QStringList& customNotebookNames)
{
    const auto folder = pageFolder(nav);
    if (!folder)
        return std::nullopt;
    const bool isCustom = customNotebookNames.contains(*folder, Qt::CaseInsensitive);
    if (NotebookRowAffordance::offersNewNoteInFolder(*folder, isCustom, NotebookDeletePlan::protectedNames()))
        return folder;
    return std::nullopt;
}

} // namespace NotesListWindow

} // namespace tollvane
