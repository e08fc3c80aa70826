#include "window/notechrome/views/NoteEditorWikilinks.h"

#include "foundation/BelowMainThread.h"
#include "foundation/FreedMemory.h"
#include "foundation/OffMainThread.h"
#include "vault/browser/VaultBrowserModel.h"

#include <QThreadPool>

namespace tollvane {

namespace {

// A build of a large vault holds its thread for seconds: a pool of its own, below the main thread, never the shared
// one the painter splits its fills onto.
QThreadPool& buildPool()
{
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setObjectName(QStringLiteral("wikilinkTargets"));
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

} // namespace

VaultWikilinkTargets& VaultWikilinkTargets::of(VaultBrowserModel& lib)
{
    if (auto* existing = lib.findChild<VaultWikilinkTargets*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new VaultWikilinkTargets(lib);
}

VaultWikilinkTargets::VaultWikilinkTargets(VaultBrowserModel& lib)
    : QObject(&lib)
    , m_lib(lib)
{
    connect(&lib, &VaultBrowserModel::docsChanged, this, &VaultWikilinkTargets::follow);
    update();
}

void VaultWikilinkTargets::follow(const VaultDocsChange& change)
{
    // Past this many the walk by path finds the notes as cheaply, and a build from scratch is near anyway.
    constexpr qsizetype mostNamed = 4096;
    if (m_named && m_named->size() + change.size() > mostNamed)
        m_named.reset();
    if (m_named)
        for (const QStringList* paths : {&change.added, &change.removed, &change.changed})
            for (const QString& path : *paths)
                m_named->insert(path);
    update();
}

void VaultWikilinkTargets::update()
{
    if (m_building) {
        m_again = true;
        return;
    }
    m_building = true;
    ++m_builds;
    OffMainThread::run<WikilinkTargetIndex::Following>(
        [](std::function<void()> job) { BelowMainThread::start(buildPool(), std::move(job)); }, this,
        [docs = m_lib.docs(), previous = m_index, named = std::exchange(m_named, QSet<QString>())] {
            return WikilinkTargetIndex::following(docs, previous, named ? &*named : nullptr);
        },
        [this](WikilinkTargetIndex::Following built) {
            // The index replaced holds the last reference to an older list of the notes.
            BelowMainThread::start(buildPool(), [replaced = std::exchange(m_index, std::move(built.index))]() mutable {
                replaced.reset();
                FreedMemory::releaseSoon();
            });
            m_building = false;
            m_wholeBuilds += built.whole ? 1 : 0;
            if (!built.sameNotes)
                emit changed();
            if (std::exchange(m_again, false))
                update();
        });
}

} // namespace tollvane
