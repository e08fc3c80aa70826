#pragma once
#include "search/BacklinkRows.h"
#include "search/NoteBacklinkIndex.h"
#include "search/NotesSearchIndex.h"
#include "vault/VaultIndexStore.h"

#include <QMetaObject>
#include <QObject>
#include <optional>

namespace tollvane {

class GraphIndexController;
class NotesSearchCache;
class VaultBrowserModel;

// What the note page shows of the links into a note: the footer's backlink count and the rows of the backlinks
// list and the right panel. It keeps the window's search and backlink indexes, built off the main thread after each
// reload and installed into the list's search while the docs are still current; until they are, the count is built
// here from the last index. The rows come from the graph. Main thread.
class NoteBacklinkSource : public QObject {
    Q_OBJECT
public:
    using IndexStore = VaultIndexStore<NotesSearchIndex, NoteBacklinkIndex>;
    NoteBacklinkSource(
        VaultBrowserModel& lib, NotesSearchCache& searchCache, GraphIndexController& graph, QObject* parent = nullptr);

    // The graph the rows are read from; the application's shared one unless a test hands its own.
    void setGraphIndex(GraphIndexController& graph);
    // The docs moved to a new generation: the indexes are built for it.
    void rebuild();
    int count(const VaultDoc& doc);
    // No vault root: no rows.
    QList<BacklinkListModel::Row> rows(const VaultDoc& doc, const std::optional<QString>& vaultRoot);
    const IndexStore& indexStore() const { return m_indexStore; }

signals:
    void indexInstalled(); // the count may have changed
    void graphChanged(); // the rows may have changed

private:
    VaultBrowserModel& m_lib;
    NotesSearchCache& m_searchCache;
    GraphIndexController* m_graph = nullptr;
    QMetaObject::Connection m_graphChanged;
    IndexStore m_indexStore;
    NoteBacklinkIndex m_fallback;
    std::optional<qint64> m_fallbackGeneration;
    std::optional<qint64> m_buildingFor; // the generation whose index is being built off the main thread
    BacklinkRowsCache m_rows;
};

} // namespace tollvane
