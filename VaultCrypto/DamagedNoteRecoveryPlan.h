#pragma once
#include <QList>
#include <QString>

namespace tollvane {

// The buttons of a damaged note's recovery view, in their fixed order.
enum class DamagedNoteAction { revealInFinder, exportRawEnvelope, attemptReimport };

struct DamagedNoteRecovery {
    QString path;
    QString title;
    qint64 byteCount = 0; // never negative
    QList<DamagedNoteAction> actions;
    bool operator==(const DamagedNoteRecovery&) const = default;
};

// Which actions a damaged note offers: saving a copy only when there are bytes to save. Pure.
struct DamagedNoteRecoveryPlan {
    static DamagedNoteRecovery plan(const QString& path, const QString& title, qint64 byteCount);
};

} // namespace tollvane
