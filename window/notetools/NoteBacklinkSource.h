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
// reload and installed into the list's search while the docs are still current; until they are, the last index
// answers. The rows come from the same index as the count: read from the graph, which a relock and unlock do not
// rebuild, they went missing under a count of one. Main thread.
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
    // The footer's count and the rows of the list and the right panel, from one index, so they always agree: this
    // generation's once built, the last one meanwhile. While the first index is built there is no count (a large
    // vault takes minutes, and "0" until then was false) and no rows. No vault root: no rows.
    struct Entry {
        std::optional<int> count;
        QList<BacklinkListModel::Row> rows;
    };
    Entry entry(const VaultDoc& doc, const std::optional<QString>& vaultRoot);
    std::optional<int> count(const VaultDoc& doc) { return entry(doc, std::nullopt).count; }
    const IndexStore& indexStore() const { return m_indexStore; }

signals:
    void indexInstalled(); // the count and rows may have changed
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
};

} // namespace tollvane
