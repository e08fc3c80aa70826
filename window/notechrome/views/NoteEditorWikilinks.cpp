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
    connect(&lib, &VaultBrowserModel::docsChanged, this, &VaultWikilinkTargets::update);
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
    struct Built {
        std::shared_ptr<const WikilinkTargetIndex> index;
        bool sameNotes = false; // every target resolves as it did under the previous index
    };
    OffMainThread::run<Built>([](std::function<void()> job) { BelowMainThread::start(buildPool(), std::move(job)); },
        this,
        [docs = m_lib.docs(), previous = m_index]() -> Built {
            return {std::make_shared<const WikilinkTargetIndex>(docs, previous.get()),
                previous && previous->builtOver(docs)};
        },
        [this](Built built) {
            // The index replaced holds the last reference to an older list of the notes.
            BelowMainThread::start(buildPool(), [replaced = std::exchange(m_index, std::move(built.index))]() mutable {
                replaced.reset();
                FreedMemory::releaseSoon();
            });
            m_building = false;
            if (!built.sameNotes)
                emit changed();
            if (std::exchange(m_again, false))
                update();
        });
}

} // namespace tollvane
