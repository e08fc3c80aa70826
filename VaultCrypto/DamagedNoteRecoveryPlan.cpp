#include "VaultCrypto/DamagedNoteRecoveryPlan.h"

#include <algorithm>

namespace tollvane {

DamagedNoteRecovery DamagedNoteRecoveryPlan::plan(const QString& path, const QString& title, qint64 byteCount)
{
    QList<DamagedNoteAction> actions {DamagedNoteAction::revealInFinder};
    if (byteCount >= 1)
        actions << DamagedNoteAction::exportRawEnvelope;
    actions << DamagedNoteAction::attemptReimport;
    return {path, title, std::max<qint64>(byteCount, 0), actions};
}

} // namespace tollvane
