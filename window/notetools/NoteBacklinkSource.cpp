#include "window/notetools/NoteBacklinkSource.h"

#include "graph/GraphIndexController.h"
#include "search/NotesSearchCache.h"
#include "vault/browser/VaultBrowserModel.h"

#include <QCoreApplication>
#include <QPointer>

namespace tollvane {

NoteBacklinkSource::NoteBacklinkSource(
    VaultBrowserModel& lib, NotesSearchCache& searchCache, GraphIndexController& graph, QObject* parent)
    : QObject(parent)
    , m_lib(lib)
    , m_searchCache(searchCache)
{
    setGraphIndex(graph);
}

void NoteBacklinkSource::setGraphIndex(GraphIndexController& graph)
{
    disconnect(m_graphChanged);
    m_graph = &graph;
    m_graphChanged = connect(m_graph, &GraphIndexController::graphChanged, this, &NoteBacklinkSource::graphChanged);
}

void NoteBacklinkSource::rebuild()
{
    // Started once the docs are in, so the build is for the generation they moved to.
    const qint64 generation = m_lib.docsGeneration();
    m_buildingFor = generation;
    VaultBrowserModel* lib = &m_lib;
    m_indexStore
        .installWhenBuilt(
            m_lib.docs(), generation - 1, [lib] { return lib->docsGeneration(); }, m_searchCache)
        // Through the application, not this object: one gone before the build is done must not be the
        // continuation's context (a destroyed context aborts in Qt's checked builds).
        .then(QCoreApplication::instance(), [self = QPointer(this)](bool installed) {
            if (self && installed)
                emit self->indexInstalled();
        });
}

int NoteBacklinkSource::count(const VaultDoc& doc)
{
    const qint64 generation = m_lib.docsGeneration();
    if (const auto* snapshot = m_indexStore.current(generation))
        return snapshot->backlinks.count(doc.path);
    // While this generation's index is being built, the last one answers: the footer is drawn again once the new
    // one is in, and the whole vault is never indexed on the main thread.
    if (m_buildingFor == generation && m_fallbackGeneration != generation) {
        if (const auto& last = m_indexStore.snapshot())
            return last->backlinks.count(doc.path);
        return 0;
    }
    if (m_fallbackGeneration != generation) {
        const auto& last = m_indexStore.snapshot();
        m_fallback = NoteBacklinkIndex::build(m_lib.docs(), last ? &last->backlinks : &m_fallback);
        m_fallbackGeneration = generation;
    }
    return m_fallback.count(doc.path);
}

QList<BacklinkListModel::Row> NoteBacklinkSource::rows(const VaultDoc& doc, const std::optional<QString>& vaultRoot)
{
    if (!vaultRoot)
        return {};
    return m_rows.rows(
        doc, m_lib.docs(), m_lib.docsGeneration(), m_graph->currentGraph(), m_graph->graphGeneration(), vaultRoot);
}

} // namespace tollvane
