#include "vault/VaultIndexWork.h"

#include "foundation/MainThread.h"

#include <mutex>

namespace tollvane {

namespace {

std::mutex& totalsMutex()
{
    static std::mutex mutex;
    return mutex;
}

VaultIndexWork::Totals& runningTotals()
{
    static VaultIndexWork::Totals totals;
    return totals;
}

} // namespace

void VaultIndexWork::record(qint64 searchEntries, qint64 backlinkDocs)
{
    if (searchEntries + backlinkDocs < 1)
        return;
    const bool onMain = MainThread::isMain();
    std::lock_guard lock(totalsMutex());
    Totals& totals = runningTotals();
    totals.searchEntries += searchEntries;
    totals.backlinkDocs += backlinkDocs;
    if (onMain)
        totals.onMainThread += searchEntries + backlinkDocs;
}

VaultIndexWork::Totals VaultIndexWork::totals()
{
    std::lock_guard lock(totalsMutex());
    return runningTotals();
}

} // namespace tollvane
