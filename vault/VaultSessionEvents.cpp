#include "vault/VaultSessionEvents.h"

#include "foundation/NotificationCenter.h"

namespace tollvane {

VaultSessionEvents& VaultSessionEvents::shared()
{
    static VaultSessionEvents events;
    return events;
}

void VaultSessionEvents::announceRelock()
{
    emit relocked();
    NotificationCenter::shared().post(QString::fromLatin1(didRelockNotification));
}

void VaultSessionEvents::announceResolved()
{
    emit resolved();
    NotificationCenter::shared().post(QString::fromLatin1(didResolveNotification));
}

} // namespace tollvane
