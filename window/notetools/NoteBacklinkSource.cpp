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
    // A large vault's build runs for seconds; the teardown after the event loop does not wait for it.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { m_indexStore.stop(); });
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
        .installWhenBuilt(m_lib.docs(), generation - 1, [lib] { return lib->docsGeneration(); }, m_searchCache,
            m_searchCache.takeScanIndex(m_lib.docs()))
        // With no context object: a context gone when the build ends (this object, or the application itself
        // at exit) aborts in Qt's checked builds. The answer comes on the main thread; a build cut short runs
        // nothing here.
        .then(QtFuture::Launch::Sync, [self = QPointer(this)](bool installed) {
            if (self && installed)
                QMetaObject::invokeMethod(
                    self, [self] { emit self->indexInstalled(); }, Qt::QueuedConnection);
        });
}

NoteBacklinkSource::Entry NoteBacklinkSource::entry(const VaultDoc& doc, const std::optional<QString>& vaultRoot)
{
    const qint64 generation = m_lib.docsGeneration();
    const NoteBacklinkIndex* index = nullptr;
    if (const auto* snapshot = m_indexStore.current(generation)) {
        index = &snapshot->backlinks;
    } else if (m_buildingFor == generation && m_fallbackGeneration != generation) {
        // While this generation's index is being built, the last one answers: the footer is drawn again once the
        // new one is in, and the whole vault is never indexed on the main thread.
        if (const auto& last = m_indexStore.snapshot())
            index = &last->backlinks;
    } else {
        if (m_fallbackGeneration != generation) {
            const auto& last = m_indexStore.snapshot();
            m_fallback = NoteBacklinkIndex::build(m_lib.docs(), last ? &last->backlinks : &m_fallback);
            m_fallbackGeneration = generation;
        }
        index = &m_fallback;
    }
    if (!index)
        return {};
    QList<VaultDoc> sources = index->sources(doc.path);
    Entry out;
    out.count = int(sources.size());
    if (vaultRoot)
        out.rows = BacklinkListModel::rows(std::move(sources));
    return out;
}

} // namespace tollvane
