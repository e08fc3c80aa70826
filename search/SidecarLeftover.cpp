#include "search/SidecarLeftover.h"

#include "packages/TollvaneVaultCrypto/SealedSidecar.h"

#include <QFile>

namespace tollvane {

void removeUnsealedSidecar(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray head = file.read(28);
    file.close();
    if (!vaultcrypto::SealedSidecar::isSealed(head))
        QFile::remove(path);
}

} // namespace tollvane
