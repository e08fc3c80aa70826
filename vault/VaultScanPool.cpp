#include "vault/VaultScanPool.h"

namespace tollvane {

QThreadPool& VaultScanPool::pool()
{
    // Two: a scan and the check of a change that arrives meanwhile; a scan reads with threads of its own.
    static QThreadPool* shared = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(2);
        return p;
    }();
    return *shared;
}

QThreadPool& VaultScanPool::below()
{
    static QThreadPool* const shared = [] {
        auto* p = new QThreadPool;
        p->setObjectName(QStringLiteral("vaultBelow"));
        p->setMaxThreadCount(1);
        return p;
    }();
    return *shared;
}

} // namespace tollvane
